/*
 * Drives CStreamRenderableBuilder through its setters and AddPrimitiveData calls and checks the
 * commands it leaves in a CStreamRenderable. The builder needs a current stream renderable first,
 * then gathers state and geometry and writes them as a record when a flush comes: from a changed
 * setting, a switch of stream, FlushData, FinishBuild or its own end. Results are therefore read
 * after a flush. Codes and Folded give the sequence of command codes, while Records replays the
 * stream as draw operations and gives types, counts and indices.
 */
#include "Support/TestBackend.h"
#include "Support/TestSceneNodes.h"
#include "Support/TestStreams.h"

#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GRenderableBuffer.h>
#include <Brannick/GStreamCommand.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GStreamRenderableBuilder.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

/// The builder's protected parts as a test reads them.
class CTestBuilder : public CStreamRenderableBuilder
{
public:
    using CStreamRenderableBuilder::FlushData;
};

/// The command codes of a stream after its header words and first colour factor.
std::vector<std::int32_t> Codes(const CStreamRenderable& stream)
{
    // The walker steps through the raw stream words command by command, and just the code of each
    // is kept, so tests on this list say nothing about the arguments.
    std::vector<std::int32_t> codes;
    CStreamCommandWalker walker(stream.GetStreamData(), stream.GetStreamSize());
    CStreamCommand command;
    // These are the four opening commands a stream has even when empty. The count is tested before
    // Next is called; the other way round, a fifth command would be taken from the walker and
    // lost. A shorter stream ends the loop early.
    for (int skipped = 0; skipped < 4 && walker.Next(command); ++skipped) { }
    while (walker.Next(command))
        codes.push_back(command.Code());
    return codes;
}

/// One record as the stream's reader sees it.
struct CRecord
{
    EnPrimitiveType type;
    std::uint32_t vertices;
    // Stays empty for a record drawn without indices.
    std::vector<std::uint32_t> indices;
    /// Streams of the binding: positions, then normals, tangents, coordinates as given.
    std::size_t buffers;
};

std::vector<CRecord> Records(const CStreamRenderable& stream)
{
    std::vector<CRecord> records;
    test::ForEachStreamOperation(stream, [&](const CRenderOperation& operation, const CVertexBufferData& vertexData) {
        CRecord record{operation.primitiveType, vertexData.GetVertexCount(), {}, 0};
        // An operation can carry index data and still not use it, so both are checked before the
        // buffer is read.
        if (operation.useIndexes && operation.indexData) {
            const CRefPtr<CIndexBuffer> buffer = operation.indexData->GetIndexBuffer();
            // The vector must have its full size before the read, which writes straight into its
            // storage. The length is in bytes, 4 for each 32-bit index, so nine indices are 36
            // bytes, read from the start of the buffer.
            record.indices.resize(operation.indexData->GetIndexCount());
            buffer->ReadData(0, record.indices.size() * 4, record.indices.data());
        }
        const CVertexBufferBinding* binding = vertexData.GetVertexBufferBinding();
        // A record without a binding counts as 0 buffers, so a test sees a wrong number instead of
        // a null access.
        record.buffers = binding ? binding->GetBufferCount() : 0;
        records.push_back(record);
    });
    return records;
}

