// GPU buffers of the OpenGL backend: what is written reaches the buffer object that every
// device's context draws from, reads and locks hand back the contents, records restore a
// buffer whole, and the memory records follow the buffers.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestDrawing.h"
#include "Support/GL/GLTestSurface.h"
#include "Support/LogCapture.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GPixelFormat.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CColor.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kbe::test {
namespace {

// Writes known byte patterns into vertex, index and pixel buffers through the engine, then
// compares two views of them: the buffer object read with raw OpenGL, and the bytes the engine's
// own reads and locks return. A model vector in main memory takes the same changes as the buffer
// and serves as the expected result. The fixture supplies the device whose context does the raw
// reads and the log capture in which refused calls are looked up. Buffers come from the singleton
// manager, so its totals are compared with values taken at the start of a test. The last test
// makes a backend of its own, because the buffer has to outlast it.
const EnBufferUsage c_static = BU_STATIC_WRITE_ONLY;

// Byte i is seed + 7 * i, cut to eight bits: Pattern(100, 40) starts 40, 47, 54 and wraps at i =
// 31, where 257 becomes 1. As 7 and 256 share no factor, values repeat after 256 bytes at the
// earliest, so in these short buffers a piece written at a wrong offset shows up as a mismatch.
std::vector<unsigned char> Pattern(std::size_t size, unsigned char seed)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return bytes;
}

CHardwareBufferManager& Manager()
{
    return CHardwareBufferManager::GetInstance();
}

// Members are made before the constructor's body runs, so the device exists when buffer objects
// are switched on. The log capture is declared after the device and therefore starts later and
// ends earlier than it.
class GLHardwareBuffers : public GLBackendTest
{
protected:
    // The setting lives in the singleton manager, so it is made for each test instead of relying
    // on what an earlier one left there.
    GLHardwareBuffers() { Manager().SetIsVBOEnabled(true); }

    // The buffer object's bytes as a device's context sees them.
    std::vector<unsigned char> GpuBytes(const CHardwareBuffer& buffer)
    {
        std::vector<unsigned char> bytes(buffer.GetBufferSize());
        const CRawGL gl(m_device.Device());
        // The named form reads the object without binding it, so the context's buffer bindings
        // stay as the engine left them. Going past ReadData matters for shadowed buffers: a shadow
        // that is right cannot hide a buffer object that is not.
        glGetNamedBufferSubData(GetGLName(&buffer), 0, GLsizeiptr(bytes.size()), bytes.data());
        return bytes;
    }

    // Reads the way a host would, through the engine. The tests ask for a write-only usage and
    // still expect this to work, so the usage must not be taken as leave to refuse reads.
    std::vector<unsigned char> ReadAll(CHardwareBuffer& buffer)
    {
        std::vector<unsigned char> bytes(buffer.GetBufferSize());
        buffer.ReadData(0, bytes.size(), bytes.data());
        return bytes;
    }

    CGLTestDevice m_device;
    CLogCapture m_log;
};

// Makes a base-class reference from the raw pointer while the argument still holds the buffer.
// This needs the reference count to lie in the object itself; with a separate count for each
// pointer, the buffer would be deleted twice.
template <class T>
CRefPtr<CHardwareBuffer> Any(const CRefPtr<T>& buffer)
{
    return CRefPtr<CHardwareBuffer>(buffer.get());
}

struct CKind
{
    const char* name;
    std::function<CRefPtr<CHardwareBuffer>(bool shadow)> make;
    // Expected size in bytes, written out by hand so that the engine's own calculation is checked:
    // 12 * 5 = 60 for the vertices, 2 * 7 = 14 and 4 * 3 = 12 for the indices, 3 * 2 pixels of 4
    // bytes = 24.
    std::uint64_t size;
};

