#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderPoolRenderer.h>
#include <Brannick/GRenderTree.h>

#include <cstdint>
#include <memory>

namespace kbe {

class CFrameBudget;

/// A visitor that walks the tree once per frame before the first renderable is drawn, for
/// requests of data the renderables will need; nothing makes such requests, so its visits
/// let every walk run to the end.
class BRANNICK_API CRenderDataRequester : public CRenderTreeVisitor
{
public:
    /// Active from here on, then the visitor's Prepare.
    void Prepare(CRenderTree* tree) override;
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }

    bool Visit(RenderablePass*) override { return true; }
    bool Visit(CRenderable*) override { return true; }
    void Visit(CRefPtr<CStateSet>&) override { }
    void Visit(const CRenderTexturePass&) override { }
    void Visit(const CRenderStatePass&) override { }
    void Visit(const CRenderGpuProgramPass&) override { }
    void OnRenderGroupBegin(std::uint32_t) override { }
    void OnRenderGroupEnd(std::uint32_t) override { }

private:
    bool m_active = false;
};

/// Draws a render tree: each visit of the walk sends the device the state its level stands
/// for, so that the program, the fixed render state and the texture states change only where
/// the tree branches; see-through entries apply their whole state set. After every renderable
/// the frame budget is tested (CFrameBudget); when it is spent the walk stops and the next
/// Render goes on from there.
///
/// The group range is the queue renderer's, end group included. With statistics logging on,
/// each Render ends with a block of statistics and every shader node walked writes a trace
/// line, both to the log at LL_INVALID_ARGUMENT; off by default, as both cost on every frame.
///
/// Reference counted; owns its data requester. Frame thread only.
class BRANNICK_API CRenderTreeRender : public CRenderTreeVisitor, public CRenderPoolRenderer
{
public:
    CRenderTreeRender();
    ~CRenderTreeRender() override;

    // As a visitor.
    bool Visit(RenderablePass* entry) override;
    bool Visit(CRenderable* renderable) override;
    void Visit(CRefPtr<CStateSet>& stateSet) override;
    void Visit(const CRenderTexturePass& pass) override;
    void Visit(const CRenderStatePass& pass) override;
    void Visit(const CRenderGpuProgramPass& pass) override;
    void OnRenderGroupBegin(std::uint32_t) override { }
    void OnRenderGroupEnd(std::uint32_t) override { }

    // As a pool renderer.
    /// The id in the renderer and in the walk alike.
    void SetBeginRenderGroupId(int id) override;
    void SetEndRenderGroupId(int id) override;
    using CRenderPoolRenderer::GetBeginRenderGroupId;
    using CRenderPoolRenderer::GetEndRenderGroupId;
    /// The base's, then the walk and the data requester start again.
    void Clear(CRenderPool* pool) override;
    /// Throws CErrorException for a pool that is not a render tree.
    bool Render(CRenderPool* pool) override;
    std::uint64_t GetManageredMemBytes() const override;

    /// The budget test after one renderable: true means stop now. Only within Render.
    bool Stop();

    void SetStatisticsLogging(bool on) { m_statisticsLogging = on; }
    bool GetStatisticsLogging() const { return m_statisticsLogging; }
    const CRenderDataRequester& GetDataRequester() const { return *m_dataRequester; }

protected:
    /// Renderables between two looks at the clock; the vertex budget of a renderer without one.
    static constexpr std::uint32_t MIN_RENDER_OBJECT_NUM = 50;
    static constexpr std::uint32_t MIN_RENDER_VERTEX_NUM = 100000;

    /// Draws one renderable, in canvas mode for a node with the canvas flag.
    void Render(CRenderable* renderable);

private:
    void LogStatistics() const;

    bool m_fogOverride = false;
    std::unique_ptr<CRenderDataRequester> m_dataRequester;
    /// The set of the leaf being drawn, whose uniforms every renderable of it updates.
    CStateSet* m_leafStateSet = nullptr;
    /// The leaf's own uniforms have not been applied yet.
    bool m_leafUniformsDue = false;
    /// A renderable applied state of its own since the walk last sent the tree's.
    bool m_statesDisturbed = false;
    /// The budget of the Render call under way, null outside one.
    CFrameBudget* m_budget = nullptr;
    bool m_statisticsLogging = false;
};

} // namespace kbe
