/*
 * Replays small command streams onto a spy device and compares the state calls and draws that come
 * out, then tests bounds, picking and primitive counts of the same streams without a device. The
 * spy turns calls into text in order and passes them on to a recording device, so a test can check
 * both the sequence of calls and the recorded vertices and world matrices. The drawing fixture
 * cuts off the fixed reset at the start of a replay before handing the rest to a test. The
 * reference tests reuse that fixture, since a reference replays its source's commands with a
 * factor and colour of its own. The order in which commands are added to a stream matters
 * throughout: a colour, factor, type or texture list takes effect for what is added after it.
 */
#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestDraws.h"
#include "Support/TestSceneNodes.h"
#include "Support/TestShaders.h"
#include "Support/TestStreams.h"
#include "Support/TestTextures.h"

#include <Brannick/GFrustum.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRefStreamRenderable.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GSceneQuery.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::Call;
using test::ColourText;
using test::CTestStream;

// Start value for a hit distance. The distance passed in is also the limit for a hit, so the
// largest float lets any finite hit through.
constexpr float c_largest = std::numeric_limits<float>::max();
// Set on the node, not on the renderable: a replay sees it through the node that the renderable
// was added to.
constexpr int c_highlightFlag = 0x40;

/// Records every public state call the replay makes, whatever the device's cache would pass
/// on, and every draw with its vertices.
class CSpyDevice : public test::CDrawRecordingDevice
{
public:
    // The log goes straight to the base class; the spy's own record is the separate list below.
    explicit CSpyDevice(test::CCallLog& log) : CDrawRecordingDevice(log) { }

    // State calls and draws share this one list, so a test can look at the entries just before a
    // draw. It grows over the whole life of the device, which is why a second replay has to be
    // read from an offset.
    std::vector<std::string> calls;

    void SetDepthBuffer(bool test, bool write, EnFragTestFunc function) override
    {
        // The text is stored before the call is passed on, so the order here is the order in which
        // the replay made the calls. Enums are cast to int to match the plain numbers in the
        // expected texts.
        calls.push_back(Call("SetDepthBuffer", test, write, int(function)));
        CDrawRecordingDevice::SetDepthBuffer(test, write, function);
    }
    void SetStencilTestEnabled(bool enabled) override
    {
        calls.push_back(Call("SetStencilTestEnabled", enabled));
        CDrawRecordingDevice::SetStencilTestEnabled(enabled);
    }
    void SetStencilWriteMask(unsigned int mask) override
    {
        calls.push_back(Call("SetStencilWriteMask", mask));
        CDrawRecordingDevice::SetStencilWriteMask(mask);
    }
    void SetStencilFunction(EnFragTestFunc function, int reference, unsigned int mask) override
    {
        calls.push_back(Call("SetStencilFunction", int(function), reference, mask));
        CDrawRecordingDevice::SetStencilFunction(function, reference, mask);
    }
    void SetStencilOperation(EnStencilTestOperation a, EnStencilTestOperation b, EnStencilTestOperation c) override
    {
        calls.push_back(Call("SetStencilOperation", int(a), int(b), int(c)));
        CDrawRecordingDevice::SetStencilOperation(a, b, c);
    }
    void SetColourBufferWriteEnabled(bool enabled) override
    {
        calls.push_back(Call("SetColourBufferWriteEnabled", enabled));
        CDrawRecordingDevice::SetColourBufferWriteEnabled(enabled);
    }
    void SetAlphaTestSettings(EnFragTestFunc function, float value) override
    {
        calls.push_back(Call("SetAlphaTestSettings", int(function), value));
        CDrawRecordingDevice::SetAlphaTestSettings(function, value);
    }
    void SetBlendColor(const CColor& colour) override
    {
        // Colours go through the same text helper as the expected entries, so the comparison is
        // one of strings.
        calls.push_back(Call("SetBlendColor", ColourText(colour)));
        CDrawRecordingDevice::SetBlendColor(colour);
    }
    void SetSceneBlending(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                          EnSceneBlendOperation operation) override
    {
        calls.push_back(Call("SetSceneBlending", int(source), int(destination), int(operation)));
        CDrawRecordingDevice::SetSceneBlending(source, destination, operation);
    }
    void SetFaceMode(EnFaceMode mode) override
    {
        calls.push_back(Call("SetFaceMode", int(mode)));
        CDrawRecordingDevice::SetFaceMode(mode);
    }
    void SetPolygonMode(EnPolygonMode mode) override
    {
        calls.push_back(Call("SetPolygonMode", int(mode)));
        CDrawRecordingDevice::SetPolygonMode(mode);
    }
    void SetPointSize(float size) override
    {
        calls.push_back(Call("SetPointSize", size));
        CDrawRecordingDevice::SetPointSize(size);
    }
    void SetLineWidth(float width) override
    {
        calls.push_back(Call("SetLineWidth", width));
        CDrawRecordingDevice::SetLineWidth(width);
    }
    void SetLineMode(int pattern, int factor) override
    {
        calls.push_back(Call("SetLineMode", pattern, factor));
        CDrawRecordingDevice::SetLineMode(pattern, factor);
    }
    void SetPolygonOffset(float factor, float units) override
    {
        calls.push_back(Call("SetPolygonOffset", factor, units));
        CDrawRecordingDevice::SetPolygonOffset(factor, units);
    }
    void SetLightingEnabled(bool enabled) override
    {
        calls.push_back(Call("SetLightingEnabled", enabled));
        CDrawRecordingDevice::SetLightingEnabled(enabled);
    }
    void SetSurfaceParams(const CColor& ambient, const CColor& diffuse, const CColor& specular, const CColor& emissive,
                          float shininess, int tracking) override
    {
        // All four colours, the shininess and the tracking value become part of the text, so a
        // difference in one of them makes the entry unequal.
        calls.push_back(Call("SetSurfaceParams", ColourText(ambient), ColourText(diffuse), ColourText(specular),
                             ColourText(emissive), shininess, tracking));
        CDrawRecordingDevice::SetSurfaceParams(ambient, diffuse, specular, emissive, shininess, tracking);
    }
    void SetFog(EnFogMode mode, const CColor& colour, float density, float start, float end) override
    {
        // Only the mode is kept; colour, density and range are passed on but take no part in
        // comparisons.
        calls.push_back(Call("SetFog", int(mode)));
        CDrawRecordingDevice::SetFog(mode, colour, density, start, end);
    }
    void SetPolygonStipple(EnPolygonFillPattern pattern, const unsigned char* bytes) override
    {
        // The pattern bytes are recorded by address, not by content, so the expected text for no
        // pattern is a null pointer.
        calls.push_back(Call("SetPolygonStipple", int(pattern), static_cast<const void*>(bytes)));
        CDrawRecordingDevice::SetPolygonStipple(pattern, bytes);
    }
    void SetLogicOperation(EnLogicOperationMode mode, EnLogicOperationCode code) override
    {
        calls.push_back(Call("SetLogicOperation", int(mode), int(code)));
        CDrawRecordingDevice::SetLogicOperation(mode, code);
    }
    void SetTexture(std::size_t unit, CTexture* texture) override
    {
        // The cast to a plain pointer makes the text depend on the texture's address alone.
        // Expected entries use the same cast, and a unit that is switched off shows as null.
        calls.push_back(Call("SetTexture", unsigned(unit), static_cast<const void*>(texture)));
        CDrawRecordingDevice::SetTexture(unit, texture);
    }
    void SetShaderProgram(CShaderProgram* program) override
    {
        calls.push_back(Call("SetShaderProgram", static_cast<const void*>(program)));
        CDrawRecordingDevice::SetShaderProgram(program);
    }
    void DrawRenderOperation(const CRenderOperation& operation) override
    {
        // Just the primitive type goes into the text: a line strip reads as 3, and a stream that
        // sets no type draws with 5. Vertices and matrices are looked up in the base class's draw
        // list instead.
        calls.push_back(Call("Draw", int(operation.primitiveType)));
        drawnBy.push_back(operation.srcRenderable);
        CDrawRecordingDevice::DrawRenderOperation(operation);
    }

