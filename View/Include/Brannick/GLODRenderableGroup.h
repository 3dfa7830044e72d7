#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderQueue.h>

#include <Orvell/CMutex.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kbe {

class CPrimitiveRenderable;
class CStateSet;

/// The proxies of one state set in one proxy group, drawn by one primitive renderable without
/// a node (its vertices are in world space) and queued with that state set. Owned by its
/// group; a render queue's thread.
class BRANNICK_API CLODRenderableElement
{
public:
    CLODRenderableElement(CStateSet* stateSet, CPrimitiveRenderable* renderable);
    CLODRenderableElement(const CLODRenderableElement&) = delete;
    CLODRenderableElement& operator=(const CLODRenderableElement&) = delete;
    virtual ~CLODRenderableElement();

    /// Hands the gathered arrays to the renderable.
    virtual void UpdateRenderable() = 0;
    /// A new, empty renderable of the same kind; the arrays empty and keep their room.
    virtual void Reset() = 0;
    virtual std::uint64_t GetManageredMemBytes() const;
    /// Appends the other element's proxies; it must be of the same kind.
    virtual void Append(const CLODRenderableElement& other) = 0;

    CPrimitiveRenderable* GetRenderable() const { return m_renderable.get(); }
    CStateSet* GetStateSet() const { return m_stateSet; }

    // What the group's Sort has done with the element: whether its arrays changed since they
    // were handed to the renderable, and whether its entry is queued.
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }
    bool IsQueued() const { return m_queued; }
    void SetQueued(bool queued) { m_queued = queued; }

protected:
    CRefPtr<CPrimitiveRenderable> m_renderable;
    /// Not referenced: the queued renderables it stands for hold it for the frame.
    CStateSet* m_stateSet;
    bool m_changed = false;
    bool m_queued = false;
};

/// A render group that draws each queued renderable as a proxy built from its node's world
/// box, all proxies of one state set as one renderable: groups 5 to 7 of the render queues.
/// An entry without a usable box is logged and drawn as itself. The proxies live until the
/// group is emptied, which the pool does when it is cleared; the element of a state set that
/// had proxies stays, empty, with the room of its arrays. One thread fills a group;
/// ms_mutex serialises making, loading and deleting the elements' renderables across all
/// groups.
class BRANNICK_API ILODRenderableGroup : public CRenderableGroup
{
public:
    static CMutex ms_mutex;

    ILODRenderableGroup(CRenderPool* pool, EnRenderableGroupID id) : CRenderableGroup(pool, id) { }
    /// Deletes every element.
    ~ILODRenderableGroup() override;

    /// The proxy group of a render queue at the id (5 box, 6 line, 7 point); null at the others.
    static std::unique_ptr<ILODRenderableGroup> Create(CRenderPool* pool, EnRenderableGroupID id);

    /// Loads each element's arrays into its renderable and queues each element once; sorting
    /// again (as a pool pass does) queues nothing twice. The fallen-back entries keep their
    /// order; the camera is not used.
    void Sort(const CCamera* camera) override;
    std::uint64_t GetManageredMemBytes() const override;
    /// Drops every proxy and entry: the elements that had proxies are reset (a new, empty
    /// renderable; their arrays keep their room), those that had none are deleted.
    void RemoveAll() override;
    /// Merges the other group's entries that fell back to plain queuing, and, from a proxy
    /// group of the same kind, its proxies into this group's elements of the same state sets:
    /// the merged proxies are drawn from this group's renderables, so they neither depend on
    /// the other group's life nor cost a draw per group merged.
    void AppendRenderables(CRenderableGroup* other) override;

    /// Makes a new element of the group's kind keyed by the state set.
    virtual CLODRenderableElement* CreateElement(CStateSet* stateSet) = 0;

    std::size_t GetElementCount() const { return m_elements.size(); }
    /// Null when the group has none for the state set.
    CLODRenderableElement* FindElement(CStateSet* stateSet) const;

protected:
    /// The group's element for the state set, made when there is none.
    CLODRenderableElement* GetOrCreateElement(CStateSet* stateSet);
    /// The world box of the renderable's node; empty without a node.
    static CBox3<float> NodeBox(const CRenderable* renderable);
    /// Logs at LL_REPORT and queues the entry to be drawn as itself.
    void QueuePlainly(const QueuedRenderable& entry, const wchar_t* message);

private:
    bool IsElementRenderable(const CRenderable* renderable) const;

