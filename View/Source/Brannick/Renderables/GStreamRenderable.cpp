/*
 * Keeps a renderable's drawing state and geometry as one growing byte stream of commands. The
 * stream opens with three rewritable header words for depth test, depth write and blending; later
 * calls append state commands, and a vertex binding command closes each record. Readers walk from
 * a cursor to the next binding, gathering the state met on the way, so state has to be appended
 * before the geometry it applies to. Editing overwrites operands in place. The stream bytes also
 * hold the addresses of owned buffers and counted references, so these must be released by a walk
 * before the bytes are cut or freed.
 */
#include <Brannick/GStreamRenderable.h>

#include "Renderables/GStreamRecords.h"

#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

namespace kbe {

namespace {

/// The largest operand (COMMAND_BLEND_ON) and the largest command.
constexpr std::uint32_t c_maxOperandBytes = 12;
// A pointer command is the code plus a raw address. The walker steps over pointer operands as
// eight bytes, so with eight-byte addresses this comes to 12.
constexpr std::uint32_t c_pointerCommandBytes = 4 + sizeof(void*);

static_assert(sizeof(CColor) == 4, "a colour operand is four bytes: red, green, blue, alpha");

/// One part of a buffer's contents: count elements of the given bytes each.
struct CBufferPart
{
    const void* data;
    std::uint64_t bytes;
};

/// A vertex buffer of the vertex size and count holding the parts one after another; null
/// when it cannot be made or filled.
CRefPtr<CVertexBuffer> MakeVertexBuffer(std::uint64_t vertexSize, std::uint64_t vertexCount, EnBufferType type,
                                        const std::vector<CBufferPart>& parts)
{
    CRefPtr<CVertexBuffer> buffer = CHardwareBufferManager::GetInstance().CreateVertexBuffer(
        vertexSize, vertexCount, BU_STATIC_WRITE_ONLY, type, false);
    if (!buffer)
        return buffer;
    // The whole buffer is locked and filled front to back. The parts together must not exceed
    // vertexSize times vertexCount bytes, since the loop below does not check it.
    auto* target = static_cast<unsigned char*>(buffer->Lock(0, vertexSize * vertexCount, LO_READ_WRITE, true));
    if (target)
        for (const CBufferPart& part : parts) {
            std::memcpy(target, part.data, part.bytes);
            target += part.bytes;
        }
    buffer->Unlock();
    // A buffer that could not be locked is dropped here, so callers need to test the result for
    // null and nothing else.
    return target ? buffer : CRefPtr<CVertexBuffer>();
}

/// Whether an optional attribute of count values is given, refusing one too short for the
/// positions.
bool GivenFor(const void* values, std::uint64_t count, std::uint32_t vertexCount, const wchar_t* what)
{
    // A null pointer or a zero count means the attribute is left out, which is no error here.
    if (!values || count == 0)
        return false;
    // More values than positions are accepted. With 4 positions, 3 normals throw, while 6 pass and
    // all 6 go into the normal buffer.
    if (count < vertexCount)
        KBE_THROW(std::wstring(L"A stream renderable record has fewer ") + what + L" than positions");
    return true;
}

void LogGrowthFailure()
{
    CSingleton<CLogManager>::GetInstance().Log(L"The command stream of a stream renderable cannot grow.",
                                               LL_FAILED_OPERATION);
}

} // namespace

// Raised by the constructor and lowered by the destructor; atomic, so renderables made or
// destroyed on different threads still count correctly.
std::atomic<int> CStreamRenderable::s_nStreamRenderableCount{0};
std::atomic<int> CStreamRenderable::s_nVertexCount{0};

// ---- Operators ------------------------------------------------------------------------------

void CStreamRenderableColorOperator::Apply(unsigned char* operand) const
{
    // Operators write straight into the stream, so they must stay within the operand of the
    // command they are applied to. The bytes are copied because an operand may start at an
    // unaligned address.
    std::memcpy(operand, &m_colour, sizeof m_colour);
}

void CStreamRenderableAlphaOperator::Apply(unsigned char* operand) const
{
    // One byte is written, at the place of alpha inside the colour, so red, green and blue keep
    // the values each command had.
    operand[offsetof(CColor, a)] = m_alpha;
}

void CStreamRenderableColorFactorOperator::Apply(unsigned char* operand) const
{
    std::memcpy(operand, &m_factor, sizeof m_factor);
}

void CStreamRenderableLineStippleOperator::Apply(unsigned char* operand) const
{
    // Factor first, then pattern: the same layout that AddLineStipple writes and
    // GetCommandParameter reads at bytes 0 and 4.
    std::memcpy(operand, &m_factor, sizeof m_factor);
    std::memcpy(operand + sizeof m_factor, &m_pattern, sizeof m_pattern);
}

void CStreamRenderablePolygonStippleOperator::Apply(unsigned char* operand) const
{
    std::memcpy(operand, &m_pattern, sizeof m_pattern);
}

// ---- Life cycle -----------------------------------------------------------------------------

CStreamRenderable::CStreamRenderable(bool gpuBuffers) : m_gpuBuffers(gpuBuffers)
{
    Init();
    ++s_nStreamRenderableCount;
}

CStreamRenderable::~CStreamRenderable()
{
    // The addresses of the held objects exist in the stream bytes, so they are released before
    // FreeStream throws those bytes away.
    ReleaseRecords(false);
    FreeStream();
    --s_nStreamRenderableCount;
}

void CStreamRenderable::FreeStream()
{
    // Frees the bytes alone; objects named in them must have been released already. Clearing the
    // fields makes a second call harmless, as free accepts null.
    std::free(m_stream);
    m_stream = nullptr;
    m_streamSize = 0;
    m_streamCapacity = 0;
}

void CStreamRenderable::Init()
{
    // The old block is freed without looking at its contents, so a caller with records in the
    // stream has to release them first, as Destory does.
    FreeStream();
    // If the allocation fails, the stream stays null with size and capacity 0, and the starting
    // colour factor is not written either.
    m_stream = static_cast<unsigned char*>(std::malloc(c_headerBytes));
    if (!m_stream) {
        LogGrowthFailure();
        return;
    }
    // The position of each word matters: the depth test, depth write and blending setters later
    // overwrite words 0, 1 and 2 by index.
    const std::int32_t header[3] = {COMMAND_DEPTH_TEST_ON, COMMAND_DEPTH_WRITE_ON, COMMAND_BLEND_OFF};
    std::memcpy(m_stream, header, c_headerBytes);
    m_streamSize = c_headerBytes;
    m_streamCapacity = c_headerBytes;
    // A factor of 1 leaves colours as given. This is the first appended command: 12 header bytes
    // plus 8 make 20.
    AddColorFactor(1.0f);
}

void CStreamRenderable::ReleaseRecords(bool nodeNotice)
{
    if (!HasStreamData())
        return;
    // Going away, the node is not told (it may be going itself), nor render combining, which
    // the visual node told when it let the renderable go.
    if (nodeNotice)
        DestoryRenderableResource();
    else
        ReleaseHeldObjects();
    // The cut must follow the release, because the walk that finds the objects runs up to
    // m_streamSize. The header words keep their last settings and the block keeps its capacity for
    // new records.
    m_streamSize = c_headerBytes;
    m_vertexCount = 0;
    if (nodeNotice)
        DirtyNodeBoundingBox();
}

void CStreamRenderable::ClearData()
{
    ReleaseRecords(true);
    // The cut in ReleaseRecords also removed the starting colour factor, so it is written again.
    // Depth settings in the header survive this call, unlike Destory, which writes a fresh header.
    AddColorFactor(1.0f);
}

void CStreamRenderable::Destory()
{
    // Init frees the block without releasing what it names, so the records are cleared first.
    ClearData();
    Init();
}

void CStreamRenderable::OptimizeMemory()
{
    if (!HasStreamData() || m_streamCapacity <= m_streamSize)
        return;
    // The copy is made exactly as long as the stream, so the next append has to grow it again. A
    // failed allocation keeps the old, larger block in use.
    auto* copy = static_cast<unsigned char*>(std::malloc(m_streamSize));
    if (!copy)
        return;
    std::memcpy(copy, m_stream, m_streamSize);
    std::free(m_stream);
    // The stream now lives at another address, so a reader's cursor taken before this call must
    // not be used again.
    m_stream = copy;
    m_streamCapacity = m_streamSize;
}

void CStreamRenderable::DestoryRenderableResource()
{
    if (!HasStreamData())
        return;
    // Combining is undone while the held objects still exist; releasing them comes second. The
    // stream goes on naming them until ReleaseRecords cuts it straight after this call.
    RenderCmbUnpack(RCE_DATA_CLEARED);
    ReleaseHeldObjects();
}

void CStreamRenderable::ReleaseHeldObjects()
{
    // Each owned object once, however often the stream names it, in ascending address order.
    std::map<void*, std::int32_t> owned;
    CStreamCommandWalker walker(m_stream, m_streamSize);
    CStreamCommand command;
    while (walker.Next(command)) {
        const std::int32_t code = command.Code();
        // Shaders and texture states are counted once per command written, so each command gives
        // back one reference, even when several name the same object.
        if (code == COMMAND_SHADER || (code >= COMMAND_TEXTURE_0 && code <= COMMAND_TEXTURE_7)) {
            // The stored address is read directly as a CReferenced, so that base has to lie at the
            // very start of the shader and texture state objects.
            if (const auto* held = command.Pointer<const CReferenced>())
                held->Unref();
        } else if (code == COMMAND_INDEX_DATA || code == COMMAND_VERTEX_DECLARATION || code == COMMAND_VERTEX_BINDING) {
            // The map keeps one entry per address. An object named by three commands is therefore
            // destroyed once, not three times.
            if (void* object = command.Pointer<void>())
                owned.emplace(object, code);
        }
    }
    for (const auto& [object, code] : owned) {
        if (code == COMMAND_VERTEX_DECLARATION) {
            // Declarations too are destroyed through their manager; when there is no manager,
            // nothing is done for them here.
            if (CVertexDeclarationMananger* declarations = CVertexDeclarationMananger::GetInstance())
                declarations->DestroyVertexDeclaration(static_cast<CVertexDeclaration*>(object));
        } else if (code == COMMAND_INDEX_DATA) {
            // Index data has no manager. Ownership passed to the stream when AddIndexBufferData or
            // AppendRecord released its unique_ptr, so it is deleted directly.
            delete static_cast<CIndexBufferData*>(object);
        } else if (CVertexBufferBindingMananger* bindings = CVertexBufferBindingMananger::GetInstance()) {
            // Destroying the binding releases its buffers. Only its own manager deletes it: a
            // binding whose manager has gone went with it.
            bindings->DestoryVertexBufferBinding(static_cast<CVertexBufferBinding*>(object));
        }
    }
}

std::uint64_t CStreamRenderable::GetManageredMemBytes() const
{
    // Counts the object itself; the command stream and the vertex and index buffers are not
    // included.
    return sizeof(CStreamRenderable);
}

// ---- Appending ------------------------------------------------------------------------------

bool CStreamRenderable::WriteData(std::uint32_t size, const void* data)
{
    if (size == 0)
        return true;
    // The sum is taken in 64 bits so that it cannot wrap round before it is compared with the
    // 32-bit limit.
    const std::uint64_t needed = std::uint64_t(m_streamSize) + size;
    if (needed > std::numeric_limits<std::uint32_t>::max()) {
        LogGrowthFailure();
        return false;
    }
    if (needed > m_streamCapacity) {
        // Grows by at least 256 bytes so that small commands do not reallocate each time. With
        // capacity 268, size 260 and 36 new bytes, 296 are needed; the shortfall is 28, so 256 are
        // added, giving 524. The result is capped at the largest 32-bit size.
        const std::uint64_t grown =
            std::min<std::uint64_t>(m_streamCapacity + std::max<std::uint64_t>(256, needed - m_streamCapacity),
                                    std::numeric_limits<std::uint32_t>::max());
        unsigned char* block = nullptr;
        // With nothing in the stream there is nothing to carry over, so a new block replaces the
        // old one instead of a realloc.
        if (m_streamSize == 0) {
            block = static_cast<unsigned char*>(std::malloc(grown));
            if (block)
                std::free(m_stream);
        } else {
            // The result goes into a local first: when realloc fails the old block stays valid,
            // and assigning null to m_stream would lose it along with the addresses inside.
            block = static_cast<unsigned char*>(std::realloc(m_stream, grown));
        }
        if (!block) {
            LogGrowthFailure();
            return false;
        }
        m_stream = block;
        m_streamCapacity = std::uint32_t(grown);
    }
    // The block may just have moved, so data must not point into the stream itself, and cursors
    // held by readers are no longer valid after an append that grows it.
    std::memcpy(m_stream + m_streamSize, data, size);
    m_streamSize += size;
    return true;
}

bool CStreamRenderable::WriteCommand(EnStreamCommand code, const void* operand, std::uint32_t operandSize)
{
    if (operandSize > c_maxOperandBytes)
        KBE_THROW(L"A stream command operand is at most 12 bytes");
    // Code and operand are joined here and written in one piece, so a failed growth cannot leave a
    // code without its operand. The operand size must equal what CStreamCommandWalker::OperandSize
    // gives for the code, or the commands after it can no longer be found.
    unsigned char bytes[4 + c_maxOperandBytes];
    // The code is put into a four-byte integer first, so its width in the stream does not depend
    // on the enum's own type.
    const std::int32_t word = code;
    std::memcpy(bytes, &word, sizeof word);
    if (operandSize)
        std::memcpy(bytes + 4, operand, operandSize);
    return WriteData(4 + operandSize, bytes);
}

void CStreamRenderable::AddColor(CColor colour)
{
    WriteCommand(COMMAND_COLOR, &colour, sizeof colour);
}

void CStreamRenderable::AddColorFactor(float factor)
{
    // Add this before the colour it should affect: GetCommandParameter scales a colour when it
    // meets the colour command, with the factor in force at that point. A factor added afterwards
    // leaves that colour alone.
    WriteCommand(COMMAND_COLOR_FACTOR, &factor, sizeof factor);
}

void CStreamRenderable::AddLineWidth(float width)
{
    WriteCommand(COMMAND_LINE_WIDTH, &width, sizeof width);
}

void CStreamRenderable::AddLineStipple(int factor, int pattern)
{
    // Both values are stored as 32-bit integers to fill the eight bytes the walker expects for
    // this command.
    const std::int32_t operand[2] = {factor, pattern};
    WriteCommand(COMMAND_LINE_STIPPLE, operand, sizeof operand);
}

void CStreamRenderable::SetLineSmoothing(bool enabled)
{
    // The on and off states are separate codes without an operand, so the command is four bytes
    // long.
    WriteCommand(enabled ? COMMAND_LINE_SMOOTH_ON : COMMAND_LINE_SMOOTH_OFF);
}

void CStreamRenderable::AddFaceMode(EnFaceMode mode)
{
    // The enum is written as it lies in memory, so it has to stay four bytes wide to match the
    // operand size the walker uses; the same goes for the other enum operands.
    WriteCommand(COMMAND_FACE_MODE, &mode, sizeof mode);
}

void CStreamRenderable::AddPolygonMode(EnPolygonMode mode)
{
    WriteCommand(COMMAND_POLYGON_MODE, &mode, sizeof mode);
}

void CStreamRenderable::AddPolygonOffset(float factor, float units)
{
    const float operand[2] = {factor, units};
    WriteCommand(COMMAND_POLYGON_OFFSET, operand, sizeof operand);
}

void CStreamRenderable::AddAlphaTestSetting(EnFragTestFunc function, float reference)
{
    // A function and a float are packed side by side, the function at byte 0 and the reference at
    // byte 4, where GetCommandParameter reads them.
    unsigned char operand[8];
    std::memcpy(operand, &function, 4);
    std::memcpy(operand + 4, &reference, 4);
    WriteCommand(COMMAND_ALPHA_TEST, operand, sizeof operand);
}

void CStreamRenderable::AddPointSize(float size)
{
    WriteCommand(COMMAND_POINT_SIZE, &size, sizeof size);
}

void CStreamRenderable::AddPrimitiveType(EnPrimitiveType type)
{
    WriteCommand(COMMAND_PRIMITIVE_TYPE, &type, sizeof type);
}

void CStreamRenderable::AddHighLightColor(CColor colour)
{
    // This colour is kept apart from the normal one: GetCommandParameter uses it when asked for
    // highlighting, and the colour factor is not applied to it.
    WriteCommand(COMMAND_COLOR_HIGHLIGHT, &colour, sizeof colour);
}

void CStreamRenderable::SetDepthTestFunction(EnFragTestFunc function)
{
    WriteCommand(COMMAND_DEPTH_FUNC, &function, sizeof function);
}

void CStreamRenderable::SetClipPlane(bool enabled)
{
    // The operand is a single byte, making a command of five. Whatever follows is no longer
    // aligned to four bytes, which is why codes and operands are copied with memcpy instead of
    // read through typed pointers.
    const unsigned char operand = enabled ? 1 : 0;
    WriteCommand(COMMAND_CLIP_PLANE, &operand, sizeof operand);
}

void CStreamRenderable::SetBlendingFunction(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                                            EnSceneBlendOperation operation)
{
    // Setting the factors also switches blending on, since the same command carries both. Its
    // three words make up the 12-byte maximum for an operand.
    const std::int32_t operand[3] = {source, destination, operation};
    WriteCommand(COMMAND_BLEND_ON, operand, sizeof operand);
}

void CStreamRenderable::SetLightingEnabled(bool enabled)
{
    WriteCommand(enabled ? COMMAND_LIGHTING_ON : COMMAND_LIGHTING_OFF);
}

void CStreamRenderable::SetLightModelTwoSided(bool twoSided)
{
    WriteCommand(twoSided ? COMMAND_TWO_SIDED_ON : COMMAND_TWO_SIDED_OFF);
}

void CStreamRenderable::SetShaderProgramAndUniform(const ShaderProgramAndUniform* shader)
{
    // The operand is the address itself, hence the pointer to the pointer. The reference is taken
    // after a successful write, so each one has a command from which ReleaseHeldObjects can give
    // it back. A null shader is written but not counted.
    if (WriteCommand(COMMAND_SHADER, &shader, sizeof shader) && shader)
        shader->Ref();
}

void CStreamRenderable::DisableShader()
{
    // Affects the records that follow. The command of an earlier shader stays in the stream, and
    // so does its reference until the records are released.
    WriteCommand(COMMAND_SHADER_OFF);
}

void CStreamRenderable::AddTextureState(std::vector<CTextureState*> states)
{
    // Checked before the first write, so a list that is too long leaves the stream unchanged.
    if (states.size() > c_streamTextureUnits)
        KBE_THROW(L"A stream renderable takes at most eight texture states");
    for (std::size_t unit = 0; unit < states.size(); ++unit) {
        CTextureState* state = states[unit];
        if (state && state->GetTexture())
            state->GetTexture()->Touch();
        // The place in the list is the texture unit. A null state still gets its command, which
        // clears that unit for the reader; references are taken for non-null states whose command
        // was written.
        if (WriteCommand(EnStreamCommand(COMMAND_TEXTURE_0 + int(unit)), &state, sizeof state) && state)
            state->Ref();
    }
}

void CStreamRenderable::DisableTexture()
{
    // Read back as clearing all texture units at once, until a later texture command fills one
    // again.
    WriteCommand(COMMAND_TEXTURE_OFF);
}

void CStreamRenderable::AddPolygonStipple(EnPolygonFillPattern pattern)
{
    WriteCommand(COMMAND_POLYGON_STIPPLE, &pattern, sizeof pattern);
}

// ---- Header words ---------------------------------------------------------------------------

namespace {

void WriteHeaderWord(unsigned char* stream, std::uint32_t size, std::uint32_t word, EnStreamCommand code)
{
    // The word must lie wholly inside the stream: word 2 needs at least 12 bytes. Without a
    // header, as after a failed Init, the call does nothing.
    if (!stream || size < (word + 1) * 4)
        return;
    const std::int32_t value = code;
    std::memcpy(stream + word * 4, &value, sizeof value);
}

} // namespace

void CStreamRenderable::SetDepthTestEnabled(bool enabled)
{
    // The header is rewritten instead of a command being appended, so the setting also holds for
    // records already in the stream.
    WriteHeaderWord(m_stream, m_streamSize, 0, enabled ? COMMAND_DEPTH_TEST_ON : COMMAND_DEPTH_TEST_OFF);
}

void CStreamRenderable::SetDepthWriteEnabled(bool enabled)
{
    // Also in place: repeated calls do not lengthen the stream, and the last one counts for the
    // records before it too.
    WriteHeaderWord(m_stream, m_streamSize, 1, enabled ? COMMAND_DEPTH_WRITE_ON : COMMAND_DEPTH_WRITE_OFF);
}

void CStreamRenderable::SetBlendingEnabled(bool enabled)
{
    if (enabled) {
        // Switching on appends a command, so records already in the stream keep the blending they
        // had.
        SetBlendingFunction(SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA, SBO_ADD);
        return;
    }
    // Header word 2 is always "off"; blending switched on by a command stays in force until a
    // command switches it off again.
    bool blending = false;
    CStreamCommandWalker walker(m_stream, m_streamSize);
    CStreamCommand command;
    // The last blending command wins. After header off, then on, the result is true and an off
    // command is appended; a second call then finds off and adds nothing more.
    while (walker.Next(command))
        if (command.Code() == COMMAND_BLEND_ON || command.Code() == COMMAND_BLEND_OFF)
            blending = command.Code() == COMMAND_BLEND_ON;
    if (blending)
        WriteCommand(COMMAND_BLEND_OFF);
    else
        WriteHeaderWord(m_stream, m_streamSize, 2, COMMAND_BLEND_OFF);
}

// ---- Geometry -------------------------------------------------------------------------------

std::unique_ptr<CIndexBufferData> CStreamRenderable::MakeIndexData(const unsigned int* indices,
                                                                   unsigned int count) const
{
    // Indices are stored as 32 bits each. They are not compared with the number of vertices, so
    // the caller has to keep them in range.
    CRefPtr<CIndexBuffer> buffer = CHardwareBufferManager::GetInstance().CreateIndexBuffer(
        IB_32BIT, count, BU_STATIC_WRITE_ONLY, m_gpuBuffers ? BT_GPU_MEMORY : BT_MAIN_MEMORY, false);
    if (!buffer)
        return nullptr;
    // Copies from the caller's array, which must hold count values.
    buffer->WriteData(indices);
    auto data = std::make_unique<CIndexBufferData>();
    data->SetIndexBuffer(buffer);
    data->SetStartIndex(0);
    data->SetIndexCount(count);
    return data;
}

void CStreamRenderable::AddIndexBufferData(const std::vector<unsigned int>& indices)
{
    // An empty vector gives a count of 0, which the overload below ignores.
    AddIndexBufferData(indices.data(), unsigned(indices.size()));
}

void CStreamRenderable::AddIndexBufferData(const unsigned int* indices, unsigned int count)
{
    // Nothing is written without indices. Index data belongs to the record closed by the next
    // vertex binding; readers reset it before each record, so it does not carry over.
    if (!indices || count == 0)
        return;
    std::unique_ptr<CIndexBufferData> data = MakeIndexData(indices, count);
    // The command's operand is the object's address; the stream owns what it was written for.
    const CIndexBufferData* operand = data.get();
    // Until the command is written the unique_ptr owns the data and deletes it on failure; release
    // hands it to the stream, which frees it in ReleaseHeldObjects.
    if (data && WriteCommand(COMMAND_INDEX_DATA, &operand, sizeof operand))
        data.release();
}

void CStreamRenderable::AddVertexBufferDeclaration(CVertexDeclaration* declaration)
{
    // Ownership passes to this method at the call: when the command cannot be written, the
    // declaration is destroyed at once. It must come before the binding of its record, as readers
    // drop the previous declaration when they start a new one.
    if (!WriteCommand(COMMAND_VERTEX_DECLARATION, &declaration, sizeof declaration) && declaration)
        if (CVertexDeclarationMananger* declarations = CVertexDeclarationMananger::GetInstance())
            declarations->DestroyVertexDeclaration(declaration);
}

void CStreamRenderable::AddVertexBufferBinding(CVertexBufferBinding* binding)
{
    // This command closes the record, so primitive type, index data and declaration have to be in
    // the stream already. The binding is taken over and destroyed if the write fails.
    if (!WriteCommand(COMMAND_VERTEX_BINDING, &binding, sizeof binding) && binding)
        if (CVertexBufferBindingMananger* bindings = CVertexBufferBindingMananger::GetInstance())
            bindings->DestoryVertexBufferBinding(binding);
}

bool CStreamRenderable::AppendRecord(std::unique_ptr<CIndexBufferData> indexData, CVertexDeclaration* declaration,
                                     CVertexBufferBinding* binding)
{
    // Up to three commands are collected here and written by a single WriteData call, so the
    // stream gets the whole record or none of it. With eight-byte addresses that is 36 bytes, or
    // 24 without indices.
    unsigned char bytes[3 * c_pointerCommandBytes];
    std::uint32_t size = 0;
    const auto put = [&](EnStreamCommand code, const void* object) {
        const std::int32_t word = code;
        std::memcpy(bytes + size, &word, sizeof word);
        std::memcpy(bytes + size + 4, &object, sizeof object);
        size += c_pointerCommandBytes;
    };
    // A record without index data gets no index command, and readers then report useIndexes as
    // false.
    if (indexData)
        put(COMMAND_INDEX_DATA, indexData.get());
    put(COMMAND_VERTEX_DECLARATION, declaration);
    // The binding goes last because ReadRecord stops at it; a declaration after it would be read
    // as part of the next record.
    put(COMMAND_VERTEX_BINDING, binding);
    if (WriteData(size, bytes)) {
        // The stream owns the index data from here on. On the failure path below the unique_ptr
        // still holds it and deletes it, while the managers destroy the other two objects.
        indexData.release();
        return true;
    }
    if (CVertexDeclarationMananger* declarations = CVertexDeclarationMananger::GetInstance())
        declarations->DestroyVertexDeclaration(declaration);
    if (CVertexBufferBindingMananger* bindings = CVertexBufferBindingMananger::GetInstance())
        bindings->DestoryVertexBufferBinding(binding);
    return false;
}

void CStreamRenderable::AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount,
                                         const unsigned int* indices, unsigned int indexCount,
                                         const CVec3<float>* normals, unsigned int normalCount,
                                         const CVec3<float>* tangents, unsigned int tangentCount,
                                         const CVec2<float>** texCoordSets, unsigned int setCount,
                                         const unsigned int* setSizes)
{
    // Without positions there is no record, and the other arguments are not even checked.
    if (!vertices || vertexCount == 0)
        return;
    // Everything is checked before anything is made: a record is appended whole or not at all.
    const bool withNormals = GivenFor(normals, normalCount, vertexCount, L"normals");
    const bool withTangents = GivenFor(tangents, tangentCount, vertexCount, L"tangents");
    // Counts the coordinates of all sets together, in 64 bits so that adding several 32-bit sizes
    // cannot wrap.
    std::uint64_t coordinateTotal = 0;
    if (setCount > 0) {
        if (!texCoordSets || !setSizes)
            KBE_THROW(L"A stream renderable record names texture coordinate sets it does not give");
        for (unsigned int set = 0; set < setCount; ++set) {
            // A set that is null or empty is refused as well: once a set is counted in setCount it
            // must cover all positions. To leave out texture coordinates, pass a setCount of 0.
            if (!GivenFor(texCoordSets[set], setSizes[set], vertexCount, L"texture coordinates in a set"))
                KBE_THROW(L"A stream renderable record has fewer texture coordinates in a set than positions");
            coordinateTotal += setSizes[set];
        }
    }
    CVertexBufferBindingMananger* bindings = CVertexBufferBindingMananger::GetInstance();
    CVertexDeclarationMananger* declarations = CVertexDeclarationMananger::GetInstance();
    if (!bindings || !declarations)
        KBE_THROW(L"A stream renderable record needs a registered render system");

    const EnBufferType type = m_gpuBuffers ? BT_GPU_MEMORY : BT_MAIN_MEMORY;
    std::unique_ptr<CIndexBufferData> indexData;
    // Missing indices make a record without index data. If indices are given but their buffer
    // cannot be made, the whole record is dropped.
    if (indices && indexCount > 0 && !(indexData = MakeIndexData(indices, indexCount)))
        return;

    // The place of a buffer in this list is its stream number, both in the declaration's elements
    // and in the order it is bound below.
    std::vector<CRefPtr<CVertexBuffer>> buffers;
    VertexElementList elements;
    const auto addVec3 = [&](const CVec3<float>* values, unsigned int count, EnVertexElementSemantic semantic) {
        // Three floats make 12 bytes per element. A buffer that could not be made is still added
        // as null, so the numbering holds until the check further down.
        buffers.push_back(MakeVertexBuffer(12, count, type, {{values, std::uint64_t(count) * 12}}));
        elements.emplace_back(std::uint16_t(buffers.size() - 1), 0, VET_FLOAT3, semantic);
    };
    // Positions must come first: readers take a record's vertex count from the buffer at stream 0.
    addVec3(vertices, vertexCount, VES_POSITION);
    if (withNormals)
        addVec3(normals, normalCount, VES_NORMAL);
    // Tangents take the next free number: stream 2 after normals, stream 1 without them.
    if (withTangents)
        addVec3(tangents, tangentCount, VES_TANGENT);
    if (setCount > 0) {
        // All texture coordinate sets share one buffer, laid end to end instead of interleaved.
        std::vector<CBufferPart> parts;
        std::uint64_t offset = 0;
        // Read before the buffer is added, so it is already the number that buffer will get.
        const auto stream = std::uint16_t(buffers.size());
        for (unsigned int set = 0; set < setCount; ++set) {
            // The offset is the byte where the set begins in the shared buffer. Two sets of 4
            // coordinates start at 0 and 4 x 8 = 32, and the buffer holds 8 elements or 64 bytes.
            elements.emplace_back(stream, offset, VET_FLOAT2, VES_TEXTURE_COORDINATES, std::uint16_t(set));
            parts.push_back({texCoordSets[set], std::uint64_t(setSizes[set]) * 8});
            offset += parts.back().bytes;
        }
        buffers.push_back(MakeVertexBuffer(8, coordinateTotal, type, parts));
    }
    // Tested before a binding or declaration exists, so leaving here has nothing to undo; the
    // buffers and index data go with their smart pointers.
    if (std::any_of(buffers.begin(), buffers.end(), [](const CRefPtr<CVertexBuffer>& b) { return !b; }))
        return;

    CVertexBufferBinding* binding = bindings->CreateVertexBufferBinding();
    for (const CRefPtr<CVertexBuffer>& buffer : buffers)
        binding->AddBinding(buffer);
    // Counts positions, not indices, and does so once the record is really in the stream.
    // AppendRecord destroys the declaration and binding itself when it fails.
    if (AppendRecord(std::move(indexData), declarations->CreateStreamVertexDeclaration(elements), binding))
        m_vertexCount += vertexCount;
}

