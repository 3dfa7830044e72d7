// The 3DS writer's materials: what a state set becomes, the short unique names its textures
// are saved under, which map names them, and the texture transform.

#include "ImportExport/ExportSupport.h"

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <Brannick/G3DSWriter.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GModelExporter.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <numbers>

namespace kbe::test {
namespace {

// Checks how CLib3dsFiller turns state sets into 3DS materials and saves their textures. The
// fixture's Write registers the state sets with the filler in order, has the materials written
// into a temporary texture folder and returns the record, while Saved lists the files that
// appeared there. Tests compare both sides, since a name in a material is of use only if a file of
// that name was saved. A callback can replace the default choice of which texture fills which map.
// The last test runs a whole export and reads the model back twice, once as a record and once
// through Assimp.
std::wstring Wide(const std::filesystem::path& path)
{
    return System::Utf8ToWide(path.string());
}

/// Answers a fixed map for every state set.
class CFixedRoles : public CCustomMaterialCallback
{
public:
    // The keys are roles such as "diffuse_texture" and the values full texture names, which have
    // to match a texture of the state set exactly.
    explicit CFixedRoles(std::map<std::string, std::wstring> roles) : m_roles(std::move(roles)) { }
    std::map<std::string, std::wstring> operator()(CStateSet*) override { return m_roles; }

private:
    std::map<std::string, std::wstring> m_roles;
};

class TdsWriterMaterial : public ::testing::Test
{
protected:
    // Runs before each test: the export state is shared by the process, so it is reset, and the
    // texture folder is made anew and empty.
    void SetUp() override
    {
        CImportExportState::Reset();
        m_picture = WritePicture(m_folder.Path() / "source.png", FIF_PNG, 4, 4, 24, Pattern);
        std::filesystem::create_directories(Textures());
    }

    std::filesystem::path Textures() const { return m_folder.Path() / "textures"; }
    /// A texture of the name (a path under the test's folder unless it is a Windows one) holding
    /// the source picture.
    CTexture* Texture(const std::wstring& name) const { return MakeTexture(name, m_picture); }
    std::wstring Named(const std::string& relative) const { return Wide(m_folder.Path() / relative); }
    /// The file's materials after the state sets were met in order.
    tds::File Write(const std::vector<CStateSet*>& stateSets, CCustomMaterialCallback* callback = nullptr,
                    bool written = true) const
    {
        tds::File file;
        CLib3dsFiller filler(file, 1, callback);
        // All state sets are registered before anything is written, and the order of registering
        // is the order of the materials. A null set or one met before adds no material.
        for (CStateSet* stateSet : stateSets)
            filler.GetMaterialIndex(stateSet);
        // Both checks are non-fatal, so the record comes back after an expected failure too. IsOk
        // has to agree with the result of the writing.
        EXPECT_EQ(filler.WriteMaterials(Wide(Textures())), written);
        EXPECT_EQ(filler.IsOk(), written);
        return file;
    }
    std::vector<std::string> Saved() const { return FileNames(Textures()); }