// Folded drops the binding code and keeps the declaration code, which is why one constant can mark
// a whole record in the expected lists.
constexpr std::int32_t c_record = COMMAND_VERTEX_DECLARATION; // stands for declaration + binding
const std::vector<CVec3f> c_three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<unsigned> c_indices{0, 1, 2};
// The fourth position makes arrays of three coordinates a mismatch, which the table below uses.
const std::vector<CVec3f> c_four{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

/// The codes with each record's declaration and binding folded into one c_record entry.
std::vector<std::int32_t> Folded(const CStreamRenderable& stream)
{
    // With the bindings dropped, these lists show where records stand; what a record binds is
    // checked through the buffer count in Records.
    std::vector<std::int32_t> codes;
    for (const std::int32_t code : Codes(stream))
        if (code != COMMAND_VERTEX_BINDING)
            codes.push_back(code);
    return codes;
}

// The backend is a fixture member, so it exists before a test body creates streams and builders
// and outlives them.
class StreamRenderableBuilders : public ::testing::Test
{
protected:
    CTestBackend m_backend;
};

// The setting rule and the write order, over the decoded command sequence of one stream.
TEST_F(StreamRenderableBuilders, CommandSequences)
{
    // The lambdas below capture this pointer by reference, so it has to be declared before the
    // table and outlive it.
    const CRefPtr<ShaderProgramAndUniform> shader = new ShaderProgramAndUniform;
    struct Case
    {
        const char* name;
        std::function<void(CTestBuilder&)> build;
        std::vector<std::int32_t> codes;
    };
    const Case cases[] = {
        {"the primitive type is written before the first record, even unset",
         [](CTestBuilder& b) { b.AddPrimitiveData(c_three); },
         {COMMAND_PRIMITIVE_TYPE, c_record}},
        {"one state, two calls: one record",
         [](CTestBuilder& b) {
             // Nothing changes between the two calls, so their geometry is gathered and written as
             // one record by the closing flush.
             b.SetColor(CColor::Red);
             b.AddPrimitiveData(c_three);
             b.AddPrimitiveData(c_three);
         },
         {COMMAND_COLOR, COMMAND_PRIMITIVE_TYPE, c_record}},
        {"an equal value is ignored",
         [](CTestBuilder& b) {
             b.SetColor(CColor::Red);
             b.SetLineWidth(1.0f);
             b.AddPrimitiveData(c_three);
             // Setting the value already held must not flush, or the second call would end up in a
             // record of its own.
             b.SetColor(CColor::Red);
             b.SetLineWidth(1.0f);
             b.AddPrimitiveData(c_three);
         },
         {COMMAND_COLOR, COMMAND_LINE_WIDTH, COMMAND_PRIMITIVE_TYPE, c_record}},
        {"a first set flushes geometry given before it",
         [](CTestBuilder& b) {
             // The line width had no value before, so its first set counts as a change: the
             // waiting geometry is written without it, and the command comes after that record.
             b.AddPrimitiveData(c_three);
             b.SetLineWidth(3);
             b.AddPrimitiveData(c_three);
         },
         {COMMAND_PRIMITIVE_TYPE, c_record, COMMAND_LINE_WIDTH, c_record}},
        {"a change flushes first",
         [](CTestBuilder& b) {
             // The primitive type is written once, before the first record, as it does not change;
             // just the colour is written again.
             b.SetColor(CColor::Red);
             b.AddPrimitiveData(c_three);
             b.SetColor(CColor::Green);
             b.AddPrimitiveData(c_three);
         },
         {COMMAND_COLOR, COMMAND_PRIMITIVE_TYPE, c_record, COMMAND_COLOR, c_record}},
        {"strips and fans flush each time",
         [](CTestBuilder& b) {
             // Setting a strip type flushes even when the type stays the same, so separate strips
             // are not joined into one. A list type set again is ignored: the four calls give
             // three records, the last holding both triangle calls.
             b.SetPrimitiveType(OT_LINE_STRIP);
             b.AddPrimitiveData(c_three);
             b.SetPrimitiveType(OT_LINE_STRIP);
             b.AddPrimitiveData(c_three);
             b.SetPrimitiveType(OT_TRIANGLE_LIST);
             b.AddPrimitiveData(c_three);
             b.SetPrimitiveType(OT_TRIANGLE_LIST);
             b.AddPrimitiveData(c_three);
         },
         {COMMAND_PRIMITIVE_TYPE, c_record, COMMAND_PRIMITIVE_TYPE, c_record, COMMAND_PRIMITIVE_TYPE, c_record}},
        {"the settings order, sticky settings again before every record",
         [&](CTestBuilder& b) {
             // The setters are called in exactly the reverse of the expected order, so the
             // sequence must come from the builder and not from the caller.
             b.SetPolygonStipple(PFP_GRID);
             b.SetCurShaderProgramAndUniform(shader.get());
             b.SetDepthTestFunction(FTF_LESS);
             b.SetBlendingFunction(SBF_ONE, SBF_ZERO, SBO_ADD);
             b.SetClipPlane(false);
             b.SetPrimitiveType(OT_TRIANGLE_LIST);
             b.SetAlphaTestSetting(FTF_GREATER, 0.5f);
             b.SetLightModelTwoSided(true);
             b.SetLightingEnabled(true);
             b.SetPolygonOffset(1, 1);
             b.SetPolygonMode(PM_LINES);
             b.SetFaceMode(FM_BACK);
             b.SetLineSmoothing(true);
             b.SetLineStipple(2, 0xF0F0);
             b.SetPointSize(3);
             b.SetLineWidth(2);
             b.SetColor(CColor::Red);
             b.SetHighLightColor(CColor::White);
             b.AddPrimitiveData(c_three);
             // A new colour alone brings back four other commands before the second record: clip
             // plane, blending, depth function and shader. The polygon stipple is not among them.
             b.SetColor(CColor::Blue);
             b.AddPrimitiveData(c_three);
         },
         {COMMAND_COLOR_HIGHLIGHT,
          COMMAND_COLOR,
          COMMAND_LINE_WIDTH,
          COMMAND_POINT_SIZE,
          COMMAND_LINE_STIPPLE,
          COMMAND_LINE_SMOOTH_ON,
          COMMAND_FACE_MODE,
          COMMAND_POLYGON_MODE,
          COMMAND_POLYGON_OFFSET,
          COMMAND_LIGHTING_ON,
          COMMAND_TWO_SIDED_ON,
          COMMAND_ALPHA_TEST,
          COMMAND_PRIMITIVE_TYPE,
          COMMAND_CLIP_PLANE,
          COMMAND_BLEND_ON,
          COMMAND_DEPTH_FUNC,
          COMMAND_SHADER,
          COMMAND_POLYGON_STIPPLE,
          c_record,
          COMMAND_COLOR,
          COMMAND_CLIP_PLANE,
          COMMAND_BLEND_ON,
          COMMAND_DEPTH_FUNC,
          COMMAND_SHADER,
          c_record}},
        {"a null shader after a pair appends COMMAND_SHADER_OFF once",
         [&](CTestBuilder& b) {
             // The first null writes the waiting record and then the off command; the second finds
             // no shader held and adds nothing.
             b.SetCurShaderProgramAndUniform(shader.get());
             b.AddPrimitiveData(c_three);
             b.SetCurShaderProgramAndUniform(nullptr);
             b.SetCurShaderProgramAndUniform(nullptr);
             b.AddPrimitiveData(c_three);
         },
         {COMMAND_PRIMITIVE_TYPE, COMMAND_SHADER, c_record, COMMAND_SHADER_OFF, c_record}},
        {"a null shader never set does nothing",
         [](CTestBuilder& b) {
             b.SetCurShaderProgramAndUniform(nullptr);
             b.AddPrimitiveData(c_three);
         },
         {COMMAND_PRIMITIVE_TYPE, c_record}},
        {"a textured call, then an untextured one",
         [](CTestBuilder& b) {
             // The list holds one null state, which still counts as a texture: COMMAND_TEXTURE_0
             // is expected for it.
             b.SetTextureState({nullptr});
             b.AddPrimitiveData(c_three, {{{0, 0}, {1, 0}, {0, 1}}});
             b.AddPrimitiveData(c_three);
         },
         {COMMAND_PRIMITIVE_TYPE, COMMAND_TEXTURE_0, c_record, COMMAND_TEXTURE_OFF, c_record}},
        {"texture sets that do not match the positions are ignored",
         [](CTestBuilder& b) {
             // Three coordinates or one normal for four positions drop the whole call, not just
             // the array that does not fit. An empty position list is dropped too, so not even the
             // primitive type is written.
             b.AddPrimitiveData(c_four, {{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}});
             b.AddPrimitiveData(c_four, std::vector<CVec3f>{{0, 0, 1}});
             b.AddPrimitiveData(std::vector<CVec3f>{});
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CStreamRenderable> stream = new CStreamRenderable(false);
        {
            // The codes are compared while the builder still lives, because ending a build can
            // append further commands, such as the COMMAND_SHADER_OFF seen when switching streams.
            CTestBuilder builder;
            builder.SetCurStreamRenderable(stream.get());
            c.build(builder);
            builder.FlushData();
            EXPECT_EQ(Folded(*stream), c.codes);
        }
    }
}

// The primitive type written is the one the builder went by: an unset type draws as a line
// list, not as the triangles a reader assumes without COMMAND_PRIMITIVE_TYPE.
TEST_F(StreamRenderableBuilders, RecordsKeepTheirTypeAndIndices)
{
    const CRefPtr<CStreamRenderable> stream = new CStreamRenderable(false);
    CTestBuilder builder;
    builder.SetCurStreamRenderable(stream.get());
    builder.AddPrimitiveData(c_four);
    builder.SetPrimitiveType(OT_TRIANGLE_LIST);
    // Both indexed calls share a record. The second call's indices are shifted by the four
    // positions already there, so 0 1 2 becomes 4 5 6, and the record holds 4 + 3 = 7 vertices.
    builder.AddPrimitiveData(c_four, std::vector<unsigned>{0, 1, 2, 1, 3, 2});
    builder.AddPrimitiveData(c_three, std::vector<unsigned>{0, 1, 2});
    builder.FinishBuild();
    const std::vector<CRecord> records = Records(*stream);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, OT_LINE_LIST);
    EXPECT_EQ(records[0].vertices, 4u);
    EXPECT_EQ(records[1].type, OT_TRIANGLE_LIST);
    EXPECT_EQ(records[1].vertices, 7u);
    EXPECT_EQ(records[1].indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2, 4, 5, 6}));
    EXPECT_EQ(stream->GetStreamCapacity(), stream->GetStreamSize()) << "FinishBuild optimises the memory";
}