void CStreamRenderable::AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount,
                                         const unsigned int* indices, unsigned int indexCount,
                                         const CVec3<float>* normals, unsigned int normalCount,
                                         const CVec2<float>** texCoordSets, unsigned int setCount,
                                         const unsigned int* setSizes)
{
    // A null pointer with count 0 stands for missing tangents, which the full overload accepts.
    AddPrimitiveData(vertices, vertexCount, indices, indexCount, normals, normalCount, nullptr, 0, texCoordSets,
                     setCount, setSizes);
}

void CStreamRenderable::AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount,
                                         const unsigned int* indices, unsigned int indexCount,
                                         const CVec3<float>* normals, unsigned int normalCount,
                                         const std::vector<std::vector<CVec2<float>>>& texCoordSets)
{
    std::vector<const CVec2<float>*> sets;
    std::vector<unsigned int> sizes;
    for (const std::vector<CVec2<float>>& set : texCoordSets) {
        // The pointers borrow from the caller's vectors, which is enough because the data is
        // copied into buffers before the call returns. An empty inner set gets size 0 and is
        // refused there.
        sets.push_back(set.data());
        sizes.push_back(unsigned(set.size()));
    }
    AddPrimitiveData(vertices, vertexCount, indices, indexCount, normals, normalCount, nullptr, 0, sets.data(),
                     unsigned(sets.size()), sizes.data());
}