    // The renderable named by each draw, in draw order. These are plain pointers for identity
    // checks and keep nothing alive.
    std::vector<const CRenderable*> drawnBy;

    /// The calls after the fixed start of a replay, for the replay starting at `from`.
    std::vector<std::string> After(std::size_t from, std::size_t resetLength) const
    {
        // The sum must not pass the end of the list, or the range would be invalid; Replay checks
        // this first. With 20 reset entries, a replay starting at 0 is returned from entry 20 on,
        // and one starting at 22 from entry 42 on.
        return {calls.begin() + std::ptrdiff_t(from + resetLength), calls.end()};
    }
    int Count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
};

// What a single colour command sends: the same colour in all four places, with shininess 1. The
// reset sends white and black with shininess 16, so the two cannot be mistaken for each other.
std::string Surface(const CColor& c)
{
    return Call("SetSurfaceParams", ColourText(c), ColourText(c), ColourText(c), ColourText(c), 1.0f, 0);
}

// The sequence is compared entry by entry, so the order counts as much as the values. Textures and
// the shader program are absent: those calls are looked for next to the draws instead. If the
// device reset gains, loses or moves a call, this list must follow, because its length also
// decides where Replay starts reading.
const std::vector<std::string> c_reset{
    Call("SetDepthBuffer", true, true, 3),
    Call("SetStencilTestEnabled", false),
    Call("SetStencilWriteMask", 255u),
    Call("SetStencilFunction", 7, 0, 255u),
    Call("SetStencilOperation", 0, 0, 0),
    Call("SetColourBufferWriteEnabled", true),
    Call("SetAlphaTestSettings", 7, 0.0f),
    Call("SetBlendColor", ColourText(CColor::Zero)),
    Call("SetSceneBlending", 2, 10, 0),
    Call("SetFaceMode", 0),
    Call("SetPolygonMode", 2),
    Call("SetPointSize", 1.0f),
    Call("SetLineWidth", 1.0f),
    Call("SetLineMode", -1, 1),
    Call("SetPolygonOffset", 0.0f, 0.0f),
    Call("SetLightingEnabled", false),
    Call("SetSurfaceParams", ColourText(CColor::White), ColourText(CColor::White), ColourText(CColor::Black),
         ColourText(CColor::Black), 16.0f, 0),
    Call("SetFog", 0),
    Call("SetPolygonStipple", 0, static_cast<const void*>(nullptr)),
    Call("SetLogicOperation", 0, 2),
};

