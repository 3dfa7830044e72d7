/*
 * Tests the command stream behind CStreamRenderable at the level of bytes: what each call appends,
 * rewrites in place or refuses, and what readers later make of it. A stream opens with three
 * header words and a colour factor, so the first appended command has its code at byte 20 and its
 * operand at 24, and the expected offsets follow by adding up command sizes. Records are read back
 * by walking with a cursor that starts at null, while state collected on the way carries over from
 * one record to the next. Other tests count references and destroyed objects through the backend,
 * whose managers must outlive the streams. The last test feeds the walker a hand-built byte array
 * without a stream.
 */
#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestBuffers.h"
#include "Support/TestSceneNodes.h"
#include "Support/TestStreams.h"

#include <Brannick/GHardwareBuffer.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;
using test::CTestStream;

// Reads four bytes at a byte offset from the start of the stream, header included. There is no
// range check, so the offset plus four must lie within GetStreamSize().
std::int32_t WordAt(const CStreamRenderable& stream, std::uint32_t offset)
{
    std::int32_t word;
    // Copying instead of casting the address matters because commands are packed without padding:
    // a one-byte operand leaves every later code and operand off a four-byte boundary.
    std::memcpy(&word, stream.GetStreamData() + offset, sizeof word);
    return word;
}

// Used for colour factors and other float operands; the offset is that of the operand, four bytes
// past its code. The factor of a new stream has its code at 12 and is read at 16.
float FloatAt(const CStreamRenderable& stream, std::uint32_t offset)
{
    float value;
    std::memcpy(&value, stream.GetStreamData() + offset, sizeof value);
    return value;
}

// Reads a pointer operand stored in the stream. T has to be the type the command was written with,
// since the cast from void cannot check it. No reference is taken, so the result is good only
// while the stream still holds the object; a test that needs it past ClearData must keep its own
// reference.
template <class T>
T* PointerAt(const CStreamRenderable& stream, std::uint32_t offset)
{
    void* pointer;
    // A pointer operand may sit at an offset that is no multiple of eight, such as the declaration
    // at 36 in an indexed first record, hence the byte copy.
    std::memcpy(&pointer, stream.GetStreamData() + offset, sizeof pointer);
    return static_cast<T*>(pointer);
}

// A colour operand is four bytes, so a colour command takes eight in all: one added to a new
// stream has its colour at 24, and the next command starts at 28.
CColor ColourAt(const CStreamRenderable& stream, std::uint32_t offset)
{
    CColor colour;
    std::memcpy(&colour, stream.GetStreamData() + offset, sizeof colour);
    return colour;
}

// One triangle of three 12-byte positions, 36 bytes in a buffer. Tests that state offsets depend
// only on whether a record has indices, not on how many vertices it has, because the stream holds
// pointers to the data.
const std::vector<CVec3f> c_triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
// Three 32-bit indices, 12 bytes in the index buffer. Passing them adds one pointer command to the
// record, which moves its declaration and binding 12 bytes further on.
const std::vector<unsigned> c_triangleIndices{0, 1, 2};

/// The records of a stream as its iterator reads them.
struct CReadRecord
{
    EnPrimitiveType type;
    bool indexed;
    // Zero for a record without index data, which keeps it apart from an indexed one even before
    // the flag is looked at.
    std::uint32_t indexCount;
    std::uint32_t vertexCount;
};

// Copies the values out of each operation as it is visited, since the operation and its vertex
// data are reused or gone once the walk moves on. It also checks that each operation names the
// stream it came from.
std::vector<CReadRecord> ReadRecords(const CStreamRenderable& stream)
{
    std::vector<CReadRecord> records;
    test::ForEachStreamOperation(stream, [&](const CRenderOperation& operation, const CVertexBufferData& vertexData) {
        EXPECT_EQ(operation.srcRenderable, &stream);
        records.push_back({operation.primitiveType, operation.useIndexes,
                           operation.indexData ? operation.indexData->GetIndexCount() : 0,
                           vertexData.GetVertexCount()});
    });
    return records;
}

/// The state in force at each record, collected as render combining collects it.
std::vector<CStreamRenderableStateSetParam> CollectStates(const CStreamRenderable& stream, bool highlight = false)
{
    std::vector<CStreamRenderableStateSetParam> states;
    // One parameter object serves the whole walk and is not reset between records. That is what
    // lets a colour or switch set before the first record still show at the second; a fresh object
    // for each call would lose it.
    CStreamRenderableStateSetParam param;
    CVertexBufferData vertexData;
    CRenderOperation operation;
    // The caller supplies the vertex data that the walk fills in, so it has to be attached before
    // the first call.
    operation.vertexData = &vertexData;
    // A null cursor starts at the beginning of the stream. Each call advances it past one record
    // and answers false when no further record follows.
    const unsigned char* cursor = nullptr;
    while (stream.GetCommandParameter(param, operation, nullptr, nullptr, cursor, highlight))
        states.push_back(param);
    return states;
}

// Streams are locals of the test bodies and so are released before the fixture's members go. Their
// records can therefore still be handed back to the backend's managers.
class StreamRenderables : public ::testing::Test
{
protected:
    CTestBackend m_backend;
    test::CLogCapture m_logs;
};

