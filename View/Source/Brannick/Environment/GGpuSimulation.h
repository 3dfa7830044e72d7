#pragma once

// What the GPU simulations (particles, rain) build alike: pools of one texel per element,
// float texels as images and targets, the quads drawn from those texels, nearest input
// sampling, and the quad passes that copy a result back into its input.

#include <Brannick/GPixelFormat.h>
#include <Brannick/GRenderPass.h>

#include <Orvell/CRefPtr.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kbe {

class CImage;
class CRenderPassChain;
class CRenderQuadPass;
class CShader;
class CShaderProgram;
class CStateSet;
class CTexture;
class CTextureTarget;

namespace simulation {

/// Four 32-bit floats a texel: PF_FLOAT32_RGBA.
constexpr std::size_t c_texelFloats = 4;

/// Throws CErrorException, naming what, unless the pool of width × height texels fits a
/// texture of the selected render system: each side from 1 to its largest size.
void CheckPoolSize(const std::wstring& what, std::int32_t width, std::int32_t height);

/// A new image of width × height PF_FLOAT32_RGBA texels copied from texels.
CRefPtr<CImage> FloatImage(const float* texels, std::uint32_t width, std::uint32_t height);

/// A float texture target of the chain that does not follow the window, its texture filled
/// with the texels; null when the chain makes none.
CTextureTarget* CreateFloatTarget(CRenderPassChain& chain, const std::wstring& name, std::uint32_t width,
                                  std::uint32_t height, const float* texels);

/// The texture on the state set's next unit, read texel by texel: nearest filtering, clamped.
void AddNearestTexture(CStateSet& states, CTexture* texture);

/// One quad per texel of a width × height pool, element i owning vertices 4i to 4i + 3: the
/// position is the texel's centre (x, y) and the corner number 1 to 4 (z), the texture
/// coordinates the corners (0, 0), (1, 0), (1, 1), (0, 1); two triangles of six indices.
struct CLookupQuads
{
    std::vector<CVec3<float>> positions;
    std::vector<CVec2<float>> texcoords;
    std::vector<unsigned> indices;
};
CLookupQuads BuildLookupQuads(std::int32_t width, std::int32_t height);

/// The names of one copy pass and of what it draws with.
struct CCopyPassNames
{
    std::wstring pass;
    std::wstring effect;
    std::wstring program;
    std::wstring vertexShader;
    std::wstring fragmentShader;
};

/// A quad pass of the group that draws the source texture, texel by texel, into the target,
/// with the program of the names: "Shaders/Rain/copy_ps.glsl" over
/// "Shaders/Standard_quad_vs.glsl" unless it is complete already. It runs once a new frame.
CRenderQuadPass* CreateCopyPass(CRenderPassChain& chain, const CCopyPassNames& names,
                                CRenderPass::EnRenderPassGroup group, CTextureTarget* target, CTexture* source);

/// The program of that name over its two stages, each of a file under the resource folder
/// unless the program is complete already; configure adds what the stages need then.
CShaderProgram* BuildFileProgram(const std::wstring& program, const std::wstring& vertexShader,
                                 const std::wstring& vertexFile, const std::wstring& fragmentShader,
                                 const std::wstring& fragmentFile,
                                 const std::function<void(CShader& vertex, CShader& fragment)>& configure = {});

/// Unloads and removes the program and its two stages, so that a later object of the name
/// builds them from its own settings.
void RemoveProgram(const std::wstring& program, const std::wstring& vertexShader, const std::wstring& fragmentShader);

} // namespace simulation
} // namespace kbe
