// The sky box over the recording backend, on a device with cube maps and programs and on one
// without: what each path builds, the joined name, the pictures that refuse a load, the
// program it takes or looks up, and the environment it offers image-based lighting.

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestImages.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GShaderUniformAutoLinker.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GSkybox.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kbe {
namespace {

// Widens access and overrides nothing, so the tests run CSkybox's own code.
class CTestSkybox : public CSkybox
{
public:
    using CSkybox::AssembleImageNames;
    using CSkybox::GetCamera;
    using CSkybox::SplitImageNames;
};

class Skybox : public ::testing::Test
{
protected:
    Skybox()
    {
        const std::wstring sky = CBrannickHelper::GetResourcesPath() + L"Sky/skybox_";
        // This order is the one LoadImages expects, and the tests index by it: 0 is south, 1
        // north, 2 west, 3 east, 4 up, 5 down.
        const wchar_t* faces[6] = {L"south", L"north", L"west", L"east", L"up", L"down"};
        for (std::size_t i = 0; i < 6; ++i)
            m_faces[i] = sky + faces[i] + L".png";
    }

    // Switches all three capabilities together. LoadImages picks the path at load time, so this
    // has to be called before it; a sky box already loaded needs another load to change path.
    void Capable(bool capable)
    {
        for (EnCapabilities c : {CAP_CUBE_MAPPING, CAP_VERTEX_PROGRAMS, CAP_FRAGMENT_PROGRAMS})
            capable ? m_backend.Capabilities().SetCapability(c) : m_backend.Capabilities().UnsetCapability(c);
    }

    test::CTestBackend m_backend;
    std::array<std::wstring, 6> m_faces;
    // Held by reference count so that a test can drop the sky box midway and look at what remains.
    CRefPtr<CTestSkybox> m_skybox = new CTestSkybox();
};

TEST_F(Skybox, NamesAreJoinedAndSplitAtQuestionMarks)
{
    const std::wstring names[6] = {L"a", L"b", L"c", L"d", L"e", L"f"};
    EXPECT_EQ(CTestSkybox::AssembleImageNames(names), L"a?b?c?d?e?f");
    test::CLogCapture log;
    const std::wstring message = L"internal error: splitted name array of sky box is not 6!";
    EXPECT_EQ(CTestSkybox::SplitImageNames(L"a?b?c?d?e?f"),
              (std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"e", L"f"}));
    EXPECT_EQ(log.Count(message), 0);
    // A wrong count is logged, but the pieces are still returned, so a caller has to check the
    // size before indexing up to 5.
    EXPECT_EQ(CTestSkybox::SplitImageNames(L"a?b?c?d?e").size(), 5u);
    EXPECT_EQ(log.Count(message, LL_FAILED_OPERATION), 1);
    // Two marks in a row enclose an empty name, which keeps the later names at their own indices.
    EXPECT_EQ(CTestSkybox::SplitImageNames(L"a??c?d?e?f")[1], L"") << "an empty piece counts";

    Capable(false);
    ASSERT_TRUE(m_skybox->LoadImages(m_faces.data()));
    EXPECT_EQ(m_skybox->GetImagePathArray(), std::vector<std::wstring>(m_faces.begin(), m_faces.end()));

    // A name that holds "?" would break the joined name apart: refused.
    log.Clear();
    // Joined with the others, this one name would split in two and give seven pieces instead of
    // six.
    std::array<std::wstring, 6> marked = m_faces;
    marked[2] = L"/tmp/what?.png";
    // The refusal comes before anything is replaced, so the name and the six faces of the earlier
    // load survive. A picture that fails to load, by contrast, empties the sky box.
    const std::wstring before = m_skybox->GetName();
    EXPECT_FALSE(m_skybox->LoadImages(marked.data()));
    EXPECT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries().at(0).level, LL_INVALID_ARGUMENT);
    EXPECT_EQ(m_skybox->GetName(), before);
    EXPECT_EQ(m_skybox->GetSkyRenderableArray().size(), 6u);
}

