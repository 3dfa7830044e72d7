#pragma once

#include <Brannick/BrannickExport.h>

#include <string>

namespace kbe {

class CAnimationManager;
class CSceneNode;

/// A model reader supplied by a loader plug-in: a shared library, built against these headers
/// with the same compiler, that exports with C linkage and default visibility
///   CModelLoaderPlugin* makePlugin();     a new reader object
///   const char* getPluginType();          recorded only
///   const char* getPluginName();          "KBEFbxPlugin" reads FBX files,
///                                         "KBEAssimpPlugin" DAE, STL and PLY files
/// CModelLoader makes one object per load, calls Load once and deletes the object. The
/// library stays loaded for the rest of the process, so nodes it made may outlive it all.
class BRANNICK_API CModelLoaderPlugin
{
public:
    virtual ~CModelLoaderPlugin() = default;
    /// The root of the model read, with reference count 0 (the loader takes the first
    /// reference), or null. The animation manager may be null.
    virtual CSceneNode* Load(const std::wstring& fileName, CAnimationManager* animationManager) = 0;
};

} // namespace kbe