// A new stream is the three header words and a colour factor of 1: 20 bytes in a block that
// grew once by 256 from the 12 header bytes. It holds no data for any reader.
TEST_F(StreamRenderables, NewStreamIsTheHeaderAndAColourFactor)
{
    const CRefPtr<CTestStream> stream = new CTestStream;
    // The exact bytes, low byte first as on a little-endian machine. Comparing them all also pins
    // the order of the header words, on which the in-place edits at offsets 0 and 4 rely.
    const unsigned char expected[20] = {0x0F, 0, 0, 0, 0x11, 0, 0, 0, 0x15, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0x80, 0x3F};
    ASSERT_EQ(stream->GetStreamSize(), 20u);
    EXPECT_EQ(std::memcmp(stream->GetStreamData(), expected, sizeof expected), 0);
    EXPECT_EQ(stream->GetStreamCapacity(), 268u);
    EXPECT_FALSE(stream->HasStreamData() && stream->GetVertexBufferBindingNum() != 0);
    EXPECT_EQ(stream->GetVertexBufferBindingNum(), 0u);
    EXPECT_EQ(stream->GetVertexCount(), 0u);
    std::vector<float> factors;
    EXPECT_TRUE(stream->GetColorFactorArray(factors));
    EXPECT_EQ(factors, std::vector<float>{1.0f});
    EXPECT_TRUE(ReadRecords(*stream).empty());
    EXPECT_EQ(stream->GetStateSet(), nullptr);
    EXPECT_EQ(stream->GetRenderingStateSet(0), nullptr);

    // Clearing is compared with the same bytes as construction, so both have to leave an identical
    // start; later offsets would otherwise depend on whether a stream had been used before.
    stream->ClearData();
    ASSERT_EQ(stream->GetStreamSize(), 20u) << "clearing a new stream leaves the same bytes";
    EXPECT_EQ(std::memcmp(stream->GetStreamData(), expected, sizeof expected), 0);
}

// The capacity grows by at least 256 bytes, by the shortfall when that is more; the bytes
// already there survive.
TEST_F(StreamRenderables, StreamGrowsByAtLeast256Bytes)
{
    const CRefPtr<CTestStream> stream = new CTestStream;
    // Fills the block to its last byte: 268 less the 20 bytes already written is 248. The next
    // command must then grow the block.
    const std::vector<unsigned char> filler(268 - 20, 0x05); // bare line-smoothing words
    ASSERT_TRUE(stream->WriteData(std::uint32_t(filler.size()), filler.data()));
    EXPECT_EQ(stream->GetStreamSize(), 268u);
    EXPECT_EQ(stream->GetStreamCapacity(), 268u);
    // A line width is a code and a float, 8 bytes. With nothing free the shortfall is 8, less than
    // 256, so the block grows by 256 to 524 while the size becomes 268 + 8 = 276.
    stream->AddLineWidth(2.0f);
    EXPECT_EQ(stream->GetStreamCapacity(), 524u);
    EXPECT_EQ(stream->GetStreamSize(), 276u);

    const CRefPtr<CTestStream> tight = new CTestStream;
    // Leaves 10 bytes free, so that the growth can be seen to count the shortfall and not the
    // whole length written.
    const std::vector<unsigned char> nearlyFull(258 - 20, 0x05);
    ASSERT_TRUE(tight->WriteData(std::uint32_t(nearlyFull.size()), nearlyFull.data()));
    ASSERT_EQ(tight->GetStreamCapacity() - tight->GetStreamSize(), 10u);
    const std::vector<unsigned char> large(300, 0x06);
    ASSERT_TRUE(tight->WriteData(300, large.data()));
    // Of the 300 bytes written 10 fit, so 290 are short. This is more than 256, and the capacity
    // becomes 558, exactly the new size.
    EXPECT_EQ(tight->GetStreamCapacity(), 268u + 290u);
    EXPECT_EQ(WordAt(*tight, 0), COMMAND_DEPTH_TEST_ON) << "the header survives the move";
    EXPECT_EQ(FloatAt(*tight, 16), 1.0f);

    tight->OptimizeMemory();
    EXPECT_EQ(tight->GetStreamCapacity(), tight->GetStreamSize());
    EXPECT_EQ(FloatAt(*tight, 16), 1.0f);
}