TEST_F(Skybox, ACapableDeviceDrawsOneCubeWithTheSkyboxProgram)
{
    Capable(true);
    ASSERT_TRUE(m_skybox->LoadImages(m_faces.data()));
    EXPECT_EQ(m_skybox->GetType(), CSkybox::SBT_CUBE_MAP);
    ASSERT_EQ(m_skybox->GetSkyRenderableArray().size(), 1u);
    const CSkyRenderable* cube = m_skybox->GetSkyRenderableArray()[0].get();
    std::vector<CVec3<float>> corners;
    std::vector<unsigned> indices;
    cube->GetVertexArray(corners);
    cube->GetIndexArray(indices);
    EXPECT_EQ(corners.size(), 8u);
    // A strip of 14 indices makes 12 triangles, two for each of the cube's six faces, out of 8
    // shared corners.
    EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 2, 3, 7, 1, 5, 4, 7, 6, 2, 4, 0, 1}));
    EXPECT_EQ(cube->PrimitiveType(), OT_TRIANGLE_STRIP);

    CTexture* map = m_skybox->GetEnvironmentMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetTextureType(), TEX_TYPE_CUBE_MAP);
    // The cube map carries the joined name of all six pictures, where the six-face path names each
    // texture after its own file.
    EXPECT_EQ(map->GetName(), m_skybox->GetName());
    ASSERT_EQ(map->GetImageSource().size(), 6u);
    const CStateSet* states = cube->GetStateSet();
    EXPECT_EQ(states->GetTextureState(0)->GetTexture(), map);
    CShaderProgram* program = states->GetShaderProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetName(), L"Skybox") << "the shipped program";
    // The lookup throws if the program has no such uniform, which fails the test before a null
    // pointer could be used.
    const CShaderUniform* mvp = program->GetVertexShader()->GetUniforms().at("mvpMatrix").get();
    EXPECT_EQ(mvp->GetAutoLinkSourceType(), CShaderUniform::ALST_MODEL_VIEW_PROJECT_MATRIX);
    EXPECT_EQ(mvp->GetAutoLinkSourceCamera(), m_skybox->GetCamera()) << "placed by the sky camera";

    CShaderUniformAutoLinker linker;
    linker.SetEnvironment(m_skybox.get());
    EXPECT_EQ(linker.GetEnvironmentMap(), map);
    EXPECT_TRUE(linker.IsImageBasedLightingEnabled());
    // The linker is not given the environment again, so it must ask the sky box for the flag at
    // each query and not keep the earlier answer.
    m_skybox->EnableImageBasedLighting(false);
    EXPECT_FALSE(linker.IsImageBasedLightingEnabled());

    // The uniform is read after the sky box is gone, so the program must be held by more than the
    // cube's state set. The linker is still in scope, so it must not keep the sky box alive
    // either.
    m_skybox = nullptr;
    EXPECT_EQ(mvp->GetAutoLinkSourceCamera(), nullptr) << "a gone sky box's camera is not left linked";
}

TEST_F(Skybox, AnIncapableDeviceDrawsSixTexturedFacesWithoutAProgram)
{
    Capable(false);
    ASSERT_TRUE(m_skybox->LoadImages(m_faces.data()));
    EXPECT_EQ(m_skybox->GetType(), CSkybox::SBT_SIX_FACES);
    ASSERT_EQ(m_skybox->GetSkyRenderableArray().size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const CSkyRenderable* face = m_skybox->GetSkyRenderableArray()[i].get();
        EXPECT_EQ(face->GetStateSet()->GetShaderProgram(), nullptr);
        const CTexture* texture = face->GetStateSet()->GetTextureState(0)->GetTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetName(), m_faces[i]);
        std::vector<CVec3<float>> corners;
        std::vector<CColor> colours;
        face->GetVertexArray(corners);
        face->GetColorArray(colours);
        EXPECT_EQ(corners.size(), 4u);
        // White vertex colours leave a picture unchanged where texture and vertex colour are
        // multiplied.
        EXPECT_EQ(colours, std::vector<CColor>(4, CColor::White));
    }
    // The sky box does return a texture here, but an ordinary one for a single face. The linker
    // therefore has to tell a cube map from other textures and not just test for null.
    EXPECT_EQ(m_skybox->GetEnvironmentMap()->GetName(), m_faces[5]) << "the last face's texture";
    CShaderUniformAutoLinker linker;
    linker.SetEnvironment(m_skybox.get());
    EXPECT_EQ(linker.GetEnvironmentMap(), nullptr) << "no cube map is offered from six faces";
    EXPECT_FALSE(linker.IsImageBasedLightingEnabled());
}

