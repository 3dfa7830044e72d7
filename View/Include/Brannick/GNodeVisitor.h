#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <cstdint>

namespace kbe {

class CAutoTransformNode;
class CAxisLabel;
class CBatchNode;
class CGraphicsDevice;
class CGroupNode;
class CLodBatchNode;
class CLodVisualNode;
class COcttreeNode;
class COcttreeSceneNode;
class CRefGroupNode;
class CRefLodVisualNode;
class CRefVisualNode;
class CSceneNode;
class CText3DNode;
class CVectorGraphics2D;
class CVectorText2D;
class CVisualNode;

/// The base of every walk over the scene graph. A node's AcceptVisitor calls the Visit
/// overload of its own class; each overload falls back, through the visitor's own virtual
/// table, to the next more general class, and Visit(CSceneNode*) continues the walk as the
/// traversal mode says. A visitor overrides the overloads of the node classes it cares
/// about.
///
/// A plain object, not reference counted, usually built on the stack for one walk; it
/// belongs to the thread that walks.
class BRANNICK_API CNodeVisitor
{
public:
    enum EnVisitorType : std::int32_t
    {
        VT_NORMAL = 0,
        /// A CCullVisitor or a class derived from it.
        VT_CULL = 1
    };
    /// Where the walk goes after a node: 0 nowhere, 2 up, any other value down.
    enum EnTraversalMode : std::int32_t
    {
        TM_NONE = 0,
        TM_CHILDREN = 1,
        TM_PARENTS = 2
    };

    explicit CNodeVisitor(EnTraversalMode mode = TM_CHILDREN);
    CNodeVisitor(EnVisitorType type, EnTraversalMode mode);
    CNodeVisitor(const CNodeVisitor&) = default;
    CNodeVisitor& operator=(const CNodeVisitor&) = default;
    virtual ~CNodeVisitor();

    EnVisitorType GetVisitorType() const { return m_visitorType; }
    void SetVisitorType(EnVisitorType type) { m_visitorType = type; }
    EnTraversalMode GetTraversalMode() const { return m_traversalMode; }
    void SetTraversalMode(EnTraversalMode mode) { m_traversalMode = mode; }
    /// The device of the pass that runs the walk; not owned; null unless set.
    CGraphicsDevice* GetGraphicsDevice() const { return m_device; }
    void SetGraphicsDevice(CGraphicsDevice* device) { m_device = device; }
    /// A stamp of the walk set by the caller (the scene pass sets the frame number).
    std::uint32_t GetTraversalNumber() const { return m_traversalNumber; }
    void SetTraversalNumber(std::uint32_t number) { m_traversalNumber = number; }

    /// Does nothing.
    virtual void Reset();
    /// Neutral values for visitors without a camera: the origin, a distance of 0, the
    /// identity and a viewport height of 1.
    virtual CVec3<float> GetEyePoint();
    virtual CVec3<float> GetViewPoint();
    virtual float GetDistanceToEyePoint(const CVec3<float>& point, bool useLodScale);
    virtual float GetDistanceToViewPoint(const CVec3<float>& point, bool useLodScale);
    virtual const CMatrix4<float>& GetViewProjectionMatrix();
    virtual float GetViewportHeight();

    virtual void Visit(CText3DNode* node);
    /// A 2D text is a 2D figure to every visitor that does not override this (it is drawn,
    /// picked and mirrored as one); each walk reaches it once.
    virtual void Visit(CVectorText2D* node);
    virtual void Visit(CAutoTransformNode* node);
    /// Lets every node the cell stores accept the visitor (without any test), then continues
    /// the walk (TM_CHILDREN: the octants).
    virtual void Visit(COcttreeNode* cell);
    virtual void Visit(COcttreeSceneNode* node);
    virtual void Visit(CAxisLabel* node);
    virtual void Visit(CVectorGraphics2D* node);
    virtual void Visit(CRefLodVisualNode* node);
    virtual void Visit(CLodVisualNode* node);
    virtual void Visit(CLodBatchNode* node);
    virtual void Visit(CBatchNode* node);
    virtual void Visit(CRefVisualNode* node);
    virtual void Visit(CVisualNode* node);
    virtual void Visit(CRefGroupNode* node);
    virtual void Visit(CGroupNode* node);
    /// Continues the walk: TM_PARENTS the node's Ascend, TM_NONE nothing, any other its
    /// Traverse.
    virtual void Visit(CSceneNode* node);

    /// What the base Visit(CSceneNode*) does.
    void Traverse(CSceneNode* node);

private:
    EnVisitorType m_visitorType;
    EnTraversalMode m_traversalMode;
    CGraphicsDevice* m_device = nullptr;
    std::uint32_t m_traversalNumber = 0;
};

} // namespace kbe