const std::vector<CKind>& Kinds()
{
    // The table outlives the tests, so it holds functions and not buffers. A stored buffer would
    // stay alive after the backend that made it.
    static const std::vector<CKind> kinds = {
        {"vertex", [](bool s) { return Any(Manager().CreateVertexBuffer(12, 5, c_static, BT_GPU_MEMORY, s)); }, 60},
        {"16-bit index",
         [](bool s) { return Any(Manager().CreateIndexBuffer(IB_16BIT, 7, c_static, BT_GPU_MEMORY, s)); }, 14},
        {"32-bit index",
         [](bool s) { return Any(Manager().CreateIndexBuffer(IB_32BIT, 3, c_static, BT_GPU_MEMORY, s)); }, 12},
        {"pixel", [](bool s) { return Any(Manager().CreatePixelBuffer(3, 2, PF_A8R8G8B8, c_static, s)); }, 24},
    };
    return kinds;
}

TEST_F(GLHardwareBuffers, EveryKindLivesOnTheGpuWithOrWithoutAShadow)
{
    for (const CKind& kind : Kinds())
        for (bool shadow : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (shadow ? " with shadow" : ""));
            const CRefPtr<CHardwareBuffer> buffer = kind.make(shadow);
            ASSERT_TRUE(buffer);
            EXPECT_EQ(buffer->GetType(), BT_GPU_MEMORY);
            EXPECT_EQ(buffer->GetUsage(), c_static);
            EXPECT_EQ(buffer->HasShadowBuffer(), shadow);
            EXPECT_EQ(buffer->GetDataPtr() != nullptr, shadow) << "only a shadow is reachable without a lock";
            ASSERT_EQ(buffer->GetBufferSize(), kind.size);
            // A name of 0 means no buffer object, and the raw read below would then fail, so the
            // test stops here.
            ASSERT_NE(GetGLName(buffer.get()), 0u);

            const std::vector<unsigned char> written = Pattern(kind.size, 3);
            buffer->WriteData(written.data());
            EXPECT_EQ(GpuBytes(*buffer), written);
            EXPECT_EQ(ReadAll(*buffer), written);
        }
}

// Pieces at both ends, the whole buffer and empty pieces change exactly their bytes; pieces
// reaching outside change nothing.
TEST_F(GLHardwareBuffers, PiecesAtTheEdges)
{
    // The buffer has 64 bytes. An offset of 64 with length 0 just touches the end and is accepted,
    // while 65 is refused even though it is empty. The piece at 60 with length 8 would end at 68;
    // it is refused whole, not cut down to the 4 bytes that fit.
    const struct
    {
        std::uint64_t offset, length;
        // Discarding must not cost the bytes around a piece: {63, 1} discards, yet the model
        // expects bytes 0 to 62 unchanged.
        bool discard;
        bool inside;
    } pieces[] = {
        {0, 1, false, true},  {63, 1, true, true}, {0, 64, true, true},   {10, 20, false, true},
        {64, 0, false, true}, {0, 0, true, true},  {60, 8, false, false}, {65, 0, false, false},
    };
    for (bool shadow : {false, true}) {
        SCOPED_TRACE(shadow ? "with shadow" : "without shadow");
        const CRefPtr<CVertexBuffer> buffer = Manager().CreateVertexBuffer(4, 16, c_static, BT_GPU_MEMORY, shadow);
        std::vector<unsigned char> model = Pattern(64, 100);
        buffer->WriteData(model.data());
        unsigned char seed = 1;
        for (const auto& piece : pieces) {
            SCOPED_TRACE("offset " + std::to_string(piece.offset) + ", length " + std::to_string(piece.length));
            // Cleared for each piece, so the message looked for below comes from this write and
            // not from an earlier refused one.
            m_log.Clear();
            // The seed rises with each piece, so rewriting a place gives new bytes and a write
            // that did nothing is noticed. The first piece, for example, puts 1 over the 100 at
            // offset 0.
            const std::vector<unsigned char> bytes = Pattern(std::size_t(piece.length), seed++);
            buffer->WriteData(piece.offset, piece.length, bytes.data(), piece.discard);
            if (piece.inside)
                std::copy(bytes.begin(), bytes.end(), model.begin() + std::ptrdiff_t(piece.offset));
            else
                EXPECT_TRUE(m_log.Contains(L"Hardware buffer range is out of bounds.", LL_INVALID_ARGUMENT));
            EXPECT_EQ(GpuBytes(*buffer), model);
            EXPECT_EQ(ReadAll(*buffer), model);
            if (piece.inside) {
                std::vector<unsigned char> read(std::size_t(piece.length));
                buffer->ReadData(piece.offset, piece.length, read.data());
                EXPECT_TRUE(std::equal(read.begin(), read.end(), model.begin() + std::ptrdiff_t(piece.offset)));
            }
            // Holds for refused pieces too: an early return must not leave the buffer locked, or
            // later locks would fail.
            EXPECT_FALSE(buffer->IsLocked());
        }
    }
    EXPECT_EQ(TakeGLError(m_device.Device()), GLenum(GL_NO_ERROR));
}

