// The sky sphere over the recording backend: its sun (angles, directions and the light colour
// by height), the named light it steers, its mesh file reader, its set-up in every order with
// fixed texture units, and the uniforms its setters write.

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestImages.h"

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GLight.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GSkySphere.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GViewport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/GStdStringTrans.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

namespace kbe {
namespace {

// Drives a sky sphere that a viewport made, together with spheres built on their own, and reads
// the results back from getters, log entries, the steered light and the uniforms. The sun is held
// both as a direction and as two angles, and the tests check that either form follows the other.
// Mesh, sky pictures and ground picture may arrive in any order; uniforms can be read only once
// the mesh and sky pictures are there, from values that may have been set earlier. Helpers at the
// top build mesh files byte by byte and copy uniform values out as plain types.
constexpr float c_pi = std::numbers::pi_v<float>;

std::wstring SkyFolder()
{
    return CBrannickHelper::GetResourcesPath() + L"Sky";
}

// The wide folder name is turned into UTF-8 first, because on POSIX systems a path takes the bytes
// of a narrow string as they are.
std::filesystem::path SkyFile(const char* name)
{
    return std::filesystem::path(GStdStringTrans::UnicodeToUtf8(SkyFolder())) / name;
}

/// A uniform's value as T (the bytes it holds).
template <class T>
T ValueOf(const CShaderUniform& uniform)
{
    // T has to match the uniform's type, since sizeof(T) bytes are copied whatever the uniform
    // holds.
    T value{};
    std::memcpy(&value, uniform.GetData(), sizeof value);
    return value;
}

// The tolerance holds for each axis by itself, not for the distance, and a miss on one axis does
// not stop the others from being checked.
void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected, float tolerance)
{
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(actual[axis], expected[axis], tolerance) << "axis " << axis;
}

/// Little-endian bytes of a mesh file.
std::string MeshBytes(std::int32_t n, std::int32_t m, const std::vector<std::uint16_t>& indices, int vertices = -1)
{
    // The layout is n and m in 4 bytes each, then 12 bytes of position per vertex, 8 of
    // coordinates per vertex and 2 per index. Four vertices and six indices make 8 + 48 + 32 + 12
    // = 100 bytes. The vertices argument sets how many are really written, so that the header can
    // claim another count.
    std::string bytes;
    // Holds bytes by reference, so it goes on appending to the right string after that is
    // reassigned below.
    const auto put = [&](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };
    put(&n, 4);
    put(&m, 4);
    for (int i = 0; i < (vertices < 0 ? n : vertices); ++i) {
        // Each vertex can be told from its number: vertex 3 lies at (3, 6, -3), and vertex 2 has
        // the coordinates (0.5, 0.5).
        const float position[3] = {float(i), 2.0f * float(i), -float(i)}, coordinate[2] = {0.25f * float(i), 0.5f};
        put(position, sizeof position);
        put(coordinate, sizeof coordinate);
    }
    // Positions come first, then coordinates: reorder what was interleaved above.
    const int count = vertices < 0 ? n : vertices;
    std::string positions, coordinates;
    for (int i = 0; i < count; ++i) {
        // One interleaved record takes 20 bytes after the header of 8. Vertex 1 starts at 28: its
        // position fills bytes 28 to 39, its coordinates 40 to 47.
        positions += bytes.substr(8 + std::size_t(20 * i), 12);
        coordinates += bytes.substr(8 + std::size_t(20 * i) + 12, 8);
    }
    bytes = bytes.substr(0, 8) + positions + coordinates;
    for (std::uint16_t index : indices)
        put(&index, 2);
    return bytes;
}

// Owns a device, a scene and a pass chain, and lets the pass's viewport create the sphere under
// test. The sphere belongs to the viewport, so m_sphere is valid only while the viewport keeps
// that background. It starts without resources: a test that reads uniforms has to load them first.
class SkySphere : public ::testing::Test
{
protected:
    SkySphere()
    {
        // Set before the pass is made. The light tests create their light in m_scene and expect
        // the sphere to find it there by name.
        m_chain.SetDefaultScene(m_scene.get());
        m_pass = m_chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
        m_pass->GetViewport()->SetBackgroundType(CViewport::BT_SKY_SPHERE);
        // Gives null when the sky is of another type; the first test below asserts that it is not.
        m_sphere = dynamic_cast<CSkySphere*>(m_pass->GetViewport()->GetSky());
    }

