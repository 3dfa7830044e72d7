#pragma once

// Renderables for render-queue and renderer tests: each has a label, a view distance and a
// number of vertices of the test's choosing, records where it was drawn, and can move the
// test clock by the time its draw takes.

#include "Support/TestRenderables.h"

#include <Brannick/GVertexIndexData.h>

#include <Orvell/CStopwatch.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kbe {
class CScene;
} // namespace kbe

namespace kbe::test {

/// The process clock, replaced by one the test moves for as long as it lives.
class CTestClock
{
public:
    CTestClock()
    {
        CStopwatch::SetClock([] { return s_now; });
    }
    ~CTestClock() { CStopwatch::SetClock(nullptr); }
    CTestClock(const CTestClock&) = delete;
    CTestClock& operator=(const CTestClock&) = delete;

    static void Advance(std::int64_t microseconds) { s_now += microseconds; }

private:
    static inline std::int64_t s_now = 0;
};

/// A clock that moves one millisecond every time it is read, by any thread, for as long as it
/// lives.
class CTickingClock
{
public:
    CTickingClock()
    {
        CStopwatch::SetClock([] { return s_now.fetch_add(1000) + 1000; });
    }
    ~CTickingClock() { CStopwatch::SetClock(nullptr); }
    CTickingClock(const CTickingClock&) = delete;
    CTickingClock& operator=(const CTickingClock&) = delete;

private:
    static inline std::atomic<std::int64_t> s_now{0};
};

/// Draws through the device with a render operation of its vertex count (so the device's
/// statistics count them) after appending itself to the draw log, and moves the test clock
/// by its draw time. A backend must exist while it is made (its vertex data takes a binding).
class CQueueTestRenderable : public CTestRenderable
{
public:
    using DrawLog = std::vector<const CQueueTestRenderable*>;

    explicit CQueueTestRenderable(std::string label, DrawLog* log = nullptr);

    const std::string& Label() const { return m_label; }
    void SetViewSqrDistance(double distance) { m_sqrDistance = distance; }
    double GetViewSqrDistance(const CVec3<float>&) override { return m_sqrDistance; }
    void SetDrawnVertices(std::uint32_t count) { m_vertices->SetVertexCount(count); }
    void SetDrawMicroseconds(std::int64_t microseconds) { m_drawTime = microseconds; }
    /// Called while the renderable draws, with the device.
    void OnDraw(std::function<void(CGraphicsDevice&)> onDraw) { m_onDraw = std::move(onDraw); }

    void GetRenderOperation(CRenderOperation& operation) const override;
    void Render(CGraphicsDevice* device, CShaderUniformAutoLinker* linker) override;

private:
    std::string m_label;
    DrawLog* m_log;
    double m_sqrDistance = 0.0;
    std::int64_t m_drawTime = 0;
    std::unique_ptr<CVertexBufferData> m_vertices = std::make_unique<CVertexBufferData>();
    std::function<void(CGraphicsDevice&)> m_onDraw;
};

/// The labels of the renderables of a draw log, in order.
std::vector<std::string> Labels(const CQueueTestRenderable::DrawLog& log);

/// A visual node with the flags, of one recording renderable of three vertices whose box
/// starts at the point, in the scene's octree; its draws go to the log.
CQueueTestRenderable* AddQueueTestNode(CScene& scene, const std::string& label, const CVec3<float>& at,
                                       CQueueTestRenderable::DrawLog* log, int flags = 0);

} // namespace kbe::test
