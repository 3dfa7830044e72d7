// Declarations and bindings as the OpenGL device reads them: every layout and buffer location
// draws the same picture, indices and vertex starts pick the vertices they name, programs
// read the built-in and the named generic attributes, per-instance streams step once per
// instance, and draws that would read beyond their buffers are left out but counted.

#include "Support/GL/GLTestDrawing.h"
#include "Support/GL/GLTestSurface.h"
#include "Support/LogCapture.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

// The tests fill their buffers once and then only draw from them, which this usage allows. A test
// binds such buffers to vertex data, sets the ranges, and hands both to DrawData, which applies a
// state set, draws, and presents the frame that is compared pixel by pixel. Where the content of a
// draw is refused, the frame stays black and the log and the statistics tell why and what was
// counted.
const EnBufferUsage c_static = BU_STATIC_WRITE_ONLY;

// The order of the fields is the layout of the interleaved stream, and the size of the struct
// becomes its stride. Adding or moving a field would put the data out of step with the declaration
// that the vertex data builds.
struct CVertex
{
    CVec3f position;
    CColor colour;
};

// A full-window triangle strip of four vertices, coloured by corner.
const std::vector<CVertex> c_quad = {
    {{-1, -1, 0}, CColor::Red}, {{1, -1, 0}, CColor::Green}, {{-1, 1, 0}, CColor::Blue}, {{1, 1, 0}, CColor::White}};

CHardwareBufferManager& Buffers()
{
    return CHardwareBufferManager::GetInstance();
}

// This manager gives a pointer where the buffer manager gives a reference. It is dereferenced
// unchecked, so the instance has to exist.
CVertexDeclarationMananger& Declarations()
{
    return *CVertexDeclarationMananger::GetInstance();
}

// The elements are written as raw bytes, with sizeof(T) as the stride, so T must be laid out
// exactly as the declaration reads it. The location decides whether the same data goes to the GPU
// or stays in main memory.
template <class T>
CRefPtr<CVertexBuffer> VertexBuffer(const std::vector<T>& elements, EnBufferType location)
{
    const CRefPtr<CVertexBuffer> buffer =
        Buffers().CreateVertexBuffer(sizeof(T), elements.size(), c_static, location, false);
    buffer->WriteData(elements.data());
    return buffer;
}

class GLVertexData : public GLDrawingTest
{
protected:
    // The switch belongs to the shared buffer manager, so it is set before each test instead of
    // relying on what ran earlier. It comes before any buffer is created.
    GLVertexData() { Buffers().SetIsVBOEnabled(true); }

    // Draws the vertex data with a plain state set (and the program) as the primitive.
    const CFrame& DrawData(CVertexBufferData& vertices, CIndexBufferData* indices, EnPrimitiveType type,
                           CShaderProgram* program = nullptr, std::uint64_t instances = 1)
    {
        CRenderOperation operation;
        // The operation keeps plain pointers to the caller's data, which therefore has to live
        // until the draw below is done.
        operation.vertexData = &vertices;
        operation.primitiveType = type;
        // Passing no index data is what selects a draw without indices; flag and pointer are set
        // from the same argument so that they cannot disagree.
        operation.useIndexes = indices != nullptr;
        operation.indexData = indices;
        operation.instanceCount = instances;
        const CRefPtr<CStateSet> states = PlainStateSet(CColor::White, program);
        Device().ApplyStateSet(states.get(), nullptr);
        Device().DrawRenderOperation(operation);
        // The state set is taken off the device before the local reference to it ends, and the
        // next draw starts without its program.
        Device().ApplyStateSet(nullptr, nullptr);
        // The frame is returned by reference, so a test that needs it after another Present has to
        // copy it.
        return Present();
    }

    CLogCapture m_log;
};