void CStreamRenderable::AddPrimitiveData(const std::vector<CVec3<float>>& vertices,
                                         const std::vector<unsigned int>& indices,
                                         const std::vector<CVec3<float>>& normals,
                                         const std::vector<CVec3<float>>& tangents,
                                         const std::vector<std::vector<CVec2<float>>>& texCoordSets)
{
    std::vector<const CVec2<float>*> sets;
    std::vector<unsigned int> sizes;
    for (const std::vector<CVec2<float>>& set : texCoordSets) {
        sets.push_back(set.data());
        sizes.push_back(unsigned(set.size()));
    }
    // Empty vectors pass a count of 0, so missing indices, normals or tangents need no special
    // case, and empty vertices append nothing.
    AddPrimitiveData(vertices.data(), unsigned(vertices.size()), indices.data(), unsigned(indices.size()),
                     normals.data(), unsigned(normals.size()), tangents.data(), unsigned(tangents.size()), sets.data(),
                     unsigned(sets.size()), sizes.data());
}

void CStreamRenderable::AddPrimitiveData(const std::vector<CVec3<float>>& vertices,
                                         const std::vector<unsigned int>& indices,
                                         const std::vector<CVec3<float>>& normals,
                                         const std::vector<std::vector<CVec2<float>>>& texCoordSets)
{
    // The empty braces are an empty tangent list.
    AddPrimitiveData(vertices, indices, normals, {}, texCoordSets);
}

