#pragma once

// The host's side of a frame in GL tests and benchmarks: a pass chain over a test device's
// window with the main scene pass as its output, drawn as the host draws a frame.

#include "Support/GL/GLTestBackend.h"

#include <Orvell/CRefPtr.h>

#include <Quillon/CVec3.h>

#include <array>
#include <cstdint>

namespace kbe {
class CCamera;
class CColor;
class CRenderPassChain;
class CRenderScenePass;
class CScene;
class CSceneNode;
} // namespace kbe

namespace kbe::test {

/// Makes a render window the chain's output target and adds the main scene pass, drawing
/// first and into that window.
CRenderScenePass* AddOutputScenePass(CRenderPassChain& chain);

/// The perspective camera of the GL scene tests: from y = -5 along +Y with z up, at the x-z
/// plane, a 60° field of view on a square picture, near 1 and far 100.
CRefPtr<CCamera> FrontCamera();

/// Lights the scene for pictures of what faces the front camera: no ambient light, and a
/// white directional light along +Y, the camera's view, without ambient or specular share.
void LightAlongFrontView(CScene& scene);

/// A triangle of one colour, unlit and depth-tested, in a visual node of its own attached to
/// the scene.
void AddUnlitTriangle(CScene& scene, const std::array<CVec3f, 3>& corners, const CColor& colour);

/// One frame as the host draws it: statistics started, frame begun, passes prepared and
/// drawn, drawn again until the pass has finished its batches (at most `calls` times),
/// presented, and the pass's frame ended. Answers the draw calls of the frame; the window
/// keeps the presented picture.
std::uint64_t DrawHostFrame(CGLTestDevice& device, CRenderPassChain& chain, CRenderScenePass& pass, int calls = 100);

/// Draws a model as the host sees it after loading it: moved so that its middle lies at the
/// origin and scaled so that its largest side is 3 long, seen by the front camera over the
/// clear colour, lit along the view with some ambient light so that the sides turned away keep
/// their hue. Answers the presented picture.
const CFrame& DrawFittedModel(CGLTestDevice& device, CRenderPassChain& chain, CSceneNode* model, const CColor& clear);

} // namespace kbe::test