    CTempDir m_folder;
    std::filesystem::path m_picture;
};

TEST_F(TdsWriterMaterial, ColoursShininessTransparencyAndSides)
{
    const CRefPtr<CStateSet> states = new CStateSet;
    // The transparency comes from the alpha of the diffuse colour: 1 - 191 / 255 = 0.251. The
    // ambient colour is opaque and has no say in it.
    states->SetDiffuse(CColor(255, 128, 0, 191));
    states->SetAmbient(CColor(51, 51, 51, 255));
    states->SetShininess(64);
    states->SetFaceMode(FM_FRONT_AND_BACK);
    // Three entries but one material: the null is skipped and the repeated set is recognised.
    const tds::File file = Write({states.get(), nullptr, states.get()});
    ASSERT_EQ(file.materials.size(), 1u);
    const tds::Material& m = file.materials[0];
    EXPECT_EQ(m.name, "m0");
    EXPECT_FLOAT_EQ(m.diffuse[0], 1.0f);
    EXPECT_NEAR(m.diffuse[1], 0.502f, 1e-3f);
    EXPECT_FLOAT_EQ(m.diffuse[2], 0.0f);
    for (const float channel : m.ambient)
        EXPECT_NEAR(channel, 0.2f, 1e-6f);
    // Shininess is divided by 128, so 64 becomes 0.5, the reverse of what the loader does.
    EXPECT_FLOAT_EQ(m.shininess, 0.5f);
    EXPECT_FLOAT_EQ(m.shininessStrength, 1.0f);
    EXPECT_NEAR(m.transparency, 0.251f, 1e-3f);
    EXPECT_TRUE(m.twoSided);
    EXPECT_TRUE(m.texture1.name.empty());
    EXPECT_TRUE(Saved().empty());
}

// The ten characters include the extension. From brickwall.png, ".png" takes four and leaves six
// for the base: brickw.png. When a name is taken, a counter replaces the end of the base, so
// wood.jpg becomes woo0.jpg and then woo1.jpg and does not grow.
TEST_F(TdsWriterMaterial, TextureNamesAreCutToTenCharactersAndMadeUnique)
{
    const struct
    {
        const char* what;
        std::vector<std::wstring> textures;
        std::vector<std::string> names;
    } cases[] = {
        {"a Windows path loses its folders and is cut", {L"C:\\tex\\brickwall.png"}, {"brickw.png"}},
        {"two different textures of one file name",
         {Named("a/wood.jpg"), Named("b\\wood.jpg"), Named("c/wood.jpg")},
         {"wood.jpg", "woo0.jpg", "woo1.jpg"}},
        {"a short name stays", {Named("a/ab.bmp")}, {"ab.bmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with a reset state and an empty folder. Otherwise names from the case
        // before would count as taken and shift the counters.
        CImportExportState::Reset();
        std::filesystem::remove_all(Textures());
        std::filesystem::create_directories(Textures());
        // Owns the state sets while the list beside it holds plain pointers to them for Write.
        std::vector<CRefPtr<CStateSet>> held;
        std::vector<CStateSet*> stateSets;
        for (const std::wstring& name : c.textures) {
            held.push_back(new CStateSet);
            held.back()->CreateTextureState(Texture(name), 0);
            stateSets.push_back(held.back().get());
        }
        const tds::File file = Write(stateSets);
        ASSERT_EQ(file.materials.size(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(file.materials[i].texture1.name, c.names[i]);
        // The expected names stand in the order of the materials, while the folder's listing is
        // compared in alphabetical order.
        std::vector<std::string> sorted = c.names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(Saved(), sorted);
    }
}

// An extension that leaves no room for the base leaves it empty, and the counter then stands
// in its place, instead of lengths below zero.
TEST_F(TdsWriterMaterial, ShortNamesOfOverLongExtensionsStayBounded)
{
    // The calls build on each other, because every name handed out counts as taken for the next.
    // This extension has 13 characters with its dot, more than the ten allowed, so nothing is left
    // for the base.
    EXPECT_EQ(CLib3dsFiller::ShortenFileName(L"x.abcdefghijkl", Wide(Textures())), L".abcdefghijkl");
    EXPECT_EQ(CLib3dsFiller::ShortenFileName(L"y.abcdefghijkl", Wide(Textures())), L"0.abcdefghijkl");
    EXPECT_EQ(CLib3dsFiller::ShortenFileName(L"z.abcdefghijkl", Wide(Textures())), L"1.abcdefghijkl");
    // With its dot this extension has exactly ten characters, which again leaves no base. The
    // counter goes on to 2 although the extension is a new one.
    EXPECT_EQ(CLib3dsFiller::ShortenFileName(L"x.abcdefghi", Wide(Textures())), L"2.abcdefghi");
    // A name without a dot has no extension to keep and comes back whole, even beyond ten
    // characters.
    EXPECT_EQ(CLib3dsFiller::ShortenFileName(L"abcdefghijkl", Wide(Textures())), L"abcdefghijkl");
}

TEST_F(TdsWriterMaterial, ATextureFileOfTheFolderIsNeverOverwritten)
{
    const std::filesystem::path existing = Textures() / "wood.jpg";
    // The stream is a temporary, so the file is closed at the end of the statement and complete
    // before the export looks at the folder.
    std::ofstream(existing) << "the host's own picture";
    const CRefPtr<CStateSet> states = new CStateSet;
    states->CreateTextureState(Texture(Named("a/wood.jpg")), 0);
    const tds::File file = Write({states.get()});
    // The name is taken by a file the writer never made, so the folder itself has to be looked at
    // and not only the names given out so far.
    EXPECT_EQ(file.materials[0].texture1.name, "woo0.jpg");
    EXPECT_EQ(ReadLines(existing), std::vector<std::string>{"the host's own picture"});
    EXPECT_EQ(Saved(), (std::vector<std::string>{"woo0.jpg", "wood.jpg"}));
    // What was saved is the texture's picture.
    const BitmapPtr saved = LoadPicture(Textures() / "woo0.jpg");
    EXPECT_EQ(FreeImage_GetWidth(saved.get()), 4u);
}

TEST_F(TdsWriterMaterial, ATextureWithoutExtensionTakesTheOneOfItsFirstBytes)
{
    const std::filesystem::path png = m_folder.Path() / "texture";
    std::filesystem::copy_file(m_picture, png);
    const CRefPtr<CStateSet> states = new CStateSet;
    states->CreateTextureState(Texture(Wide(png)), 0);
    const tds::File file = Write({states.get()});
    // The added extension counts towards the ten characters: ".PNG" takes four, so "texture" is
    // cut to "textur".
    EXPECT_EQ(file.materials[0].texture1.name, "textur.PNG");
    EXPECT_EQ(Saved(), std::vector<std::string>{"textur.PNG"});

    const struct
    {
        const char* bytes;
        const wchar_t* extension;
    } magic[] = {{"\xFF\xD8\xFF\xE0", L".JPG"}, {"BM\0\0", L".BMP"}, {"\x89PNG", L".PNG"}, {"GIF8", L""}, {"", L""}};
    for (const auto& m : magic) {
        // Only the bytes before the first zero are written, so the BMP case is a file of two bytes
        // and the last one is empty. Neither may make the reader run past the end.
        const std::filesystem::path file = m_folder.WriteFile("magic", std::string(m.bytes, std::strlen(m.bytes)));
        EXPECT_EQ(CLib3dsFiller::GetImageExtension(Wide(file)), m.extension) << m.bytes;
    }
    // A file that cannot be opened gives an empty extension, the same answer as an unknown kind.
    EXPECT_EQ(CLib3dsFiller::GetImageExtension(Named("missing")), L"");
}

TEST_F(TdsWriterMaterial, ATextureOfUnknownKindLeavesTheMaterialsUnsavedTexturesUnnamed)
{
    const std::filesystem::path gif = m_folder.WriteFile("plain", "GIF89a");
    const CRefPtr<CStateSet> first = new CStateSet;
    CTexture* shared = Texture(Named("a/shared.png"));
    first->CreateTextureState(shared, 0);
    const CRefPtr<CStateSet> second = new CStateSet;
    second->CreateTextureState(Texture(Wide(gif)), 0);
    second->CreateTextureState(shared, 1);
    second->CreateTextureState(Texture(Named("a/later.png")), 1);
    // The callback gives this map for both state sets, though the first holds just the shared
    // texture. The map keeps its keys sorted, so the unknown picture comes before the other two.
    const CRefPtr<CFixedRoles> roles = new CFixedRoles(
        {{"diffuse_texture", Wide(gif)}, {"normal_texture", Named("a/shared.png")}, {"z_other", Named("a/later.png")}});
    CLogCapture log;
    tds::File file;
    {
        CLib3dsFiller filler(file, 1, roles.get());
        filler.GetMaterialIndex(first.get());
        filler.GetMaterialIndex(second.get());
        // A texture of unknown kind is no failure: the materials are still written and the export
        // goes on.
        ASSERT_TRUE(filler.WriteMaterials(Wide(Textures())));
    }
    // The first material holds only the texture the callback makes the bump map.
    EXPECT_TRUE(file.materials[0].texture1.name.empty());
    EXPECT_EQ(file.materials[0].bump.name, "shared.png");
    // The second: its unknown texture and the one not saved before go unnamed and unsaved;
    // the texture saved before keeps its name.
    EXPECT_TRUE(file.materials[1].texture1.name.empty());
    EXPECT_EQ(file.materials[1].bump.name, "shared.png");
    EXPECT_EQ(Saved(), std::vector<std::string>{"shared.png"});
    EXPECT_TRUE(
        log.Contains(L"The kind of the texture #" + Wide(gif) + L"# cannot be told: it is not saved", LL_REPORT));
}

TEST_F(TdsWriterMaterial, OneTextureOfTwoMaterialsIsSavedOnce)
{
    CTexture* texture = Texture(Named("a/brick.png"));
    const CRefPtr<CStateSet> first = new CStateSet;
    first->CreateTextureState(texture, 0);
    const CRefPtr<CStateSet> second = new CStateSet;
    second->SetDiffuse(CColor(1, 2, 3));
    second->CreateTextureState(texture, 0)->SetWrap(CTextureState::WM_CLAMP_TO_EDGE);
    const tds::File file = Write({first.get(), second.get()});
    ASSERT_EQ(file.materials.size(), 2u);
    EXPECT_EQ(file.materials[0].texture1.name, "brick.png");
    EXPECT_EQ(file.materials[1].texture1.name, "brick.png");
    // Repeating: tiled; clamped: not.
    EXPECT_EQ(file.materials[0].texture1.flags, 0u);
    EXPECT_EQ(file.materials[1].texture1.flags, std::uint32_t(tds::TMF_NO_TILE));
    // One file for both materials: the second finds the texture already saved and takes over its
    // name, where a second save would have needed a counter.
    EXPECT_EQ(Saved(), std::vector<std::string>{"brick.png"});
}

TEST_F(TdsWriterMaterial, ATransparentSetAlsoNamesItsTextureAsOpacityMapWithTheTransform)
{
    // The scaling applies first and the translation after it. In the file the horizontal offset
    // changes its sign, so 0.25 becomes -0.25, while the vertical offset and the scale stay as
    // they are.
    const CMatrix4<float> transform = CMatrix4<float>::MakeScale(CVec3<float>(2, 3, 1)) *
        CMatrix4<float>::MakeTranslation(CVec3<float>(0.25f, 0.5f, 0));
    const CRefPtr<CStateSet> transparent = new CStateSet;
    transparent->SetSceneBlending(SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA);
    transparent->CreateTextureState(Texture(Named("a/glass.png")), 0)->SetUseTransform(&transform);
    const CRefPtr<CStateSet> tested = new CStateSet;
    // An alpha test is enough to count as transparent, even without blending: this set gets an
    // opacity map too.
    tested->SetAlphaTestFunction(FTF_GREATER);
    tested->CreateTextureState(Texture(Named("a/leaf.png")), 0);
    const CRefPtr<CStateSet> opaque = new CStateSet;
    opaque->CreateTextureState(Texture(Named("a/stone.png")), 0)->SetUseTransform(&transform);
    const tds::File file = Write({transparent.get(), tested.get(), opaque.get()});

    const tds::Material& glass = file.materials[0];
    EXPECT_EQ(glass.texture1.name, "glass.png");
    EXPECT_EQ(glass.opacity.name, "glass.png");
    EXPECT_EQ(glass.opacity.flags & tds::TMF_ALPHA_SOURCE, std::uint32_t(tds::TMF_ALPHA_SOURCE));
    EXPECT_EQ(glass.texture1.flags & tds::TMF_ALPHA_SOURCE, 0u);
    // The transform goes into the opacity map only.
    EXPECT_EQ(glass.texture1.offset, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(glass.texture1.scale, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(glass.opacity.offset, (std::array<float, 2>{-0.25f, 0.5f}));
    EXPECT_EQ(glass.opacity.scale, (std::array<float, 2>{2, 3}));
    EXPECT_EQ(glass.opacity.rotation, 0);
    EXPECT_EQ(file.materials[1].opacity.name, "leaf.png");
    const tds::Material& stone = file.materials[2];
    // Without an opacity map the transform has to go into the texture map, with the same numbers
    // as above.
    EXPECT_TRUE(stone.opacity.name.empty());
    EXPECT_EQ(stone.texture1.offset, (std::array<float, 2>{-0.25f, 0.5f}));
    EXPECT_EQ(stone.texture1.scale, (std::array<float, 2>{2, 3}));
}

TEST_F(TdsWriterMaterial, ATurnedTextureTransformGivesItsAngleInDegrees)
{
    // The expected angles are -30 and 60. A half turn may come out as 180 or -180, which are the
    // same rotation, so its sign is ignored.
    for (const float degrees : {30.0f, -60.0f, 180.0f}) {
        const CMatrix4<float> transform =
            CMatrix4<float>::MakeRotation(CVec3<float>(0, 0, 1), degrees * std::numbers::pi_v<float> / 180);
        const CRefPtr<CStateSet> states = new CStateSet;
        states->CreateTextureState(Texture(Named("a/turned.png")), 0)->SetUseTransform(&transform);
        const tds::File file = Write({states.get()});
        // The file turns the other way than the engine's counter-clockwise rotation.
        const float rotation = file.materials[0].texture1.rotation;
        EXPECT_NEAR(degrees == 180 ? std::abs(rotation) : rotation, degrees == 180 ? 180 : -degrees, 1e-3) << degrees;
    }
}

TEST_F(TdsWriterMaterial, TheCallbackChoosesTheRolesByExactTextureNames)
{
    const CRefPtr<CStateSet> states = new CStateSet;
    states->CreateTextureState(Texture(Named("a/colour.png")), 0);
    states->CreateTextureState(Texture(Named("a/bumps.png")), 1)->SetWrap(CTextureState::WM_CLAMP_TO_EDGE);
    const CRefPtr<CFixedRoles> roles = new CFixedRoles({{"normal_texture", Named("a/bumps.png")}});
    const tds::File file = Write({states.get()}, roles.get());
    // The callback names no diffuse texture, and the writer does not fall back on the first one:
    // colour.png is neither named nor saved.
    EXPECT_TRUE(file.materials[0].texture1.name.empty());
    EXPECT_EQ(file.materials[0].bump.name, "bumps.png");
    // Only the diffuse map's wrap tells tiling; without one the map is not tiled.
    EXPECT_EQ(file.materials[0].bump.flags, std::uint32_t(tds::TMF_NO_TILE));
    EXPECT_EQ(Saved(), std::vector<std::string>{"bumps.png"});
}

TEST_F(TdsWriterMaterial, ATextureThatCannotBeSavedFailsTheExport)
{
    const CRefPtr<CStateSet> states = new CStateSet;
    // No image encoder takes the extension.
    states->CreateTextureState(Texture(Named("a/picture.xyz")), 0);
    CLogCapture log;
    // The last argument makes Write expect the failure, both from WriteMaterials and from IsOk.
    Write({states.get()}, nullptr, false);
    // The message gives the full source name and the shortened target: picture.xyz has 11
    // characters and is cut to pictur.xyz.
    EXPECT_TRUE(log.Contains(L"The texture #" + Named("a/picture.xyz") + L"# cannot be saved as #" + Wide(Textures()) +
                                 L"/pictur.xyz#",
                             LL_FAILED_OPERATION));
    EXPECT_TRUE(Saved().empty()) << "nothing half-written is left";
}

// The names survive the whole export and read back as Assimp sees them.
TEST_F(TdsWriterMaterial, AnExportNamesItsTexturesInTheFile)
{
    const CRefPtr<CStateSet> states = new CStateSet;
    states->CreateTextureState(Texture(Named("a/wallpaper.png")), 0);
    const CRefPtr<CVisualNode> node = MakeVisual({MakeRenderable(
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, OT_TRIANGLE_LIST, states.get(), {{0, 0}, {1, 0}, {0, 1}})});
    // The test does not create the folder "out"; the export has to. The texture folder "maps" is
    // given relative to the model's own folder.
    const std::filesystem::path model = m_folder.Path() / "out" / "model.3ds";
    ASSERT_TRUE(CModelExporter::Export(node.get(), Wide(model), L"maps", 1, nullptr, nullptr));
    EXPECT_EQ(FileNames(model.parent_path() / "maps"), std::vector<std::string>{"wallpa.png"});
    // The base of wallpaper.png is cut to six letters, and the material must name the file just as
    // it was saved, without the folder.
    const tds::File file = ReadTds(model);
    ASSERT_EQ(file.materials.size(), 1u);
    EXPECT_EQ(file.materials[0].texture1.name, "wallpa.png");
    ASSERT_EQ(file.meshes[0].texels.size(), 3u);
    EXPECT_EQ(file.meshes[0].texels[1].x, 1);

    Assimp::Importer importer;
    // No post-processing is asked for, so the importer shows the materials as the file has them.
    // The scene belongs to the importer and must not be used after it is gone.
    const aiScene* scene = importer.ReadFile(model.string(), 0);
    ASSERT_TRUE(scene) << importer.GetErrorString();
    aiString path;
    ASSERT_EQ(scene->mMaterials[scene->mMeshes[0]->mMaterialIndex]->GetTexture(aiTextureType_DIFFUSE, 0, &path),
              aiReturn_SUCCESS);
    EXPECT_STREQ(path.C_Str(), "wallpa.png");
}

} // namespace
} // namespace kbe::test
