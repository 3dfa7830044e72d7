#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderPass.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <array>
#include <cstdint>
#include <string>

namespace kbe {

class CEffect;
class CPrimitiveRenderable;
class CShaderUniformAutoLinker;
class CStateSet;

/// A pass that draws one quad over its whole target, usually with an effect whose best
/// technique reads textures earlier passes rendered (screen passes of post-processing, the
/// compute pass). A host callback can replace the drawing or rewrite the texture
/// coordinates. A quad pass finishes in one call, neither clears its target nor uses the
/// clear values, and is a second-sweep pass unless its flag is changed.
///
/// Made and deleted by its chain; holds its quad renderable, auto-linker, effect and
/// callbacks by reference. Frame thread only.
class BRANNICK_API CRenderQuadPass : public CRenderPass
{
public:
    /// Replaces DrawQuad: called with the pass while its target is bound for drawing.
    class BRANNICK_API CCustomDrawCallback : public CReferenced
    {
    public:
        virtual void operator()(CRenderQuadPass* pass) = 0;
    };

    /// Rewrites the pass's four texture coordinates in place before every quad is drawn.
    class BRANNICK_API CSetTexcoordCallback : public CReferenced
    {
    public:
        virtual void operator()(CRenderQuadPass* pass, CVec2<float>* texcoords) = 0;
    };

    /// The quad spans clip space from -1 to 1 as a triangle strip, white, texture
    /// coordinate (0, 0) at the bottom left.
    CRenderQuadPass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group);
    ~CRenderQuadPass() override;

    /// Touches and holds the effect; the one held before is released. Throws CErrorException
    /// for null.
    void SetEffect(CEffect* effect);
    CEffect* GetEffect() const { return m_effect.get(); }
    /// Null removes the callback.
    void SetCustomDrawCallback(CCustomDrawCallback* callback) { m_customDraw = callback; }
    void SetComputeTexcoordCallback(CSetTexcoordCallback* callback) { m_texcoordCallback = callback; }

    /// Draws the quad into the target (a flag-3 pass only on new frames, nothing without
    /// active render or without a target); always true.
    bool Draw(bool newFrame) override;
    /// The quad with identity matrices over the whole target, depth test and lighting off,
    /// in the effect's best technique for the pass's scheme. Without an effect the device's
    /// current state draws it; an effect that has no technique to draw with draws nothing.
    void DrawQuad();
    /// Moves the quad by the device's texel offsets for an output of that size, so that
    /// texel centres meet pixel centres; a size without pixels leaves the quad where it is.
    void UpdateVerticesOffset(CGraphicsDevice* device, int width, int height) override;
    /// The pass, its quad renderable and its auto-linker.
    std::uint64_t GetManageredMemBytes() const override;

    const std::array<CVec3<float>, 4>& GetVertices() const { return m_vertices; }
    const std::array<CVec2<float>, 4>& GetTexcoords() const { return m_texcoords; }
    CPrimitiveRenderable* GetQuadRenderable() const { return m_quad.get(); }
    CShaderUniformAutoLinker* GetAutoLinker() const { return m_autoLinker.get(); }

private:
    /// The state set of the effect's best technique for the pass's scheme, touched; null when
    /// it has none.
    CStateSet* EffectStateSet();

    std::array<CVec3<float>, 4> m_vertices;
    std::array<CVec2<float>, 4> m_texcoords;
    std::array<CColor, 4> m_colours;
    CRefPtr<CPrimitiveRenderable> m_quad;
    CRefPtr<CEffect> m_effect;
    CRefPtr<CShaderUniformAutoLinker> m_autoLinker;
    CRefPtr<CCustomDrawCallback> m_customDraw;
    CRefPtr<CSetTexcoordCallback> m_texcoordCallback;
};

} // namespace kbe
