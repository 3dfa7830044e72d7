/*
 * Keeps vertex and index buffers in main memory, either in a block the buffer owns or in memory
 * the caller owns. An owned block carries a record that reports its size to the selected backend's
 * manager and takes it back when the block is released or replaced. Locking is plain pointer
 * arithmetic, because the base class checks the range before it calls LockImpl.
 */
#include <Brannick/GDefaultHardwareBuffer.h>

#include <Brannick/GHardwareBufferManager.h>

#include <Orvell/CErrorException.h>

#include <cstring>

namespace kbe {

namespace {
// Hands one add or remove to the manager of the selected backend; false without one.
bool Report(EnBufferCategory category, EnBufferType location, std::uint64_t bytes, bool add)
{
    CHardwareBufferManager* manager = CHardwareBufferManager::GetInstancePtr();
    if (!manager)
        return false;
    using COperation = void (CHardwareBufferManager::*)(EnBufferType, std::uint64_t);
    const COperation operation = category == BC_INDEX
        ? (add ? &CHardwareBufferManager::AddIndexBufferMemory : &CHardwareBufferManager::RemoveIndexBufferMemory)
        : (add ? &CHardwareBufferManager::AddVertexBufferMemory : &CHardwareBufferManager::RemoveVertexBufferMemory);
    (manager->*operation)(location, bytes);
    return true;
}
} // namespace

void CBufferMemoryRecord::Add(EnBufferCategory category, std::uint64_t bytes)
{
    // Takes back the earlier report with its old category and size, so it must run before the
    // fields below change. Adding 100 and then 40 bytes leaves 40 counted.
    Remove();
    m_held = Report(category, m_location, bytes, true);
    m_category = category;
    m_bytes = bytes;
}

void CBufferMemoryRecord::Remove()
{
    // Only a report that reached a manager is undone, and a second Remove does nothing.
    if (m_held)
        Report(m_category, m_location, m_bytes, false);
    m_held = false;
}

void CMainMemoryBlock::Allocate(EnBufferCategory category, std::uint64_t size)
{
    // The new block exists before Adopt touches anything, so a std::bad_alloc leaves the old bytes
    // and their record in place. The new bytes start uninitialised.
    Adopt(std::make_unique_for_overwrite<unsigned char[]>(size), category, size);
}

void CMainMemoryBlock::Adopt(std::unique_ptr<unsigned char[]> data, EnBufferCategory category, std::uint64_t size)
{
    m_data = std::move(data);
    m_record.Add(category, size);
}

void CMainMemoryBlock::Release()
{
    m_data.reset();
    m_record.Remove();
}

template <class TKind>
void* CMainMemoryBufferT<TKind>::LockImpl(std::uint64_t offset, std::uint64_t, EnLockOptions, bool)
{
    return m_block.Get() ? m_block.Get() + offset : nullptr;
}

template <class TKind>
std::uint64_t CMainMemoryBufferT<TKind>::SerializeImpl(unsigned char* out)
{
    const std::uint64_t n = TKind::SerializeImpl(out);
    const std::uint64_t size = this->GetBufferSize();
    if (size)
        std::memcpy(out + n, m_block.Get(), size);
    return n + size;
}

template <class TKind>
std::uint64_t CMainMemoryBufferT<TKind>::DeserializeImpl(const unsigned char* in)
{
    const std::uint64_t size = TKind::RecordBufferSize(in);
    std::unique_ptr<unsigned char[]> block;
    try {
        // Allocated before the header is read into the fields, so running out of memory returns 0
        // and leaves the buffer as it was.
        block = std::make_unique_for_overwrite<unsigned char[]>(size);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const std::uint64_t n = TKind::DeserializeImpl(in);
    if (size)
        std::memcpy(block.get(), in + n, size);
    m_block.Adopt(std::move(block), this->GetBufferCategory(), size);
    return n + size;
}

template <class TKind>
void* CRefMemoryBufferT<TKind>::LockImpl(std::uint64_t offset, std::uint64_t, EnLockOptions, bool)
{
    return m_referenced ? static_cast<unsigned char*>(m_referenced) + offset : nullptr;
}

template <class TKind>
std::uint64_t CRefMemoryBufferT<TKind>::DeserializeImpl(const unsigned char* in)
{
    // The record brings no bytes for this storage, so LockImpl gives null until the caller
    // supplies memory again.
    m_referenced = nullptr;
    return TKind::DeserializeImpl(in);
}

// The template bodies are in this file, so other files can link only against the kinds
// instantiated here.
template class CMainMemoryBufferT<CVertexBuffer>;
template class CMainMemoryBufferT<CIndexBuffer>;
template class CRefMemoryBufferT<CVertexBuffer>;
template class CRefMemoryBufferT<CIndexBuffer>;

void* CDefaultRefIndexBuffer::LockImpl(std::uint64_t, std::uint64_t, EnLockOptions, bool)
{
    KBE_THROW(L"CDefaultRefIndexBuffer::LockImpl is not allowed, call GetDataPtr instead.");
}

void CDefaultRefIndexBuffer::UnlockImpl()
{
    KBE_THROW(L"CDefaultRefIndexBuffer::UnlockImpl is not allowed, call GetDataPtr instead.");
}

} // namespace kbe