// One interleaved stream or one stream per attribute, on the GPU or in memory: the same
// picture as the engine's data helpers give.
TEST_F(GLVertexData, EveryLayoutAndLocationDrawsTheSame)
{
    // The separate streams are split from the same vertices as the interleaved one, so a
    // difference in the picture can come from the layout or the location but not from the data.
    std::vector<CVec3f> positions;
    std::vector<CColor> colours;
    for (const CVertex& v : c_quad) {
        positions.push_back(v.position);
        colours.push_back(v.colour);
    }
    CTestShape reference({positions, {}, colours, {}, {}}, OT_TRIANGLE_STRIP);
    Draw(*PlainStateSet(), reference);
    // A copy and not a reference, because each case below presents a new frame before comparing
    // with this one.
    const CFrame expected = Present();

    struct Case
    {
        const char* name;
        bool singleStream;
        EnBufferType location;
    };
    for (const Case& c :
         {Case{"interleaved on the GPU", true, BT_GPU_MEMORY}, Case{"interleaved in memory", true, BT_MAIN_MEMORY},
          Case{"one stream each on the GPU", false, BT_GPU_MEMORY}}) {
        SCOPED_TRACE(c.name);
        // After clearing, a draw that was left out shows as black. Otherwise the picture of the
        // case before could pass for this one.
        Clear();
        CVertexBufferData vertices(true, false, true, false, 0, c.singleStream);
        // Element 1 is the colour. The buffers hold CColor as raw bytes, so a declaration reading
        // floats here would make the comparison meaningless.
        ASSERT_EQ(vertices.GetVertexDeclaration()->GetElement(1).GetType(), VET_UBYTE4);
        CVertexBufferBinding& binding = *vertices.GetVertexBufferBinding();
        // Interleaved data needs the one binding at stream 0 for both attributes. Separate data
        // has positions at stream 0 and colours at stream 1.
        if (c.singleStream) {
            binding.SetBinding(0, VertexBuffer(c_quad, c.location));
        } else {
            binding.SetBinding(0, VertexBuffer(positions, c.location));
            binding.SetBinding(1, VertexBuffer(colours, c.location));
        }
        // The count is not derived from the bound buffers, so it has to be set by hand.
        vertices.SetVertexCount(4);
        EXPECT_TRUE(MatchesPicture(
            DrawData(vertices, nullptr, OT_TRIANGLE_STRIP),
            [&](unsigned x, unsigned y) { return expected.Pixel(x, y); }, 0, c.name));
    }
}

// The index range starts at the start index; the vertex start is added to every index.
TEST_F(GLVertexData, IndicesAndVertexStartPickTheirVertices)
{
    // Vertices 0 to 3 would cover the window; 4 to 7 are the left half.
    const std::vector<CVec3f> positions = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0},
                                           {-1, -1, 0}, {0, -1, 0}, {-1, 1, 0}, {0, 1, 0}};
    // Three leading indices are there to be skipped. From start index 3, the six indices 0, 1, 2,
    // 2, 1, 3 plus the vertex start 4 give the triangles 4, 5, 6 and 6, 5, 7, the left half.
    // Ignoring the vertex start would fill the whole window; ignoring the index start would lose
    // the second triangle.
    const std::vector<std::uint32_t> order = {3, 3, 3, 0, 1, 2, 2, 1, 3};
    struct Case
    {
        const char* name;
        EnIndexBit width;
        EnBufferType location;
    };
    for (const Case& c :
         {Case{"16 bits on the GPU", IB_16BIT, BT_GPU_MEMORY}, Case{"32 bits in memory", IB_32BIT, BT_MAIN_MEMORY},
          Case{"32 bits on the GPU", IB_32BIT, BT_GPU_MEMORY}}) {
        SCOPED_TRACE(c.name);
        Clear();
        CVertexBufferData vertices(true, false, false, false, 0, false);
        vertices.GetVertexBufferBinding()->SetBinding(0, VertexBuffer(positions, c.location));
        vertices.SetVertexStartIndex(4);
        // The count is taken from the vertex start on, so 4 + 4 reaches exactly the eight
        // positions in the buffer.
        vertices.SetVertexCount(4);
        CIndexBufferData indices;
        indices.SetIndexBuffer(Buffers().CreateIndexBuffer(c.width, order.size(), c_static, c.location, false));
        // A 16-bit buffer needs the indices narrowed first, as raw 32-bit values would be read as
        // two indices each. The temporary vector lives until WriteData has returned.
        if (c.width == IB_16BIT)
            indices.GetIndexBuffer()->WriteData(std::vector<std::uint16_t>(order.begin(), order.end()).data());
        else
            indices.GetIndexBuffer()->WriteData(order.data());
        indices.SetStartIndex(3);
        indices.SetIndexCount(6);
        EXPECT_TRUE(MatchesPicture(
            DrawData(vertices, &indices, OT_TRIANGLE_LIST),
            [](unsigned x, unsigned) { return x < 32 ? CColor::White : CColor::Black; }, 0, c.name));
    }
}

