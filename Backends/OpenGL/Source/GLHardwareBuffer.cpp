/*
 * Keeps a hardware buffer's bytes in an OpenGL buffer object and, for a shadowed one, in ordinary
 * memory too. Lock hands out the shadow copy or a temporary staging block, and Unlock sends the
 * range to OpenGL if the lock was for writing. Allocate makes and resizes the storage and keeps
 * the manager's totals in step. The object remembers a single locked range, so each lock must end
 * with Unlock before the next begins.
 */
#include "GLHardwareBuffer.h"

#include "GLError.h"
#include "GLHardwareBufferManager.h"
#include "GLTranslate.h"

#include <BrannickGL/GLObjectNames.h>

#include <Brannick/GPixelFormat.h>

#include <Orvell/CErrorException.h>

#include <GL/glext.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

namespace kbe {

CGLBufferStorage::CGLBufferStorage(std::shared_ptr<const CGLContext> context, CGLBufferManagerLink manager,
                                   EnBufferCategory category, EnBufferUsage usage, bool shadow, std::uint64_t size)
    : m_context(std::move(context)), m_manager(std::move(manager)), m_category(category), m_usage(usage),
      m_shadow(shadow)
{
    {
        const CGLSharedScope scope(*m_context);
        glCreateBuffers(1, &m_name);
    }
    // OpenGL may give a deleted buffer's name to a new one, so the number alone does not tell them
    // apart; the counter moves whenever a name is made.
    s_generation.fetch_add(1, std::memory_order_acq_rel);
    const std::wstring refusal = Allocate(size, nullptr);
    if (!refusal.empty()) {
        // A constructor that throws never reaches the destructor, so the name is deleted here.
        const CGLSharedScope scope(*m_context);
        glDeleteBuffers(1, &m_name);
        KBE_THROW(refusal);
    }
}

CGLBufferStorage::~CGLBufferStorage()
{
    Record(false);
    ReleaseShared(
        *m_context, m_name, [](GLuint name) { glDeleteBuffers(1, &name); }, L"a hardware buffer");
}

void CGLBufferStorage::Record(bool add)
{
    // The flag pairs each addition with one removal; a repeated call changes nothing.
    if (add == m_recorded)
        return;
    m_recorded = add;
    if (CGLHardwareBufferManager* manager = *m_manager)
        manager->RecordGpuBuffer(m_category, m_size, m_shadow ? m_size : 0, add);
}

std::wstring CGLBufferStorage::Allocate(std::uint64_t size, const void* data)
{
    const std::wstring failure = L"OpenGL: a hardware buffer of " + std::to_wstring(size) + L" bytes cannot be made";
    if (size > std::uint64_t(std::numeric_limits<GLsizeiptr>::max()))
        return failure + L" (too large).";
    // The shadow copy is obtained before OpenGL is touched, so running out of memory here leaves
    // the buffer as it was. Without data its bytes are uninitialised.
    std::unique_ptr<unsigned char[]> copy;
    if (m_shadow) {
        copy.reset(new (std::nothrow) unsigned char[std::size_t(size)]);
        if (!copy)
            return failure + L" (no memory for its shadow copy).";
        if (data)
            std::memcpy(copy.get(), data, std::size_t(size));
    }
    const CGLSharedScope scope(*m_context);
    TakeGLError();
    glNamedBufferData(m_name, GLsizeiptr(size), data, ToGLBufferUsage(m_usage));
    if (const GLenum error = TakeGLError(); error != GL_NO_ERROR)
        return failure + L" (" + GLErrorText(error) + L").";
    // Taken off the totals while m_size still holds the old size, then added under the new one:
    // growing from 100 to 250 bytes removes 100 and adds 250.
    Record(false);
    m_size = size;
    m_copy = std::move(copy);
    Record(true);
    return {};
}

bool CGLBufferStorage::Reallocate(std::uint64_t size, const void* data)
{
    const std::wstring refusal = Allocate(size, data);
    if (!refusal.empty())
        LogGLFailure(refusal);
    return refusal.empty();
}

void* CGLBufferStorage::Lock(std::uint64_t offset, std::uint64_t length, EnLockOptions options, bool wantContents)
{
    m_lockOffset = offset;
    m_lockLength = length;
    m_lockWrites = options != LO_READ_ONLY;
    m_lockDiscards = options == LO_DISCARD;
    if (m_shadow)
        return m_copy.get() + offset;
    if (length == 0)
        return nullptr;
    m_staging.reset(new (std::nothrow) unsigned char[std::size_t(length)]);
    if (!m_staging) {
        LogGLFailure(L"OpenGL: no memory to lock " + std::to_wstring(length) + L" bytes of a hardware buffer.");
        return nullptr;
    }
    // The old bytes are fetched just when they are wanted. Otherwise the block is uninitialised,
    // and as Unlock sends the whole range, a writer must fill all of it.
    const bool read = options == LO_READ_ONLY || (options == LO_READ_WRITE && wantContents);
    if (read) {
        const CGLSharedScope scope(*m_context);
        glGetNamedBufferSubData(m_name, GLintptr(offset), GLsizeiptr(length), m_staging.get());
    }
    return m_staging.get();
}

void CGLBufferStorage::Unlock()
{
    // After a Lock that found no memory the staging pointer is null, and nothing is sent.
    const unsigned char* data = m_shadow ? m_copy.get() + m_lockOffset : m_staging.get();
    if (m_lockWrites && m_lockLength > 0 && data) {
        const CGLSharedScope scope(*m_context);
        // A whole buffer written after a discard gets new storage, so that draws still
        // reading the old contents need not be waited for.
        if (m_lockDiscards && m_lockOffset == 0 && m_lockLength == m_size)
            glNamedBufferData(m_name, GLsizeiptr(m_size), data, ToGLBufferUsage(m_usage));
        else
            glNamedBufferSubData(m_name, GLintptr(m_lockOffset), GLsizeiptr(m_lockLength), data);
    }
    m_staging.reset();
    m_lockLength = 0;
    m_lockWrites = false;
    m_lockDiscards = false;
}

void CGLBufferStorage::Read(std::uint64_t offset, std::uint64_t length, void* destination) const
{
    if (length == 0)
        return;
    if (m_shadow) {
        std::memcpy(destination, m_copy.get() + offset, std::size_t(length));
        return;
    }
    const CGLSharedScope scope(*m_context);
    glGetNamedBufferSubData(m_name, GLintptr(offset), GLsizeiptr(length), destination);
}

void CGLPixelBuffer::ResetSize(std::uint32_t width, std::uint32_t height)
{
    // Two 32-bit factors cannot overflow 64 bits: 65536 x 65536 gives 4294967296, one above the
    // limit, and is refused instead of wrapping to 0.
    const std::uint64_t count = std::uint64_t(width) * height;
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        LogGLFailure(L"OpenGL: a pixel buffer of " + std::to_wstring(width) + L" x " + std::to_wstring(height) +
                     L" pixels cannot be made (too large).");
        return;
    }
    if (!Storage().Reallocate(count * GetElementSize(), nullptr))
        return;
    CPixelBuffer::ResetSize(width, height);
    SetElemNum(count);
}

void CGLPixelBuffer::ResetFormat(EnPixelFormat format)
{
    const std::uint64_t elementSize = CPixelUtil::GetNumElemBytes(format);
    // The element count stays and the byte size follows the format: 100 pixels going from 4 to 8
    // bytes each need 800 bytes. The old contents are not carried over, and on a refusal format
    // and element size keep their values.
    if (!Storage().Reallocate(elementSize * GetElementNum(), nullptr))
        return;
    CPixelBuffer::ResetFormat(format);
    SetElemSize(elementSize);
}

unsigned int GetGLName(const CHardwareBuffer* buffer)
{
    // A null buffer fails each cast and gives 0, as does one of another type.
    if (const auto* vertices = dynamic_cast<const CGLVertexBuffer*>(buffer))
        return vertices->Name();
    if (const auto* indices = dynamic_cast<const CGLIndexBuffer*>(buffer))
        return indices->Name();
    if (const auto* pixels = dynamic_cast<const CGLPixelBuffer*>(buffer))
        return pixels->Name();
    return 0;
}

} // namespace kbe