// Three vertices without indices: one triangle under the default type, or two joined segments when
// the type is a line strip.
const std::vector<CVec3f> c_triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// googletest builds a new fixture for each test, so the spy's lists start empty, but several
// replays within one test share them.
class StreamRenderableDrawing : public ::testing::Test
{
protected:
    /// The calls of one Render, without the fixed start (checked to be there).
    std::vector<std::string> Replay(CRenderable& renderable)
    {
        // Taken before rendering, because earlier replays in the same test have already filled
        // part of the list.
        const std::size_t from = m_device.calls.size();
        renderable.Render(&m_device, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so the failed expectation
        // is followed by a plain test that returns early. Without it the slices below would run
        // past the end of a list that is too short.
        EXPECT_GE(m_device.calls.size(), from + c_reset.size());
        if (m_device.calls.size() < from + c_reset.size())
            return {};
        EXPECT_EQ(std::vector<std::string>(m_device.calls.begin() + std::ptrdiff_t(from),
                                           m_device.calls.begin() + std::ptrdiff_t(from + c_reset.size())),
                  c_reset);
        return m_device.After(from, c_reset.size());
    }

    // Must stand before the device, whose initialiser asks it for its log; members are built in
    // the order of declaration and destroyed in reverse.
    test::CTestBackend m_backend;
    // Collects log messages for the tests that count them.
    test::CLogCapture m_logs;
    CSpyDevice m_device{m_backend.Log()};
};

// A new stream draws nothing, but still resets the device and replays its header words.
TEST_F(StreamRenderableDrawing, NewStreamResetsTheDevice)
{
    const CRefPtr<CTestStream> stream = new CTestStream;
    // Both calls repeat values that the reset has just sent. They appear because the spy records
    // what the replay asks for, whether or not the state changes.
    EXPECT_EQ(Replay(*stream),
              (std::vector<std::string>{Call("SetDepthBuffer", true, true, 3), Call("SetSceneBlending", 2, 10, 0)}));
    EXPECT_TRUE(m_device.Draws().empty());
}

// Colours are scaled by the factor in force, clamped to 255, alpha kept; a factor within
// 0.01 of 1 leaves them.
TEST_F(StreamRenderableDrawing, ColoursAreScaledByTheFactorInForce)
{
    struct Case
    {
        float factor;
        CColor expected;
    };
    // With 1.5 the colour (100, 200, 250) becomes 150, 300 and 375, and the last two are cut to
    // 255. With 1.005 the distance from 1 is 0.005, inside the limit, so 200 stays 200 instead of
    // becoming 201.
    for (const Case& c : {Case{1.5f, CColor(150, 255, 255, 128)}, Case{1.005f, CColor(100, 200, 250, 128)}}) {
        SCOPED_TRACE(c.factor);
        const CRefPtr<CTestStream> stream = new CTestStream;
        // Added before the colour, since a factor acts on the colours that follow it.
        stream->AddColorFactor(c.factor);
        stream->AddColor(CColor(100, 200, 250, 128));
        const std::vector<std::string> calls = Replay(*stream);
        // Looks for the call anywhere after the reset; its position is not part of this test.
        EXPECT_NE(std::find(calls.begin(), calls.end(), Surface(c.expected)), calls.end());
    }
}

// Highlighted (node flag 0x40), the highlight colour stands in for every colour, unscaled;
// without one the stream still draws, in the reset's colours, and the replay logs it once.
TEST_F(StreamRenderableDrawing, HighlightUsesTheHighlightColour)
{
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddFlag(c_highlightFlag);
    const CRefPtr<CTestStream> stream = new CTestStream;
    // Chosen so that scaling would show: the highlight colour (100, 100, 0) would come out as
    // (200, 200, 0) if the factor were applied to it.
    stream->AddColorFactor(2.0f);
    stream->AddColor(CColor::Red);
    stream->AddHighLightColor(CColor(100, 100, 0, 255));
    stream->AddPrimitiveData(c_triangle, {}, {}, {});
    // Joins the stream to the flagged node; without this the replay would count as not highlighted
    // and send red.
    node->AddRenderable(stream.get());
    std::vector<std::string> calls = Replay(*stream);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Surface(CColor(100, 100, 0, 255))), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Surface(CColor::Red)), 0);
    EXPECT_EQ(m_logs.Count(L"Missing COMMAND_COLOR_HIGHLIGHT command"), 0);

    // Two records and no highlight colour: with a single record, a message logged once per replay
    // could not be told from one logged once per record.
    const CRefPtr<CTestStream> plain = new CTestStream;
    plain->AddColor(CColor::Red);
    plain->AddPrimitiveData(c_triangle, {}, {}, {});
    plain->AddPrimitiveData(c_triangle, {}, {}, {});
    node->AddRenderable(plain.get());
    // The device still holds the draw of the first stream, so the new ones are counted as a
    // difference.
    const std::size_t drawsBefore = m_device.Draws().size();
    calls = Replay(*plain);
    // Matches by prefix, so a surface call with any colour would count. The reset's own surface
    // call is not in this list, because Replay has removed it.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.rfind("SetSurfaceParams", 0) == 0; }),
              0);
    EXPECT_EQ(m_device.Draws().size(), drawsBefore + 2) << "every record is still drawn";
    EXPECT_EQ(m_logs.Count(L"Missing COMMAND_COLOR_HIGHLIGHT command", LL_FAILED_OPERATION), 1);
}

// Header word 0 only sets the flag that header word 1's depth call sends.
TEST_F(StreamRenderableDrawing, DepthHeaderWordsGiveOneDepthCall)
{
    const CRefPtr<CTestStream> stream = new CTestStream;
    stream->SetDepthTestEnabled(false);
    const std::vector<std::string> calls = Replay(*stream);
    ASSERT_FALSE(calls.empty());
    // Only the first value changes. The write flag and the function 3 stay as in a new stream, so
    // clearing the test leaves the rest of the depth state alone.
    EXPECT_EQ(calls[0], Call("SetDepthBuffer", false, true, 3));
}

