// The sky dome: colours by latitude between its keys under the three equations, the keys it
// takes, refuses and keeps, its mesh of 1260 coloured triangles rebuilt once for many changes,
// and its camera.

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <Brannick/GCamera.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GSkyDome.h>
#include <Brannick/GSkyRenderable.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbe {
namespace {

// Checks the sky dome through its public calls and through the latitude lookup that CTestDome
// makes reachable. The fixture restarts the key id counter and builds a new dome for each test.
// Colour and key changes act on the lookup at once, but reach the triangles only when the dome is
// added to a render queue, which is what Frame() does. The mesh tests therefore compare renderable
// pointers before and after a frame, and the camera test reads the matrices that the same call
// leaves on the renderable.
class CTestDome : public CSkyDome
{
public:
    using CSkyDome::GetLatitudeColor;
};

class SkyDome : public ::testing::Test
{
protected:
    SkyDome()
    {
        // The counter is shared by all domes of the process, so it must restart before the dome is
        // built: the horizon key then takes id 0 and the top key id 1, which the key test relies
        // on.
        CSkyDome::ResetKeyIdCounter();
        m_dome = new CTestDome();
    }

    // The pointer is not an owning one, and a rebuild puts another renderable in the array, so
    // call this again after a Frame() that follows a change.
    CSkyRenderable* Mesh() const { return m_dome->GetSkyRenderableArray().at(0).get(); }
    /// Builds the mesh when it changed, as the scene pass's frame does.
    void Frame()
    {
        CRefPtr<CRenderQueue> pool = new CRenderQueue(-1);
        CRefPtr<CCamera> camera = new CCamera();
        m_dome->AddToRenderPool(pool.get(), camera.get());
    }

