// The import-library reader's materials on scenes built in memory: colours, shininess and
// sides, texture files found beside the model, and textures embedded in it.

#include "Support/AssimpScenes.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"
#include "Support/TestTextures.h"

#include <Brannick/GAssimpLoader.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVisualNode.h>

#include <System/Utf8.h>

#include <assimp/material.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kbe::test {
namespace {

std::wstring Wide(const std::filesystem::path& path)
{
    return System::Utf8ToWide(path.string());
}

/// One triangle per material, material i on mesh i, in a model at `fileName`.
struct CConverted
{
    // The defaults leave a test with nothing but its materials: no embedded textures, and a model
    // folder in which no picture is expected to be found.
    explicit CConverted(const std::vector<aiMaterial*>& materials, const std::vector<aiTexture*>& textures = {},
                        const std::wstring& fileName = L"/nowhere/model.fbx")
    {
        std::vector<unsigned int> meshes;
        std::unique_ptr<aiScene> scene = MakeScene(nullptr);
        for (unsigned int i = 0; i < materials.size(); ++i) {
            meshes.push_back(i);
            AddMeshes(*scene, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, i)});
        }
        // The root is made after the loop because its mesh list is complete only then. The list
        // runs 0, 1, 2 and so on, which is what lets the accessors below use a material's number
        // as the renderable's number.
        scene->mRootNode = MakeNode("root", aiMatrix4x4(), meshes);
        AddMaterials(*scene, materials);
        AddTextures(*scene, textures);
        CAssimpLoader loader;
        root = loader.LoadScene(std::move(scene), fileName, nullptr, true, nullptr, nullptr, nullptr);
    }
    CStateSet& StateSet(std::uint32_t material) const
    {
        // The reference stays valid as long as this object holds the root. A root that is no
        // visual node throws from the cast.
        return *dynamic_cast<CVisualNode&>(*root).GetRenderable(material)->GetStateSet();
    }
    std::vector<CTexture*> Textures(std::uint32_t material) const
    {
        std::vector<CTexture*> textures;
        // Reading the textures also checks each state on the way: coordinate set 0 and linear
        // filters both ways. Any test that asks for textures tests these as well.
        for (const auto& state : StateSet(material).GetTextureStates()) {
            EXPECT_EQ(state->GetTextureCoordSet(), 0u);
            EXPECT_EQ(state->GetFilter(CTextureState::FP_MIN), CTextureState::FM_LINEAR);
            EXPECT_EQ(state->GetFilter(CTextureState::FP_MAG), CTextureState::FM_LINEAR);
            textures.push_back(state->GetTexture());
        }
        return textures;
    }

    CRefPtr<CSceneNode> root;
};

aiMaterial* MaterialWith(const std::function<void(aiMaterial&)>& fill)
{
    // The material is handed on as a plain pointer; the scene it is added to deletes it.
    auto* material = new aiMaterial;
    fill(*material);
    return material;
}

aiMaterial* TexturedMaterial(const std::string& name)
{
    return MaterialWith([&](aiMaterial& m) {
        const aiString path(name);
        // AddProperty copies the string into the material, so the local path may go out of scope.
        m.AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
    });
}