// Every record is drawn with both faces and with the units from the texture count up
// switched off; the type carries over from the record before.
TEST_F(StreamRenderableDrawing, RecordsDrawWithBothFacesAndTheirTextureUnits)
{
    CTexture* first = m_backend.Factory().TextureManager().GetOrCreate(L"a", TEX_TYPE_2D, PF_R8G8B8A8, TU_MIPMAP);
    CTexture* second = m_backend.Factory().TextureManager().GetOrCreate(L"b", TEX_TYPE_2D, PF_R8G8B8A8, TU_MIPMAP);
    // Each state holds its own texture, so the two units are bound to different objects.
    const CRefPtr<CTextureState> unit0 = new CTextureState(nullptr);
    const CRefPtr<CTextureState> unit1 = new CTextureState(nullptr);
    unit0->SetTexture(first);
    unit1->SetTexture(second);

    const CRefPtr<CTestStream> stream = new CTestStream;
    // Asks for a mode other than the one expected at the draw, so that the check below can tell
    // the record's own face mode from the one set here.
    stream->AddFaceMode(FM_FRONT);
    stream->AddPrimitiveType(OT_LINE_STRIP);
    stream->AddTextureState({unit0.get(), unit1.get()});
    stream->AddPrimitiveData(c_triangle, {}, {}, {});
    // Shortens the list from two units to one. Unit 1 is still bound from the first record, so the
    // replay has to switch it off or the second record would draw with a texture it did not ask
    // for.
    stream->AddTextureState({unit0.get()});
    stream->AddPrimitiveData(c_triangle, {}, {}, {});
    const std::vector<std::string> calls = Replay(*stream);

    const auto draw = std::find(calls.begin(), calls.end(), Call("Draw", 3));
    ASSERT_NE(draw, calls.end());
    // Two entries back, because the call directly before a draw sets the shader program; a further
    // call added between them would shift this position.
    EXPECT_EQ(*(draw - 2), Call("SetFaceMode", 2)) << "face mode 2 whatever code 7 set";
    const auto secondDraw = std::find(draw + 1, calls.end(), Call("Draw", 3));
    ASSERT_NE(secondDraw, calls.end()) << "the second record keeps the line strip";
    // Limits the search to the calls between the two draws, so that a unit switched off before the
    // first record cannot satisfy the check.
    const std::vector<std::string> between(draw + 1, secondDraw);
    EXPECT_NE(std::find(between.begin(), between.end(), Call("SetTexture", 1u, static_cast<const void*>(nullptr))),
              between.end())
        << "unit 1 is switched off for the second record (texture count 1)";
    ASSERT_EQ(m_device.Draws().size(), 2u);
    EXPECT_EQ(m_device.Draws()[1].vertices.size(), 3u);
    EXPECT_EQ(m_device.drawnBy[0], stream.get());
}

// A stream renderable without a node draws under the identity, unhighlighted; with a node,
// under the node's transform. RefRender draws under the matrix it is given.
TEST_F(StreamRenderableDrawing, WorldTransforms)
{
    // One element differs from the identity here and another one in the matrix further down, so
    // each draw shows which matrix it used.
    CMatrix4f shifted;
    shifted.m[12] = 5.0f;
    const CRefPtr<CTestStream> stream = new CTestStream;
    stream->AddPrimitiveData(c_triangle, {}, {}, {});

    // The device starts with a matrix that is not the identity. An identity at the draw therefore
    // shows that Render set it, and the shifted matrix afterwards shows that it was put back.
    m_device.SetWorldMatrix(shifted);
    stream->Render(&m_device, nullptr);
    ASSERT_EQ(m_device.Draws().size(), 1u);
    EXPECT_EQ(m_device.Draws()[0].world, CMatrix4f()) << "no node: the identity";
    EXPECT_EQ(m_device.GetWorldMatrix(), shifted) << "the device's matrix comes back";
    // Back to the identity, so that the 5 expected in the next draw can come only from the node
    // and not from a matrix left on the device.
    m_device.SetWorldMatrix(CMatrix4f());

    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->SetTransform(shifted);
    node->AddRenderable(stream.get());
    stream->Render(&m_device, nullptr);
    ASSERT_EQ(m_device.Draws().size(), 2u);
    EXPECT_EQ(m_device.Draws()[1].world.m[12], 5.0f);

    CMatrix4f raised;
    raised.m[14] = 2.0f;
    // Just a marker that is not null, so that the null expected after RefRender shows the call has
    // cleared it.
    m_device.SetLastStateSet(reinterpret_cast<CStateSet*>(&m_device));
    // The stream still belongs to the shifted node here, so the check also shows that the given
    // matrix is used in place of the node's transform.
    stream->RefRender(&m_device, &raised, 0, nullptr);
    ASSERT_EQ(m_device.Draws().size(), 3u);
    EXPECT_EQ(m_device.Draws()[2].world, raised);
    EXPECT_EQ(m_device.GetLastStateSet(), nullptr);
}

/// Records the uniforms it is asked to apply.
class CRecordingProgram : public test::CTestShaderProgram
{
public:
    // Has a log of its own, apart from the one the device writes to.
    CRecordingProgram() : CTestShaderProgram(L"recording", std::make_shared<test::CCallLog>()) { }
    void ApplyUniformData(CShaderUniform* uniform, CShader::EnShaderType stage) override
    {
        // Notes the uniform and its stage without passing the call on to the base class, so
        // nothing is uploaded.
        applied.emplace_back(uniform, stage);
    }
    // Plain pointers: the uniforms belong to the pair, which the test keeps alive until it has
    // compared them.
    std::vector<std::pair<const CShaderUniform*, CShader::EnShaderType>> applied;
};