    std::unordered_map<CStateSet*, std::unique_ptr<CLODRenderableElement>> m_elements;
};

/// Group 5 in its axis-aligned form: each triangle renderable becomes its node's box.
class BRANNICK_API CBoxLODRenderableGroup : public ILODRenderableGroup
{
public:
    /// Positions, normals (each face's four times) and 32-bit indices, drawn as a triangle list.
    class BRANNICK_API CBoxRenderableElement : public CLODRenderableElement
    {
    public:
        explicit CBoxRenderableElement(CStateSet* stateSet);

        void UpdateRenderable() override;
        void Reset() override;
        std::uint64_t GetManageredMemBytes() const override;
        void Append(const CLODRenderableElement& other) override;

        /// Appends the box's 24 face vertices and 36 triangle indices, moved by the matrix when
        /// there is one (normals by its transposed inverse).
        void AddBox(const CBox3<float>& box, const CMatrix4<float>* matrix);

        const std::vector<CVec3<float>>& GetPositions() const { return m_positions; }
        const std::vector<CVec3<float>>& GetNormals() const { return m_normals; }
        const std::vector<std::uint32_t>& GetIndices() const { return m_indices; }

    private:
        std::vector<CVec3<float>> m_positions;
        std::vector<CVec3<float>> m_normals;
        std::vector<std::uint32_t> m_indices;
    };

    using ILODRenderableGroup::ILODRenderableGroup;

    /// A renderable that is not a triangle list, strip or fan, or a batch package, and one
    /// without a usable box, are drawn as themselves.
    void AddQueuedRenderable(const QueuedRenderable& entry) override;
    CLODRenderableElement* CreateElement(CStateSet* stateSet) override;
};

/// The box group the render queues build at id 5; it draws axis-aligned boxes as its base.
class BRANNICK_API CTiltBoxLODRenderableGroup : public CBoxLODRenderableGroup
{
public:
    using CBoxLODRenderableGroup::CBoxLODRenderableGroup;
};

/// The positions of point or line proxies of one state set.
class BRANNICK_API CPositionRenderableElement : public CLODRenderableElement
{
public:
    void UpdateRenderable() override;
    void Reset() override;
    std::uint64_t GetManageredMemBytes() const override;
    void Append(const CLODRenderableElement& other) override;

    void AddPosition(const CVec3<float>& position)
    {
        m_positions.push_back(position);
        m_changed = true;
    }
    const std::vector<CVec3<float>>& GetPositions() const { return m_positions; }

protected:
    CPositionRenderableElement(CStateSet* stateSet, EnPrimitiveType type);

private:
    EnPrimitiveType m_type;
    std::vector<CVec3<float>> m_positions;
};

/// Group 6: each renderable becomes one segment along its node's box diagonal.
class BRANNICK_API CLineLODRenderableGroup : public ILODRenderableGroup
{
public:
    class BRANNICK_API CLineRenderableElement : public CPositionRenderableElement
    {
    public:
        explicit CLineRenderableElement(CStateSet* stateSet);
    };

    using ILODRenderableGroup::ILODRenderableGroup;

    void AddQueuedRenderable(const QueuedRenderable& entry) override;
    CLODRenderableElement* CreateElement(CStateSet* stateSet) override;
};

/// Group 7: each renderable becomes one point at the centre of its node's box (of its own box
/// without a node).
class BRANNICK_API CPointLODRenderableGroup : public ILODRenderableGroup
{
public:
    class BRANNICK_API CPointRenderableElement : public CPositionRenderableElement
    {
    public:
        explicit CPointRenderableElement(CStateSet* stateSet);
    };

    using ILODRenderableGroup::ILODRenderableGroup;

    void AddQueuedRenderable(const QueuedRenderable& entry) override;
    CLODRenderableElement* CreateElement(CStateSet* stateSet) override;
};

} // namespace kbe