// Three positions and three indices append exactly index data, declaration and binding: 36
// bytes of three pointer commands after the 20 of a new stream.
TEST_F(StreamRenderables, PrimitiveDataAppendsIndexDataDeclarationAndBinding)
{
    const CRefPtr<CTestStream> stream = new CTestStream;
    stream->AddPrimitiveData(c_triangle, c_triangleIndices, {}, {});
    // Each pointer command is a 4-byte code and an 8-byte pointer, so three of them take 36 bytes
    // and 20 + 36 = 56. These sizes hold for 64-bit pointers only.
    ASSERT_EQ(stream->GetStreamSize(), 56u);
    EXPECT_EQ(WordAt(*stream, 20), COMMAND_INDEX_DATA);
    EXPECT_EQ(WordAt(*stream, 32), COMMAND_VERTEX_DECLARATION);
    EXPECT_EQ(WordAt(*stream, 44), COMMAND_VERTEX_BINDING);
    EXPECT_EQ(stream->GetVertexCount(), 3u);
    EXPECT_EQ(stream->GetVertexBufferBindingNum(), 1u);

    // Operands lie 4 bytes past their codes: index data at 24, declaration at 36, binding at 48.
    const auto* indexData = PointerAt<CIndexBufferData>(*stream, 24);
    ASSERT_NE(indexData, nullptr);
    EXPECT_EQ(indexData->GetStartIndex(), 0u);
    EXPECT_EQ(indexData->GetIndexCount(), 3u);
    EXPECT_EQ(indexData->GetIndexBuffer()->GetIndexBit(), IB_32BIT);
    std::vector<unsigned> indices(3);
    indexData->GetIndexBuffer()->ReadData(0, 12, indices.data());
    EXPECT_EQ(indices, c_triangleIndices);

    const auto* declaration = PointerAt<CVertexDeclaration>(*stream, 36);
    ASSERT_NE(declaration, nullptr);
    ASSERT_EQ(declaration->GetElementCount(), 1u);
    EXPECT_EQ(declaration->GetElement(0).GetSource(), 0u);
    EXPECT_EQ(declaration->GetElement(0).GetType(), VET_FLOAT3);
    EXPECT_EQ(declaration->GetElement(0).GetSemantic(), VES_POSITION);

    const auto* binding = PointerAt<CVertexBufferBinding>(*stream, 48);
    ASSERT_NE(binding, nullptr);
    ASSERT_EQ(binding->GetBufferCount(), 1u);
    const CRefPtr<CVertexBuffer> positions = binding->GetBuffer(0);
    EXPECT_EQ(positions->GetElementNum(), 3u);
    EXPECT_EQ(positions->GetElementSize(), 12u);
    EXPECT_EQ(positions->GetType(), BT_MAIN_MEMORY);
    std::vector<CVec3f> read(3);
    positions->ReadData(0, 36, read.data());
    EXPECT_EQ(read, c_triangle);

    const CRefPtr<CStreamRenderable> onGpu = new CStreamRenderable(true);
    // The setting is made before the data is added, because the buffers are created during
    // AddPrimitiveData. The stream built with true then gets its positions in GPU memory, where
    // the one built with false had main memory.
    m_backend.BufferManager().SetIsVBOEnabled(true);
    onGpu->AddPrimitiveData(c_triangle, {}, {}, {});
    EXPECT_EQ(PointerAt<CVertexBufferBinding>(*onGpu, 36)->GetBuffer(0)->GetType(), BT_GPU_MEMORY)
        << "an unindexed record: declaration at 20, binding at 32";

    stream->AddPrimitiveData({}, c_triangleIndices, {}, {});
    EXPECT_EQ(stream->GetStreamSize(), 56u) << "no positions: nothing, not even the indices";
}

// Normals get a stream of their own; every texture coordinate set shares the next one, set k
// starting where set k - 1 ends.
TEST_F(StreamRenderables, TextureCoordinateSetsShareOneBuffer)
{
    // Four vertices, so one set of two-float coordinates takes 4 * 8 = 32 bytes. With two
    // different sets, a wrong offset would read coordinates of the other set.
    const std::vector<CVec3f> quad{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<CVec3f> normals(4, CVec3f(0, 0, 1));
    const std::vector<std::vector<CVec2f>> sets{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{5, 5}, {6, 5}, {6, 6}, {5, 6}}};
    const CRefPtr<CTestStream> stream = new CTestStream;
    stream->AddPrimitiveData(quad, {}, normals, sets);

    // The record has no index data, so the declaration command comes first: its pointer is at 24
    // and that of the binding at 36.
    const auto* declaration = PointerAt<CVertexDeclaration>(*stream, 24);
    const auto* binding = PointerAt<CVertexBufferBinding>(*stream, 36);
    // Source 0 holds the positions, 1 the normals and 2 all coordinate sets together, however many
    // sets there are.
    ASSERT_EQ(binding->GetBufferCount(), 3u);
    const CVertexElement* normal = declaration->FindElementBySemantic(VES_NORMAL, 0);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->GetSource(), 1u);
    for (std::uint16_t set = 0; set < 2; ++set) {
        SCOPED_TRACE(set);
        const CVertexElement* element = declaration->FindElementBySemantic(VES_TEXTURE_COORDINATES, set);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetSource(), 2u);
        // Sets follow one another whole and are not interleaved: set 0 starts at byte 0 and set 1
        // at 32, both with a stride of 8.
        EXPECT_EQ(element->GetOffset(), set * 32u);
        EXPECT_EQ(element->GetType(), VET_FLOAT2);
        EXPECT_EQ(element->GetIndex(), set);
    }
    const CRefPtr<CVertexBuffer> coordinates = binding->GetBuffer(2);
    // The buffer counts coordinates, not vertices: two sets of four make 8 elements of 8 bytes.
    EXPECT_EQ(coordinates->GetElementNum(), 8u);
    EXPECT_EQ(coordinates->GetElementSize(), 8u);
    CVec2f second;
    coordinates->ReadData(32, 8, &second);
    EXPECT_EQ(second, CVec2f(5, 5));
}