TEST_F(GLHardwareBuffers, LocksHandOutTheContentsAndWriteBackUnlessReadOnly)
{
    for (bool shadow : {false, true}) {
        SCOPED_TRACE(shadow ? "with shadow" : "without shadow");
        const CRefPtr<CIndexBuffer> buffer = Manager().CreateIndexBuffer(IB_32BIT, 8, c_static, BT_GPU_MEMORY, shadow);
        std::vector<unsigned char> model = Pattern(32, 9);
        buffer->WriteData(model.data());

        // Bytes 8 to 15 of 32. The pointer leads to the start of the range, not of the buffer, so
        // range[0] is byte 8 of the model.
        auto* range = static_cast<unsigned char*>(buffer->Lock(8, 8, LO_READ_WRITE, true));
        ASSERT_NE(range, nullptr);
        EXPECT_TRUE(std::equal(range, range + 8, model.begin() + 8)) << "the current contents";
        // The refused second lock must leave the first one intact: its pointer is still written
        // through below and its Unlock still has to bring the change to the buffer object.
        EXPECT_EQ(buffer->Lock(LO_READ_ONLY, true), nullptr) << "already locked";
        EXPECT_TRUE(m_log.Contains(L"Hardware buffer is already locked.", LL_FAILED_OPERATION));
        range[0] = 0xEE;
        model[8] = 0xEE;
        buffer->Unlock();
        EXPECT_EQ(GpuBytes(*buffer), model);

        auto* readOnly = static_cast<unsigned char*>(buffer->Lock(LO_READ_ONLY, true));
        ASSERT_NE(readOnly, nullptr);
        EXPECT_TRUE(std::equal(readOnly, readOnly + 32, model.begin()));
        if (!shadow) {
            readOnly[1] = 0x11; // a staging copy: never written back
            buffer->Unlock();
            EXPECT_EQ(GpuBytes(*buffer), model);
        } else {
            buffer->Unlock();
        }

        // Write-discard of the whole buffer gives it new storage with what was written.
        auto* whole = static_cast<unsigned char*>(buffer->Lock(LO_DISCARD, true));
        ASSERT_NE(whole, nullptr);
        std::memset(whole, 0x5A, 32);
        buffer->Unlock();
        EXPECT_EQ(GpuBytes(*buffer), std::vector<unsigned char>(32, 0x5A));
        // Bytes 8 to 11 are locked for discarding. They become 0x21 and the other 28 keep the 0x5A
        // of the whole-buffer write.
        auto* part = static_cast<unsigned char*>(buffer->Lock(8, 4, LO_DISCARD, true));
        ASSERT_NE(part, nullptr);
        std::memset(part, 0x21, 4);
        buffer->Unlock();
        std::vector<unsigned char> partly(32, 0x5A);
        std::fill(partly.begin() + 8, partly.begin() + 12, 0x21);
        EXPECT_EQ(GpuBytes(*buffer), partly) << "a discarded range keeps the rest";
    }
}

