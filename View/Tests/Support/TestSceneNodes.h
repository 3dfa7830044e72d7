#pragma once

// Scene nodes for tests: an observer that records what a node tells, a plain node with a box
// of its own, and a way to make the node kinds whose subsystems do not make them yet.

#include <Brannick/GSceneNode.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/GSubject.h>

#include <Quillon/CBox3.h>

#include <vector>

namespace kbe {
class CScene;
class CVisualNode;
} // namespace kbe

namespace kbe::test {

/// Records what a node (or a scene) tells its observers. It keeps the subject alive while it
/// watches it, and stops watching when it goes.
class CEventRecorder : public IObserver
{
public:
    struct Event
    {
        unsigned int code;
        void* data;
    };

    explicit CEventRecorder(CSceneNode& node) : CEventRecorder(node, node) { }
    explicit CEventRecorder(CScene& scene);
    ~CEventRecorder() override { m_subject->Detach(this); }
    CEventRecorder(const CEventRecorder&) = delete;
    CEventRecorder& operator=(const CEventRecorder&) = delete;

    void Update(unsigned int event, void* data) override { m_events.push_back({event, data}); }

    const std::vector<Event>& Events() const { return m_events; }
    /// The codes in order.
    std::vector<unsigned int> Codes() const;
    int Count(unsigned int code) const;
    void Clear() { m_events.clear(); }

private:
    CEventRecorder(GSubject& subject, const CReferenced& holder) : m_subject(&subject), m_holder(&holder)
    {
        subject.Attach(this);
    }

    GSubject* m_subject;
    CRefPtr<const CReferenced> m_holder;
    std::vector<Event> m_events;
};

/// The visual nodes of the subtree, depth first in child order (a visual node's own subtree
/// is not entered).
std::vector<CVisualNode*> VisualNodesBelow(CSceneNode* node);

/// A leaf whose geometry is a box in its local space; it keeps the last priority it was
/// given.
class CTestSceneNode : public CSceneNode
{
public:
    explicit CTestSceneNode(const CBox3<float>& localBox = {}) : m_localBox(localBox) { }

    void SetPriority(int priority) override { m_priority = priority; }
    int LastPriority() const { return m_priority; }

protected:
    void ComputeBoundingBox() override;

private:
    CBox3<float> m_localBox;
    int m_priority = 0;
};

/// Makes a node kind that is not made on its own yet.
template <class Node>
class CMade : public Node
{
public:
    CMade() = default;
};

} // namespace kbe::test
