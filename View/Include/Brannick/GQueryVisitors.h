#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GSceneQuery.h>

#include <Quillon/CBox3.h>

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace kbe {

class CSceneNode;

// The walks behind picking, selection, hover and bounds. Each prunes the octree by its query
// shape where it can and leaves the exact test of a node to the node's own hit tests. They are
// plain objects built for one walk on the walking thread; the ray, frustums, filters and the
// lists they append to are the caller's and must outlive the walk.

/// Ray picking: every visible visual node whose hit test the ray passes appends its hits.
/// Octree cells the ray (widened by the tolerances) misses are skipped; below an
/// auto-transform node the constant tolerance is divided by the node's zoom scale.
class BRANNICK_API CFindIntersectedObjectsVisitor : public CNodeVisitor
{
public:
    CFindIntersectedObjectsVisitor(const CRay3f& ray, float tolerance, float tolerancePerDistance,
                                   CVisualNodeFilter* nodeFilter, CRenderableFilter* renderableFilter);

    using CNodeVisitor::Visit;
    void Visit(COcttreeNode* cell) override;
    /// Visible groups only, their boxes brought up to date first.
    void Visit(CGroupNode* group) override;
    void Visit(CAutoTransformNode* node) override;
    void Visit(CVisualNode* node) override;

    std::vector<RaySceneQueryResult>& GetResult() { return m_results; }

private:
    std::vector<RaySceneQueryResult> m_results;
    const CRay3f* m_ray;
    float m_tolerance;
    float m_tolerancePerDistance;
    CVisualNodeFilter* m_nodeFilter;
    CRenderableFilter* m_renderableFilter;
    float m_toleranceScale = 1.0f;
};

/// The frustum hits of every visible visual node, without pruning.
class BRANNICK_API CFindIntersectedObjectsWithFrustumVisitor : public CNodeVisitor
{
public:
    CFindIntersectedObjectsWithFrustumVisitor(const CFrustum& frustum, CVisualNodeFilter* nodeFilter, bool whole,
                                              CRenderableFilter* renderableFilter);

    using CNodeVisitor::Visit;
    void Visit(CVisualNode* node) override;

    std::vector<RaySceneQueryResult>& GetResult() { return m_results; }

private:
    std::vector<RaySceneQueryResult> m_results;
    const CFrustum* m_frustum;
    CVisualNodeFilter* m_nodeFilter;
    CRenderableFilter* m_renderableFilter;
    bool m_whole;
};

/// The walk shared by the selection visitors: visible groups only, and octree cells pruned by
/// their loose boxes against the query shape. A stored node of a cell wholly inside is taken
/// whole when pickable; one of a crossing cell is classified by its own box (taken whole
/// inside, searched down to its exact test when crossing, skipped outside).
class BRANNICK_API CPruningQueryVisitor : public CNodeVisitor
{
public:
    using CNodeVisitor::Visit;
    void Visit(COcttreeNode* cell) override;
    void Visit(CGroupNode* group) override;

protected:
    explicit CPruningQueryVisitor(CVisualNodeFilter* nodeFilter);

    /// Visible, and a visual node the filter keeps.
    virtual bool Pickable(CSceneNode* node);
    virtual EnContainPos ContainsCell(const CBox3<float>& looseBox) = 0;
    /// Asked only of nodes with a valid box when SearchesEmptyBoxes() holds.
    virtual EnContainPos ContainsStoredNode(CSceneNode* node) = 0;
    virtual void Collect(CSceneNode* node) = 0;
    /// Whether a stored node without a box is searched below (so that a group without bounds
    /// is searched); otherwise the shape classifies it.
    virtual bool SearchesEmptyBoxes() const { return true; }

    CVisualNodeFilter* m_nodeFilter;
    /// Whether the cell being walked lies wholly inside the query shape.
    bool m_inside = false;
};

/// Selection by id: the ids of the nodes in the frustum, each once (also when the list held it
/// before the walk). A node that crosses the frustum is taken when its SelectTest with the
/// ray passes.
class BRANNICK_API CFindObjectsInFrustumVisitor : public CPruningQueryVisitor
{
public:
    CFindObjectsInFrustumVisitor(const CFrustum* frustum, const CRay3f& ray, std::vector<std::int64_t>& ids, bool whole,
                                 CVisualNodeFilter* nodeFilter);

    using CPruningQueryVisitor::Visit;
    void Visit(CVisualNode* node) override;

protected:
    EnContainPos ContainsCell(const CBox3<float>& looseBox) override;
    EnContainPos ContainsStoredNode(CSceneNode* node) override;
    void Collect(CSceneNode* node) override;
    /// Appends the id unless the list holds it. The ids seen are kept in a set that follows
    /// the list: it is rebuilt when the list changed size behind the visitor's back.
    void AddSelectID(std::int64_t id);

private:
    std::vector<std::int64_t>* m_ids;
    const CFrustum* m_frustum;
    const CRay3f* m_ray;
    bool m_whole;
    std::unordered_set<std::int64_t> m_seen;
    std::size_t m_seenListSize = 0;
};

/// The nodes that the frustum hits, appended without a duplicate check.
class BRANNICK_API CFindObjectsInFrustumVisitorEx : public CPruningQueryVisitor
{
public:
    CFindObjectsInFrustumVisitorEx(const CFrustum* frustum, std::vector<CSceneNode*>& nodes, bool whole,
                                   CVisualNodeFilter* nodeFilter, CRenderableFilter* renderableFilter);

    using CPruningQueryVisitor::Visit;
    void Visit(CVisualNode* node) override;

protected:
    EnContainPos ContainsCell(const CBox3<float>& looseBox) override;
    EnContainPos ContainsStoredNode(CSceneNode* node) override;
    void Collect(CSceneNode* node) override { m_nodes->push_back(node); }

private:
    std::vector<CSceneNode*>* m_nodes;
    const CFrustum* m_frustum;
    bool m_whole;
    CRenderableFilter* m_renderableFilter;
};

/// The nodes that any of the frustums (a lasso's triangle frustums) hits, each appended once
/// per reach. With no frustum nothing is found.
class BRANNICK_API CFindObjectsInMultipleFrustumsVisitorEx : public CPruningQueryVisitor
{
public:
    CFindObjectsInMultipleFrustumsVisitorEx(const std::vector<CFrustum>& frustums, std::vector<CSceneNode*>& nodes,
                                            CVisualNodeFilter* nodeFilter, CRenderableFilter* renderableFilter);

    using CPruningQueryVisitor::Visit;
    void Visit(CVisualNode* node) override;

protected:
    /// Inside any frustum: inside; outside every one: outside; otherwise crossing.
    EnContainPos ContainsBoundingBox(const CBox3<float>& box) const;
    EnContainPos ContainsSceneNode(CSceneNode* node) const;
    EnContainPos ContainsCell(const CBox3<float>& looseBox) override { return ContainsBoundingBox(looseBox); }
    EnContainPos ContainsStoredNode(CSceneNode* node) override { return ContainsSceneNode(node); }
    void Collect(CSceneNode* node) override { m_nodes->push_back(node); }

private:
    std::vector<CSceneNode*>* m_nodes;
    std::vector<CFrustum> m_frustums;
    CRenderableFilter* m_renderableFilter;
};

/// Hover: the ids of the visible visual nodes whose hover test the frustum passes, without a
/// duplicate check; every octree cell is walked.
class BRANNICK_API CFindBoxInFrustumVisitor : public CNodeVisitor
{
public:
    CFindBoxInFrustumVisitor(const CFrustum* frustum, std::vector<std::int64_t>& ids);

    using CNodeVisitor::Visit;
    /// Visible groups only.
    void Visit(CGroupNode* group) override;
    void Visit(CVisualNode* node) override;

private:
    std::vector<std::int64_t>* m_ids;
    const CFrustum* m_frustum;
};

/// The nodes whose boxes overlap the query box (within 1.1920929e-7). With a node filter set
/// only visual nodes are pickable, so a group is never taken whole.
class BRANNICK_API CFindObjectsInBoxVisitor : public CPruningQueryVisitor
{
public:
    CFindObjectsInBoxVisitor(const CBox3<float>& box, std::vector<CSceneNode*>& nodes, CVisualNodeFilter* nodeFilter);

    using CPruningQueryVisitor::Visit;
    void Visit(CVisualNode* node) override;

protected:
    bool Pickable(CSceneNode* node) override;
    EnContainPos ContainsCell(const CBox3<float>& looseBox) override;
    /// An empty node box counts as outside.
    EnContainPos ContainsStoredNode(CSceneNode* node) override;
    void Collect(CSceneNode* node) override { m_nodes->push_back(node); }
    bool SearchesEmptyBoxes() const override { return false; }

private:
    std::vector<CSceneNode*>* m_nodes;
    CBox3<float> m_box;
};

/// The box around every visual node the filter keeps, hidden ones included; empty when there
/// is none. The whole graph is walked.
class BRANNICK_API CFindBoundingBoxExceptExceptionNode : public CNodeVisitor
{
public:
    explicit CFindBoundingBoxExceptExceptionNode(CVisualNodeFilter* nodeFilter);

    using CNodeVisitor::Visit;
    void Visit(CVisualNode* node) override;

    const CBox3<float>& GetBoundingBox() const { return m_box; }

private:
    CBox3<float> m_box;
    CVisualNodeFilter* m_nodeFilter;
};

} // namespace kbe