// ---- Readers --------------------------------------------------------------------------------

bool CStreamRenderable::GetStreamRenderOperation(CRenderOperation& operation, const unsigned char*& cursor) const
{
    // The caller supplies the vertex data object to be filled in; without one nothing can be read.
    if (!operation.vertexData)
        return false;
    // Clears what the previous record left behind. While combined, the vertex data may be the
    // linker's copy from an earlier call, so it is left untouched.
    if (!IsOnRenderCmbState()) {
        operation.vertexData->SetVertexBufferBinding(nullptr, true);
        operation.vertexData->SetVertexDeclaration(nullptr);
    }
    // Index data is reset for each record, but the primitive type is not: a record without its own
    // type command keeps the one before it. Pass the same operation from call to call.
    operation.indexData = nullptr;
    operation.useIndexes = false;
    // A null cursor starts at the beginning. After the last record ReadRecord sets the cursor to
    // the end, so a further call stops here instead of starting over.
    if (!HasStreamData() || (cursor && cursor >= m_stream + m_streamSize))
        return false;
    // State commands are skipped here; this reader reports geometry alone.
    return ReadRecord(operation, cursor, RS_STREAM_OR_COMBINED, nullptr, nullptr, [](const CStreamCommand&) {});
}

bool CStreamRenderable::GetCommandParameter(CStreamRenderableStateSetParam& param, CRenderOperation& operation,
                                            unsigned int* vertexOffset, unsigned int* indexOffset,
                                            const unsigned char*& cursor, bool highlight) const
{
    using P = CStreamRenderableStateSetParam;
    // Param is not reset, because state carries over from record to record. Reading must therefore
    // start with a null cursor and go on with the same param and cursor.
    if (!operation.vertexData || !HasStreamData() || (cursor && cursor >= m_stream + m_streamSize))
        return false;
    operation.indexData = nullptr;
    operation.useIndexes = false;
    operation.vertexData->SetVertexBufferBinding(nullptr, true);
    operation.vertexData->SetVertexDeclaration(nullptr);

    // The state in force at the record: an off command clears what an earlier on command set.
    const auto set = [&param](std::uint32_t given, std::uint32_t on, bool isOn) {
        // The given bit tells that the stream mentioned the state, the on bit its latest value.
        // Line smoothing switched on and then off leaves given set and on clear, which differs
        // from never mentioned.
        param.givenBits |= given;
        param.onBits = isOn ? param.onBits | on : param.onBits & ~on;
    };
    const auto onState = [&](const CStreamCommand& command) {
        const std::int32_t code = command.Code();
        switch (code) {
        case COMMAND_COLOR:
            param.givenBits |= P::GIVEN_COLOR;
            // Scaled at once by the factor met so far: red 200 becomes 100 at 0.5, and at 1.5 it
            // is cut from 300 to 255. When highlighting, the colour is left for the highlight
            // command to set.
            if (!highlight)
                param.color = ScaleColourByFactor(command.Read<CColor>(), param.colorFactor).ToInteger();
            break;
        case COMMAND_COLOR_FACTOR:
            // Stored for the colours that follow; a colour already read is not worked out again.
            param.colorFactor = command.Read<float>();
            break;
        case COMMAND_LINE_WIDTH:
            param.lineWidth = command.Read<float>();
            param.givenBits |= P::GIVEN_LINE_WIDTH;
            break;
        case COMMAND_LINE_STIPPLE:
            param.lineStippleFactor = command.Read<std::int32_t>(0);
            param.lineStipplePattern = command.Read<std::int32_t>(4);
            param.givenBits |= P::GIVEN_LINE_STIPPLE;
            break;
        case COMMAND_LINE_SMOOTH_ON:
        case COMMAND_LINE_SMOOTH_OFF:
            set(P::GIVEN_LINE_SMOOTH, P::ON_LINE_SMOOTH, code == COMMAND_LINE_SMOOTH_ON);
            break;
        case COMMAND_FACE_MODE:
            param.faceMode = command.Read<std::uint32_t>();
            param.givenBits |= P::GIVEN_FACE_MODE;
            break;
        case COMMAND_POLYGON_MODE:
            param.polygonMode = command.Read<std::uint32_t>();
            param.givenBits |= P::GIVEN_POLYGON_MODE;
            break;
        case COMMAND_POLYGON_OFFSET:
            param.polygonOffsetFactor = command.Read<float>(0);
            param.polygonOffsetUnits = command.Read<float>(4);
            param.givenBits |= P::GIVEN_POLYGON_OFFSET;
            break;
        case COMMAND_ALPHA_TEST:
            param.alphaTestFunction = command.Read<std::uint32_t>(0);
            param.alphaReference = command.Read<float>(4);
            param.givenBits |= P::GIVEN_ALPHA_TEST;
            break;
        case COMMAND_POINT_SIZE:
            param.pointSize = command.Read<float>();
            param.givenBits |= P::GIVEN_POINT_SIZE;
            break;
        case COMMAND_COLOR_HIGHLIGHT:
            // The given bit is set in both modes, but the colour is taken over when highlighting
            // is asked for, without scaling.
            if (highlight)
                param.color = command.Read<CColor>().ToInteger();
            param.givenBits |= P::GIVEN_HIGHLIGHT_COLOR;
            break;
        case COMMAND_DEPTH_TEST_OFF:
        case COMMAND_DEPTH_TEST_ON:
            set(P::GIVEN_DEPTH_TEST, P::ON_DEPTH_TEST, code == COMMAND_DEPTH_TEST_ON);
            break;
        case COMMAND_DEPTH_FUNC:
            param.depthFunction = command.Read<std::uint32_t>();
            param.givenBits |= P::GIVEN_DEPTH_FUNC;
            break;
        case COMMAND_DEPTH_WRITE_ON:
        case COMMAND_DEPTH_WRITE_OFF:
            set(P::GIVEN_DEPTH_WRITE, P::ON_DEPTH_WRITE, code == COMMAND_DEPTH_WRITE_ON);
            break;
        case COMMAND_CLIP_PLANE:
            set(P::GIVEN_CLIP_PLANE, P::ON_CLIP_PLANE, command.Read<std::uint8_t>() != 0);
            break;
        case COMMAND_BLEND_ON:
            // The factors and operation stay in param after a later off command; the on bit
            // decides whether they apply.
            param.blendSource = command.Read<std::uint32_t>(0);
            param.blendDestination = command.Read<std::uint32_t>(4);
            param.blendOperation = command.Read<std::uint32_t>(8);
            set(P::GIVEN_BLENDING, P::ON_BLENDING, true);
            break;
        case COMMAND_BLEND_OFF:
            set(P::GIVEN_BLENDING, P::ON_BLENDING, false);
            break;
        case COMMAND_LIGHTING_ON:
        case COMMAND_LIGHTING_OFF:
            set(P::GIVEN_LIGHTING, P::ON_LIGHTING, code == COMMAND_LIGHTING_ON);
            break;
        case COMMAND_TWO_SIDED_ON:
        case COMMAND_TWO_SIDED_OFF:
            set(P::GIVEN_TWO_SIDED, P::ON_TWO_SIDED, code == COMMAND_TWO_SIDED_ON);
            break;
        case COMMAND_SHADER:
            // The address is passed on without taking a reference, so param is valid for as long
            // as the stream holds the shader.
            param.shader = command.Pointer<ShaderProgramAndUniform>();
            set(P::GIVEN_SHADER, P::ON_SHADER, true);
            break;
        case COMMAND_SHADER_OFF:
            param.shader = nullptr;
            set(P::GIVEN_SHADER, P::ON_SHADER, false);
            break;
        case COMMAND_TEXTURE_OFF:
            param.givenBits |= P::GIVEN_TEXTURE_OFF;
            // The units are emptied as well as flagged, so textures of earlier records do not show
            // through when a later command fills one unit.
            std::fill(std::begin(param.textureStates), std::end(param.textureStates), nullptr);
            param.textureCount = 0;
            break;
        case COMMAND_POLYGON_STIPPLE:
            param.polygonStipple = command.Read<std::uint32_t>();
            param.givenBits |= P::GIVEN_POLYGON_STIPPLE;
            break;
        default:
            if (code >= COMMAND_TEXTURE_0 && code <= COMMAND_TEXTURE_7) {
                const auto unit = std::uint32_t(code - COMMAND_TEXTURE_0);
                param.textureStates[unit] = command.Pointer<CTextureState>();
                // The count follows the last unit read: commands for units 0, 1 and 2 leave 3.
                // Reading any unit also withdraws an earlier texture-off.
                param.textureCount = unit + 1;
                param.givenBits &= ~std::uint32_t(P::GIVEN_TEXTURE_OFF);
            }
            break;
        }
    };
    // The index offset is not written for a record without index data, so a caller that needs to
    // tell the difference sets it beforehand.
    if (!ReadRecord(operation, cursor, RS_STREAM_OR_COMBINED, vertexOffset, indexOffset, onState))
        return false;
    // A record of the stream's own without a buffer at stream 0 has nothing to combine.
    return IsOnRenderCmbState() ||
        (operation.vertexData && operation.vertexData->GetVertexBufferBinding() &&
         operation.vertexData->GetVertexBufferBinding()->GetBuffer(0));
}