TEST(AssimpMaterial, ColoursShininessAndSidesBecomeTheStateSetsMaterial)
{
    // A newly built state set supplies the expected values for a material without properties, so
    // the test keeps working when the engine's defaults change.
    const CStateSet defaults;
    const struct
    {
        const char* what;
        std::function<void(aiMaterial&)> fill;
        std::function<void(const CStateSet&)> check;
    } cases[] = {
        {"no properties", [](aiMaterial&) {},
         [&](const CStateSet& s) {
             EXPECT_EQ(s.GetDiffuse(), defaults.GetDiffuse());
             EXPECT_EQ(s.GetSpecular(), defaults.GetSpecular());
             EXPECT_EQ(s.GetShininess(), defaults.GetShininess());
             EXPECT_EQ(s.GetFaceMode(), defaults.GetFaceMode());
         }},
        {"opacity 0.5 is every colour's alpha, rounded to nearest",
         [](aiMaterial& m) {
             // The opacity replaces the alpha of 1 that both colours bring: 0.5 x 255 = 127.5,
             // rounded to 128. The grey parts round the same way.
             const float opacity = 0.5f;
             const aiColor4D red(1, 0, 0, 1), grey(0.5f, 0.5f, 0.5f, 1);
             m.AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
             m.AddProperty(&red, 1, AI_MATKEY_COLOR_DIFFUSE);
             m.AddProperty(&grey, 1, AI_MATKEY_COLOR_AMBIENT);
         },
         [](const CStateSet& s) {
             EXPECT_EQ(s.GetDiffuse(), CColor(255, 0, 0, 128));
             EXPECT_EQ(s.GetAmbient(), CColor(128, 128, 128, 128));
         }},
        {"colours without opacity keep their own alpha; specular is not dimmed",
         [](aiMaterial& m) {
             // Without an opacity the colour's own alpha counts: 0.25 x 255 = 63.75 gives 64. The
             // emissive colour has three components and no alpha, so it comes out opaque.
             const aiColor4D specular(0.5f, 1, 0, 0.25f);
             const aiColor3D emissive(0, 0, 1);
             m.AddProperty(&specular, 1, AI_MATKEY_COLOR_SPECULAR);
             m.AddProperty(&emissive, 1, AI_MATKEY_COLOR_EMISSIVE);
         },
         [](const CStateSet& s) {
             EXPECT_EQ(s.GetSpecular(), CColor(128, 255, 0, 64));
             EXPECT_EQ(s.GetEmissive(), CColor(0, 0, 255, 255));
         }},
        {"shininess 0.25 gives 25",
         [](aiMaterial& m) {
             const float shininess = 0.25f;
             m.AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
         },
         [](const CStateSet& s) { EXPECT_FLOAT_EQ(s.GetShininess(), 25); }},
        {"one-sided still draws both faces",
         [](aiMaterial& m) {
             // The property turns the two-sided lighting on or off. The face mode is the same for
             // 0 and for 1, so back faces are drawn either way.
             const int twoSided = 0;
             m.AddProperty(&twoSided, 1, AI_MATKEY_TWOSIDED);
         },
         [](const CStateSet& s) {
             EXPECT_EQ(s.GetFaceMode(), FM_FRONT_AND_BACK);
             EXPECT_FALSE(s.GetLightModelTwoSided());
         }},
        {"two-sided lights both faces",
         [](aiMaterial& m) {
             const int twoSided = 1;
             m.AddProperty(&twoSided, 1, AI_MATKEY_TWOSIDED);
         },
         [](const CStateSet& s) {
             EXPECT_EQ(s.GetFaceMode(), FM_FRONT_AND_BACK);
             EXPECT_TRUE(s.GetLightModelTwoSided());
         }},
    };
    for (const auto& c : cases) {
        // Names the case in any failure below, including those raised inside the check functions,
        // which do not know which case they serve.
        SCOPED_TRACE(c.what);
        const CConverted model({MaterialWith(c.fill)});
        c.check(model.StateSet(0));
        EXPECT_TRUE(model.StateSet(0).GetTextureStates().empty());
    }
}

TEST(AssimpMaterial, MaterialsOfOneNumberShareTheirStateSet)
{
    // One node with two meshes that both name material 0, so a state set made per mesh would give
    // two different pointers.
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {0, 1}));
    AddMeshes(*scene,
              {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 0),
               MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 0)});
    AddMaterials(*scene, {new aiMaterial});
    CAssimpLoader loader;
    const CRefPtr<CSceneNode> root =
        loader.LoadScene(std::move(scene), L"m.fbx", nullptr, true, nullptr, nullptr, nullptr);
    const auto& node = dynamic_cast<CVisualNode&>(*root);
    // Checked first, since two missing state sets would also compare equal below.
    EXPECT_NE(node.GetRenderable(0)->GetStateSet(), nullptr);
    EXPECT_EQ(node.GetRenderable(0)->GetStateSet(), node.GetRenderable(1)->GetStateSet());
}

