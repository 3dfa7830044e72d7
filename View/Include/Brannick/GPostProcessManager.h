#pragma once

#include <Brannick/BrannickExport.h>

namespace kbe {

class CRenderPassChain;

/// The registry of the screen-space techniques that can run on one pass chain. Made by the
/// chain on its first request and deleted with it; the techniques come with the
/// post-processing subsystem. Frame thread only.
class BRANNICK_API CPostProcessManager
{
public:
    explicit CPostProcessManager(CRenderPassChain* chain) : m_chain(chain) { }
    CPostProcessManager(const CPostProcessManager&) = delete;
    CPostProcessManager& operator=(const CPostProcessManager&) = delete;

    CRenderPassChain* GetRenderPassChain() const { return m_chain; }

private:
    CRenderPassChain* m_chain;
};

} // namespace kbe
