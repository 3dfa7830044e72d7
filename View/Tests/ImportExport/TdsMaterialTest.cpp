// The 3DS reader's materials: the state set each material of a file becomes, and the textures
// its maps name, found beside the model.

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <Brannick/G3DSLoader.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <functional>

namespace kbe {
namespace {

using test::CLogCapture;

// Checks what C3DSLoader::MakeStateSet makes of single materials, without reading a model. The
// first test runs a table of these cases: each changes a default material through its function,
// and the colours, shininess, blending and face mode of the state set are compared. The fixture
// further down writes small pictures into a temporary folder and points the build context at it,
// so that its tests can follow how a map's name becomes a texture, what happens when a picture is
// missing, and when two materials share one.
struct MaterialCase
{
    const char* what;
    std::function<void(tds::Material&)> set;
    CColor ambient, diffuse, specular;
    float shininess;
    bool blended;
    EnFaceMode faceMode;
};

TEST(TdsMaterial, ColoursShininessTransparencyAndSides)
{
    // Channels are clamped to 0 to 1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and
    // so 127. Shininess is multiplied by 128, so 0.5 gives 64.
    const MaterialCase cases[] = {
        {"a diffuse colour outside 0 to 1, a quarter transparent",
         [](tds::Material& m) {
             // 1.2 is clamped to 255 and -0.1 to 0. The opacity 1 - 0.25 = 0.75 gives 191.25, cut
             // to 191, and goes into the alpha of all three colours.
             m.diffuse = {1.2f, 0.5f, -0.1f};
             m.transparency = 0.25f;
         },
         CColor(0, 0, 0, 191), CColor(255, 127, 0, 191), CColor(0, 0, 0, 191), 0, true, FM_FRONT},
        {"a specular colour halved by its strength",
         [](tds::Material& m) {
             // 0.9 * 0.5 * 255 = 114.75, cut to 114. The strength is part of the colour and leaves
             // the shininess at 0.
             m.specular = {0.9f, 0.9f, 0.9f};
             m.shininessStrength = 0.5f;
         },
         CColor(0, 0, 0), CColor(0, 0, 0), CColor(114, 114, 114), 0, false, FM_FRONT},
        {"half shininess", [](tds::Material& m) { m.shininess = 0.5f; }, CColor(0, 0, 0), CColor(0, 0, 0),
         CColor(0, 0, 0), 64, false, FM_FRONT},
        {"opaque and one-sided",
         [](tds::Material& m) {
             m.ambient = {0.2f, 0.4f, 1};
         },
         CColor(51, 102, 255), CColor(0, 0, 0), CColor(0, 0, 0), 0, false, FM_FRONT},
        {"two-sided", [](tds::Material& m) { m.twoSided = true; }, CColor(0, 0, 0), CColor(0, 0, 0), CColor(0, 0, 0), 0,
         false, FM_FRONT_AND_BACK},
        // Beyond 0 to 1 the opacity is clamped before it becomes a byte.
        {"more than fully transparent", [](tds::Material& m) { m.transparency = 1.5f; }, CColor(0, 0, 0, 0),
         CColor(0, 0, 0, 0), CColor(0, 0, 0, 0), 0, true, FM_FRONT},
        {"less than opaque", [](tds::Material& m) { m.transparency = -0.5f; }, CColor(0, 0, 0), CColor(0, 0, 0),
         CColor(0, 0, 0), 0, false, FM_FRONT},
    };
    C3DSLoader loader(false, false, false, 1);
    const C3DSLoader::BuildContext context(loader, 0);
    // An untouched state set: materials that are not blended must keep its blending and alpha
    // test, whatever those defaults are.
    const CStateSet defaults;
    for (const MaterialCase& c : cases) {
        // A new material for each case, so that no setting carries over from the one before.
        tds::Material material;
        c.set(material);
        const C3DSLoader::MaterialEntry entry = loader.MakeStateSet(context, &material);
        ASSERT_TRUE(entry.first) << c.what;
        // The entry pairs the state set with the material it was made from, by address and not as
        // a copy.
        EXPECT_EQ(entry.second, &material) << c.what;
        const CStateSet& set = *entry.first;
        EXPECT_EQ(set.GetAmbient(), c.ambient) << c.what;
        EXPECT_EQ(set.GetDiffuse(), c.diffuse) << c.what;
        EXPECT_EQ(set.GetSpecular(), c.specular) << c.what;
        EXPECT_EQ(set.GetShininess(), c.shininess) << c.what;
        EXPECT_EQ(set.GetFaceMode(), c.faceMode) << c.what;
        EXPECT_TRUE(set.GetTextureStates().empty()) << c.what;
        if (c.blended) {
            EXPECT_EQ(set.GetSourceBlendFactor(), SBF_SOURCE_ALPHA) << c.what;
            EXPECT_EQ(set.GetDestBlendFactor(), SBF_ONE_MINUS_SOURCE_ALPHA) << c.what;
            // Together with the value 0 this draws a pixel only if its alpha is above 0, so fully
            // transparent ones are left out.
            EXPECT_EQ(set.GetAlphaTestFunction(), FTF_GREATER) << c.what;
            EXPECT_EQ(set.GetAlphaTestValue(), 0) << c.what;
        } else {
            EXPECT_EQ(set.GetSourceBlendFactor(), defaults.GetSourceBlendFactor()) << c.what;
            EXPECT_EQ(set.GetDestBlendFactor(), defaults.GetDestBlendFactor()) << c.what;
            EXPECT_EQ(set.GetAlphaTestFunction(), defaults.GetAlphaTestFunction()) << c.what;
        }
    }
    // No material gives the empty entry, without a state set and without a material.
    EXPECT_EQ(loader.MakeStateSet(context, nullptr), C3DSLoader::MaterialEntry());
}

class TdsMaterialMaps : public ::testing::Test
{
protected:
    TdsMaterialMaps()
    {
        // The third picture is stored as test.png although the list says TEST.PNG. A material
        // naming it in capitals is therefore found only if the search disregards case, also on
        // file systems that do not.
        for (const char* name : {"wood.png", "mask.png", "TEST.PNG"})
            test::WritePicture(m_folder.Path() / (name[0] == 'T' ? "test.png" : name), FIF_PNG, 2, 2, 24,
                               test::Pattern);
        // The closing slash belongs to the folder, since the messages checked below go straight
        // from this text to the file's name.
        m_context.folder = Wide(m_folder.Path()) + L"/";
    }