TEST_F(GLHardwareBuffers, CopiesBetweenGpuAndMainMemory)
{
    const CRefPtr<CVertexBuffer> main = Manager().CreateVertexBuffer(4, 25, c_static, BT_MAIN_MEMORY, false);
    const CRefPtr<CVertexBuffer> gpu = Manager().CreateVertexBuffer(4, 15, c_static, BT_GPU_MEMORY, false);
    ASSERT_EQ(main->GetType(), BT_MAIN_MEMORY);
    const std::vector<unsigned char> source = Pattern(100, 40);
    main->WriteData(source.data());

    // Without a range the copy covers the smaller of the two buffers: 100 bytes in main memory, 60
    // on the GPU, so 60 are copied.
    gpu->CopyData(*main);
    EXPECT_EQ(GpuBytes(*gpu), std::vector<unsigned char>(source.begin(), source.begin() + 60)) << "the smaller size";

    const std::vector<unsigned char> other = Pattern(60, 200);
    gpu->WriteData(other.data());
    // The arguments are source offset, destination offset, length and discard. Bytes 10 to 29 of
    // the GPU buffer land at 30 to 49 of the main memory buffer, and the rest of its 100 bytes
    // stay.
    main->CopyData(*gpu, 10, 30, 20, false);
    std::vector<unsigned char> expected = source;
    std::copy(other.begin() + 10, other.begin() + 30, expected.begin() + 30);
    EXPECT_EQ(ReadAll(*main), expected);
}

TEST_F(GLHardwareBuffers, RecordsBringAGpuBufferBackWhole)
{
    const CRefPtr<CVertexBuffer> vertices = Manager().CreateVertexBuffer(8, 4, c_static, BT_GPU_MEMORY, false);
    vertices->SetInstanceDataStepRate(3);
    const CRefPtr<CPixelBuffer> pixels = Manager().CreatePixelBuffer(2, 2, PF_L16, c_static, true);
    const CRefPtr<CIndexBuffer> indices = Manager().CreateIndexBuffer(IB_16BIT, 5, c_static, BT_GPU_MEMORY, false);
    const struct
    {
        CHardwareBuffer* buffer;
        // Bytes the record takes beyond the contents, which differ by kind. The vertex record is
        // 12 + 8 * 4 = 44 bytes and the 16-bit index record 9 + 2 * 5 = 19. A change to the record
        // layout has to change these numbers.
        std::uint64_t recordSize;
    } cases[] = {{vertices.get(), 12}, {pixels.get(), 17}, {indices.get(), 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE("record of " + std::to_string(c.recordSize) + " bytes");
        const std::vector<unsigned char> data = Pattern(c.buffer->GetBufferSize(), 77);
        c.buffer->WriteData(data.data());
        // With a null pointer Serialize just returns the size needed. The second call, into memory
        // of that size, writes the record and must return the same number.
        const std::uint64_t size = c.buffer->Serialize(nullptr);
        ASSERT_EQ(size, c.recordSize + data.size());
        std::vector<unsigned char> record(size);
        ASSERT_EQ(c.buffer->Serialize(record.data()), size);

        // The handle alone settles category and location, so both are checked before the record is
        // read. Element size and count come with Deserialize.
        const CRefPtr<CHardwareBuffer> copy = Manager().CreateHardwareBuffer(c.buffer->GetBufferSerializeHandle());
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->GetType(), BT_GPU_MEMORY);
        EXPECT_EQ(copy->GetBufferCategory(), c.buffer->GetBufferCategory());
        ASSERT_TRUE(copy->Deserialize(record.data()));
        EXPECT_EQ(copy->GetElementSize(), c.buffer->GetElementSize());
        EXPECT_EQ(copy->GetElementNum(), c.buffer->GetElementNum());
        EXPECT_EQ(GpuBytes(*copy), data);
    }
    // The step rate belongs to vertex buffers, so the loop over the base class cannot check it.
    // The cast holds because the handle of a vertex buffer gives a vertex buffer again.
    const CRefPtr<CHardwareBuffer> copy = Manager().CreateHardwareBuffer(vertices->GetBufferSerializeHandle());
    std::vector<unsigned char> record(std::size_t(vertices->Serialize(nullptr)));
    vertices->Serialize(record.data());
    copy->Deserialize(record.data());
    EXPECT_EQ(static_cast<CVertexBuffer&>(*copy).GetInstanceDataStepRate(), 3u);
}