TEST(AssimpMaterial, TextureFilesAreLookedForInTheModelsFolder)
{
    CTempDir folder;
    const auto white = [](unsigned, unsigned) { return RGBQUAD{255, 255, 255, 0}; };
    // Two pictures share one file name, in the folder and in its subfolder. The name of the
    // texture found therefore tells which of them was chosen.
    WritePicture(folder.Path() / "wood.png", FIF_PNG, 4, 4, 24, white);
    std::filesystem::create_directories(folder.Path() / "tex");
    WritePicture(folder.Path() / "tex" / "wood.png", FIF_PNG, 4, 4, 24, white);
    const std::wstring model = Wide(folder.Path() / "chair.fbx");
    const struct
    {
        // The names cover a plain file, Windows separators, a leading "./", an absolute path from
        // another machine, of which the last part is looked for beside the model, and a name in
        // other letter case, which has to give the spelling on disk.
        const char* name;
        std::filesystem::path expected;
    } cases[] = {
        {"wood.png", folder.Path() / "wood.png"},
        {"tex\\wood.png", folder.Path() / "tex" / "wood.png"},
        {"./tex/wood.png", folder.Path() / "." / "tex" / "wood.png"},
        {"D:\\m\\wood.png", folder.Path() / "wood.png"},
        {"WOOD.PNG", folder.Path() / "wood.png"},
    };
    for (const auto& c : cases) {
        CLogCapture log;
        const CConverted converted({TexturedMaterial(c.name)}, {}, model);
        const std::vector<CTexture*> textures = converted.Textures(0);
        ASSERT_EQ(textures.size(), 1u) << c.name;
        EXPECT_EQ(textures[0]->GetName(), Wide(c.expected)) << c.name;
        // A file found on a second attempt must not leave a message about the first.
        EXPECT_TRUE(log.Entries().empty()) << c.name;
    }
    CLogCapture log;
    const CConverted missing({TexturedMaterial("tex\\oak.png")}, {}, model);
    EXPECT_TRUE(missing.Textures(0).empty());
    // The message names the path with its subfolder and with the separators turned, which tells
    // the user where the file was expected.
    EXPECT_EQ(log.Count(L"Cannot find the file #" + Wide(folder.Path() / "tex" / "oak.png") + L"#", LL_REPORT), 1);
}

/// The texel colours of the texture as the recording backend receives them, bottom row
/// first, as red, green, blue, alpha.
std::vector<std::uint8_t> Texels(CTexture* texture)
{
    // The function returns a value, so a fatal assertion cannot be used. The failed cast is
    // recorded, and the checks below then avoid using the null pointer.
    auto* recorded = dynamic_cast<CTestTexture*>(texture);
    EXPECT_NE(recorded, nullptr);
    if (recorded)
        recorded->Touch();
    // The surfaces are read after Touch, which has to come first for the texels to reach the
    // recording backend. Without a surface the result is empty and the caller's comparison fails.
    if (!recorded || recorded->Surfaces().empty())
        return {};
    return recorded->Surfaces()[0].rgba;
}

std::vector<std::uint8_t> PngBytes(const CTempDir& folder, const char* name, RGBQUAD colour)
{
    // The picture is written to a file and read back, so the bytes are those of a real PNG as a
    // model would embed them.
    return ReadFileBytes(
        WritePicture(folder.Path() / name, FIF_PNG, 1, 1, 24, [colour](unsigned, unsigned) { return colour; }));
}

