#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GNodeVisitor.h>

#include <cstdint>

namespace kbe {

class CScene;

/// Counts over a scene graph for the host's scene report. The counters are 64-bit: the bytes
/// of a large model pass 4 GB.
struct BRANNICK_API SceneStatus
{
    static constexpr int FURTHER_BYTE_COUNTERS = 5;

    SceneStatus() = default;
    SceneStatus(const SceneStatus&) = default;
    SceneStatus& operator=(const SceneStatus&) = default;
    SceneStatus(SceneStatus&&) = default;
    SceneStatus& operator=(SceneStatus&&) = default;

    /// Visits of visual nodes.
    std::uint64_t visualNodeCount = 0;
    /// The visited nodes' renderables, of every kind.
    std::uint64_t renderableCount = 0;
    /// The vertex and index bytes and the further byte counters, summed when the status is
    /// read (CSceneStatusVisitor::GetSceneStatus).
    std::uint64_t totalBytes = 0;
    /// The bytes of the primitive renderables' vertex and index buffers.
    std::uint64_t vertexIndexBytes = 0;
    /// Bytes of kinds the walk does not measure: always 0 from the visitor, but part of the
    /// total.
    std::uint64_t furtherBytes[FURTHER_BYTE_COUNTERS] = {};
    /// The primitive renderables' vertices, and what they draw.
    std::uint64_t vertexCount = 0;
    std::uint64_t triangleCount = 0;
    std::uint64_t lineCount = 0;
    std::uint64_t pointCount = 0;
};

/// Counts the visual nodes it visits (every kind that reaches Visit(CVisualNode*)) with their
/// renderables, and the geometry of the primitive renderables among them (and of their derived
/// kinds); groups and octree cells are walked as every visitor walks them. A plain object for
/// one walk on the caller's thread.
class BRANNICK_API CSceneStatusVisitor : public CNodeVisitor
{
public:
    CSceneStatusVisitor();
    /// Counts the whole scene at once (without the scene lock: the caller keeps the graph
    /// still meanwhile).
    explicit CSceneStatusVisitor(CScene* scene);

    using CNodeVisitor::Visit;
    void Visit(CVisualNode* node) override;

    /// The counts, with the total bytes brought up to date.
    const SceneStatus& GetSceneStatus();

private:
    SceneStatus m_status;
};

} // namespace kbe