bool CStreamRenderable::GetColorFactorArray(std::vector<float>& factors) const
{
    if (!HasStreamData())
        return false;
    CStreamCommandWalker walker(m_stream, m_streamSize);
    CStreamCommand command;
    // Factors are added to the caller's vector in stream order, without clearing it first.
    while (walker.Next(command))
        if (command.Code() == COMMAND_COLOR_FACTOR)
            factors.push_back(command.Read<float>());
    return true;
}

unsigned int CStreamRenderable::GetVertexBufferBindingNum() const
{
    if (!HasStreamData())
        return 0;
    unsigned int records = 0;
    CStreamCommandWalker walker(m_stream, m_streamSize);
    CStreamCommand command;
    // A record ends with exactly one binding command, so counting these counts the records.
    while (walker.Next(command))
        records += command.Code() == COMMAND_VERTEX_BINDING ? 1 : 0;
    return records;
}

// ---- Editing --------------------------------------------------------------------------------

bool CStreamRenderable::ChangeProperty(CStreamRenderableOperator* op)
{
    // A renderable without stream data has nothing to change and counts as success, even when the
    // operator is null.
    if (!HasStreamData())
        return true;
    if (!op)
        return false;
    // Combining is undone before the operands change, so the edit is made with the renderable back
    // on its own stream data.
    RenderCmbUnpack(RCE_GEOMETRY);
    CStreamCommandWalker walker(m_stream, m_streamSize);
    CStreamCommand command;
    while (walker.Next(command)) {
        // An unknown code ends the edit, as its length is not known. Commands changed before it
        // keep their new values.
        if (!CStreamCommandWalker::IsCommand(command.Code()))
            return false;
        // All commands with the operator's code are changed, in all records. Operands keep their
        // length, so offsets and cursors stay valid.
        if (command.Code() == op->Code())
            op->Apply(m_stream + command.OperandOffset());
    }
    return true;
}