// A record draws with the shader pair in force: its program, then its vertex uniforms and its
// fragment uniforms; after COMMAND_SHADER_OFF with no program.
TEST_F(StreamRenderableDrawing, RecordsDrawWithTheShaderPairInForce)
{
    const CRefPtr<CRecordingProgram> program = new CRecordingProgram;
    const CRefPtr<ShaderProgramAndUniform> pair = new ShaderProgramAndUniform;
    pair->program = program.get();
    // One uniform per stage, with different names, so that a swap of the stages or of their order
    // would show in the comparison.
    pair->vertexUniforms.emplace_back(new CShaderUniform("a", 1.0f));
    pair->fragmentUniforms.emplace_back(new CShaderUniform("b", 2));
    const CRefPtr<CTestStream> stream = new CTestStream;
    stream->SetShaderProgramAndUniform(pair.get());
    stream->AddPrimitiveData(c_triangle, {}, {}, {});
    // Comes after the first record and before the second, so the pair is in force for the first
    // one alone.
    stream->DisableShader();
    stream->AddPrimitiveData(c_triangle, {}, {}, {});
    const std::vector<std::string> calls = Replay(*stream);

    const auto first = std::find(calls.begin(), calls.end(), Call("Draw", 5));
    ASSERT_NE(first, calls.end());
    // The program is the last device call before the draw. The uniforms do not appear in this
    // list, as they are recorded by the program itself.
    EXPECT_EQ(*(first - 1), Call("SetShaderProgram", static_cast<const void*>(program.get())));
    // Compared after the whole replay, so the exact match also shows that the second record
    // applied no uniforms.
    EXPECT_EQ(program->applied,
              (std::vector<std::pair<const CShaderUniform*, CShader::EnShaderType>>{
                  {pair->vertexUniforms[0].get(), CShader::ST_VERTEX},
                  {pair->fragmentUniforms[0].get(), CShader::ST_FRAGMENT}}));
    const auto second = std::find(first + 1, calls.end(), Call("Draw", 5));
    ASSERT_NE(second, calls.end());
    EXPECT_EQ(*(second - 1), Call("SetShaderProgram", static_cast<const void*>(nullptr)));
}

// On render system 4 records without a pair of their own take the default lit program; when
// it cannot be had complete they draw with no program.
TEST(StreamRenderableDrawingRenderSystem4, WithoutACompleteDefaultProgramRecordsDrawWithNone)
{
    // Builds its own backend instead of using the fixture, because the render system is chosen
    // when the backend is constructed.
    test::CTestBackend backend(CRenderConfigManager::RS_ANGLE);
    test::CLogCapture logs;
    CSpyDevice device(backend.Log());
    const CRefPtr<CTestStream> stream = new CTestStream;
    stream->AddColor(CColor::Red);
    stream->AddPrimitiveData(c_triangle, {}, {}, {});
    stream->Render(&device, nullptr);
    // Searches from the very start, reset included, since Render is called directly; the reset
    // holds no draw, so the first match belongs to the record.
    const auto draw = std::find(device.calls.begin(), device.calls.end(), Call("Draw", 5));
    ASSERT_NE(draw, device.calls.end());
    EXPECT_EQ(*(draw - 1), Call("SetShaderProgram", static_cast<const void*>(nullptr)));
}

// ---- The reference stream renderable ---------------------------------------------------------

class RefStreamRenderables : public StreamRenderableDrawing
{
protected:
    /// A source of two coloured records: colour (200, 100, 40), factor 0.5, colour (100, 200, 80).
    CRefPtr<CTestStream> Source()
    {
        CRefPtr<CTestStream> stream = new CTestStream;
        // Stands before any factor, so the first record uses this colour unscaled: (200, 100, 40).
        stream->AddColor(CColor(200, 100, 40, 255));
        stream->AddPrimitiveData(c_triangle, {}, {}, {});
        // Placed between the records, so it acts on the second colour alone: (100, 200, 80)
        // becomes (50, 100, 40) when the source is drawn by itself.
        stream->AddColorFactor(0.5f);
        stream->AddColor(CColor(100, 200, 80, 255));
        // Follows the first record, so a highlighted replay sends this colour once and not twice.
        stream->AddHighLightColor(CColor::Green);
        stream->AddPrimitiveData(c_triangle, {}, {}, {});
        return stream;
    }
    // Keeps order and duplicates, so a result can be compared with the full list of expected
    // colours. Meant for the output of Replay; a raw call list would also bring in the reset's
    // surface call.
    std::vector<std::string> SurfaceCalls(const std::vector<std::string>& calls)
    {
        std::vector<std::string> surfaces;
        for (const std::string& call : calls)
            if (call.rfind("SetSurfaceParams", 0) == 0)
                surfaces.push_back(call);
        return surfaces;
    }
};

// Without a stream source or without a node nothing is drawn and the device is not touched.
TEST_F(RefStreamRenderables, DrawsNothingWithoutAStreamSourceOrANode)
{
    // Has a stream as its source but belongs to no node.
    const CRefPtr<CRefStreamRenderable> orphan = new CRefStreamRenderable(Source().get());
    orphan->Render(&m_device, nullptr);
    const CRefPtr<CPrimitiveRenderable> primitive = new CPrimitiveRenderable;
    // The opposite case: it has a node, but its source is not a stream, so the stream source reads
    // as null.
    const CRefPtr<CRefStreamRenderable> overPrimitive = new CRefStreamRenderable(primitive.get());
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(overPrimitive.get());
    EXPECT_EQ(overPrimitive->GetStreamRenderableSource(), nullptr);
    overPrimitive->Render(&m_device, nullptr);
    // Not even the reset may appear. That is why both are drawn with Render directly: Replay would
    // fail on the missing reset.
    EXPECT_TRUE(m_device.calls.empty());
}

