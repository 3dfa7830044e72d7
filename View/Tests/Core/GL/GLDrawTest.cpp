// Pictures drawn through the engine's device on the OpenGL backend: render operations with
// their vertex colours, textures, depth test and blending, the material colour of unlit
// geometry, state sets applied whole, and programs that must not be used. Each frame is read
// back and checked against what the scene implies; pixels whose centre lies on an edge are
// left open.

#include "Support/GL/GLTestDrawing.h"
#include "Support/LogCapture.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GLight.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kbe::test {
namespace {

using CTriangle = std::array<CVec2f, 3>;

float Cross(const CVec2f& a, const CVec2f& b, const CVec2f& p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// How far inside a counter-clockwise triangle a point lies, in pixels (negative outside).
float Inside(const CTriangle& t, const CVec2f& p)
{
    float nearest = 1e9f;
    for (int i = 0; i < 3; ++i) {
        const CVec2f& a = t[i];
        const CVec2f& b = t[(i + 1) % 3];
        const float length = std::hypot(b.x - a.x, b.y - a.y);
        nearest = std::min(nearest, Cross(a, b, p) / length * 32.0f);
    }
    return nearest;
}

// Inside (true), outside (false), or too close to an edge to tell.
std::optional<bool> Covers(const CTriangle& t, unsigned int x, unsigned int y)
{
    const float d = Inside(t, PixelCentre(x, y));
    if (std::fabs(d) < 1.0f)
        return std::nullopt;
    return d > 0;
}

CShapeArrays TriangleArrays(const CTriangle& t, float z = 0.0f)
{
    CShapeArrays arrays;
    for (const CVec2f& corner : t)
        arrays.positions.push_back({corner.x, corner.y, z});
    return arrays;
}

class GLDrawing : public GLDrawingTest
{ };

// Vertex colours are interpolated across the triangle; it covers the pixels the geometry
// says.
TEST_F(GLDrawing, AColouredTriangle)
{
    const CTriangle triangle{CVec2f(-1, -1), CVec2f(1, -1), CVec2f(-1, 1)};
    CShapeArrays arrays = TriangleArrays(triangle);
    arrays.colours = {CColor::Red, CColor::Green, CColor::Blue};
    CTestShape shape(arrays);
    Draw(*PlainStateSet(), shape);
    const CFrame& frame = Present();

    std::size_t inside = 0, open = 0;
    EXPECT_TRUE(MatchesScene(
        frame,
        [&](unsigned x, unsigned y) -> std::optional<CColor> {
            const std::optional<bool> covered = Covers(triangle, x, y);
            if (!covered) {
                ++open;
                return std::nullopt;
            }
            if (!*covered)
                return CColor::Black;
            ++inside;
            const CVec2f p = PixelCentre(x, y);
            const float green = (p.x + 1) / 2, blue = (p.y + 1) / 2;
            return CColor(Channel(1 - green - blue), Channel(green), Channel(blue));
        },
        2));
    const std::size_t covered = c_size * c_size - CountPixels(frame, CColor::Black, 0);
    EXPECT_GE(covered, inside);
    EXPECT_LE(covered, inside + open);
    EXPECT_NEAR(double(covered), c_size * c_size / 2.0, c_size);
}

// The texture on unit 0 reaches the quad texel by texel; the environment decides how it
// meets the material colour.
TEST_F(GLDrawing, ATexturedQuad)
{
    // Bottom row first: red, green; then blue, white.
    CTexture* texture = MakeTexture({CColor::Red, CColor::Green, CColor::Blue, CColor::White}, 2, 2);
    const CColor tint(128, 255, 64);
    struct Case
    {
        const char* name;
        int environment;
        std::array<CColor, 4> quadrants; // bottom left, bottom right, top left, top right
    };
    const Case cases[] = {
        {"replace", 1, {CColor::Red, CColor::Green, CColor::Blue, CColor::White}},
        {"modulate", 3, {CColor(128, 0, 0), CColor(0, 255, 0), CColor(0, 0, 64), tint}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        const CRefPtr<CStateSet> states = PlainStateSet(tint);
        states->CreateTextureState(texture, 0)
            ->SetFilter(CTextureState::FM_NEAREST, CTextureState::FM_NEAREST)
            ->SetEnvironmentMode(CTextureState::EnEnvironmentMode(c.environment));
        CTestShape quad(RectangleArrays(-1, -1, 1, 1), OT_TRIANGLE_STRIP);
        Draw(*states, quad);
        EXPECT_TRUE(MatchesPicture(
            Present(), [&](unsigned x, unsigned y) { return c.quadrants[(y < 32 ? 2 : 0) + (x >= 32 ? 1 : 0)]; }, 1,
            c.name));
    }
}

// A near triangle drawn first hides a far one drawn after it where they overlap; with the
// depth function "always" the later one wins.
TEST_F(GLDrawing, ADepthTestedPairOfOverlappingTriangles)
{
    const CTriangle far{CVec2f(-1, -1), CVec2f(1, -1), CVec2f(-1, 1)};
    const CTriangle near{CVec2f(-1, -0.5f), CVec2f(1, -0.5f), CVec2f(0, 1)};
    struct Case
    {
        const char* name;
        EnFragTestFunc function;
        CColor overlap;
    };
    for (const Case& c :
         {Case{"less or equal", FTF_LESS_EQUAL, CColor::Green}, Case{"always", FTF_ALWAYS_PASS, CColor::Red}}) {
        SCOPED_TRACE(c.name);
        Clear();
        CTestShape nearShape(TriangleArrays(near, -0.5f)), farShape(TriangleArrays(far, 0.5f));
        const CRefPtr<CStateSet> green = PlainStateSet(CColor::Green), red = PlainStateSet(CColor::Red);
        for (CStateSet* states : {green.get(), red.get()}) {
            states->SetDepthTestEnabled(true);
            states->SetDepthTestFunction(c.function);
        }
        Draw(*green, nearShape);
        Draw(*red, farShape);
        const CFrame& frame = Present();
        EXPECT_TRUE(MatchesScene(
            frame,
            [&](unsigned x, unsigned y) -> std::optional<CColor> {
                const std::optional<bool> inNear = Covers(near, x, y), inFar = Covers(far, x, y);
                if (!inNear || !inFar)
                    return std::nullopt;
                if (*inNear && *inFar)
                    return c.overlap;
                return *inNear ? CColor::Green : *inFar ? CColor::Red : CColor::Black;
            },
            0, c.name));
    }
}

// Blending presets of the state set mix the quad with what the window holds.
TEST_F(GLDrawing, ABlendedQuad)
{
    struct Case
    {
        const char* name;
        int preset;
        CColor source;
        CColor background;
        CColor expected;
    };
    const float a = 128.0f / 255.0f;
    const Case cases[] = {
        {"alpha", 0, CColor(255, 0, 0, 128), CColor(0, 0, 200),
         CColor(Channel(a), 0, Channel((1 - a) * 200 / 255.0f), Channel(a * a + (1 - a)))},
        {"adding", 2, CColor(100, 50, 0, 128), CColor(100, 100, 100), CColor(200, 150, 100, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(c.background);
        const CRefPtr<CStateSet> states = PlainStateSet(c.source);
        states->SetSceneBlending(EnSceneBlendType(c.preset));
        CTestShape quad(RectangleArrays(-1, -1, 0, 1), OT_TRIANGLE_STRIP);
        Draw(*states, quad);
        EXPECT_TRUE(MatchesPicture(
            Present(), [&](unsigned x, unsigned) { return x < 32 ? c.expected : c.background; }, 1, c.name));
    }
}

// Geometry without a colour stream takes the material's diffuse colour with lighting off as
// it does lit by a light that falls straight on it; a colour stream takes precedence.
TEST_F(GLDrawing, ColourWithoutLighting)
{
    const CColor material(160, 82, 45);
    CLight light(nullptr, L"head-on");
    light.SetType(CLight::LT_DIRECTIONAL);
    light.SetDirection(CVec3f(0, 0, -1));
    light.SetDiffuse(CColor::White);
    struct Case
    {
        const char* name;
        bool lighting;
        bool colourStream;
        CColor expected;
    };
    const Case cases[] = {
        {"unlit", false, false, material},
        {"lit", true, false, material},
        {"unlit with vertex colours", false, true, CColor::Green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        const CRefPtr<CStateSet> states = PlainStateSet(material);
        states->SetLightingEnabled(c.lighting);
        states->SetAmbient(CColor::Black);
        Device().SetLight(0, c.lighting ? &light : nullptr);
        CShapeArrays arrays = RectangleArrays(-1, -1, 1, 1);
        arrays.normals.assign(4, CVec3f(0, 0, 1));
        if (c.colourStream)
            arrays.colours.assign(4, CColor::Green);
        CTestShape quad(arrays, OT_TRIANGLE_STRIP);
        Draw(*states, quad);
        EXPECT_TRUE(IsFilledWith(Present(), c.expected, 1, c.name));
    }
}

// A state set reaches the driver whole through ApplyStateSet: the face mode decides which
// winding is drawn, and the alpha test drops what fails it.
TEST_F(GLDrawing, AStateSetAppliedThroughApplyStateSet)
{
    const CTriangle left{CVec2f(-1, -1), CVec2f(0, -1), CVec2f(-1, 1)}; // counter-clockwise: front
    const CTriangle right{CVec2f(0, -1), CVec2f(1, 1), CVec2f(1, -1)}; // clockwise: back
    const CTriangle rightAsDrawn{right[0], right[2], right[1]};
    struct Case
    {
        const char* name;
        EnFaceMode mode;
        bool front, back;
    };
    for (const Case& c : {Case{"front", FM_FRONT, true, false}, Case{"back", FM_BACK, false, true},
                          Case{"both", FM_FRONT_AND_BACK, true, true}}) {
        SCOPED_TRACE(c.name);
        Clear();
        const CRefPtr<CStateSet> states = PlainStateSet();
        states->SetFaceMode(c.mode);
        CTestShape shapes(TriangleArrays(left));
        CTestShape backShape(TriangleArrays(right));
        Device().ApplyStateSet(states.get(), nullptr);
        shapes.Draw(Device());
        backShape.Draw(Device());
        Device().ApplyStateSet(nullptr, nullptr);
        EXPECT_TRUE(MatchesScene(
            Present(),
            [&](unsigned x, unsigned y) -> std::optional<CColor> {
                const std::optional<bool> l = Covers(left, x, y), r = Covers(rightAsDrawn, x, y);
                if (!l || !r)
                    return std::nullopt;
                return (*l && c.front) || (*r && c.back) ? CColor::White : CColor::Black;
            },
            0, c.name));
    }

    // Alpha grows from 0 at the left edge to 1 at the right; "greater than one half" keeps
    // the right half.
    Clear();
    const CRefPtr<CStateSet> states = PlainStateSet();
    states->SetAlphaTestFunction(FTF_GREATER);
    states->SetAlphaTestReferenceValue(0.5f);
    CShapeArrays arrays = RectangleArrays(-1, -1, 1, 1);
    arrays.colours = {CColor(255, 255, 255, 0), CColor(255, 255, 255, 255), CColor(255, 255, 255, 0),
                      CColor(255, 255, 255, 255)};
    CTestShape quad(arrays, OT_TRIANGLE_STRIP);
    Draw(*states, quad);
    EXPECT_TRUE(MatchesScene(
        Present(),
        [](unsigned x, unsigned y) -> std::optional<CColor> {
            if (x == 31 || x == 32)
                return std::nullopt;
            return x < 32 ? CColor::Black : CColor(255, 255, 255, Channel((PixelCentre(x, y).x + 1) / 2));
        },
        1, "alpha test"));
}

// A program draws while it is linked; a program that does not compile is never used, so
// the fixed-function pipeline draws with the material colour, not the program before it.
TEST_F(GLDrawing, AProgramThatDoesNotCompileIsNotUsed)
{
    CLogCapture log;
    const std::string vertex = "void main() { gl_Position = gl_Vertex; }\n";
    CShaderProgram* red = MakeProgram(L"red", vertex, "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    CShaderProgram* broken = MakeProgram(L"broken", vertex, "void main() { gl_FragColor = vec4(1.0) oops; }\n");
    ASSERT_TRUE(red->IsCompleted());
    ASSERT_FALSE(broken->IsCompleted());
    EXPECT_FALSE(broken->GetFragmentShader()->GetShaderError().IsNoCompileError());
    EXPECT_FALSE(broken->GetShaderError().IsNoLinkError());

    CTestShape left(RectangleArrays(-1, -1, 0, 1), OT_TRIANGLE_STRIP),
        right(RectangleArrays(0, -1, 1, 1), OT_TRIANGLE_STRIP);
    Draw(*PlainStateSet(CColor::White, red), left);
    Draw(*PlainStateSet(CColor::Blue, broken), right);
    EXPECT_TRUE(MatchesPicture(
        Present(), [](unsigned x, unsigned) { return x < 32 ? CColor::Red : CColor::Blue; }, 0));
}

} // namespace
} // namespace kbe::test