TEST_F(Skybox, BothPathsPutEachPictureOnTheSameFace)
{
    // Picture i of the cube map's faces, against the face the six-face path draws it on.
    Capable(false);
    ASSERT_TRUE(m_skybox->LoadImages(m_faces.data()));
    std::vector<CVec3<float>> normals;
    for (const CRefPtr<CSkyRenderable>& face : m_skybox->GetSkyRenderableArray()) {
        std::vector<CVec3<float>> corners;
        face->GetVertexArray(corners);
        // The mean of a face's four corners is its centre. On a cube of half-size 1 round the
        // origin that is also the outward unit normal, and sums of ones scaled by 0.25 are exact,
        // so plain equality works below.
        normals.push_back((corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f);
    }
    const std::vector<CVec3<float>> expected = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    EXPECT_EQ(normals, expected);

    // The same sky box is loaded again, now on the cube path, so this load also has to replace the
    // six faces of the first.
    Capable(true);
    ASSERT_TRUE(m_skybox->LoadImages(m_faces.data()));
    const std::vector<CRefPtr<CImage>>& faces = m_skybox->GetEnvironmentMap()->GetImageSource();
    // The cube map's faces +x, -x, +y, -y, +z, -z of its y-up axes, which the program's turn
    // (x, y, z) -> (x, -z, y) meets at world +x, -x, -z, +z, +y, -y.
    const std::size_t pictureOf[6] = {3, 2, 5, 4, 1, 0};
    // For example, cube face 2 is +y; the turn takes world (0, 0, -1) to (0, 1, 0), so it must
    // show the down picture, index 5. Face 4 is +z, reached from world (0, 1, 0), so it shows
    // north, index 1.
    for (std::size_t face = 0; face < 6; ++face) {
        const CRefPtr<CImage> picture = CImage::CreateImageByFile(m_faces[pictureOf[face]]);
        // The sizes must agree before the bytes are compared, and going on after a mismatch would
        // only repeat the failure. Equal bytes also mean that no face was flipped or turned on
        // loading.
        ASSERT_EQ(faces[face]->Size(), picture->Size());
        EXPECT_EQ(std::vector<std::uint8_t>(faces[face]->Data(), faces[face]->Data() + faces[face]->Size()),
                  std::vector<std::uint8_t>(picture->Data(), picture->Data() + picture->Size()))
            << face;
    }
}

TEST_F(Skybox, AFailedCubeLoadEmptiesTheSkybox)
{
    Capable(true);
    // A good load comes first, so that there is something for the failing one to empty.
    ASSERT_TRUE(m_skybox->LoadImages(m_faces.data()));
    std::array<std::wstring, 6> missing = m_faces;
    // The third picture fails after two that load, so a partly read set must not be kept either.
    missing[2] = L"/nowhere/missing.png";
    test::CLogCapture log;
    EXPECT_FALSE(m_skybox->LoadImages(missing.data()));
    EXPECT_EQ(log.Count(L"Load image failed in CSkybox::LoadImages: /nowhere/missing.png", LL_FAILED_OPERATION), 1);
    EXPECT_EQ(m_skybox->GetName(), L"");
    EXPECT_EQ(m_skybox->GetEnvironmentMap(), nullptr);
    // An emptied sky box reports six faces while its array holds none, so the type alone does not
    // tell that anything is loaded.
    EXPECT_EQ(m_skybox->GetType(), CSkybox::SBT_SIX_FACES);
    EXPECT_TRUE(m_skybox->GetSkyRenderableArray().empty());
}

TEST_F(Skybox, AGivenProgramIsTakenAndAnIncompleteOneMeansSixFaces)
{
    Capable(true);
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    CRefPtr<CShaderProgram> own = programs->GetOrCreate(L"kbe_test_own_skybox", SL_AUTO);
    CShader* vertex = programs->GetOrCreateShader(L"kbe_test_own_skybox_vs", CShader::ST_VERTEX, SL_AUTO);
    CShader* fragment = programs->GetOrCreateShader(L"kbe_test_own_skybox_fs", CShader::ST_FRAGMENT, SL_AUTO);
    // The program needs both shaders with source to count as complete; the one used further down
    // has neither.
    vertex->LoadShaderFromStr("void main() {}");
    fragment->LoadShaderFromStr("void main() {}");
    own->SetVertexShader(vertex);
    own->SetFragmentShader(fragment);
    m_skybox->SetShaderProgram(own.get());
    ASSERT_TRUE(m_skybox->LoadImages(m_faces.data()));
    EXPECT_EQ(m_skybox->GetSkyRenderableArray().at(0)->GetStateSet()->GetShaderProgram(), own.get());
    // A program set beforehand is used as it is, and the shipped one is not even created.
    EXPECT_EQ(m_backend.Factory().ShaderLog().Count("CreateShaderProgram(Skybox)"), 0) << "no look-up";
    own = nullptr;
    // The state set must hold a reference of its own once the test's is gone. The check is for at
    // least 1 because others may hold the program too.
    EXPECT_GE(m_skybox->GetSkyRenderableArray().at(0)->GetStateSet()->GetShaderProgram()->GetRefCount(), 1);

    test::CLogCapture log;
    m_skybox->SetShaderProgram(programs->GetOrCreate(L"kbe_test_empty_program", SL_AUTO));
    // The load still succeeds on a capable device: an incomplete program is logged once and the
    // six-face path takes over, so true does not mean that a cube map was built.
    EXPECT_TRUE(m_skybox->LoadImages(m_faces.data()));
    EXPECT_EQ(log.Count(L"create Skybox shader failed.", LL_FAILED_OPERATION), 1);
    EXPECT_EQ(m_skybox->GetType(), CSkybox::SBT_SIX_FACES);
    EXPECT_EQ(m_skybox->GetSkyRenderableArray().size(), 6u);
}

TEST_F(Skybox, TheSkyCameraSitsAtTheEyeWithNear01AndFar20)
{
    Capable(false);
    ASSERT_TRUE(m_skybox->LoadImages(m_faces.data()));
    CRefPtr<CCamera> camera = new CCamera();
    // The eye is far from the origin and looks along +y, so a sky camera that kept the eye's
    // position would fail the depth checks below.
    camera->LookAt(CVec3<float>(50, 60, 70), CVec3<float>(50, 70, 70), CVec3<float>(0, 0, 1));
    CRefPtr<CRenderQueue> pool = new CRenderQueue(-1);
    m_skybox->AddToRenderPool(pool.get(), camera.get());
    EXPECT_EQ(pool->GetRenderableCount(RENDER_QUEUE_SKY), 6);
    const CSkyRenderable* face = m_skybox->GetSkyRenderableArray()[0].get();
    const CMatrix4<float> viewProjection = face->GetViewMatrix() * face->GetProjectionMatrix();
    // Points are given relative to the eye. One 0.1 ahead lies on the near plane at clip z -1, and
    // one 20 ahead on the far plane at 1.
    EXPECT_NEAR(viewProjection.TransformPoint(CVec3<float>(0, 0.1f, 0)).z, -1.0f, 1e-4f);
    EXPECT_NEAR(viewProjection.TransformPoint(CVec3<float>(0, 20, 0)).z, 1.0f, 1e-4f);
    // A corner of the cube of half-size 1 round the eye lies within near and far.
    const float corner = viewProjection.TransformPoint(CVec3<float>(1, 1, 1)).z;
    // The corner is 1 unit deep along +y, which gives 20.1/19.9 - 4/19.9, a clip z of about 0.81.
    EXPECT_GT(corner, -1.0f);
    EXPECT_LT(corner, 1.0f);
}

} // namespace
} // namespace kbe