// GPU bytes are counted in the GPU records, a shadow's bytes as main memory there; both go
// with the buffer.
TEST_F(GLHardwareBuffers, MemoryRecordsFollowTheBuffers)
{
    // Despite its name the count takes in GPU buffers without a shadow: the three buffers below
    // raise it by three, though just one of them has a shadow.
    const std::uint64_t count = Manager().GetManageredMainMemCount();
    const std::uint64_t main = Manager().GetManageredMainMemBytes();
    const std::uint64_t gpu = Manager().GetManageredGPUMemBytes();
    {
        // The buffers live in this block so that their release comes before the last three checks.
        // Their sizes are 4 * 16 = 64, 4 * 8 = 32 and 4 * 2 pixels of 4 bytes = 32.
        const CRefPtr<CVertexBuffer> vertices = Manager().CreateVertexBuffer(4, 16, c_static, BT_GPU_MEMORY, false);
        const CRefPtr<CIndexBuffer> indices = Manager().CreateIndexBuffer(IB_32BIT, 8, c_static, BT_GPU_MEMORY, true);
        CRefPtr<CPixelBuffer> pixels = Manager().CreatePixelBuffer(4, 2, PF_A8R8G8B8, c_static, false);
        EXPECT_EQ(Manager().GetManageredMainMemCount(), count + 3);
        EXPECT_EQ(Manager().GetManageredGPUMemBytes(), gpu + 64 + 32 + 32);
        EXPECT_EQ(Manager().GetManageredMainMemBytes(), main + 32) << "the index buffer's shadow";

        // A reset must replace the old record, not add to it: 8 * 8 * 4 = 256 takes the place of
        // 32, and one byte a pixel then makes it 64.
        pixels->ResetSize(8, 8);
        EXPECT_EQ(pixels->GetBufferSize(), 256u);
        EXPECT_EQ(pixels->GetWidth(), 8u);
        EXPECT_EQ(Manager().GetManageredGPUMemBytes(), gpu + 64 + 32 + 256);
        pixels->ResetFormat(PF_L8);
        EXPECT_EQ(pixels->GetElementSize(), 1u);
        EXPECT_EQ(pixels->GetFormat(), PF_L8);
        EXPECT_EQ(Manager().GetManageredGPUMemBytes(), gpu + 64 + 32 + 64);
        GLint64 objectSize = 0;
        {
            const CRawGL gl(m_device.Device());
            // Asks OpenGL for the size, since the engine's records could be right while the object
            // kept its old storage.
            glGetNamedBufferParameteri64v(GetGLName(pixels.get()), GL_BUFFER_SIZE, &objectSize);
        }
        EXPECT_EQ(objectSize, 64);

        std::wostringstream table;
        Manager().DumpMemoryInfo(table);
        // The text is matched with its padding, so a change to the table's column widths breaks
        // this check as well.
        EXPECT_NE(
            table.str().find(L"Hardware Index Buffer                             |         1|         0|         0|"),
            std::wstring::npos)
            << "32 bytes are 0 KB";
    }
    EXPECT_EQ(Manager().GetManageredMainMemCount(), count);
    EXPECT_EQ(Manager().GetManageredMainMemBytes(), main);
    EXPECT_EQ(Manager().GetManageredGPUMemBytes(), gpu);
}

TEST_F(GLHardwareBuffers, LocationsOtherThanTheGpuAreRefused)
{
    EXPECT_FALSE(Manager().CreateVertexBuffer(4, 4, c_static, static_cast<EnBufferType>(5), false));
    EXPECT_TRUE(m_log.Contains(L"Unknown Buffer Location Type: 5", LL_FAILED_OPERATION));
    EXPECT_FALSE(Manager().CreateIndexBuffer(IB_16BIT, 4, c_static, static_cast<EnBufferType>(4), false));
    EXPECT_TRUE(m_log.Contains(L"Unknown Buffer Location Type: 4", LL_FAILED_OPERATION));
    // The category named in the log, 3, is the upper half of the handle 0x30002.
    EXPECT_FALSE(Manager().CreateHardwareBuffer(0x30002));
    EXPECT_TRUE(m_log.Contains(L"Unknown Buffer Category: 3", LL_FAILED_OPERATION));
}

