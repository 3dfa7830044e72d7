#pragma once

namespace kbe {
class CRenderPassChain;
} // namespace kbe

namespace kbe::view {

/// Hands the chain the preset lighting scheme "--lighting" asks for: its lights replace the
/// scene's in every scene pass and follow the camera.
void UseLightingPreset(CRenderPassChain& chain, int preset);

} // namespace kbe::view
