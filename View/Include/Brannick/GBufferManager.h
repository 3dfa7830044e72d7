#pragma once

#include <Brannick/BrannickExport.h>

namespace kbe {

class CRenderPassChain;

/// The per-pixel scene data (the G-buffer) that the screen-space techniques of one pass
/// chain share. Made by the chain on its first request and deleted with it; its buffers and
/// pass come with the post-processing subsystem. Frame thread only.
class BRANNICK_API CBufferManager
{
public:
    explicit CBufferManager(CRenderPassChain* chain) : m_chain(chain) { }
    CBufferManager(const CBufferManager&) = delete;
    CBufferManager& operator=(const CBufferManager&) = delete;

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }

private:
    CRenderPassChain* m_chain;
};

} // namespace kbe