    // Declared before the dome, so the backend is built first and destroyed last.
    test::CTestBackend m_backend;
    CRefPtr<CTestDome> m_dome;
};

TEST_F(SkyDome, ColoursByLatitudeUnderEachEquation)
{
    const CColor horizon(217, 240, 254), top(107, 196, 251), ground(153, 189, 144);
    EXPECT_EQ(m_dome->GetHorizonColor(), horizon);
    EXPECT_EQ(m_dome->GetTopColor(), top);
    EXPECT_EQ(m_dome->GetGroundColor(), ground);
    // No equation has this code: the dome falls back to the linear one.
    constexpr auto c_unknownEquation = static_cast<CSkyDome::EnInterpEquation>(7);
    // Expected colours at 45 degrees, halfway up, with fractions cut off. Red runs from 217 down
    // to 107. Linear takes half of the 110: 162. Quadratic takes 0.75 of it: 134.5, so 134. Cosine
    // takes 1 - cos 45° = 0.293 of it: 184.8, so 184.
    const struct
    {
        CSkyDome::EnInterpEquation equation;
        CColor at45;
    } equations[] = {{CSkyDome::IE_LINEAR, {162, 218, 252}},
                     {CSkyDome::IE_QUADRATIC, {134, 207, 251}},
                     {CSkyDome::IE_COSINE, {184, 227, 253}},
                     {c_unknownEquation, {162, 218, 252}}};
    for (const auto& e : equations) {
        SCOPED_TRACE(int(e.equation));
        m_dome->SetInterpolationEquation(e.equation);
        EXPECT_EQ(m_dome->GetLatitudeColor(45.0f), e.at45);
        // The ends are the same under every equation: latitudes past 90 keep the top colour, 0 is
        // still horizon, and anything below 0 is ground with no blending.
        EXPECT_EQ(m_dome->GetLatitudeColor(90.0f), top);
        EXPECT_EQ(m_dome->GetLatitudeColor(120.0f), top);
        EXPECT_EQ(m_dome->GetLatitudeColor(0.0f), horizon);
        EXPECT_EQ(m_dome->GetLatitudeColor(-0.5f), ground);
    }
}

TEST_F(SkyDome, KeysAreAddedBetweenTheEndsAndRemovedByTheirIds)
{
    const CColor red(255, 0, 0), blue(0, 0, 255);
    test::CLogCapture log;
    const std::wstring invalid = L"latitude passed in CSkyDome::AddInterpolateKeyColor is invalid.";
    // The ends are refused along with what lies outside them, since 0 and 90 belong to the horizon
    // and top keys. A refused key uses up no id: the first accepted one below still gets 2.
    for (float latitude : {0.0f, 90.0f, 95.0f, -1.0f})
        EXPECT_EQ(m_dome->AddInterpolationColor(latitude, red), -1) << latitude;
    EXPECT_EQ(log.Count(invalid, LL_FAILED_OPERATION), 4);

    EXPECT_EQ(m_dome->AddInterpolationColor(45.0f, red), 2) << "the third key of the process";
    EXPECT_EQ(m_dome->AddInterpolationColor(45.0f, blue), 3);
    // An equal latitude goes before the keys already there.
    ASSERT_EQ(m_dome->GetKeyColors().size(), 4u);
    EXPECT_EQ(m_dome->GetKeyColors()[1].id, 3);
    EXPECT_EQ(m_dome->GetKeyColors()[2].id, 2);
    // Just below 45 the key added last is the upper one; just above, the first is the lower.
    EXPECT_EQ(m_dome->GetLatitudeColor(44.999f).b, 254) << "almost blue";
    // Between red at 45 and the top colour at 90, red falls from 255 towards 107, so just above 45
    // it is 254.997, cut to 254.
    EXPECT_EQ(m_dome->GetLatitudeColor(45.001f).r, 254) << "almost red";

    log.Clear();
    m_dome->RemoveInterpolationColor(12345);
    EXPECT_EQ(log.Count(L"keyId #12345# not found in CSkyDome::RemoveInterpolationColor", LL_FAILED_OPERATION), 1);
    m_dome->RemoveInterpolationColor(3);
    ASSERT_EQ(m_dome->GetKeyColors().size(), 3u);
    // With the blue key gone, the red one with id 2 alone decides the colour at 45.
    EXPECT_EQ(m_dome->GetLatitudeColor(45.0f), red);

    // The dome cannot do without its ends: removing them is refused.
    for (int end : {0, 1})
        m_dome->RemoveInterpolationColor(end);
    EXPECT_EQ(log.Count(L"keyId #0# is the horizon or top key, which CSkyDome::RemoveInterpolationColor keeps",
                        LL_FAILED_OPERATION),
              1);
    EXPECT_EQ(m_dome->GetKeyColors().size(), 3u);
    EXPECT_EQ(m_dome->GetHorizonColor(), CColor(217, 240, 254));
    EXPECT_EQ(m_dome->GetTopColor(), CColor(107, 196, 251));

    // The arguments are top, horizon, ground. Every earlier key goes, the red one at 45 included,
    // and the counter runs on: ids 2 and 3 were given out, so the new horizon key is 4.
    m_dome->ResetDomeColor(blue, red, CColor::Black);
    ASSERT_EQ(m_dome->GetKeyColors().size(), 2u);
    EXPECT_EQ(m_dome->GetKeyColors()[0].id, 4) << "fresh ids";
    EXPECT_EQ(m_dome->GetHorizonColor(), red);
    EXPECT_EQ(m_dome->GetTopColor(), blue);
    EXPECT_EQ(m_dome->GetGroundColor(), CColor::Black);
}

TEST_F(SkyDome, TheMeshHas1260TrianglesColouredByLatitudeAboveAndGroundBelow)
{
    std::vector<CVec3<float>> positions;
    std::vector<CColor> colours;
    Mesh()->GetVertexArray(positions);
    Mesh()->GetColorArray(colours);
    // The triangles share no vertices: 1260 · 3 = 3780, with one colour for each position.
    ASSERT_EQ(positions.size(), 3780u);
    ASSERT_EQ(colours.size(), 3780u);
    EXPECT_EQ(Mesh()->PrimitiveType(), OT_TRIANGLE_LIST);
    int zenith = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        ASSERT_NEAR(positions[i].Length(), CSkyDome::c_skyDomeRadius, 0.01f);
        // The margin of 1 leaves out the rim at height 0, where rounding could put a vertex on
        // either side.
        if (positions[i].z < -1.0f) {
            ASSERT_EQ(colours[i], m_dome->GetGroundColor()) << i;
        }
        if (positions[i].z > 9999.0f) {
            ++zenith;
            ASSERT_EQ(colours[i], m_dome->GetTopColor());
        }
    }
    EXPECT_EQ(zenith, 36) << "one triangle per segment meets the zenith";
}

