// A loader plug-in for the plug-in search's tests, built as several libraries: TEST_PLUGIN_NAME
// is the name it gives, TEST_PLUGIN_TAG the x translation of the nodes it makes (so that a
// test sees which plug-in read a file); TEST_PLUGIN_NO_MAKE leaves makePlugin out,
// TEST_PLUGIN_NAME_ONLY exports getPluginName alone, TEST_PLUGIN_NO_OBJECT makes no object.

#include <Brannick/GGroupNode.h>
#include <Brannick/GModelLoaderPlugin.h>

#include <Quillon/CMatrix4.h>

#define TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

/// A node type whose code lies in the plug-in: the node needs the library while it lives.
class CPluginNode : public kbe::CGroupNode
{
public:
    CPluginNode()
    {
        kbe::CMatrix4<float> placement;
        placement.SetTranslation(kbe::CVec3<float>(float(TEST_PLUGIN_TAG), 0, 0));
        SetTransform(placement);
    }

protected:
    ~CPluginNode() override = default;
};

class CTestPlugin : public kbe::CModelLoaderPlugin
{
public:
    kbe::CSceneNode* Load(const std::wstring&, kbe::CAnimationManager*) override { return new CPluginNode; }
};

} // namespace

TEST_PLUGIN_EXPORT const char* getPluginName()
{
    return TEST_PLUGIN_NAME;
}

#ifndef TEST_PLUGIN_NAME_ONLY
TEST_PLUGIN_EXPORT const char* getPluginType()
{
    return "ModelLoader";
}

#ifndef TEST_PLUGIN_NO_MAKE
TEST_PLUGIN_EXPORT kbe::CModelLoaderPlugin* makePlugin()
{
#ifdef TEST_PLUGIN_NO_OBJECT
    return nullptr;
#else
    return new CTestPlugin;
#endif
}
#endif
#endif