TEST_F(GLHardwareBuffers, AnEmptyBufferIsHarmless)
{
    const CRefPtr<CVertexBuffer> empty = Manager().CreateVertexBuffer(12, 0, c_static, BT_GPU_MEMORY, false);
    ASSERT_TRUE(empty);
    EXPECT_NE(GetGLName(empty.get()), 0u);
    unsigned char byte = 0;
    empty->WriteData(0, 0, &byte, true);
    empty->ReadData(0, 0, &byte);
    // The result is not checked, as there are no bytes for a pointer to lead to; what counts is
    // that the pair of calls passes. Zero lengths need care because OpenGL rejects some of them,
    // glMapBufferRange with length 0 for one, and the error check at the end would show it.
    empty->Lock(LO_READ_WRITE, true);
    empty->Unlock();
    EXPECT_EQ(TakeGLError(m_device.Device()), GLenum(GL_NO_ERROR));
}

// A device's context draws from buffers made in the resource context: the vertices and
// indices the engine wrote give the picture.
TEST_F(GLHardwareBuffers, DevicesDrawFromTheBuffers)
{
    const float corners[] = {-1, -1, 0, -1, -1, 1, 0, 1}; // the left half of the window
    // Two triangles share the edge between corners 1 and 2 and run the same way round,
    // counter-clockwise, so culling would treat both alike.
    const std::uint16_t order[] = {0, 1, 2, 2, 1, 3};
    const CRefPtr<CVertexBuffer> vertices = Manager().CreateVertexBuffer(8, 4, c_static, BT_GPU_MEMORY, false);
    const CRefPtr<CIndexBuffer> indices = Manager().CreateIndexBuffer(IB_16BIT, 6, c_static, BT_GPU_MEMORY, false);
    vertices->WriteData(corners);
    indices->WriteData(order);
    CVertexDeclaration* declaration = CVertexDeclarationMananger::GetInstance()->GetOrCreateDeclarationStream(
        {CVertexElement(0, 0, VET_FLOAT2, VES_POSITION)});
    CVertexBufferData vertexData;
    vertexData.SetVertexDeclaration(declaration);
    vertexData.GetVertexBufferBinding()->SetBinding(0, vertices);
    vertexData.SetVertexCount(4);
    CIndexBufferData indexData;
    indexData.SetIndexBuffer(indices);
    indexData.SetIndexCount(6);
    CRenderOperation operation;
    // The operation holds plain pointers, so both data objects have to live until the draw is
    // done.
    operation.vertexData = &vertexData;
    operation.indexData = &indexData;

    CGraphicsDevice& device = m_device.Device();
    device.ClearFrameBuffer(c_colourBit, &CColor::Black, 1.0f, 0);
    device.SetViewport(0, 0, 64, 64);
    const CRefPtr<CStateSet> states = PlainStateSet(CColor::Sienna);
    device.ApplyStateSet(states.get(), nullptr);
    device.DrawRenderOperation(operation);
    device.ApplyStateSet(nullptr, nullptr);
    // The right edge at x = 0 falls on pixel (0 + 1) / 2 * 64 = 32, so columns 0 to 31 are sienna
    // and the others keep the clear colour.
    EXPECT_TRUE(MatchesPicture(
        m_device.Present(), [](unsigned x, unsigned) { return x < 32 ? CColor::Sienna : CColor::Black; }, 0));
}

// A buffer the host still holds when the backend goes keeps working and releases its
// object when it goes itself.
TEST(GLHardwareBufferLifetime, ABufferMayOutliveItsFactory)
{
    // Declared outside the block, so this reference is what keeps the buffer alive once the
    // backend is destroyed.
    CRefPtr<CVertexBuffer> buffer;
    const std::vector<unsigned char> written = Pattern(40, 5);
    {
        CGLTestBackend backend;
        CHardwareBufferManager::GetInstance().SetIsVBOEnabled(true);
        buffer = CHardwareBufferManager::GetInstance().CreateVertexBuffer(4, 10, c_static, BT_GPU_MEMORY, false);
        buffer->WriteData(written.data());
    }
    std::vector<unsigned char> read(40);
    buffer->ReadData(0, 40, read.data());
    EXPECT_EQ(read, written);
    buffer = nullptr;
    // Checked after the last reference is dropped: by then neither the backend nor the buffer may
    // keep the display initialised.
    EXPECT_FALSE(IsSurfacelessDisplayInitialised());
}

} // namespace
} // namespace kbe::test