TEST_F(SkyDome, ManyChangesAreOneRebuildAtTheNextFrame)
{
    const CSkyRenderable* before = Mesh();
    Frame();
    EXPECT_EQ(Mesh(), before) << "nothing changed";
    m_dome->SetTopColor(CColor(1, 2, 3));
    m_dome->SetHorizonColor(CColor(4, 5, 6));
    m_dome->SetGroundColor(CColor(7, 8, 9));
    m_dome->AddInterpolationColor(30.0f, CColor(10, 11, 12));
    m_dome->SetInterpolationEquation(CSkyDome::IE_COSINE);
    EXPECT_EQ(Mesh(), before) << "not rebuilt at each change";
    Frame();
    const CSkyRenderable* rebuilt = Mesh();
    EXPECT_NE(rebuilt, before);
    std::vector<CColor> colours;
    rebuilt->GetColorArray(colours);
    // The last vertex of the list belongs to the ground part, so its colour shows that the new
    // ground colour reached the mesh.
    EXPECT_EQ(colours.back(), CColor(7, 8, 9));
    Frame();
    EXPECT_EQ(Mesh(), rebuilt) << "once for all the changes";
    m_dome->SetInterpolationEquation(CSkyDome::IE_COSINE);
    Frame();
    EXPECT_EQ(Mesh(), rebuilt) << "the same equation again changes nothing";
}

TEST_F(SkyDome, TheSkyCameraSitsAtTheEyeWithNear100AndFar1e6)
{
    CRefPtr<CCamera> camera = new CCamera();
    camera->LookAt(CVec3<float>(500, 600, 700), CVec3<float>(500, 700, 700), CVec3<float>(0, 0, 1));
    CRefPtr<CRenderQueue> pool = new CRenderQueue(-1);
    m_dome->AddToRenderPool(pool.get(), camera.get());
    ASSERT_EQ(pool->GetRenderableCount(RENDER_QUEUE_SKY), 1);
    // View comes first in the product, then projection. The test points are offsets from the eye:
    // had the view kept the eye's position, (0, 100, 0) would lie behind a camera at y = 600.
    // Depth runs from -1 at the near plane to 1 at the far one.
    const CMatrix4<float> viewProjection = Mesh()->GetViewMatrix() * Mesh()->GetProjectionMatrix();
    EXPECT_NEAR(viewProjection.TransformPoint(CVec3<float>(0, 100, 0)).z, -1.0f, 1e-4f);
    EXPECT_NEAR(viewProjection.TransformPoint(CVec3<float>(0, 1e6f, 0)).z, 1.0f, 1e-3f);

    camera->SetOrtho(true, CCamera::CSM_NONE);
    camera->SetAspectRatio(2.0f);
    // The projection is worked out again when the dome is added, so the camera's change shows only
    // after this call.
    m_dome->AddToRenderPool(pool.get(), camera.get());
    // An orthographic window of 100 · (1 / 2) high: its top edge at 25 above the axis.
    EXPECT_NEAR(Mesh()->GetProjectionMatrix().TransformPoint(CVec3<float>(0, 25, -500)).y, 1.0f, 1e-4f);
}

} // namespace
} // namespace kbe