// A program of GLSL 1.10 reads the built-in attributes; one of GLSL 1.20 reads the generic
// attributes named after the elements, at the locations of their semantics when automatic
// locations are on, wherever the linker put them when they are off.
TEST_F(GLVertexData, ProgramsReadBuiltInAndNamedAttributes)
{
    // Green and blue are 0 here while the fragment shader takes them from the texture coordinates.
    // A red of 255 therefore proves the colour attribute, and the gradient in the other two proves
    // the coordinates.
    const std::vector<CColor> red(4, CColor(255, 0, 0));
    CShapeArrays arrays = RectangleArrays(-1, -1, 1, 1);
    arrays.colours = red;
    // Positions run from -1 to 1 and coordinates from 0 to 1, hence (p + 1) / 2. In a window of 64
    // pixels the first centre lies at 1/128, which is about 2 of 255.
    const auto gradient = [](unsigned x, unsigned y) {
        const CVec2f p = PixelCentre(x, y);
        return CColor(255, Channel((p.x + 1) / 2), Channel((p.y + 1) / 2));
    };

    const std::string builtInVertex = "#version 110\n"
                                      "varying vec2 uv;\n"
                                      "void main() { gl_Position = gl_Vertex; gl_FrontColor = gl_Color;\n"
                                      "              uv = gl_MultiTexCoord0.xy; }\n";
    const std::string namedVertex = "#version 120\n"
                                    "attribute vec3 attrVertex;\n"
                                    "attribute vec4 attrColor;\n"
                                    "attribute vec2 attrUV0;\n"
                                    "varying vec2 uv;\n"
                                    "void main() { gl_Position = vec4(attrVertex, 1.0); gl_FrontColor = attrColor;\n"
                                    "              uv = attrUV0; }\n";
    // A shader with no version line counts as GLSL 1.10, which may be linked with a vertex shader
    // of 1.10 or 1.20, so one text serves both programs.
    const std::string fragment = "varying vec2 uv;\n"
                                 "void main() { gl_FragColor = vec4(gl_Color.r, uv, 1.0); }\n";
    struct Case
    {
        const char* name;
        const std::string& vertex;
        bool automatic;
    };
    const Case cases[] = {{"built-in", builtInVertex, true},
                          {"named, automatic locations", namedVertex, true},
                          {"named, linker's locations", namedVertex, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        // Each char is widened to one wchar_t, which is right for the plain ASCII names used here.
        const std::wstring name(c.name, c.name + std::strlen(c.name));
        // OpenGL applies attribute locations when a program is linked, so the setting has to be
        // made before MakeProgram is called with the same name.
        CShaderProgramManager::GetInstance()
            ->GetOrCreate(name, SL_AUTO)
            ->SetGLSLAutoAttributeLocationEnabled(c.automatic);
        CShaderProgram* program = MakeProgram(name, c.vertex, fragment);
        // The first link error is added to the message, and the list is checked first because it
        // may be empty when something other than linking failed.
        ASSERT_TRUE(program->IsCompleted())
            << (program->GetShaderError().GetLinkErrors().empty() ? std::string()
                                                                  : program->GetShaderError().GetLinkErrors()[0]);
        CTestShape quad(arrays, OT_TRIANGLE_STRIP);
        Draw(*PlainStateSet(CColor::White, program), quad);
        EXPECT_TRUE(MatchesPicture(Present(), gradient, 2, c.name));
        // The strings are compared by content. The built-in program is left out because it
        // declares no attrColor.
        if (c.vertex == namedVertex) {
            const CRawGL gl(Device());
            const GLint location = glGetAttribLocation(GetGLName(program), "attrColor");
            // With automatic locations the number of the semantic is the location. With the
            // linker's choice any number will do except -1, OpenGL's answer for an attribute that
            // is not active.
            if (c.automatic)
                EXPECT_EQ(location, VES_DIFFUSE);
            else
                EXPECT_NE(location, -1);
        }
    }
}

// A per-instance stream gives each instance its own element: here each of two instances of a
// small rectangle its own offset, read as texture-coordinate set 1.
TEST_F(GLVertexData, PerInstanceStreamsStepOncePerInstance)
{
    CShaderProgram* program = MakeProgram(L"instanced",
                                          "#version 120\n"
                                          "attribute vec3 attrVertex;\n"
                                          "attribute vec2 attrUV1;\n"
                                          "void main() { gl_Position = vec4(attrVertex.xy + attrUV1, 0.0, 1.0); }\n",
                                          "void main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_TRUE(program->IsCompleted());
    CVertexBufferData vertices;
    // Position and offset need separate streams because the step rate is set on a whole buffer.
    // The last argument of the second element makes it coordinate set 1, which the shader reads as
    // attrUV1.
    vertices.SetVertexDeclaration(
        Declarations().GetOrCreateDeclarationStream({CVertexElement(0, 0, VET_FLOAT3, VES_POSITION),
                                                     CVertexElement(1, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1)}));
    const std::vector<CVec3f> corners = {{-1, -1, 0}, {-0.5f, -1, 0}, {-1, 1, 0}, {-0.5f, 1, 0}};
    const CRefPtr<CVertexBuffer> offsets = VertexBuffer(std::vector<CVec2f>{{0, 0}, {1, 0}}, BT_MAIN_MEMORY);
    // At rate 1 the stream moves on after each instance instead of each vertex. Left per vertex,
    // four vertices would ask for four elements of a stream that holds two.
    offsets->SetInstanceDataStepRate(1);
    vertices.GetVertexBufferBinding()->SetBinding(0, VertexBuffer(corners, BT_GPU_MEMORY));
    vertices.GetVertexBufferBinding()->SetBinding(1, offsets);
    vertices.SetVertexCount(4);

    Device().StartStats();
    // The strip from -1 to -0.5 covers the first 16 of 64 columns. The second instance is moved by
    // 1, half the window, and covers columns 32 to 47.
    EXPECT_TRUE(MatchesPicture(
        DrawData(vertices, nullptr, OT_TRIANGLE_STRIP, program, 2),
        [](unsigned x, unsigned) { return x < 16 || (x >= 32 && x < 48) ? CColor::White : CColor::Black; }, 0));
    // Both instances go out in a single draw, so the draw counter rises by one and the instance
    // counter by two.
    EXPECT_EQ(Device().GetStats().instancedDraws, 1u);
    EXPECT_EQ(Device().GetStats().instances, 2u);

    // A third instance would read beyond the stream.
    Clear();
    // The whole draw is dropped and not just the third instance, so the two rectangles that would
    // fit are missing as well.
    EXPECT_TRUE(IsFilledWith(DrawData(vertices, nullptr, OT_TRIANGLE_STRIP, program, 3), CColor::Black, 0));
    EXPECT_TRUE(
        m_log.Contains(L"OpenGL: a draw is left out: it asks for more instances than its instance streams hold.",
                       LL_INVALID_ARGUMENT));
}

// What would read beyond its buffers, or draw an unknown primitive, draws nothing and is
// logged; the statistics count it all the same.
TEST_F(GLVertexData, DrawsBeyondTheirBuffersAreLeftOutButCounted)
{
    CVertexBufferData vertices(true, false, false, false, 0, false);
    vertices.GetVertexBufferBinding()->SetBinding(
        0, VertexBuffer(std::vector<CVec3f>{{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}}, BT_MAIN_MEMORY));
    CIndexBufferData indices;
    indices.SetIndexBuffer(Buffers().CreateIndexBuffer(IB_32BIT, 3, c_static, BT_MAIN_MEMORY, false));
    const std::uint32_t order[] = {0, 1, 2};
    indices.GetIndexBuffer()->WriteData(order);
    struct Case
    {
        const char* name;
        std::uint32_t vertexCount;
        std::uint32_t indexStart;
        EnPrimitiveType type;
        bool indexed;
        std::wstring message;
    };
    // Each case breaks one limit and keeps the others, so the message shows which check refused
    // it. Four vertices are asked of a stream of three; index start 1 with three indices ends at 4
    // in a buffer of three; the last case has valid ranges and a primitive type that is not known.
    const Case cases[] = {
        {"vertex range", 4, 0, OT_TRIANGLE_LIST, false,
         L"OpenGL: a draw is left out: its vertex range reaches beyond its vertex streams."},
        {"index range", 3, 1, OT_TRIANGLE_LIST, true,
         L"OpenGL: a draw is left out: its index range reaches beyond its index buffer, or its vertex start beyond its "
         L"vertex streams."},
        {"primitive type", 3, 0, static_cast<EnPrimitiveType>(4), false,
         L"OpenGL: a draw is left out: primitive type 4 is unknown."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        // The log and the statistics start again in each round, so a message or count from the
        // case before cannot satisfy this one.
        m_log.Clear();
        vertices.SetVertexCount(c.vertexCount);
        indices.SetStartIndex(c.indexStart);
        indices.SetIndexCount(3);
        Device().StartStats();
        EXPECT_TRUE(IsFilledWith(DrawData(vertices, c.indexed ? &indices : nullptr, c.type), CColor::Black, 0, c.name));
        EXPECT_TRUE(m_log.Contains(c.message, LL_INVALID_ARGUMENT));
        EXPECT_EQ(Device().GetStats().renderOperations, 1u);
        EXPECT_EQ(Device().GetStats().vertices, c.vertexCount);
    }
    // The same data in range draws.
    vertices.SetVertexCount(3);
    indices.SetStartIndex(0);
    Clear();
    const CFrame& frame = DrawData(vertices, &indices, OT_TRIANGLE_LIST);
    // The triangle covers half of the 4096 pixels, about 2048. The bound of 1900 leaves room for
    // how the diagonal edge is rasterised.
    EXPECT_GT(CountPixels(frame, CColor::White, 0), 1900u);
    // Read at the end, this covers the refused draws too: they were dropped without raising an
    // OpenGL error.
    EXPECT_EQ(TakeGLError(Device()), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace kbe::test
