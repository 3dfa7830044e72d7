/*
 * Keeps a vertex or index buffer's contents either in a main-memory copy or in a chunk of a paging
 * pool. Writing locks fill the copy; WriteFinished stores it as a chunk and frees it, after which
 * reads lock the chunk. The copy, while it exists, takes precedence over the chunk. Pointers
 * handed out by GetDataPtr hold a read lock that the next lock or unlock releases.
 */
#include <Brannick/GPagerHardwareBuffer.h>

#include "Core/GModuleState.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <cstring>
#include <new>

namespace kbe {

template <class TKind>
std::uint64_t CPagerBufferT<TKind>::GetPagerPointerSize()
{
    const std::shared_ptr<Stoval::IChunkPool> pool = GetChunkPool();
    return (pool ? pool->GetChunkHandleSize() : 0) + sizeof(CPagerBufferT);
}

template <class TKind>
bool CPagerBufferT<TKind>::StartCopy(std::uint64_t offset, std::uint64_t length)
{
    try {
        m_copy.Allocate(this->GetBufferCategory(), this->GetBufferSize());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Nothing has been stored yet, so there are no older contents to keep and the copy starts
    // unfilled.
    if (!m_chunk)
        return true;
    // A rewrite of part of a handed-over buffer: the rest comes from the chunk, so that the
    // copy is whole and the next counted write, this one or a later one, hands it over.
    const std::uint64_t size = this->GetBufferSize();
    if (offset != 0 || length != size) {
        const void* stored = m_chunk->Lock(0, size, LO_READ_ONLY, true);
        if (!stored) {
            // An unfilled copy must not stay behind: LockImpl and GetDataPtr would take it for the
            // current contents.
            m_copy.Release();
            return false;
        }
        std::memcpy(m_copy.Get(), stored, size);
        m_chunk->Unlock();
    }
    this->CompleteAtNextCountedWrite();
    return true;
}

template <class TKind>
void CPagerBufferT<TKind>::ReleasePin()
{
    if (!m_pinned)
        return;
    m_pinned = nullptr;
    m_chunk->Unlock();
}

template <class TKind>
void* CPagerBufferT<TKind>::LockImpl(std::uint64_t offset, std::uint64_t length, EnLockOptions options,
                                     bool wantContents)
{
    // The pin is itself a lock on the chunk, so it is given up before another is taken.
    ReleasePin();
    if (wantContents && !m_copy.Get()) {
        if (!m_chunk)
            return nullptr;
        void* range = m_chunk->Lock(offset, length, options, true);
        // Remembered so that UnlockImpl unlocks the chunk only when this path locked it, and not
        // after a lock on the copy.
        m_chunkLocked = range != nullptr;
        return range;
    }
    if (!m_copy.Get() && !StartCopy(offset, length))
        return nullptr;
    return m_copy.Get() + offset;
}

template <class TKind>
void CPagerBufferT<TKind>::UnlockImpl()
{
    if (m_chunkLocked) {
        m_chunkLocked = false;
        m_chunk->Unlock();
    }
    ReleasePin();
}

template <class TKind>
void* CPagerBufferT<TKind>::GetDataPtr()
{
    if (m_copy.Get())
        return m_copy.Get();
    if (!m_chunk)
        return nullptr;
    // Pinned once and reused, so repeated calls take a single lock, which ReleasePin balances.
    if (!m_pinned)
        m_pinned = m_chunk->Lock(0, this->GetBufferSize(), LO_READ_ONLY, true);
    return m_pinned;
}

template <class TKind>
void CPagerBufferT<TKind>::SetPriority(int priority)
{
    if (priority == m_priority)
        return;
    // Kept even without a chunk, since WriteFinished passes it on when it stores one.
    m_priority = priority;
    if (m_chunk)
        m_chunk->SetPriority(priority);
}

template <class TKind>
void CPagerBufferT<TKind>::WriteFinished()
{
    CLogManager& log = CSingleton<CLogManager>::GetInstance();
    if (m_chunk)
        log.Log(std::wstring(L"Memory Chunk already exists, dumplicate write 1 buffer"), LL_REPORT);
    const std::shared_ptr<Stoval::IChunkPool> pool = GetChunkPool();
    if (!pool || !m_copy.Get())
        return;
    const std::uint64_t size = this->GetBufferSize();
    std::shared_ptr<Stoval::IMemoryChunk> chunk = pool->StoreChunk(m_copy.Get(), size, m_priority);
    if (!chunk) {
        // The copy is left in place here, so GetDataPtr still has contents to return.
        log.Log(std::wstring(L"Memory Chunk store failed, the buffer stays in main memory."), LL_FAILED_OPERATION);
        return;
    }
    m_chunk = std::move(chunk);
    // Pointers into the copy end here; later reads go through the chunk.
    m_copy.Release();
    m_chunkRecord.Add(this->GetBufferCategory(), size + GetPagerPointerSize());
}

// The template bodies are visible only in this source file, so the kinds in use are instantiated
// here.
template class CPagerBufferT<CVertexBuffer>;
template class CPagerBufferT<CIndexBuffer>;

} // namespace kbe