    static std::wstring Wide(const std::filesystem::path& path) { return System::Utf8ToWide(path.string()); }
    std::wstring InFolder(const char* name) const { return Wide(m_folder.Path() / name); }

    // Order matters: the context is built from the loader, so the loader has to be declared before
    // it. The folder comes first and is therefore removed last.
    test::CTempDir m_folder;
    C3DSLoader m_loader{false, false, false, 1};
    C3DSLoader::BuildContext m_context{m_loader, 0};
};

TEST_F(TdsMaterialMaps, TheFirstTextureMapOrElseTheOpacityMapGivesTheTexture)
{
    // The opacity map has two roles. Found beside a texture it only switches blending on; when the
    // texture is missing it also supplies the picture. An opacity map that cannot be found does
    // neither, and the material stays opaque. Each picture that is not found costs one log entry.
    const struct
    {
        const char* what;
        const char* texture;
        std::uint32_t flags;
        const char* opacity;
        const char* expected; ///< the texture's file, empty for none
        CTextureState::EnWrapMode wrap;
        bool blended;
        int failures;
    } cases[] = {
        {"a tiled texture", "wood.png", 0, "", "wood.png", CTextureState::WM_REPEAT, false, 0},
        {"an untiled texture", "wood.png", tds::TMF_NO_TILE, "", "wood.png", CTextureState::WM_CLAMP_TO_EDGE, false, 0},
        {"an upper-case 8.3 name", "TEST.PNG", 0, "", "test.png", CTextureState::WM_REPEAT, false, 0},
        {"a Windows path, looked for beside the model", "C:\\models\\maps\\wood.png", 0, "", "wood.png",
         CTextureState::WM_REPEAT, false, 0},
        {"a missing texture and an opacity map", "missing.png", 0, "mask.png", "mask.png", CTextureState::WM_REPEAT,
         true, 1},
        {"both maps", "wood.png", 0, "mask.png", "wood.png", CTextureState::WM_REPEAT, true, 0},
        {"a missing opacity map", "wood.png", 0, "gone.png", "wood.png", CTextureState::WM_REPEAT, false, 1},
    };
    for (const auto& c : cases) {
        tds::Material material;
        material.texture1.name = c.texture;
        material.texture1.flags = c.flags;
        material.opacity.name = c.opacity;
        // A new capture for each case, so that the number of entries is the number of failures of
        // this case alone.
        CLogCapture log;
        const C3DSLoader::MaterialEntry entry = m_loader.MakeStateSet(m_context, &material);
        const CStateSet::TextureStateList& states = entry.first->GetTextureStates();
        // One texture state even when both maps are found: the opacity map adds no second one.
        ASSERT_EQ(states.size(), 1u) << c.what;
        ASSERT_NE(states[0]->GetTexture(), nullptr) << c.what;
        EXPECT_EQ(states[0]->GetTexture()->GetName(), InFolder(c.expected)) << c.what;
        EXPECT_EQ(states[0]->GetWrap(CTextureState::WP_FIRST), c.wrap) << c.what;
        EXPECT_EQ(states[0]->GetWrap(CTextureState::WP_SECOND), c.wrap) << c.what;
        EXPECT_EQ(states[0]->GetFilter(CTextureState::FP_MIN), CTextureState::FM_LINEAR_MIPMAP_LINEAR) << c.what;
        EXPECT_EQ(entry.first->GetSourceBlendFactor() == SBF_SOURCE_ALPHA, c.blended) << c.what;
        // Fatal on a mismatch, because the first entry is read right after it.
        ASSERT_EQ(int(log.Entries().size()), c.failures) << c.what;
        if (c.failures) {
            EXPECT_EQ(log.Entries()[0].message.rfind(L"Create Texture Failed: " + m_context.folder, 0), 0u) << c.what;
            EXPECT_EQ(log.Entries()[0].level, 0) << c.what;
        }
    }
}

TEST_F(TdsMaterialMaps, MaterialsNamingOneFileShareItsTexture)
{
    tds::Material first, second;
    first.texture1.name = "wood.png";
    second.texture1.name = "WOOD.PNG";
    const C3DSLoader::MaterialEntry one = m_loader.MakeStateSet(m_context, &first);
    const C3DSLoader::MaterialEntry other = m_loader.MakeStateSet(m_context, &second);
    ASSERT_EQ(one.first->GetTextureStates().size(), 1u);
    ASSERT_EQ(other.first->GetTextureStates().size(), 1u);
    // Compares the pointers: the second name differs in case alone, so it must lead to the texture
    // already made and not to another copy of the picture. Both materials go through the same
    // loader and context for this.
    EXPECT_EQ(one.first->GetTextureStates()[0]->GetTexture(), other.first->GetTextureStates()[0]->GetTexture());
}

} // namespace
} // namespace kbe