// Normals and tangents, then normals only: the mode change flushes, the second record has
// positions and normals only.
TEST_F(StreamRenderableBuilders, GeometryModesSplitRecords)
{
    const CRefPtr<CStreamRenderable> stream = new CStreamRenderable(false);
    CTestBuilder builder;
    builder.SetCurStreamRenderable(stream.get());
    const std::vector<CVec3f> up(3, CVec3f(0, 0, 1)), along(3, CVec3f(1, 0, 0));
    const std::vector<std::vector<CVec2f>> coords{{{0, 0}, {1, 0}, {0, 1}}};
    builder.AddPrimitiveData(c_three, up, along, coords);
    builder.AddPrimitiveData(c_three, up, coords);
    builder.FlushData();
    const std::vector<CRecord> records = Records(*stream);
    ASSERT_EQ(records.size(), 2u);
    // Positions, normals, tangents and one coordinate set make four buffers. The second call has
    // no tangents but does pass the coordinates, which leaves three.
    EXPECT_EQ(records[0].buffers, 4u);
    EXPECT_EQ(records[1].buffers, 3u);
}

// Switching stream renderables: the cached colour is not written into the new one until set
// again, even to the same value; blending set once is written before every record; the shader
// held is switched off at the switch, texture too when it was on.
TEST_F(StreamRenderableBuilders, SwitchingStreamRenderables)
{
    const CRefPtr<CStreamRenderable> a = new CStreamRenderable(false);
    const CRefPtr<CStreamRenderable> b = new CStreamRenderable(false);
    const CRefPtr<ShaderProgramAndUniform> shader = new ShaderProgramAndUniform;
    const CRefPtr<CVisualNode> node = new CVisualNode;
    // The stream has to be in the node before the build, so that its bounding box change reaches
    // the recorder watching the node.
    node->AddRenderable(a.get());
    test::CEventRecorder events(*node);
    {
        // The inner scope ends the builder before the lists are compared, so the commands it
        // writes at its end are part of them.
        CTestBuilder builder;
        builder.SetCurStreamRenderable(a.get());
        builder.SetBlendingFunction(SBF_ONE, SBF_ONE, SBO_ADD);
        builder.SetColor(CColor::Red);
        builder.AddPrimitiveData(c_three);
        builder.SetLineWidth(4);
        builder.AddPrimitiveData(c_three);
        // This set flushes the second record, and the null after it writes the off command. No
        // geometry comes between the two, so the shader itself does not appear in the list.
        builder.SetCurShaderProgramAndUniform(shader.get());
        builder.SetCurShaderProgramAndUniform(nullptr);
        builder.SetTextureState({nullptr});
        builder.AddPrimitiveData(c_three, {{{0, 0}, {1, 0}, {0, 1}}});
        // The switch first writes the waiting textured record into the old stream and closes it
        // with the off commands; later calls go into the new one.
        builder.SetCurStreamRenderable(b.get());
        EXPECT_GE(events.Count(SNE_BOUNDING_BOX_DIRTY), 1);
        builder.AddPrimitiveData(c_three);
        // Red is still the cached value, but after a switch it counts as a change: the waiting
        // record is written first, then the colour, then the next record.
        builder.SetColor(CColor::Red);
        builder.AddPrimitiveData(c_three);
    }
    // FinishBuild and the switch each switch texturing off; the builder's texture mode stays on
    // until the first untextured call into the next stream renderable switches it off there.
    EXPECT_EQ(Folded(*a),
              (std::vector<std::int32_t>{COMMAND_COLOR, COMMAND_PRIMITIVE_TYPE, COMMAND_BLEND_ON, c_record,
                                         COMMAND_LINE_WIDTH, COMMAND_BLEND_ON, c_record, COMMAND_SHADER_OFF,
                                         COMMAND_BLEND_ON, COMMAND_TEXTURE_0, c_record, COMMAND_TEXTURE_OFF,
                                         COMMAND_TEXTURE_OFF, COMMAND_SHADER_OFF}));
    // The list for b holds no COMMAND_BLEND_ON: blending set while a was current is repeated
    // before the records of a, not carried into b. The primitive type is written anew.
    EXPECT_EQ(Folded(*b),
              (std::vector<std::int32_t>{COMMAND_TEXTURE_OFF, COMMAND_PRIMITIVE_TYPE, c_record, COMMAND_COLOR, c_record,
                                         COMMAND_SHADER_OFF}));
}