// Attributes shorter than the positions would make the draw read past their buffers: such a
// record is refused before anything is made.
TEST_F(StreamRenderables, AttributesShorterThanThePositionsAreRefused)
{
    const CRefPtr<CTestStream> stream = new CTestStream;
    // Taken beforehand so that the later comparison shows the refused calls made no binding,
    // whatever number the manager already held.
    const std::uint64_t bindings = m_backend.Factory().GetVertexBufferBindingManager()->GetBindingNum();
    const std::vector<CVec3f> two(2, CVec3f(0, 0, 1));
    const std::vector<std::vector<CVec2f>> shortSet{{{0, 0}, {1, 0}}};
    // Two entries for three positions. The three calls put the short array in turn into the
    // normals, the further vector attribute of the five-argument form, and a coordinate set, so
    // each one is checked by itself.
    EXPECT_THROW(stream->AddPrimitiveData(c_triangle, c_triangleIndices, two, {}), CErrorException);
    EXPECT_THROW(stream->AddPrimitiveData(c_triangle, c_triangleIndices, {}, two, {}), CErrorException);
    EXPECT_THROW(stream->AddPrimitiveData(c_triangle, c_triangleIndices, {}, shortSet), CErrorException);
    EXPECT_EQ(stream->GetStreamSize(), 20u);
    EXPECT_EQ(stream->GetVertexCount(), 0u);
    EXPECT_EQ(m_backend.Factory().GetVertexBufferBindingManager()->GetBindingNum(), bindings);

    // Only too few entries are refused. The fourth normal is beyond the last vertex and is never
    // reached by a draw of three.
    const std::vector<CVec3f> four(4, CVec3f(0, 0, 1));
    stream->AddPrimitiveData(c_triangle, {}, four, {});
    EXPECT_EQ(stream->GetVertexBufferBindingNum(), 1u) << "more normals than positions do no harm";
}

// The primitive type carries over into later records, from triangle lists when the stream
// never names one; index data belongs to its own record only.
TEST_F(StreamRenderables, RecordsCarryThePrimitiveTypeButNotTheIndices)
{
    const CRefPtr<CTestStream> plain = new CTestStream;
    plain->AddPrimitiveData(c_triangle, {}, {}, {});
    const std::vector<CReadRecord> plainRecords = ReadRecords(*plain);
    ASSERT_EQ(plainRecords.size(), 1u);
    EXPECT_EQ(plainRecords[0].type, OT_TRIANGLE_LIST);

    const CRefPtr<CTestStream> stream = new CTestStream;
    stream->AddPrimitiveType(OT_LINE_LIST);
    // Four indices over three vertices, so that the index count and the vertex count of the record
    // cannot be confused.
    stream->AddPrimitiveData(c_triangle, {0, 1, 1, 2}, {}, {});
    // This record names neither type nor indices. It must take the line list from before it, but
    // reusing the earlier index data would draw four indices where three plain vertices were
    // given.
    stream->AddPrimitiveData(c_triangle, {}, {}, {});
    stream->AddPrimitiveType(OT_POINT_LIST);
    stream->AddPrimitiveData(c_triangle, c_triangleIndices, {}, {});
    const std::vector<CReadRecord> records = ReadRecords(*stream);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].type, OT_LINE_LIST);
    EXPECT_TRUE(records[0].indexed);
    EXPECT_EQ(records[0].indexCount, 4u);
    EXPECT_EQ(records[1].type, OT_LINE_LIST) << "no type of its own: the first record's";
    EXPECT_FALSE(records[1].indexed) << "unindexed after an indexed record";
    EXPECT_EQ(records[2].type, OT_POINT_LIST);
    EXPECT_EQ(records[2].indexCount, 3u);
    for (const CReadRecord& record : records)
        EXPECT_EQ(record.vertexCount, 3u);
    EXPECT_EQ(stream->GetVertexCount(), 9u);
}