// The reference's factor multiplies the source's and stands before its first one; its own
// colour replaces every colour command, and a translucent one switches blending on.
TEST_F(RefStreamRenderables, OwnFactorAndColour)
{
    const CRefPtr<CTestStream> source = Source();
    const CRefPtr<CVisualNode> node = new CVisualNode;
    const CRefPtr<CRefStreamRenderable> reference = new CRefStreamRenderable(source.get());
    node->AddRenderable(reference.get());
    // The first colour is scaled by 0.5 to (100, 50, 20). For the second, the source's 0.5 times
    // this 0.5 gives 0.25, so (100, 200, 80) becomes (25, 50, 20).
    reference->SetNewColorFactor(0.5f);
    std::vector<std::string> calls = Replay(*reference);
    EXPECT_EQ(SurfaceCalls(calls),
              (std::vector<std::string>{Surface(CColor(100, 50, 20, 255)), Surface(CColor(25, 50, 20, 255))}));
    ASSERT_EQ(m_device.drawnBy.size(), 2u);
    EXPECT_EQ(m_device.drawnBy[0], reference.get()) << "each draw names the reference";

    // Replaces the colours but not the source's factors: the first record gets (0, 0, 200), and
    // the second, under the source's 0.5, gets (0, 0, 100). Alpha stays 128 in both.
    reference->SetNewColor(CColor(0, 0, 200, 128));
    reference->SetNewColorFactor(1.0f);
    calls = Replay(*reference);
    EXPECT_EQ(SurfaceCalls(calls),
              (std::vector<std::string>{Surface(CColor(0, 0, 200, 128)), Surface(CColor(0, 0, 100, 128))}));
    // Once for each of the two replaced colour commands. The source's colours are opaque, so this
    // blending comes from the alpha of 128.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Call("SetSceneBlending", 7, 5, 0)), 2);

    // A copy shares the source and takes the own colour and factor.
    const int sourceReferences = source->GetRefCount();
    // The source's reference count was read just before, so the one extra reference must be the
    // copy's.
    const CRefPtr<CRefStreamRenderable> copy = new CRefStreamRenderable(*reference);
    EXPECT_EQ(source->GetRefCount(), sourceReferences + 1);
    const CRefPtr<CVisualNode> copyNode = new CVisualNode;
    // A reference without a node draws nothing, so the copy needs one before it can be replayed.
    copyNode->AddRenderable(copy.get());
    EXPECT_EQ(SurfaceCalls(Replay(*copy)), SurfaceCalls(calls));

    // Flags the node of the original, not the one of the copy, while the own colour is still set;
    // the single green call shows which of the two wins.
    node->AddFlag(c_highlightFlag);
    calls = Replay(*reference);
    EXPECT_EQ(SurfaceCalls(calls), std::vector<std::string>{Surface(CColor::Green)})
        << "highlighted: the source's highlight colour, not the own colour";
}

/// Hands out copies of its own for every record, as a combine package would.
class CCopyingStreamLinker : public CStreamRenderCmbLinker
{
public:
    using CStreamRenderCmbLinker::CStreamRenderCmbLinker;
    // Ignores which record is asked for and returns the same member each time. The object belongs
    // to this linker, so the pointer is valid only as long as the linker lives.
    CVertexBufferData* CloneSingletonStreamRenderableVertexBufferData(std::size_t, bool) override
    {
        ++copiesAsked;
        return &copy;
    }
    // Runs on across draws, by the reference and by the source alike, so the expected values below
    // are totals.
    int copiesAsked = 0;
    // Built with null pointers, so the draws made from it are counted but their vertices are not
    // examined.
    CVertexBufferData copy{nullptr, nullptr, true};
};

// While the source is drawn combined its bindings name the merged buffers (baked at the
// source's place): the reference then draws from the linker's copies of the pieces, as the
// source does, and from the source's own buffers otherwise.
TEST_F(RefStreamRenderables, DrawsTheCopiesOnlyWhileTheSourceIsCombined)
{
    CRenderCmbGlobalManage& combining = CSingleton<CRenderCmbGlobalManage>::GetInstance();
    // A switch on a shared singleton, which outlasts this test; it is turned off again at the end
    // so that later tests in the process start without combining.
    combining.SetIsEnableGlobalRenderCmb(true);
    const CRefPtr<CTestStream> source = Source();
    const CRefPtr<CCopyingStreamLinker> linker = new CCopyingStreamLinker(source.get(), nullptr);
    // The link is needed in both directions: the linker is given its stream on construction, and
    // the stream has to be told about its linker.
    source->SetRenderCmbLinker(linker.get());
    const CRefPtr<CVisualNode> node = new CVisualNode;
    const CRefPtr<CRefStreamRenderable> reference = new CRefStreamRenderable(source.get());
    node->AddRenderable(reference.get());

    // Linked but not yet packed: the source is not drawn combined, so no copy may be asked for.
    linker->SetRenderCmbState(CRenderCmbLinker::RCS_LINKED);
    reference->Render(&m_device, nullptr);
    EXPECT_EQ(linker->copiesAsked, 0);
    ASSERT_EQ(m_device.Draws().size(), 2u);
    EXPECT_EQ(m_device.Draws()[0].vertices.size(), 3u) << "the stream's own buffers";

    // Packed is the state in which the copies are used: one for each of the source's two records.
    linker->SetRenderCmbState(CRenderCmbLinker::RCS_PACKED);
    reference->Render(&m_device, nullptr);
    EXPECT_EQ(linker->copiesAsked, 2);
    source->Render(&m_device, nullptr);
    // The source asks for two more when it draws itself, taking the total from 2 to 4.
    EXPECT_EQ(linker->copiesAsked, 4);
    // Three renders of two records each.
    EXPECT_EQ(m_device.Draws().size(), 6u);
    // Takes the link off while both objects still exist; the local linker pointer is released
    // before the source, as it was declared later.
    source->SetRenderCmbLinker(nullptr);
    combining.SetIsEnableGlobalRenderCmb(false);
}

// ---- Bounds, hit tests and counts --------------------------------------------------------------

class StreamRenderableHitTests : public ::testing::Test
{
protected:
    CRefPtr<CTestStream> Stream(EnPrimitiveType type, const std::vector<CVec3f>& positions,
                                const std::vector<unsigned>& indices = {})
    {
        CRefPtr<CTestStream> stream = new CTestStream;
        // Goes in before the data, since the type applies to the records that follow. It also
        // carries over to records a test adds later.
        stream->AddPrimitiveType(type);
        stream->AddPrimitiveData(positions, indices, {}, {});
        return stream;
    }

    test::CTestBackend m_backend;
};

