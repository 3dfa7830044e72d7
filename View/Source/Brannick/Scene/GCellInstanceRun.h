#pragma once

#include <Brannick/GRenderOperation.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace kbe {

class CInstanceBatch;
class CRenderSource;
class CStateSet;

/// What the nodes stored in one octree cell file when the cell lies wholly inside the
/// frustum and every visible node there files nothing but opaque instance batches: those
/// batches in the order the nodes' visits would file them, in segments of consecutive
/// batches that share their package and state sets. The cull files a kept run at once,
/// without visiting the cell's nodes or reading its batches: a million instances then cost
/// a copy of their pointers instead of a virtual walk through node, renderable and batch
/// each.
///
/// A run holds while the cell stored no other node and nothing anywhere changed what a
/// node's visit files: every such change (a node's visibility, flags, frame stamp, kind or
/// renderables; a batch renderable's implementation, state sets or selection) calls
/// Invalidate, which ends every kept run at once. What can change in place, unseen by those
/// calls (the transparency of a state set, the program of an instance state set), is checked
/// again for each segment whenever the run is filed. The walking thread of the cull reads and
/// makes runs; changes come under the scene lock, outside a walk.
struct CCellInstanceRun
{
    struct CSegment
    {
        std::uint32_t count = 0;
        const CStateSet* ownStateSet = nullptr;
        const CStateSet* instanceStateSet = nullptr;
        EnPrimitiveType type = OT_TRIANGLE_LIST;
        const CRenderSource* source = nullptr;
    };

    /// Makes every kept run out of date.
    static void Invalidate() { ms_epoch.fetch_add(1, std::memory_order_relaxed); }
    /// The epoch a run must have been made in to hold; never 0, which marks a run not made.
    static std::uint64_t Epoch() { return ms_epoch.load(std::memory_order_relaxed); }

    /// Counts every change that can move a node in the world: a local matrix set or copied, a
    /// transform made dirty, a node given another parent. Instance data written at one count
    /// still holds at the same count for batches whose nodes' chains hold only plain node
    /// transforms (see stableTransforms).
    static void MoveNodes() { ms_moves.fetch_add(1, std::memory_order_relaxed); }
    static std::uint64_t MoveCount() { return ms_moves.load(std::memory_order_relaxed); }

    /// Adds a batch to the last segment, or to a new one when its package or state sets differ.
    void Append(CInstanceBatch* batch, const CStateSet* own, const CStateSet* instances, EnPrimitiveType type,
                const CRenderSource* source)
    {
        if (segments.empty() || segments.back().ownStateSet != own || segments.back().instanceStateSet != instances ||
            segments.back().type != type || segments.back().source != source)
            segments.push_back({0, own, instances, type, source});
        ++segments.back().count;
        batches.push_back(batch);
    }
    /// Lets go of the batches and their room, for a cell whose nodes file otherwise.
    void Drop()
    {
        std::vector<CInstanceBatch*>().swap(batches);
        std::vector<CSegment>().swap(segments);
        usable = false;
        stableTransforms = false;
    }

    std::vector<CInstanceBatch*> batches;
    std::vector<CSegment> segments;
    /// The epoch it was made in; 0 once the cell's nodes changed.
    std::uint64_t epoch = 0;
    /// Whether the cell's nodes file exactly the batches, so that the run replaces their visits.
    bool usable = false;
    /// What the visits would have counted: visible nodes and their renderables.
    std::uint32_t nodes = 0;
    std::uint32_t renderables = 0;
    /// Whether every node's world matrix comes from plain node transforms up its chain (none
    /// computed from the camera or a screen position), so that it changes only with a move.
    bool stableTransforms = false;

private:
    static inline std::atomic<std::uint64_t> ms_epoch{1};
    static inline std::atomic<std::uint64_t> ms_moves{1};
};

} // namespace kbe