// The state collector scales colours by the factor in force (clamped to 255), takes the
// highlight colour unscaled when highlighted, and reads the state in force at each record:
// a later off command switches off what an earlier on command switched on.
TEST_F(StreamRenderables, CommandParametersAreTheStateInForceAtEachRecord)
{
    const CRefPtr<CTestStream> stream = new CTestStream;
    // This factor comes after the initial factor of 1 and replaces it for the colours scaled at
    // the records that follow.
    stream->AddColorFactor(2.0f);
    stream->AddColor(CColor(200, 100, 10, 128));
    stream->AddHighLightColor(CColor(255, 255, 0, 255));
    stream->SetLightingEnabled(true);
    stream->SetLineSmoothing(true);
    stream->SetClipPlane(true);
    // The pair starts without references, so the one the stream takes keeps it alive; the raw
    // pointer is used only for comparison. DisableShader leaves the earlier command in the stream,
    // and the first record still reports the pair.
    auto* shader = new ShaderProgramAndUniform;
    stream->SetShaderProgramAndUniform(shader);
    stream->SetBlendingEnabled(true);
    stream->AddLineStipple(3, 0xF0F0);
    stream->AddPrimitiveData(c_triangle, {}, {}, {});
    stream->SetLightingEnabled(false);
    stream->SetLineSmoothing(false);
    stream->SetClipPlane(false);
    stream->DisableShader();
    stream->SetBlendingEnabled(false);
    stream->AddPrimitiveData(c_triangle, {}, {}, {});

    using P = CStreamRenderableStateSetParam;
    const std::vector<P> states = CollectStates(*stream);
    ASSERT_EQ(states.size(), 2u);
    // With factor 2 the channels 200, 100 and 10 become 400, 200 and 20, and 400 is cut to 255.
    // Alpha is not scaled and stays 128.
    EXPECT_EQ(states[0].color, CColor(255, 200, 20, 128).ToInteger());
    // The whole set of bits is compared. The two depth bits come from the header words, without
    // any call in this test.
    EXPECT_EQ(states[0].onBits,
              P::ON_DEPTH_TEST | P::ON_DEPTH_WRITE | P::ON_LIGHTING | P::ON_LINE_SMOOTH | P::ON_CLIP_PLANE |
                  P::ON_SHADER | P::ON_BLENDING);
    EXPECT_EQ(states[0].shader, shader);
    EXPECT_EQ(states[0].blendSource, 7u);
    EXPECT_EQ(states[0].blendDestination, 5u);
    EXPECT_EQ(states[0].lineStippleFactor, 3);
    EXPECT_EQ(states[0].lineStipplePattern, 0xF0F0);
    EXPECT_EQ(states[0].givenBits & (P::GIVEN_COLOR | P::GIVEN_HIGHLIGHT_COLOR | P::GIVEN_LINE_STIPPLE),
              P::GIVEN_COLOR | P::GIVEN_HIGHLIGHT_COLOR | P::GIVEN_LINE_STIPPLE);
    EXPECT_EQ(states[1].onBits, P::ON_DEPTH_TEST | P::ON_DEPTH_WRITE) << "switched off again at the second record";
    EXPECT_EQ(states[1].shader, nullptr);
    EXPECT_EQ(states[1].color, states[0].color) << "colours carry over";

    const std::vector<P> highlighted = CollectStates(*stream, true);
    ASSERT_EQ(highlighted.size(), 2u);
    EXPECT_EQ(highlighted[0].color, CColor(255, 255, 0, 255).ToInteger()) << "the highlight colour, unscaled";

    const CRefPtr<CTestStream> factorOne = new CTestStream;
    // If 1.005 were applied, 200 would become 201 and 250 would become 251, so these channels show
    // that the factor was skipped.
    factorOne->AddColorFactor(1.005f);
    factorOne->AddColor(CColor(100, 200, 250, 128));
    factorOne->AddPrimitiveData(c_triangle, {}, {}, {});
    EXPECT_EQ(CollectStates(*factorOne).at(0).color, CColor(100, 200, 250, 128).ToInteger())
        << "a factor within 0.01 of 1 leaves the colour";
}

// The state collector answers the byte offsets of each record's operands, the ones render
// combining keys its copies by.
TEST_F(StreamRenderables, CommandParametersGiveTheOperandOffsets)
{
    const CRefPtr<CTestStream> stream = new CTestStream;
    stream->AddPrimitiveData(c_triangle, c_triangleIndices, {}, {});
    stream->AddPrimitiveData(c_triangle, c_triangleIndices, {}, {});
    CStreamRenderableStateSetParam param;
    CVertexBufferData vertexData;
    CRenderOperation operation;
    operation.vertexData = &vertexData;
    const unsigned char* cursor = nullptr;
    unsigned vertexOffset = 0, indexOffset = 0;
    ASSERT_TRUE(stream->GetCommandParameter(param, operation, &vertexOffset, &indexOffset, cursor, false));
    EXPECT_EQ(indexOffset, 24u);
    EXPECT_EQ(vertexOffset, 48u);
    ASSERT_TRUE(stream->GetCommandParameter(param, operation, &vertexOffset, &indexOffset, cursor, false));
    // The second record starts at byte 56. Its index-data operand is at 60, its declaration
    // operand at 72 and its binding operand at 84, each 36 past that of the first record.
    EXPECT_EQ(indexOffset, 60u);
    EXPECT_EQ(vertexOffset, 84u);
    EXPECT_FALSE(stream->GetCommandParameter(param, operation, &vertexOffset, &indexOffset, cursor, false));
}

// Blending switched on by a command is switched off again for the records after
// SetBlendingEnabled(false); on a stream without blending the header word is rewritten and
// nothing is appended. The depth words are rewritten in place.
TEST_F(StreamRenderables, HeaderWordsAndBlendingOff)
{
    using P = CStreamRenderableStateSetParam;
    const CRefPtr<CTestStream> stream = new CTestStream;
    stream->SetBlendingEnabled(false);
    // No blending command precedes this call, so the header alone can carry the change and the
    // size stays 20. Once a later command has switched blending on, rewriting the header would no
    // longer affect the records after it.
    EXPECT_EQ(stream->GetStreamSize(), 20u);
    stream->SetBlendingEnabled(true);
    stream->AddPrimitiveData(c_triangle, {}, {}, {});
    stream->SetBlendingEnabled(false);
    stream->AddPrimitiveData(c_triangle, {}, {}, {});
    const std::vector<P> states = CollectStates(*stream);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].onBits & P::ON_BLENDING);
    EXPECT_FALSE(states[1].onBits & P::ON_BLENDING);

    stream->SetDepthTestEnabled(false);
    stream->SetDepthWriteEnabled(false);
    // Depth test is the word at 0 and depth write the word at 4. Both are fixed places, so these
    // switches apply to the whole stream, including records added before the call.
    EXPECT_EQ(WordAt(*stream, 0), COMMAND_DEPTH_TEST_OFF);
    EXPECT_EQ(WordAt(*stream, 4), COMMAND_DEPTH_WRITE_OFF);
    EXPECT_FALSE(CollectStates(*stream).at(0).onBits & (P::ON_DEPTH_TEST | P::ON_DEPTH_WRITE));
    stream->SetDepthTestEnabled(true);
    EXPECT_EQ(WordAt(*stream, 0), COMMAND_DEPTH_TEST_ON);
}