// The builder holds its stream renderable: one the host lets go of stays alive until the
// build ends, and the last flush writes into live memory.
TEST_F(StreamRenderableBuilders, TheCurrentStreamRenderableIsHeld)
{
    const int before = CStreamRenderable::s_nStreamRenderableCount;
    {
        CTestBuilder builder;
        {
            // This pointer goes at the inner brace, which leaves the builder's reference as the
            // one that keeps the stream alive.
            const CRefPtr<CStreamRenderable> stream = new CStreamRenderable(false);
            builder.SetCurStreamRenderable(stream.get());
        }
        builder.AddPrimitiveData(c_three);
        EXPECT_EQ(CStreamRenderable::s_nStreamRenderableCount, before + 1);
        // No record yet, as the geometry is still waiting in the builder and is written when the
        // builder ends.
        EXPECT_EQ(Records(*builder.GetCurStreamRenderable()).size(), 0u);
    }
    EXPECT_EQ(CStreamRenderable::s_nStreamRenderableCount, before);
}

// Pointer geometry goes into the renderable buffer, which a flush turns into one record and
// resets; vector geometry after it is a record of its own.
TEST_F(StreamRenderableBuilders, RenderableBufferRecords)
{
    const CRefPtr<CStreamRenderable> stream = new CStreamRenderable(false);
    // The builder is given the address of this local object, so the buffer is declared first and
    // is destroyed after the builder.
    CRenderableBuffer buffer;
    buffer.AllocateMemory(0, 0, 4, 4, 4, 2, 6, 0);
    CTestBuilder builder;
    builder.SetCurStreamRenderable(stream.get());
    builder.SetCurrentBuffer(&buffer);
    builder.SetPrimitiveType(OT_TRIANGLE_LIST);
    builder.AddPrimitiveData(c_three.data(), 3, c_indices.data(), 3);
    builder.AddPrimitiveData(c_three.data(), 3, c_indices.data(), 3);
    // Both pointer calls have the same state and add up in the buffer, 3 + 3 vertices. Their
    // indices are shifted as for vectors, so the record reads 0 to 5.
    EXPECT_EQ(buffer.GetTriVertexListSize(), 6u);
    builder.AddPrimitiveData(c_three);
    EXPECT_EQ(buffer.GetTriVertexListSize(), 0u) << "the vector call flushed the buffer";

    const CVec3f six[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const CVec2f coords[1][6] = {{{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}}};
    // A null index pointer with count 0 adds the six positions unindexed, with one coordinate
    // group of the same length.
    builder.AddPrimitiveData(six, 6, nullptr, 0, coords, 1);
    EXPECT_EQ(buffer.GetTexGroupCount(), 1u);
    // The buffer holds the third record until this flush, so the records can be read just after
    // it.
    builder.FinishBuild();
    const std::vector<CRecord> records = Records(*stream);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(records[1].vertices, 3u);
    EXPECT_EQ(records[2].vertices, 6u);
    EXPECT_EQ(records[2].buffers, 2u) << "positions and the coordinate group";
}

TEST_F(StreamRenderableBuilders, MoreThanEightTextureStatesAreRefused)
{
    CTestBuilder builder;
    // The vector holds nine null pointers, and no stream renderable is current, so the number of
    // states alone must cause the exception.
    EXPECT_THROW(builder.SetTextureState(std::vector<CTextureState*>(9, nullptr)), CErrorException);
}

} // namespace
} // namespace kbe
