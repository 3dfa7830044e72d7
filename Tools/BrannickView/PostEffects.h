#pragma once

#include "ViewOptions.h"

#include <string>
#include <vector>

namespace kbe {
class CCamera;
class CRenderPassChain;
class CScene;
} // namespace kbe

namespace kbe::view {

/// The chain's screen-space effects as the options ask: the outline of every node in one of
/// its modes, FXAA and colour grading. For the outline's G-buffer each renderable drawn with
/// a plain state set draws through an effect that holds that state set instead (the picture
/// stays the same); those effects go with this object, which must go before the chain.
class CPostEffects
{
public:
    CPostEffects(CRenderPassChain& chain, CScene& scene, CCamera& camera, const CViewOptions& options);
    ~CPostEffects();
    CPostEffects(const CPostEffects&) = delete;
    CPostEffects& operator=(const CPostEffects&) = delete;

private:
    std::vector<std::wstring> m_effects;
};

} // namespace kbe::view