// The edits rewrite every operand of their code in place; a word that is no command stops
// the walk with false, and what was changed before it stays changed.
TEST_F(StreamRenderables, ChangePropertyRewritesOperandsUpToABadCode)
{
    const CRefPtr<CTestStream> stream = new CTestStream;
    stream->AddColor(CColor(1, 2, 3, 4));
    stream->AddLineStipple(1, 0x00FF);
    stream->AddPolygonStipple(PFP_GRID);
    stream->AddColor(CColor(5, 6, 7, 8));
    EXPECT_TRUE(stream->ChangeAlpha(99));
    // The first colour is at 24. The line stipple after it has two operands, at 32 and 36, the
    // polygon stipple one at 44, and so the second colour is at 52.
    EXPECT_EQ(ColourAt(*stream, 24), CColor(1, 2, 3, 99));
    EXPECT_EQ(ColourAt(*stream, 52), CColor(5, 6, 7, 99));
    EXPECT_TRUE(stream->ChangeLineStipple(4, 0x0F0F));
    EXPECT_EQ(WordAt(*stream, 32), 4);
    EXPECT_EQ(WordAt(*stream, 36), 0x0F0F);
    EXPECT_TRUE(stream->ChangePolygonStipple(PFP_DOTS));
    EXPECT_EQ(WordAt(*stream, 44), PFP_DOTS);

    // A whole word of zero at byte 56, where the walk expects a code. The walk cannot know how
    // many operand bytes would follow it and so cannot find the colour command at 60.
    const std::int32_t zero = 0;
    ASSERT_TRUE(stream->WriteData(sizeof zero, &zero));
    stream->AddColor(CColor(9, 9, 9, 9));
    EXPECT_FALSE(stream->ChangeColor(CColor::Red));
    EXPECT_EQ(ColourAt(*stream, 24), CColor::Red);
    EXPECT_EQ(ColourAt(*stream, 52), CColor::Red);
    EXPECT_EQ(ColourAt(*stream, 64), CColor(9, 9, 9, 9)) << "after the code 0: untouched";
}

// A negative factor becomes 0; a factor within 0.001 of every stored one changes nothing.
TEST_F(StreamRenderables, ChangeColorFactor)
{
    const CRefPtr<CTestStream> stream = new CTestStream;
    // Now two factors are stored, the initial 1 and this 0.5, and the edit has to reach both.
    stream->AddColorFactor(0.5f);
    EXPECT_TRUE(stream->ChangeColorFactor(-2.0f));
    std::vector<float> factors;
    ASSERT_TRUE(stream->GetColorFactorArray(factors));
    EXPECT_EQ(factors, (std::vector<float>{0.0f, 0.0f}));

    const std::vector<unsigned char> before(stream->GetStreamData(), stream->GetStreamData() + stream->GetStreamSize());
    // Both stored factors are 0 by now, and 0.0005 differs from them by less than 0.001. The copy
    // of the bytes made before shows that not even a tiny change was written.
    EXPECT_TRUE(stream->ChangeColorFactor(0.0005f));
    EXPECT_EQ(std::memcmp(stream->GetStreamData(), before.data(), before.size()), 0);
}