// Covers three steps: one record, a second record that must widen the box, and a stream without
// records.
TEST_F(StreamRenderableHitTests, BoundingBoxOfEveryRecord)
{
    const CRefPtr<CTestStream> stream = Stream(OT_POINT_LIST, {{0, 0, 0}, {1, 2, 3}, {-1, 5, 0}});
    CBox3<float> box = stream->ComputeBoundingBoxImpl();
    EXPECT_EQ(box.Min, CVec3f(-1, 0, 0));
    EXPECT_EQ(box.Max, CVec3f(1, 5, 3));
    // Lowers the minimum z to -7 while x stays at -1, so the box joins both records and does not
    // just follow the latest one.
    stream->AddPrimitiveData({{0, 0, -7}}, {}, {}, {});
    EXPECT_EQ(stream->ComputeBoundingBoxImpl().Min, CVec3f(-1, 0, -7));
    // Without vertices the box comes back inverted, with its minimum above its maximum; a caller
    // has to expect this and not treat it as a box at the origin.
    const CRefPtr<CTestStream> empty = new CTestStream;
    EXPECT_GT(empty->ComputeBoundingBoxImpl().Min.x, empty->ComputeBoundingBoxImpl().Max.x);
}

// Points are hit within baseTolerance + tolerancePerUnit x t of the ray, strictly between
// its start and end.
TEST_F(StreamRenderableHitTests, RayTestsOfPoints)
{
    // The two points are start and end, not start and direction. Distances are lengths along the
    // ray: a hit at x = 5 reports 5, not the fraction 0.5.
    const CRay3f ray({0, 0, 0}, {10, 0, 0});
    struct Case
    {
        const char* name;
        CVec3f point;
        float base, perUnit;
        bool hit;
    };
    // The point 0.5 off the ray at t = 5 tests the limit. A base of 0.5 gives 0.5, and 0.1 per
    // unit gives 0.1 x 5 = 0.5; both count as hits, so the limit itself is included. 0.2 + 0.05 x
    // 5 = 0.45 is too little. The last two cases lie on the line of the ray but not between its
    // ends.
    const Case cases[] = {
        {"on the ray", {5, 0, 0}, 0, 0, true},
        {"off, within the base", {5, 0.5f, 0}, 0.5f, 0, true},
        {"off, within t x k", {5, 0.5f, 0}, 0, 0.1f, true},
        {"off, outside", {5, 0.5f, 0}, 0.2f, 0.05f, false},
        {"behind the start", {-1, 0, 0}, 1, 0, false},
        {"at the end", {10, 0, 0}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CTestStream> stream = Stream(OT_POINT_LIST, {c.point});
        // Set anew for each case, because the distance is read as the limit as well as written; a
        // value left from an earlier hit would restrict the next one.
        float distance = c_largest;
        EXPECT_EQ(stream->CheckIntersectImpl(ray, distance, c.base, c.perUnit), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(distance, 5.0f);
        }
    }
    // The point lies exactly on the start and both tolerances are generous, so the miss is due to
    // the ray having no length.
    const CRefPtr<CTestStream> stream = Stream(OT_POINT_LIST, {{0, 0, 0}});
    float distance = c_largest;
    EXPECT_FALSE(stream->CheckIntersectImpl(CRay3f({0, 0, 0}, {0, 0, 0}), distance, 1, 1)) << "a degenerate ray";

    // A segment passing 0.25 from the ray at t = 5.
    const CRefPtr<CTestStream> segment = Stream(OT_LINE_STRIP, {{5, 0.25f, -1}, {5, 0.25f, 1}});
    // The gap is 0.25, so a tolerance of 0.2 misses and 0.3 hits. Both ends of the segment are 1
    // away in z, so the hit must come from a point between them.
    distance = c_largest;
    EXPECT_FALSE(segment->CheckIntersectImpl(ray, distance, 0.2f, 0));
    EXPECT_TRUE(segment->CheckIntersectImpl(ray, distance, 0.3f, 0));
    EXPECT_FLOAT_EQ(distance, 5.0f);
}

// The nearest hit so far bounds the test; the extended test writes the unnormalised normal of
// the triangle that gave the hit, and leaves it alone for points.
TEST_F(StreamRenderableHitTests, TriangleHitsAndTheirNormal)
{
    const CRay3f ray({0.2f, 0.2f, -4}, {0.2f, 0.2f, 10});
    const CRefPtr<CTestStream> triangle = Stream(OT_TRIANGLE_LIST, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    // Closer than the triangle, as though something at 3 had already been hit. The miss must leave
    // the value unchanged, so that the earlier hit stands.
    float distance = 3.0f;
    EXPECT_FALSE(triangle->CheckIntersectImpl(ray, distance, 0, 0)) << "the triangle at 4 is farther than 3";
    EXPECT_EQ(distance, 3.0f);
    // The same line from the other side of the triangle, which is hit as well.
    const CRay3f back({0.2f, 0.2f, 4}, {0.2f, 0.2f, -10});
    distance = c_largest;
    EXPECT_TRUE(triangle->CheckIntersectImpl(back, distance, 0, 0)) << "both faces count";

    RaySceneQueryResult result;
    EXPECT_TRUE(triangle->CheckIntersectImplEX(ray, result, 0, 0));
    EXPECT_FLOAT_EQ(result.distance, 4.0f);
    // The cross product of the edges (2, 0, 0) and (0, 2, 0) is (0, 0, 4). Its length is twice the
    // triangle's area, so a caller that needs a unit normal must normalise it. It points along the
    // ray here, so it is not turned towards the ray's start.
    EXPECT_EQ(result.hitNormal, CVec3f(0, 0, 4));
    EXPECT_FLOAT_EQ(result.hitPoint.z, 0.0f);

    const CRefPtr<CTestStream> point = Stream(OT_POINT_LIST, {{0.2f, 0.2f, -1}});
    RaySceneQueryResult nearer;
    // A value no test triangle would give, so that any write to the normal would show.
    nearer.hitNormal = CVec3f(9, 9, 9);
    EXPECT_TRUE(point->CheckIntersectImplEX(ray, nearer, 0, 0));
    // From z = -4 to the point at z = -1.
    EXPECT_FLOAT_EQ(nearer.distance, 3.0f);
    EXPECT_EQ(nearer.hitNormal, CVec3f(9, 9, 9));
}

// The last argument chooses the rule: true asks for all vertices inside the frustum, false is
// content with one.
TEST_F(StreamRenderableHitTests, FrustumTests)
{
    CFrustum frustum;
    // Looks along negative z through a box from -1 to 1, so the pick ray starts in the middle of
    // the face at z = 1.
    frustum.SetByBox(CBox3<float>({-1, -1, -1}, {1, 1, 1}), {0, 0, -1});

    const CRefPtr<CTestStream> inside = Stream(OT_POINT_LIST, {{0, 0, 0}, {0, 0, 0.5f}});
    RaySceneQueryResult result;
    EXPECT_TRUE(inside->CheckInFrustumImplEx(frustum, result, true));
    // The points lie 1 and 0.5 from that start, and the smaller value is reported although its
    // point comes second.
    EXPECT_FLOAT_EQ(result.distance, 0.5f) << "the nearest point, from the pick ray's start at z = 1";

    const CRefPtr<CTestStream> oneOut = Stream(OT_POINT_LIST, {{0, 0, 0}, {0, 0, 5}});
    RaySceneQueryResult untouched;
    EXPECT_FALSE(oneOut->CheckInFrustumImplEx(frustum, untouched, true));
    // A failed test writes no distance; the result still holds the largest float it began with.
    EXPECT_EQ(untouched.distance, c_largest);
    EXPECT_TRUE(oneOut->CheckInFrustumImplEx(frustum, untouched, false));
    // The plain variant must agree with the extended one for the same stream under both rules.
    EXPECT_FALSE(oneOut->CheckInFrustumImpl(frustum.Ray(), frustum, true));
    EXPECT_TRUE(oneOut->CheckInFrustumImpl(frustum.Ray(), frustum, false));

    // With no vertices, none can be outside, so the strict rule holds, while the other rule finds
    // none inside and fails.
    const CRefPtr<CTestStream> statesOnly = new CTestStream;
    statesOnly->AddColor(CColor::Red);
    EXPECT_TRUE(statesOnly->CheckInFrustumImpl(frustum.Ray(), frustum, true));
    EXPECT_FALSE(statesOnly->CheckInFrustumImpl(frustum.Ray(), frustum, false));

    // A triangle seen edge-on along the pick ray reports how far its nearest corner lies, not
    // a fallback of 1.
    const CRefPtr<CTestStream> edgeOn = Stream(OT_TRIANGLE_LIST, {{0, 0, -0.5f}, {0, 0, 0.25f}, {0.5f, 0, 0}});
    // All corners have y = 0, so the triangle's plane contains the pick ray and gives no single
    // crossing point. The corners lie 1.5, 0.75 and about 1.118 from the start at (0, 0, 1), so
    // 0.75 is expected.
    RaySceneQueryResult edge;
    EXPECT_TRUE(edgeOn->CheckInFrustumImplEx(frustum, edge, true));
    EXPECT_FLOAT_EQ(edge.distance, 0.75f);
    // One whose plane meets the pick ray behind its start reports its nearest corner too, not a
    // negative distance.
    const CRefPtr<CTestStream> tilted =
        Stream(OT_TRIANGLE_LIST, {{-0.9f, 0, -0.3f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}});
    // The plane rises by 2 in z for each unit of x, so it meets the line of the pick ray at z =
    // 0.5 + 2 x 0.5 = 1.5, which is 0.5 behind the start. The nearest corners are 0.5 away in x, y
    // and z, hence the square root of 0.75, about 0.866.
    RaySceneQueryResult behind;
    EXPECT_TRUE(tilted->CheckInFrustumImplEx(frustum, behind, true));
    EXPECT_NEAR(behind.distance, std::sqrt(0.75f), 1e-5f);
}

// Counts per record, by type, from the index count or the vertex count; strips too short for
// one primitive count none, and the counts are set, not added to.
TEST_F(StreamRenderableHitTests, PrimitiveCounts)
{
    const std::vector<CVec3f> four{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<CVec3f> five{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}};
    struct Case
    {
        const char* name;
        CRefPtr<CTestStream> stream;
        unsigned triangles, lines, points;
    };
    // Nine indices give 3 triangles although there are just four vertices. With five vertices, a
    // line strip has 5 - 1 = 4 lines, a triangle strip 5 - 2 = 3 triangles, and a line list 5 / 2
    // = 2 lines with the odd vertex dropped.
    const Case cases[] = {
        {"indexed list", Stream(OT_TRIANGLE_LIST, four, {0, 1, 2, 1, 3, 2, 0, 2, 3}), 3, 0, 0},
        {"line strip", Stream(OT_LINE_STRIP, five), 0, 4, 0},
        {"short line strip", Stream(OT_LINE_STRIP, {{0, 0, 0}}), 0, 0, 0},
        {"short fan", Stream(OT_TRIANGLE_FAN, {{0, 0, 0}, {1, 0, 0}}), 0, 0, 0},
        {"strip", Stream(OT_TRIANGLE_STRIP, five), 3, 0, 0},
        {"line list", Stream(OT_LINE_LIST, five), 0, 2, 0},
        {"points", Stream(OT_POINT_LIST, five), 0, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at 7 shows that each count is overwritten: an added count would give 7 or more,
        // and one left alone would stay at 7 where 0 is expected.
        unsigned triangles = 7, lines = 7, points = 7;
        c.stream->GetPrimitiveCount(triangles, lines, points);
        EXPECT_EQ(triangles, c.triangles);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(points, c.points);
    }
}

} // namespace
} // namespace kbe
