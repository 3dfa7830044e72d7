#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GLight.h>
#include <Brannick/GQueuedRenderable.h>
#include <Brannick/GShaderUniformAutoLinker.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <cstdint>

namespace kbe {

class CCamera;
class CGraphicsDevice;
class CRenderable;
class CRenderPassChain;
class CRenderPool;
class CRenderQueue;
class CScene;
class CSceneNode;
class CSkybox;

/// Draws the entries of a render pool group by group within the frame budget: every entry's
/// state set is applied with the renderer's uniform auto-linker and the renderable draws
/// itself. A call that runs out of time answers false and keeps its place; the next call
/// goes on from there.
///
/// The budget, set for every frame by the scene pass: a minimum frame rate (0 switches the
/// time budget off) and a vertex budget (0 lets the renderer start from 100000 and
/// re-estimate it once from the measured rate). The clock is asked only every 50 drawn
/// entries, and only once the vertices drawn in the call reach the budget; below it only a
/// one-second ceiling applies.
///
/// Reference counted; owns its auto-linker. Frame thread only.
class BRANNICK_API CRenderPoolRenderer : public CReferenced
{
public:
    static constexpr int c_defaultBeginGroup = RENDER_QUEUE_SKY;
    static constexpr int c_defaultEndGroup = RENDER_QUEUE_OVERLAY;

    CRenderPoolRenderer();
    ~CRenderPoolRenderer() override;

    virtual void SetBeginRenderGroupId(int id) { m_beginGroup = id; }
    virtual void SetEndRenderGroupId(int id) { m_endGroup = id; }
    /// Zeroes the frame rate and the vertex budget. The scene pass clears its renderer at the
    /// start of every frame and then sets both again; the grouped renderer clears its inner
    /// one without, so that the first batch of a frame is drawn without a time limit.
    virtual void Clear(CRenderPool* pool);
    /// True when everything has been drawn, false when the budget ran out.
    virtual bool Render(CRenderPool* pool) = 0;
    virtual std::uint64_t GetManageredMemBytes() const = 0;

    /// Also the auto-linker's device. Not owned.
    void SetGraphicsDevice(CGraphicsDevice* device);
    CGraphicsDevice* GetGraphicsDevice() const { return m_device; }

    // The drawing context, kept by the auto-linker only.
    void SetCurrentCamera(CCamera* camera) { m_autoLinker->SetCurrentCamera(camera); }
    void SetCurrentLightCamera() { m_autoLinker->SetCurrentLightCamera(); }
    void SetCurrentLights(const LightMap* lights) { m_autoLinker->SetCurrentLights(lights); }
    void SetCurrentPassChain(CRenderPassChain* chain) { m_autoLinker->SetCurrentPassChain(chain); }
    void SetCurrentScene(CScene* scene) { m_autoLinker->SetCurrentScene(scene); }
    void SetEnvironment(CSkybox* skybox) { m_autoLinker->SetEnvironment(skybox); }

    /// Overridable state sets with a greater polygon mode are drawn in this one.
    void SetPolygonMode(EnPolygonMode mode) { m_polygonMode = mode; }
    EnPolygonMode GetPolygonMode() const { return m_polygonMode; }
    void SetMinRenderFPS(int fps) { m_minRenderFPS = fps; }
    int GetMinRenderFPS() const { return m_minRenderFPS; }
    void SetMinRenderVertexCount(int count) { m_minRenderVertexCount = count; }
    int GetMinRenderVertexCount() const { return m_minRenderVertexCount; }
    int GetBeginRenderGroupId() const { return m_beginGroup; }
    int GetEndRenderGroupId() const { return m_endGroup; }

    CShaderUniformAutoLinker* GetAutoLinker() const { return m_autoLinker.get(); }

    /// A node with the canvas flag begins canvas mode on the device: true then.
    bool BeginCanvas(CSceneNode* node);
    void EndCanvas();

protected:
    CGraphicsDevice* m_device = nullptr;
    std::int32_t m_minRenderVertexCount = 0;
    std::int32_t m_minRenderFPS = 0;
    EnPolygonMode m_polygonMode = PM_FILL;
    std::int32_t m_beginGroup = c_defaultBeginGroup;
    std::int32_t m_endGroup = c_defaultEndGroup;
    CRefPtr<CShaderUniformAutoLinker> m_autoLinker;
};

/// Draws a CRenderQueue through a cursor (group and index) that persists across calls until
/// the queue has been drawn to its end group or the renderer is cleared.
class BRANNICK_API CRenderQueueRenderer : public CRenderPoolRenderer
{
public:
    /// The base, then the cursor goes to the begin group.
    void Clear(CRenderPool* pool) override;
    /// Throws CErrorException for a pool that is not a render queue.
    bool Render(CRenderPool* pool) override;
    std::uint64_t GetManageredMemBytes() const override;

    /// The next entry of the queue, or null when the queue is empty or drawn to its end.
    virtual QueuedRenderable* RetrieveRenderable(CRenderQueue* queue);
    /// The entry at the cursor, which then moves on; null past the end group.
    QueuedRenderable* GetQueuedRenderable(CRenderQueue* queue);

    /// The cursor is past the end group.
    bool IsFinished() const { return m_currentGroup > m_endGroup; }
    /// The cursor moves to the next group; false once past the end group.
    bool NextGroup();

protected:
    /// Applies the state set (which may be null) with the auto-linker and lets the renderable
    /// draw itself, in canvas mode for a node with the canvas flag.
    void DrawRenderable(CStateSet* stateSet, CRenderable* renderable);

    std::int32_t m_currentGroup = 0;
    std::uint32_t m_currentIndex = 0;
};

} // namespace kbe