// Clearing releases every record's objects once each, even an object two commands name, the
// references on shader pairs and texture states, and leaves the 20 bytes of a new stream; the
// node's box becomes dirty and it tells SNE_BOUNDING_BOX_DIRTY.
TEST_F(StreamRenderables, ClearDataReleasesEachObjectOnce)
{
    test::CCallLog& log = m_backend.Log();
    CVertexBufferBindingMananger* bindings = m_backend.Factory().GetVertexBufferBindingManager();
    // Counts are compared relative to this value: two records add two bindings, and clearing must
    // bring the number back.
    const std::uint64_t bindingsBefore = bindings->GetBindingNum();
    const CRefPtr<CVisualNode> node = new CVisualNode;
    const CRefPtr<CTestStream> stream = new CTestStream;
    node->AddRenderable(stream.get());

    const CRefPtr<ShaderProgramAndUniform> shader = new ShaderProgramAndUniform;
    const CRefPtr<CTextureState> texture = new CTextureState(nullptr);
    stream->SetShaderProgramAndUniform(shader.get());
    stream->AddTextureState({texture.get()});
    stream->AddPrimitiveData(c_triangle, c_triangleIndices, {}, {});
    stream->AddPrimitiveData(c_triangle, c_triangleIndices, {}, {});
    // One reference is held by the test and one by the stream. The test's own lets the counts
    // still be read after clearing.
    EXPECT_EQ(shader->GetRefCount(), 2);
    EXPECT_EQ(texture->GetRefCount(), 2);
    EXPECT_EQ(bindings->GetBindingNum(), bindingsBefore + 2);
    // Shader and texture commands take 12 bytes each, so the first record starts at 44 and its
    // index data pointer is at 48. Holding the buffer keeps it alive when the index data is
    // destroyed, and its count then shows that reference was given up.
    const CRefPtr<CIndexBuffer> indices = PointerAt<CIndexBufferData>(*stream, 48)->GetIndexBuffer();
    // The second record's declaration named again: it is still destroyed once.
    stream->AddVertexBufferDeclaration(PointerAt<CVertexDeclaration>(*stream, 96));
    // Read before clearing, because the bytes that name them go with the records. Afterwards both
    // are used only as addresses to look up in the log, never dereferenced.
    const auto* otherDeclaration = PointerAt<CVertexDeclaration>(*stream, 60);
    const auto* sharedDeclaration = PointerAt<CVertexDeclaration>(*stream, 96);

    test::CEventRecorder events(*node);
    // Drops the calls logged while building, so that the counts below are those of ClearData
    // alone.
    log.Clear();
    stream->ClearData();
    EXPECT_EQ(stream->GetStreamSize(), 20u);
    EXPECT_EQ(FloatAt(*stream, 16), 1.0f);
    EXPECT_EQ(stream->GetVertexCount(), 0u);
    EXPECT_EQ(bindings->GetBindingNum(), bindingsBefore);
    EXPECT_EQ(log.Count(test::Call("DestroyVertexDeclarationImpl", static_cast<const void*>(sharedDeclaration))), 1);
    EXPECT_EQ(log.Count(test::Call("DestroyVertexDeclarationImpl", static_cast<const void*>(otherDeclaration))), 1);
    // Three commands name declarations but only two objects exist. The total rules out a
    // destruction of any other address.
    EXPECT_EQ(log.Count("DestroyVertexDeclarationImpl"), 2);
    EXPECT_EQ(indices->GetRefCount(), 1) << "the index data went with its buffer reference";
    EXPECT_EQ(shader->GetRefCount(), 1);
    EXPECT_EQ(texture->GetRefCount(), 1);
    EXPECT_GE(events.Count(SNE_BOUNDING_BOX_DIRTY), 1);
    EXPECT_EQ(stream->GetStreamCapacity(), 268u) << "the block stays";
}

// Each stream releases only the references it took on a shared pair, and going away it does
// not reach the node it still names (which may be going itself).
TEST_F(StreamRenderables, DestructionReleasesOnlyItsOwnReferences)
{
    const CRefPtr<ShaderProgramAndUniform> shader = new ShaderProgramAndUniform;
    // The counter is static and shared by all streams, so only differences from this value are
    // compared.
    const int liveBefore = CStreamRenderable::s_nStreamRenderableCount;
    CRefPtr<CTestStream> first = new CTestStream;
    const CRefPtr<CTestStream> second = new CTestStream;
    EXPECT_EQ(CStreamRenderable::s_nStreamRenderableCount, liveBefore + 2);
    for (CTestStream* stream : {first.get(), second.get()}) {
        stream->SetShaderProgramAndUniform(shader.get());
        stream->AddPrimitiveData(c_triangle, {}, {}, {});
    }
    // One reference from the test and one from each of the two streams; releasing the first stream
    // must leave 2.
    EXPECT_EQ(shader->GetRefCount(), 3);

    const CRefPtr<test::CTestSceneNode> node = new test::CTestSceneNode;
    test::CEventRecorder events(*node);
    // The node is set directly and the recorder is attached already, so an event sent to the node
    // during destruction would be seen.
    first->SetSceneNode(node.get());
    first = nullptr;
    EXPECT_EQ(shader->GetRefCount(), 2);
    EXPECT_TRUE(events.Events().empty());
    EXPECT_EQ(CStreamRenderable::s_nStreamRenderableCount, liveBefore + 1);
}

/// A stream linker whose copies are plain objects of its own, named by the offsets asked for.
class CCopyingStreamLinker : public CStreamRenderCmbLinker
{
public:
    using CStreamRenderCmbLinker::CStreamRenderCmbLinker;

    CIndexBufferData* CloneSingletonStreamRenderableIndexBufferData(std::size_t offset, bool) override
    {
        // Records the offset asked for and hands out the same member every time. The copy belongs
        // to the linker, which must stay alive while an operation points to it.
        indexOffsets.push_back(offset);
        return &indexCopy;
    }
    CVertexBufferData* CloneSingletonStreamRenderableVertexBufferData(std::size_t offset, bool) override
    {
        // Called for the binding operand, not the declaration, so the first offset is 48 for an
        // indexed record at byte 20.
        vertexOffsets.push_back(offset);
        return &vertexCopy;
    }

    // Kept in the order of the calls, one entry for each request, so a record without index data
    // leaves no entry in the first list.
    std::vector<std::size_t> indexOffsets, vertexOffsets;
    CIndexBufferData indexCopy;
    CVertexBufferData vertexCopy;
};