TEST(AssimpMaterial, EmbeddedTexturesAreChosenByNumberOrByTheirWholeFileName)
{
    CTempDir folder;
    // RGBQUAD lists blue, green, red and a spare byte, so {0, 0, 255, 0} is red.
    const RGBQUAD red{0, 0, 255, 0}, green{0, 255, 0, 0};
    // A function and not a list, because each scene takes over its textures and deletes them:
    // every conversion needs a new set.
    const auto textures = [&] {
        // The first two are compressed pictures with file names. The third holds raw texels, which
        // Assimp stores as blue, green, red, alpha: {255, 0, 0, 255} is an opaque blue and has to
        // arrive as 0, 0, 255, 255.
        return std::vector<aiTexture*>{MakeCompressedTexture(PngBytes(folder, "a.png", red), "..\\maps\\red.png"),
                                       MakeCompressedTexture(PngBytes(folder, "b.png", green), "green.png"),
                                       MakeTexelTexture(2, 1, {{255, 0, 0, 255}, {0, 0, 255, 128}})};
    };
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> texels;
    } cases[] = {
        {"*1", {0, 255, 0, 255}},
        {"*0", {255, 0, 0, 255}},
        {"*2", {0, 0, 255, 255, 255, 0, 0, 128}},
        {"..\\maps\\red.png", {255, 0, 0, 255}},
        {"green.png", {0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        CLogCapture log;
        const CConverted converted({TexturedMaterial(c.name)}, textures(), Wide(folder.Path() / "m.fbx"));
        const std::vector<CTexture*> found = converted.Textures(0);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_TRUE(found[0]->GetIsDataFromImage()) << c.name;
        EXPECT_EQ(Texels(found[0]), c.texels) << c.name;
        // The message is built only when the check fails, and then the log has at least one entry,
        // so reading the first is valid.
        EXPECT_TRUE(log.Entries().empty()) << c.name << ": " << System::WideToUtf8(log.Entries()[0].message);
    }
    // Three textures make 2 the last valid number, so 3 tests the edge. The others are far out of
    // range, negative, without digits, empty after the star, and too long for 64 bits, which must
    // not wrap round to a valid number.
    for (const char* refused : {"*99", "*3", "*-1", "*abc", "*", "*99999999999999999999"}) {
        CLogCapture log;
        const CConverted converted({TexturedMaterial(refused)}, textures());
        EXPECT_TRUE(converted.Textures(0).empty()) << refused;
        EXPECT_EQ(log.Count(L"The model has no embedded texture #" + System::Utf8ToWide(refused) + L"#", LL_REPORT), 1)
            << refused;
    }
    // The last part of a name is not enough, as it is for Assimp's own lookup: such a name
    // is a file's.
    CLogCapture log;
    const CConverted partial({TexturedMaterial("red.png")}, textures());
    EXPECT_TRUE(partial.Textures(0).empty());
    // The path in the message shows that the name was treated as a file beside the model, although
    // an embedded texture ends in the same name.
    EXPECT_EQ(log.Count(L"Cannot find the file #/nowhere/red.png#", LL_REPORT), 1);
}

TEST(AssimpMaterial, AnEmbeddedTextureIsDecodedOnceForAllItsMaterials)
{
    CTempDir folder;
    const CConverted converted({TexturedMaterial("*0"), TexturedMaterial("*0")},
                               {MakeCompressedTexture(PngBytes(folder, "a.png", RGBQUAD{1, 2, 3, 0}), "")});
    // The size is checked first because two empty lists would also be equal. The comparison below
    // is of pointers, so it proves one shared texture and not two equal ones.
    ASSERT_EQ(converted.Textures(0).size(), 1u);
    EXPECT_EQ(converted.Textures(0), converted.Textures(1));
}

TEST(AssimpMaterial, EmbeddedTexturesThatCannotBeDecodedGiveNoTexture)
{
    const struct
    {
        const char* what;
        // Each texture is made once in the table and used by one conversion, whose scene then
        // deletes it, so a case must not be run twice.
        aiTexture* texture;
        std::wstring message;
        EnLogLevel level;
    } cases[] = {
        {"bytes of no known picture format", MakeCompressedTexture({'n', 'o', 'n', 'e'}, ""), L"unknow type of image",
         LL_INVALID_ARGUMENT},
        {"no bytes", MakeCompressedTexture({}, ""), L"unknow type of image", LL_INVALID_ARGUMENT},
        {"more texels than any picture may have", MakeTexelTexture(1, 1, {{0, 0, 0, 0}}), L"", LL_REPORT},
    };
    for (const auto& c : cases) {
        // An empty message marks the case with raw texels, whose size is overwritten here after
        // the texture was built.
        if (c.message.empty()) {
            // The texture claims 2 to the power 40 texels but holds one, so it has to be refused
            // before any are read. The product does not fit into 32 bits, where it would wrap to 0
            // and look small.
            c.texture->mWidth = 1 << 20;
            c.texture->mHeight = 1 << 20;
        }
        CLogCapture log;
        const CConverted converted({TexturedMaterial("*0")}, {c.texture});
        EXPECT_TRUE(converted.Textures(0).empty()) << c.what;
        if (c.message.empty()) {
            // A single entry is required before it is read by its index, and it also shows that
            // the refusal is not followed by a second message from the decoder.
            ASSERT_EQ(log.Entries().size(), 1u) << c.what;
            EXPECT_EQ(log.Entries()[0].message, L"The embedded texture ## of 1048576 x 1048576 texels is too large");
        } else {
            EXPECT_EQ(log.Count(c.message, c.level), 1) << c.what;
        }
    }
}

} // namespace
} // namespace kbe::test