bool CStreamRenderable::ChangeColor(const CColor& colour)
{
    CStreamRenderableColorOperator op(colour);
    // The operator lives on the stack, which is enough because ChangeProperty is done with it when
    // it returns.
    return ChangeProperty(&op);
}

bool CStreamRenderable::ChangeAlpha(unsigned char alpha)
{
    CStreamRenderableAlphaOperator op(alpha);
    return ChangeProperty(&op);
}

bool CStreamRenderable::ChangeColorFactor(float factor)
{
    // A negative factor is raised to 0, so -0.5 turns colours black instead of being stored.
    factor = std::max(factor, 0.0f);
    std::vector<float> factors;
    GetColorFactorArray(factors);
    // When all factors are already within 0.001 of the new one, nothing is rewritten and combining
    // is left alone; a stream without factors also ends here. With factors 1 and 0.5 and a new
    // value of 1, the second differs, so both are written.
    if (std::all_of(factors.begin(), factors.end(), [factor](float f) { return std::fabs(f - factor) <= 0.001f; }))
        return true;
    CStreamRenderableColorFactorOperator op(factor);
    return ChangeProperty(&op);
}

bool CStreamRenderable::ChangeLineStipple(int factor, int pattern)
{
    CStreamRenderableLineStippleOperator op(factor, pattern);
    // Existing stipple commands are changed but none is added, so a stream without one stays as it
    // is and the call still succeeds.
    return ChangeProperty(&op);
}

bool CStreamRenderable::ChangePolygonStipple(EnPolygonFillPattern pattern)
{
    CStreamRenderablePolygonStippleOperator op(pattern);
    // Likewise limited to commands already present; AddPolygonStipple is the way to introduce a
    // pattern.
    return ChangeProperty(&op);
}

} // namespace kbe