// While the renderable is drawn combined, its records are read from the linker's copies,
// found by the byte offsets of the index-data and binding operands.
TEST_F(StreamRenderables, CombinedRecordsAreReadFromTheLinkersCopies)
{
    CRenderCmbGlobalManage& combining = CSingleton<CRenderCmbGlobalManage>::GetInstance();
    // Combining has to be enabled globally, and the linker packed and set on the stream, before
    // the records are read from copies.
    combining.SetIsEnableGlobalRenderCmb(true);
    const CRefPtr<CTestStream> stream = new CTestStream;
    stream->AddPrimitiveData(c_triangle, c_triangleIndices, {}, {});
    stream->AddPrimitiveData(c_triangle, {}, {}, {});
    const CRefPtr<CCopyingStreamLinker> linker = new CCopyingStreamLinker(stream.get(), nullptr);
    linker->SetRenderCmbState(CRenderCmbLinker::RCS_PACKED);
    stream->SetRenderCmbLinker(linker.get());

    CVertexBufferData own;
    CRenderOperation operation;
    // Attached as the usual target, yet the read replaces the pointer with the linker's copy.
    // Callers must therefore use operation.vertexData after the call and not the object they
    // passed in.
    operation.vertexData = &own;
    const unsigned char* cursor = nullptr;
    ASSERT_TRUE(stream->GetStreamRenderOperation(operation, cursor));
    EXPECT_EQ(operation.indexData, &linker->indexCopy);
    EXPECT_TRUE(operation.useIndexes);
    EXPECT_EQ(operation.vertexData, &linker->vertexCopy);
    ASSERT_TRUE(stream->GetStreamRenderOperation(operation, cursor));
    EXPECT_EQ(operation.indexData, nullptr) << "the second record has no index data";
    EXPECT_FALSE(stream->GetStreamRenderOperation(operation, cursor));
    EXPECT_EQ(linker->indexOffsets, std::vector<std::size_t>{24});
    // The second record has no index data and starts at 56: its declaration operand is at 60 and
    // its binding operand at 72.
    EXPECT_EQ(linker->vertexOffsets, (std::vector<std::size_t>{48, 72}));

    // Takes the linker off the stream before the objects go, and turns the switch back because the
    // singleton outlives this test and would affect later ones.
    stream->SetRenderCmbLinker(nullptr);
    combining.SetIsEnableGlobalRenderCmb(false);
}

// The stream has units 0 to 7 only: a ninth state is refused whole, with nothing written.
TEST_F(StreamRenderables, NinthTextureStateIsRefused)
{
    const CRefPtr<CTestStream> stream = new CTestStream;
    std::vector<CRefPtr<CTextureState>> held;
    std::vector<CTextureState*> states;
    for (int unit = 0; unit < 9; ++unit) {
        held.emplace_back(new CTextureState(nullptr));
        states.push_back(held.back().get());
    }
    EXPECT_THROW(stream->AddTextureState(states), CErrorException);
    EXPECT_EQ(stream->GetStreamSize(), 20u);
    // The first state would have been valid by itself. Its count of 1 shows that the number of
    // states is checked before any reference is taken.
    EXPECT_EQ(held[0]->GetRefCount(), 1);

    states.pop_back();
    stream->AddTextureState(states);
    // Eight commands of 12 bytes. The last one starts at 20 + 84 = 104, with its pointer at 108.
    EXPECT_EQ(stream->GetStreamSize(), 20u + 8 * 12);
    EXPECT_EQ(WordAt(*stream, 20 + 7 * 12), COMMAND_TEXTURE_7);
    EXPECT_EQ(PointerAt<CTextureState>(*stream, 20 + 7 * 12 + 4), held[7].get());
    EXPECT_EQ(held[7]->GetRefCount(), 2);
}

// The walker reads codes and steps over operands by the operand table; a command its length
// cuts short is not read.
TEST(StreamCommandWalker, StepsOverOperandsAndStopsAtACutCommand)
{
    std::vector<unsigned char> bytes;
    const auto put = [&bytes](std::int32_t code, std::uint32_t operandBytes) {
        const auto at = bytes.size();
        // Operands are filled with a byte pattern that forms none of the codes put here, so a
        // walker that stepped too short would report a wrong code. The address for the copy is
        // taken after the resize, which may move the block.
        bytes.resize(at + 4 + operandBytes, 0xAB);
        std::memcpy(bytes.data() + at, &code, 4);
    };
    // A single operand byte puts the next code at 5, so the walker has to cope with codes off a
    // four-byte boundary from here on.
    put(COMMAND_CLIP_PLANE, 1);
    put(COMMAND_BLEND_ON, 12);
    // A code without operands is only 4 bytes long: it starts at 21, and the next code follows at
    // 25.
    put(99, 0);
    put(COMMAND_TEXTURE_0 + 3, 8);
    put(COMMAND_LINE_WIDTH, 4);
    bytes.resize(bytes.size() - 1); // the line width is cut short
    // The walker is given the address and length of the vector's bytes, so the vector must not
    // change size from here on.
    CStreamCommandWalker walker(bytes.data(), std::uint32_t(bytes.size()));
    CStreamCommand command;
    std::vector<std::pair<std::int32_t, std::uint32_t>> read;
    while (walker.Next(command))
        read.emplace_back(command.Code(), command.OperandOffset());
    const std::vector<std::pair<std::int32_t, std::uint32_t>> expected{
        {COMMAND_CLIP_PLANE, 4}, {COMMAND_BLEND_ON, 9}, {99, 25}, {COMMAND_TEXTURE_0 + 3, 29}};
    EXPECT_EQ(read, expected);
    // Next answers false both at the end and at a cut command; AtEnd tells them apart. The line
    // width starts at 37 and would need bytes up to 45, but only 44 are there.
    EXPECT_FALSE(walker.AtEnd());
}

} // namespace
} // namespace kbe