    /// The sphere's program stage uniform of the name; fails the test when it is absent.
    const CShaderUniform& Uniform(const char* name, CShader::EnShaderType stage = CShader::ST_FRAGMENT) const
    {
        const CStateSet* states = m_sphere->GetSkyRenderableArray().at(0)->GetStateSet();
        const CShader::UniformMap& uniforms = states->GetUniforms(stage);
        const auto found = uniforms.find(name);
        // Throws because an ASSERT cannot be used in a function that returns a value. GoogleTest
        // reports the exception as a failure, and no reference to a missing uniform ever comes
        // back.
        if (found == uniforms.end())
            throw std::runtime_error(std::string("no uniform ") + name);
        return *found->second;
    }

    test::CTestBackend m_backend;
    // Must precede m_device, whose initialiser takes its address. Likewise m_device precedes
    // m_chain, which gets a raw pointer to it and is destroyed before it.
    int m_window = 0;
    std::unique_ptr<CGraphicsDevice> m_device{CGraphicsDevice::CreateGraphicsDevice(&m_window)};
    CRefPtr<CScene> m_scene = new CScene();
    CRenderPassChain m_chain{m_device.get()};
    CRenderScenePass* m_pass = nullptr;
    CSkySphere* m_sphere = nullptr;
};

// ---- The sun ------------------------------------------------------------------------------

TEST_F(SkySphere, AFreshSphereHasTheSunOverheadAndDrawsNothing)
{
    ASSERT_NE(m_sphere, nullptr);
    EXPECT_FLOAT_EQ(m_sphere->GetSunVerticalAngle(), c_pi / 2);
    EXPECT_EQ(m_sphere->GetSunHorizontalAngle(), 0.0f);
    EXPECT_EQ(m_sphere->GetSunDirection(), CVec3<float>(0, 0, -1));
    EXPECT_FALSE(m_sphere->IsRenderedSceneBySunLight()) << "the viewport makes it without the coupling";
    CRefPtr<CRenderQueue> pool = new CRenderQueue(-1);
    CRefPtr<CCamera> camera = new CCamera();
    m_sphere->AddToRenderPool(pool.get(), camera.get());
    EXPECT_EQ(pool->GetRenderableCount(), 0);
    // The value is the float nearest π/2, which the sphere already holds. The direction therefore
    // stays exactly (0, 0, -1), with no rounding from a cosine that is not quite zero.
    m_sphere->SetSunVerticalAngle(1.5707964f);
    EXPECT_EQ(m_sphere->GetSunDirection(), CVec3<float>(0, 0, -1)) << "already π/2";
}

TEST_F(SkySphere, AnglesSetTheDirectionWithinTheirRanges)
{
    // The direction is (cos v · cos h, cos v · sin h, -sin v) for a vertical angle v and a
    // horizontal angle h, so 0 and π/2 give (0, 1, 0). A high sun has a negative z.
    m_sphere->SetSunVerticalAngle(0);
    m_sphere->SetSunHorizontalAngle(c_pi / 2);
    ExpectNear(m_sphere->GetSunDirection(), {0, 1, 0}, 1e-6f);
    // The rows depend on the angles left by those before: v = 0 and h = π/2 at the start. 1.6 is
    // above π/2, 6.3 above 2π and -0.01 below zero. 0.0005 is in range but less than 0.001 from
    // the current 0, so it is dropped. The accepted rows come last, because they move the values
    // that the dead band is measured from.
    const struct
    {
        bool vertical;
        float angle;
        bool accepted;
    } cases[] = {
        {true, 1.6f, false},
        {false, 6.3f, false},
        {true, -0.01f, false},
        {true, 0.0005f, false},
        {false, c_pi / 2 + 0.0009f, false}, // within the dead band
        {true, 1.5707964f, true},
        {false, 0.0f, true},
        {false, 6.2831850f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        const float before = c.vertical ? m_sphere->GetSunVerticalAngle() : m_sphere->GetSunHorizontalAngle();
        if (c.vertical)
            m_sphere->SetSunVerticalAngle(c.angle);
        else
            m_sphere->SetSunHorizontalAngle(c.angle);
        const float after = c.vertical ? m_sphere->GetSunVerticalAngle() : m_sphere->GetSunHorizontalAngle();
        // Compared exactly: an accepted angle is stored unchanged, so 6.283185, just under 2π, is
        // not wrapped to 0.
        EXPECT_EQ(after, c.accepted ? c.angle : before);
    }
    // With v back at π/2 the horizontal angle no longer matters, but the cosine of a float π/2 is
    // not exactly zero, hence the tolerance.
    ExpectNear(m_sphere->GetSunDirection(), CVec3<float>(0, 0, -1), 1e-6f);
}

TEST_F(SkySphere, DirectionsGiveTheirHeightAndAzimuthAndComeBackFromThem)
{
    // The azimuths fall in all four quadrants and on two of the axes. The last direction is level,
    // which the check of the height after the loop needs.
    const CVec3<float> directions[] = {{1, 0, -1},        {0, 1, -0.2f},      {-1, -1, -0.5f},
                                       {0.3f, -0.8f, -2}, {-1, 0.01f, -0.1f}, {0.2f, -1, 0}};
    for (const CVec3<float>& direction : directions) {
        SCOPED_TRACE(testing::Message() << direction.x << "," << direction.y << "," << direction.z);
        m_sphere->SetSunDirection(direction);
        const CVec3<float> unit = direction.Normalized();
        ExpectNear(m_sphere->GetSunDirection(), unit, 1e-6f);
        EXPECT_NEAR(m_sphere->GetSunVerticalAngle(), std::asin(-unit.z), 1e-5f);
        float azimuth = std::atan2(unit.y, unit.x);
        // atan2 answers from -π to π, while the sphere keeps 0 to 2π. For (-1, -1) it gives
        // -2.356, which becomes 3.927.
        azimuth += azimuth < 0 ? 2 * c_pi : 0;
        EXPECT_NEAR(m_sphere->GetSunHorizontalAngle(), azimuth, 1e-5f) << "the azimuth";

        // A second sphere set from the angles alone shows that they hold the whole direction.
        CRefPtr<CSkySphere> other = new CSkySphere();
        other->SetSunVerticalAngle(m_sphere->GetSunVerticalAngle());
        other->SetSunHorizontalAngle(m_sphere->GetSunHorizontalAngle());
        ExpectNear(other->GetSunDirection(), unit, 1e-5f);
    }
    // Left by the last direction of the loop, whose z is 0.
    EXPECT_NEAR(m_sphere->GetSunVerticalAngle(), 0.0f, 1e-6f);
    const CVec3<float> before = m_sphere->GetSunDirection();
    m_sphere->SetSunDirection({0, 0, 0});
    EXPECT_EQ(m_sphere->GetSunDirection(), before) << "zero is ignored";
    m_sphere->SetSunDirection(before + CVec3<float>(0.0009f, -0.0009f, 0));
    EXPECT_EQ(m_sphere->GetSunDirection(), before) << "within 0.001 per component is ignored";
    // The length does not matter: the vector is normalised. Straight down leaves x and y at zero,
    // so the azimuth goes back to 0 instead of keeping the last one.
    m_sphere->SetSunDirection({0, 0, -5});
    EXPECT_EQ(m_sphere->GetSunDirection(), CVec3<float>(0, 0, -1));
    EXPECT_FLOAT_EQ(m_sphere->GetSunVerticalAngle(), c_pi / 2);
    EXPECT_EQ(m_sphere->GetSunHorizontalAngle(), 0.0f) << "a vertical sun has no azimuth";
}

TEST_F(SkySphere, TheSteeredLightTakesTheSunsDirectionAndColourAndGetsItsOwnColourBack)
{
    CLight* sun = m_scene->CreateLight(L"Sun");
    const CColor own(10, 20, 30);
    sun->SetDiffuse(own);
    // The name alone changes nothing on the light. Steering starts when the coupling is switched
    // on below, and then at once, with the direction the sun already has.
    m_sphere->SetSunLightSourceByName(L"Sun");
    m_sphere->SetSunDirection({1, 0, -1});
    EXPECT_EQ(sun->GetDirection(), CVec3<float>(0, 0, -1)) << "not steered before the coupling";

    m_sphere->SetIsRenderedSceneBySunLight(true);
    EXPECT_TRUE(m_sphere->IsRenderedSceneBySunLight());
    ExpectNear(sun->GetDirection(), CVec3<float>(1, 0, -1).Normalized(), 1e-6f);
    // A zenith angle of 45°, halfway between the rows for 36° and 54°.
    const CColor halfway = sun->GetDiffuse();
    EXPECT_EQ(halfway.r, 255);
    // The means are 237.15 for green and 192.5 for blue; the tolerance of 1 allows for either way
    // of rounding.
    EXPECT_NEAR(halfway.g, (0.97 + 0.89) / 2 * 255, 1.0);
    EXPECT_NEAR(halfway.b, (0.91 + 0.6) / 2 * 255, 1.0);
    EXPECT_FLOAT_EQ(m_sphere->GetSunVerticalAngle(), c_pi / 4);

    // From overhead to below the horizon. 0.31415927 is π/10, so the second row has the sun 18°
    // from the zenith. A z of 0 is the horizon, where the light is deep red, and a positive z puts
    // the sun under it, where the light goes black.
    const struct
    {
        CVec3<float> direction;
        CColor colour;
    } table[] = {
        {{0, 0, -1}, CColor::White},
        {{std::sin(0.31415927f), 0, -std::cos(0.31415927f)}, CColor(255, 247, 232)},
        {{1, 0, 0}, CColor(255, 51, 13)},
        {{1, 0, 0.5f}, CColor::Black},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.direction.z);
        m_sphere->SetSunDirection(row.direction);
        const CColor colour = sun->GetDiffuse();
        EXPECT_NEAR(colour.r, row.colour.r, 1);
        EXPECT_NEAR(colour.g, row.colour.g, 1);
        EXPECT_NEAR(colour.b, row.colour.b, 1);
    }
    // The loop allows a difference of 1, so the last row is checked once more for pure black.
    EXPECT_EQ(sun->GetDiffuse(), CColor::Black) << "a sun below the horizon";

    m_sphere->SetIsRenderedSceneBySunLight(false);
    EXPECT_EQ(sun->GetDiffuse(), own) << "the light's colour comes back when the coupling ends";
    // Once uncoupled, moving the sun must no longer recolour the light.
    m_sphere->SetSunDirection({0, 1, -1});
    EXPECT_EQ(sun->GetDiffuse(), own);
}

TEST_F(SkySphere, ASkyTheViewportLetGoNoLongerReachesItsScene)
{
    CLight* sun = m_scene->CreateLight(L"Sun");
    m_sphere->SetSunLightSourceByName(L"Sun");
    m_sphere->SetIsRenderedSceneBySunLight(true);
    // Has to be taken before the background changes: the viewport lets go of the sphere then, and
    // without this reference the calls below would use a destroyed object.
    const CRefPtr<CSkySphere> held(m_sphere);
    m_pass->GetViewport()->SetBackgroundType(CViewport::BT_COLOR);
    // The pass goes too, while m_scene keeps the scene and its light alive, so the light can still
    // be read to show that nothing reached it.
    m_chain.DestroyRenderPass(L"kbe_main_pass");
    held->SetSunDirection({0, 1, -1});
    held->SetIsRenderedSceneBySunLight(false);
    EXPECT_EQ(sun->GetDirection(), CVec3<float>(0, 0, -1));
}

// ---- The mesh file -------------------------------------------------------------------------

TEST_F(SkySphere, TheMeshFileIsReadWholeOrNotAtAll)
{
    test::CTempDir folder;
    // Each bad row breaks one rule. The short file keeps 98 of 100 bytes and so loses its last
    // index. The three-byte row passes its length because the text holds zero bytes. An index of 4
    // is one past the last of four vertices. The huge m is a multiple of 3, so only the size can
    // give it away, and 12 bytes for each of 2147483647 vertices no longer fit in 32 bits. Bytes
    // after the last index are allowed.
    const struct
    {
        const char* name;
        std::string bytes;
        bool good;
    } cases[] = {
        {"good", MeshBytes(4, 6, {0, 1, 2, 2, 1, 3}), true},
        {"trailing bytes", MeshBytes(4, 3, {0, 1, 2}) + "extra", true},
        {"negative n", MeshBytes(-4, 3, {0, 1, 2}, 4), false},
        {"negative m", MeshBytes(4, -3, {}), false},
        {"no triangles", MeshBytes(4, 0, {}), false},
        {"short file", MeshBytes(4, 6, {0, 1, 2, 2, 1, 3}).substr(0, 8 + 80 + 10), false},
        {"counts only", std::string("\x04\x00\x00", 3), false},
        {"huge counts", MeshBytes(0x7FFFFFFF, 0x7FFFFFFE, {}, 1), false},
        {"an index at n", MeshBytes(4, 6, {0, 1, 2, 2, 1, 4}), false},
        {"m not a multiple of 3", MeshBytes(4, 4, {0, 1, 2, 3}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::CLogCapture log;
        const std::filesystem::path path = folder.WriteFile(std::string(c.name) + ".dat", c.bytes);
        CSkySphereMeshData mesh;
        // Old content put there on purpose: a good file must replace it, and a bad one must leave
        // the mesh empty.
        mesh.indices = {7};
        EXPECT_EQ(CSkySphere::ReadSphereMeshData(path.wstring(), mesh), c.good);
        if (c.good) {
            ASSERT_EQ(mesh.positions.size(), 4u);
            EXPECT_EQ(mesh.positions[3], CVec3<float>(3, 6, -3));
            EXPECT_EQ(mesh.coordinates[2], CVec2<float>(0.5f, 0.5f));
            EXPECT_EQ(mesh.indices.front(), 0u);
            EXPECT_TRUE(log.Entries().empty());
        } else {
            EXPECT_TRUE(mesh.positions.empty() && mesh.coordinates.empty() && mesh.indices.empty());
            // Exactly one entry for each refused file, whichever rule it broke.
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(log.Entries()[0].level, LL_FAILED_OPERATION);
            EXPECT_NE(log.Entries()[0].message.find(L"cannot be used"), std::wstring::npos);
            // The setter has to refuse the same file, and a sphere that was empty before must stay
            // empty.
            CRefPtr<CSkySphere> sphere = new CSkySphere();
            EXPECT_FALSE(sphere->SetSphereMeshDataFile(path.wstring()));
            EXPECT_TRUE(sphere->GetSkyRenderableArray().empty()) << "nothing is built from it";
        }
    }
    // Here only the refusal counts; what is logged is left open.
    for (const std::filesystem::path& unreadable : folder.UnreadableFiles(".dat")) {
        SCOPED_TRACE(unreadable.string());
        test::CLogCapture log;
        CSkySphereMeshData mesh;
        EXPECT_FALSE(CSkySphere::ReadSphereMeshData(unreadable.wstring(), mesh));
    }
}

TEST_F(SkySphere, TheCommittedMeshIsAUvSphereRoundTheEye)
{
    CSkySphereMeshData mesh;
    ASSERT_TRUE(CSkySphere::ReadSphereMeshData(SkyFile("skysphere.dat").wstring(), mesh));
    // The file stores 16-bit indices, which reach vertices 0 to 65535 and no further.
    EXPECT_LT(mesh.positions.size(), 65536u);
    EXPECT_EQ(mesh.indices.size() % 3, 0u);
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        const CVec3<float>& p = mesh.positions[i];
        // The centre is the origin, so a vertex's length is its distance from the eye.
        ASSERT_NEAR(p.Length(), 4096.0f, 0.01f);
        // u is the azimuth over 2π (the seam column carries u = 1).
        const float u = mesh.coordinates[i].x;
        // Leaves out the poles, where x and y are too small to give an azimuth, and the seam,
        // where the same azimuth carries u = 0 on one side and 1 on the other.
        if (std::hypot(p.x, p.y) > 1.0f && u > 0.0f && u < 1.0f) {
            float azimuth = std::atan2(p.y, p.x);
            azimuth += azimuth < 0 ? 2 * c_pi : 0;
            // A vertex towards +y has an azimuth of π/2 and so u = 0.25.
            ASSERT_NEAR(u, azimuth / (2 * c_pi), 1e-5f) << i;
        }
    }
}

// ---- Set-up --------------------------------------------------------------------------------

TEST_F(SkySphere, EveryOrderOfSetUpEndsWithOneRenderableAndTheSameUnits)
{
    const std::wstring ground = CBrannickHelper::GetResourcesPath() + L"BuildinMarkers.png";
    // The third step loads from the folder what the first two load one by one, so the steps
    // overlap: whichever comes later finds its part already there and must still answer true.
    const std::function<bool(CSkySphere&)> steps[] = {
        [](CSkySphere& s) { return s.SetSphereMeshDataFile(SkyFile("skysphere.dat").wstring()); },
        [](CSkySphere& s) { return s.SetSphereTextureDir(SkyFolder()); },
        [](CSkySphere& s) { return s.SetResourceDir(SkyFolder()); },
        [&](CSkySphere& s) { return s.SetGroundTextureFullPath(ground); },
    };
    // Has to start sorted, since next_permutation stops after the last order in sequence; from
    // here it visits all 24.
    std::array<int, 4> order = {0, 1, 2, 3};
    do {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3]);
        CRefPtr<CSkySphere> sphere = new CSkySphere();
        for (int step : order)
            EXPECT_TRUE(steps[step](*sphere));
        // One renderable, whichever step completed the set: a later step must not add a second.
        ASSERT_EQ(sphere->GetSkyRenderableArray().size(), 1u);
        const CStateSet* states = sphere->GetSkyRenderableArray()[0]->GetStateSet();
        ASSERT_NE(states, nullptr);
        ASSERT_EQ(states->GetTextureStates().size(), 3u);
        // The two pictures differ in size, so the sizes tell which one sits on which unit. The
        // blue sky belongs on unit 0 and the clouds on unit 1, even when the ground, on unit 2,
        // was loaded first.
        const struct
        {
            unsigned width, height;
        } sky[] = {{256, 128}, {512, 256}};
        for (std::size_t unit = 0; unit < 2; ++unit) {
            const CTexture* texture = states->GetTextureState(unit)->GetTexture();
            ASSERT_NE(texture, nullptr) << unit;
            ASSERT_EQ(texture->GetImageSource().size(), 1u);
            EXPECT_EQ(texture->GetImageSource()[0]->Width(), sky[unit].width) << unit;
            EXPECT_EQ(texture->GetImageSource()[0]->Height(), sky[unit].height) << unit;
            EXPECT_EQ(texture->GetFormat(), PF_B8G8R8);
            EXPECT_EQ(states->GetTextureState(unit)->GetFilter(CTextureState::FP_MIN), CTextureState::FM_LINEAR);
        }
        ASSERT_NE(states->GetTextureState(2)->GetTexture(), nullptr);
        EXPECT_EQ(states->GetTextureState(2)->GetTexture()->GetName(), ground);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(SkySphere, SetUpAnswersAndLogs)
{
    // The folder starts with the blue sky and the mesh but no clouds, so that one missing picture
    // can be seen to stop the whole set-up.
    test::CTempDir folder;
    std::filesystem::copy_file(SkyFile("Sky_Blue.png"), folder.Path() / "Sky_Blue.png");
    std::filesystem::copy_file(SkyFile("skysphere.dat"), folder.Path() / "skysphere.dat");
    const std::wstring dir = folder.Path().wstring();
    {
        test::CLogCapture log;
        EXPECT_FALSE(m_sphere->SetResourceDir(dir));
        EXPECT_EQ(log.Count(L"CSkySphere - Sky_Clouds.png not found!", LL_REPORT), 1);
        EXPECT_FALSE(m_sphere->SetSphereTextureDir(dir));
        // The second failure is reported again, so the count goes up to 2.
        EXPECT_EQ(log.Count(L"CSkySphere - Sky_Clouds.png not found!", LL_REPORT), 2);
        EXPECT_TRUE(m_sphere->GetSkyRenderableArray().empty());
    }
    {
        // A picture that cannot be decoded changes nothing either.
        test::CLogCapture log;
        folder.WriteFile("Sky_Clouds.png", "not a picture");
        EXPECT_FALSE(m_sphere->SetResourceDir(dir));
        EXPECT_FALSE(log.Entries().empty());
        EXPECT_TRUE(m_sphere->GetSkyRenderableArray().empty());
    }
    // The undecodable file is still there, and without overwrite_existing copy_file would throw.
    std::filesystem::copy_file(SkyFile("Sky_Clouds.png"), folder.Path() / "Sky_Clouds.png",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(m_sphere->SetResourceDir(dir)) << "a second call after the file was added";
    EXPECT_EQ(m_sphere->GetSkyRenderableArray().size(), 1u);
    // The folder does not exist, but a sphere that has everything answers true without looking at
    // it.
    EXPECT_TRUE(m_sphere->SetResourceDir(L"/nowhere")) << "ready: nothing more to do";

    // Folder names are wide; the files are found under their UTF-8 names.
    const std::filesystem::path sky = folder.Path() / std::filesystem::path(std::u8string(u8"天空 sky"));
    std::filesystem::create_directory(sky);
    for (const char* name : {"Sky_Blue.png", "Sky_Clouds.png", "skysphere.dat"})
        std::filesystem::copy_file(SkyFile(name), sky / name);
    CRefPtr<CSkySphere> wide = new CSkySphere();
    EXPECT_TRUE(wide->SetSphereTextureDir(dir + L"/天空 sky"));
    EXPECT_TRUE(wide->SetResourceDir(dir + L"/天空 sky"));
    EXPECT_EQ(wide->GetSkyRenderableArray().size(), 1u);

    test::CLogCapture log;
    CRefPtr<CSkySphere> other = new CSkySphere();
    EXPECT_FALSE(other->SetSphereMeshDataFile(dir + L"/missing.dat"));
    // The message names skysphere.dat although another file was asked for: its text is fixed.
    EXPECT_EQ(log.Count(L"CSkySphere - skysphere.dat not found!", LL_REPORT), 1);
    EXPECT_FALSE(other->SetGroundTextureFullPath(dir + L"/missing.png"));
    EXPECT_EQ(log.Count(L"Ground Texture not found!", LL_REPORT), 1);
    // This file exists but is no picture, so it gets past the search and fails at decoding, with
    // another message and another log level.
    EXPECT_FALSE(other->SetGroundTextureFullPath(dir + L"/skysphere.dat"));
    EXPECT_EQ(log.Count(L"Create texture failed: " + dir + L"/skysphere.dat", LL_FAILED_OPERATION), 1);
}

TEST_F(SkySphere, SkyPicturesOfAnyLayoutBecome24BitTextures)
{
    test::CTempDir folder;
    // Ignores y, and the red of the other picture is constant, so the check below holds whichever
    // row comes first in memory. x stops at 15, so x · 16 is at most 240 and fits a byte.
    const auto grey = [](unsigned x, unsigned) {
        const auto v = BYTE(x * 16);
        return RGBQUAD{v, v, v, 0};
    };
    // RGBQUAD is ordered blue, green, red, reserved: red is 200, and the 90 is the fourth byte
    // that has to go when 32 bits become 24.
    const auto colour = [](unsigned x, unsigned y) { return RGBQUAD{BYTE(x), BYTE(y), BYTE(200), BYTE(90)}; };
    test::WritePicture(folder.Path() / "Sky_Blue.png", FIF_PNG, 16, 8, 8, grey);
    test::WritePicture(folder.Path() / "Sky_Clouds.png", FIF_PNG, 16, 8, 32, colour);
    ASSERT_TRUE(m_sphere->SetSphereTextureDir(folder.Path().wstring()));
    ASSERT_TRUE(m_sphere->SetSphereMeshDataFile(SkyFile("skysphere.dat").wstring()));
    const CStateSet* states = m_sphere->GetSkyRenderableArray()[0]->GetStateSet();
    for (std::size_t unit = 0; unit < 2; ++unit) {
        SCOPED_TRACE(unit);
        const CImage* image = states->GetTextureState(unit)->GetTexture()->GetImageSource().at(0).get();
        EXPECT_EQ(image->GetPixelFormat(), PF_B8G8R8);
        // 384 bytes, with no padding: a row of 16 · 3 = 48 bytes is already a multiple of four.
        EXPECT_EQ(image->Size(), 16u * 8u * 3u);
        // Blue, green, red in memory: the red of pixel (5, 0) of each picture.
        EXPECT_EQ(image->Data()[5 * 3 + 2], unit == 0 ? 80 : 200) << "red";
    }
}

// ---- Uniforms ------------------------------------------------------------------------------

TEST_F(SkySphere, TheUniformsStartFromTheValuesAndFollowEverySetter)
{
    // Set while no uniform exists yet. The sphere keeps the values, and the uniforms are made with
    // them once the resources are loaded.
    m_sphere->SetCloudCover(3.0f);
    m_sphere->SetGroundColor({0.1f, 0.2f, 0.3f});
    ASSERT_TRUE(m_sphere->SetResourceDir(SkyFolder()));
    const CStateSet* states = m_sphere->GetSkyRenderableArray()[0]->GetStateSet();
    ASSERT_NE(states->GetShaderProgram(), nullptr);
    EXPECT_EQ(states->GetShaderProgram()->GetName(), L"skyshpere");
    EXPECT_EQ(states->GetUniforms(CShader::ST_VERTEX).size(), 1u);
    EXPECT_EQ(states->GetUniforms(CShader::ST_FRAGMENT).size(), 10u);
    EXPECT_NO_THROW(Uniform("ViewProjectionMatrix", CShader::ST_VERTEX));
    EXPECT_EQ(ValueOf<float>(Uniform("CloudCover")), 3.0f) << "made from the value set before";
    EXPECT_EQ(ValueOf<CVec3<float>>(Uniform("groundColor")), CVec3<float>(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(ValueOf<CVec4<float>>(Uniform("CloudColor")), CVec4<float>(0.716849983f, 0.782221019f, 0.88499999f, 0));
    EXPECT_EQ(ValueOf<CVec4<float>>(Uniform("SunColor")), CVec4<float>(1, 0.947306514f, 0.768151164f, 0));
    EXPECT_EQ(ValueOf<float>(Uniform("SunBrightness")), 0.0f);
    EXPECT_EQ(ValueOf<float>(Uniform("elapseTime")), 0.0f);
    EXPECT_EQ(ValueOf<float>(Uniform("CloudSpeed")), 0.0f);
    EXPECT_EQ(ValueOf<CVec3<float>>(Uniform("SunDirection")), CVec3<float>(0, 0, -1));
    // Non-zero means the ground is drawn in its plain colour. The flag is the reverse of
    // SetGroundTextureEnable(), which starts off.
    EXPECT_NE(ValueOf<int>(Uniform("pureColorGroundEnabled")), 0);

    // The setters are wrapped in functions so that each runs in the loop, just before its check,
    // and not while the table is built. Order matters: 10 is the highest cover accepted, so the
    // refused 10.5 must leave the 10 of the row before, and ResetSetting() then brings back 1.2.
    // The sun's direction is written normalised, (0, -2, 0) as (0, -1, 0). The cloud speed stays 0
    // because no animation manager is attached, and a brightness of 3 is not taken either.
    const struct
    {
        const char* name;
        std::function<void()> set;
        std::function<bool()> holds;
    } table[] = {
        {"CloudCover", [&] { m_sphere->SetCloudCover(10.0f); },
         [&] { return ValueOf<float>(Uniform("CloudCover")) == 10.0f; }},
        {"CloudCover", [&] { m_sphere->SetCloudCover(10.5f); },
         [&] { return ValueOf<float>(Uniform("CloudCover")) == 10.0f && m_sphere->GetCloudCover() == 10.0f; }},
        {"CloudCover", [&] { m_sphere->ResetSetting(); },
         [&] { return ValueOf<float>(Uniform("CloudCover")) == 1.2f; }},
        {"groundColor",
         [&] {
             m_sphere->SetGroundColor({1, 0, 0.5f});
         },
         [&] { return ValueOf<CVec3<float>>(Uniform("groundColor")) == CVec3<float>(1, 0, 0.5f); }},
        {"SunDirection",
         [&] {
             m_sphere->SetSunDirection({0, -2, 0});
         },
         [&] { return ValueOf<CVec3<float>>(Uniform("SunDirection")) == CVec3<float>(0, -1, 0); }},
        {"SunDirection", [&] { m_sphere->SetSunVerticalAngle(c_pi / 2); },
         [&] { return std::abs(ValueOf<CVec3<float>>(Uniform("SunDirection")).z + 1.0f) < 1e-6f; }},
        {"CloudSpeed", [&] { m_sphere->SetCloudSpeed(5.0f); },
         [&] { return ValueOf<float>(Uniform("CloudSpeed")) == 0.0f && m_sphere->GetCloudSpeed() == 0.0f; }},
        {"SunBrightness", [&] { m_sphere->SetSunBrightness(3.0f); },
         [&] { return ValueOf<float>(Uniform("SunBrightness")) == 0.0f && m_sphere->GetSunBrightness() == 0.0f; }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        row.set();
        EXPECT_TRUE(row.holds());
    }

    EXPECT_FALSE(m_sphere->GetGroundTextureEnable());
    // The revision goes up when the uniform is written, so it can show a write that the value
    // alone would not.
    const std::uint64_t before = Uniform("pureColorGroundEnabled").GetRevision();
    m_sphere->SetGroundTextureEnable(true);
    const std::uint64_t once = Uniform("pureColorGroundEnabled").GetRevision();
    m_sphere->SetGroundTextureEnable(true);
    EXPECT_TRUE(m_sphere->GetGroundTextureEnable());
    // Switching the texture on clears the plain colour flag.
    EXPECT_EQ(ValueOf<int>(Uniform("pureColorGroundEnabled")), 0);
    EXPECT_GT(once, before);
    EXPECT_EQ(Uniform("pureColorGroundEnabled").GetRevision(), once) << "the second call writes nothing";
}

} // namespace
} // namespace kbe
