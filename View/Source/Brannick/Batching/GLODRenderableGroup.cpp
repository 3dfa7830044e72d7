/*
 * Replaces queued renderables by simple proxies, a box, a line or a point made from the bounding
 * box, and merges them into one renderable per state set. AddQueuedRenderable appends a proxy to
 * the element of the entry's state set, or queues the entry unchanged when it gets no proxy. Sort
 * then hands changed arrays to the element's renderable and queues it in the plain list, so
 * proxies are drawn only after a Sort. RemoveAll ends the frame and uses the changed and queued
 * flags to tell which elements were in use.
 */
#include <Brannick/GLODRenderableGroup.h>

#include "Renderables/GGeometryBake.h"

#include <Brannick/GBatchPackage.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <array>
#include <optional>
#include <typeinfo>

namespace kbe {

namespace {

// The corners of a box, numbered as the face table below reads them.
std::array<CVec3<float>, 8> BoxCorners(const CBox3<float>& box)
{
    // Corners 0 to 3 lie on the max z side and 4 to 7 on the min z side. The face table depends on
    // this numbering, so the two have to change together.
    const CVec3<float>& a = box.Min;
    const CVec3<float>& b = box.Max;
    return {CVec3<float>(a.x, a.y, b.z), CVec3<float>(b.x, a.y, b.z), CVec3<float>(b.x, b.y, b.z),
            CVec3<float>(a.x, b.y, b.z), CVec3<float>(b.x, a.y, a.z), CVec3<float>(b.x, b.y, a.z),
            CVec3<float>(a.x, a.y, a.z), CVec3<float>(a.x, b.y, a.z)};
}

// One side of the box: four indices into BoxCorners and the outward normal that its vertices
// share.
struct CBoxFace
{
    std::array<int, 4> corners;
    CVec3<float> normal;
};

// The corner order sets the winding. On the first face, 0 to 1 runs along +x and 1 to 2 along +y,
// whose cross product is the listed normal +z. The other faces follow the same rule, so reversing
// the corners of one would turn its triangles inward.
constexpr std::array<CBoxFace, 6> c_boxFaces{{
    {{0, 1, 2, 3}, {0, 0, 1}},
    {{1, 4, 5, 2}, {1, 0, 0}},
    {{4, 6, 7, 5}, {0, 0, -1}},
    {{6, 0, 3, 7}, {-1, 0, 0}},
    {{3, 2, 5, 7}, {0, 1, 0}},
    {{1, 0, 6, 4}, {0, -1, 0}},
}};

// Two triangles per face, relative to the box's first vertex (faces 0, 2, 3, 1, 4, 5).
constexpr std::array<std::uint32_t, 36> c_boxIndices{0, 1, 2, 0, 2, 3, 8,  9,  10, 8,  10, 11, 12, 13, 14, 12, 14, 15,
                                                     4, 5, 6, 4, 6, 7, 16, 17, 18, 16, 18, 19, 20, 21, 22, 20, 22, 23};

bool IsTriangles(EnPrimitiveType type)
{
    return type == OT_TRIANGLE_LIST || type == OT_TRIANGLE_STRIP || type == OT_TRIANGLE_FAN;
}

template <class T>
std::uint64_t ReservedBytes(const std::vector<T>& items)
{
    // Capacity is counted rather than size, since a cleared array keeps its memory.
    return items.capacity() * sizeof(T);
}

} // namespace

CMutex ILODRenderableGroup::ms_mutex;

// ---- Elements -------------------------------------------------------------------------------

CLODRenderableElement::CLODRenderableElement(CStateSet* stateSet, CPrimitiveRenderable* renderable)
    : m_renderable(renderable), m_stateSet(stateSet)
{ }

CLODRenderableElement::~CLODRenderableElement() = default;

std::uint64_t CLODRenderableElement::GetManageredMemBytes() const
{
    // The state set may be null: entries queued without one share the element stored under the
    // null key.
    return m_renderable->GetManageredMemBytes() + (m_stateSet ? m_stateSet->GetManageredMemBytes() : 0) + sizeof(*this);
}

namespace {

CPrimitiveRenderable* NewBoxRenderable()
{
    auto* renderable =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, false);
    renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    return renderable;
}

CPrimitiveRenderable* NewPositionRenderable(EnPrimitiveType type)
{
    auto* renderable = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION, 0, false);
    renderable->SetPrimitiveType(type);
    return renderable;
}

} // namespace

CBoxLODRenderableGroup::CBoxRenderableElement::CBoxRenderableElement(CStateSet* stateSet)
    : CLODRenderableElement(stateSet, NewBoxRenderable())
{ }

void CBoxLODRenderableGroup::CBoxRenderableElement::UpdateRenderable()
{
    m_renderable->SetVertexArray(m_positions, true);
    m_renderable->SetNormalArray(m_normals);
    m_renderable->SetIndexArray(m_indices, true);
}

void CBoxLODRenderableGroup::CBoxRenderableElement::Reset()
{
    m_renderable = NewBoxRenderable();
    // clear() keeps the capacity, which is the room that RemoveAll means to preserve; assigning
    // new vectors would lose it.
    m_positions.clear();
    m_normals.clear();
    m_indices.clear();
}

std::uint64_t CBoxLODRenderableGroup::CBoxRenderableElement::GetManageredMemBytes() const
{
    // The base class has already counted its own part of the object, so only the difference in
    // size is added.
    return CLODRenderableElement::GetManageredMemBytes() + sizeof(*this) - sizeof(CLODRenderableElement) +
        ReservedBytes(m_positions) + ReservedBytes(m_normals) + ReservedBytes(m_indices);
}

// The cast is unchecked, so other must be a box element. AppendRenderables makes sure of that by
// comparing the group types first.
void CBoxLODRenderableGroup::CBoxRenderableElement::Append(const CLODRenderableElement& other)
{
    const auto& from = static_cast<const CBoxRenderableElement&>(other);
    const auto first = static_cast<std::uint32_t>(m_positions.size());
    m_positions.insert(m_positions.end(), from.m_positions.begin(), from.m_positions.end());
    m_normals.insert(m_normals.end(), from.m_normals.begin(), from.m_normals.end());
    m_indices.reserve(m_indices.size() + from.m_indices.size());
    // Indices count from an element's own first vertex. Behind 24 vertices already present, index
    // 5 of the other element becomes 29.
    for (const std::uint32_t index : from.m_indices)
        m_indices.push_back(index + first);
    m_changed = true;
}

// Adds 24 vertices and 36 indices: the 8 corners are repeated for each face, because a corner
// needs a different normal on each of its three faces. With a matrix, corners and normals are
// transformed before they are stored; with null the box goes in as given.
void CBoxLODRenderableGroup::CBoxRenderableElement::AddBox(const CBox3<float>& box, const CMatrix4<float>* matrix)
{
    // This has to be read before the positions are added. For the second box of an element it is
    // 24, so index 8 of the table is stored as 32.
    const auto first = static_cast<std::uint32_t>(m_positions.size());
    std::array<CVec3<float>, 8> corners = BoxCorners(box);
    const std::optional<bake::CBakeTransform> transform =
        matrix ? std::optional<bake::CBakeTransform>(*matrix) : std::nullopt;
    if (transform)
        for (CVec3<float>& corner : corners)
            corner = transform->Point(corner);
    for (const CBoxFace& face : c_boxFaces)
        for (const int corner : face.corners)
            m_positions.push_back(corners[std::size_t(corner)]);
    for (const std::uint32_t index : c_boxIndices)
        m_indices.push_back(index + first);
    // The faces are walked in the same order as for the positions, four normals at a time, so each
    // vertex finds its normal at its own index.
    for (const CBoxFace& face : c_boxFaces)
        m_normals.insert(m_normals.end(), 4, transform ? transform->Normal(face.normal) : face.normal);
    m_changed = true;
}

CPositionRenderableElement::CPositionRenderableElement(CStateSet* stateSet, EnPrimitiveType type)
    : CLODRenderableElement(stateSet, NewPositionRenderable(type)), m_type(type)
{ }

void CPositionRenderableElement::UpdateRenderable()
{
    m_renderable->SetVertexArray(m_positions, true);
}

void CPositionRenderableElement::Reset()
{
    m_renderable = NewPositionRenderable(m_type);
    m_positions.clear();
}

std::uint64_t CPositionRenderableElement::GetManageredMemBytes() const
{
    return CLODRenderableElement::GetManageredMemBytes() + sizeof(*this) - sizeof(CLODRenderableElement) +
        ReservedBytes(m_positions);
}

void CPositionRenderableElement::Append(const CLODRenderableElement& other)
{
    const auto& from = static_cast<const CPositionRenderableElement&>(other);
    m_positions.insert(m_positions.end(), from.m_positions.begin(), from.m_positions.end());
    m_changed = true;
}

CLineLODRenderableGroup::CLineRenderableElement::CLineRenderableElement(CStateSet* stateSet)
    : CPositionRenderableElement(stateSet, OT_LINE_LIST)
{ }

CPointLODRenderableGroup::CPointRenderableElement::CPointRenderableElement(CStateSet* stateSet)
    : CPositionRenderableElement(stateSet, OT_POINT_LIST)
{ }

// ---- ILODRenderableGroup --------------------------------------------------------------------

ILODRenderableGroup::~ILODRenderableGroup()
{
    const CLock lock(ms_mutex);
    m_elements.clear();
}

// An id outside the three kinds gives null, which the caller has to handle.
std::unique_ptr<ILODRenderableGroup> ILODRenderableGroup::Create(CRenderPool* pool, EnRenderableGroupID id)
{
    switch (id) {
    case RENDER_QUEUE_BOX_LOD:
        return std::make_unique<CTiltBoxLODRenderableGroup>(pool, id);
    case RENDER_QUEUE_LINE_LOD:
        return std::make_unique<CLineLODRenderableGroup>(pool, id);
    case RENDER_QUEUE_POINT_LOD:
        return std::make_unique<CPointLODRenderableGroup>(pool, id);
    default:
        return nullptr;
    }
}

CLODRenderableElement* ILODRenderableGroup::FindElement(CStateSet* stateSet) const
{
    const auto found = m_elements.find(stateSet);
    return found == m_elements.end() ? nullptr : found->second.get();
}

// One element per state set lets all proxies with that state be drawn as a single renderable.
// Elements are held by pointer, so the result stays valid while others are added, until RemoveAll
// erases it or the group is destroyed.
CLODRenderableElement* ILODRenderableGroup::GetOrCreateElement(CStateSet* stateSet)
{
    if (CLODRenderableElement* present = FindElement(stateSet))
        return present;
    std::unique_ptr<CLODRenderableElement> made;
    {
        const CLock lock(ms_mutex);
        made.reset(CreateElement(stateSet));
    }
    return m_elements.emplace(stateSet, std::move(made)).first->second.get();
}

// Without a scene node the result is a default box, so callers test IsValid before they use it.
CBox3<float> ILODRenderableGroup::NodeBox(const CRenderable* renderable)
{
    CSceneNode* node = renderable->GetSceneNode();
    return node ? node->GetBoundingBox() : CBox3<float>();
}

// The fallback for entries that get no proxy: the original renderable is queued in full, so it is
// still drawn, and the message is logged.
void ILODRenderableGroup::QueuePlainly(const QueuedRenderable& entry, const wchar_t* message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_REPORT);
    CRenderableGroup::AddQueuedRenderable(entry);
}

// Makes the gathered proxies drawable. Changed and queued are separate because proxies can arrive
// after an earlier Sort: the renderable is then updated, but its entry is already in the list, and
// a second one would draw it twice.
void ILODRenderableGroup::Sort(const CCamera*)
{
    const CLock lock(ms_mutex);
    for (const auto& [stateSet, element] : m_elements) {
        // An element kept from the frame before without proxies in this one draws nothing.
        if (!element->IsChanged() && !element->IsQueued())
            continue;
        if (element->IsChanged()) {
            element->UpdateRenderable();
            element->SetChanged(false);
        }
        if (!element->IsQueued()) {
            // The base class is named so that the merged renderable goes into the plain list, not
            // through the AddQueuedRenderable of a derived kind, which would make a proxy of it.
            CRenderableGroup::AddQueuedRenderable({stateSet, element->GetRenderable()});
            element->SetQueued(true);
        }
    }
}

std::uint64_t ILODRenderableGroup::GetManageredMemBytes() const
{
    // The hash table is estimated as one pointer per bucket and, for each element, the stored pair
    // plus one link pointer.
    std::uint64_t bytes = CRenderableGroup::GetManageredMemBytes() + sizeof(*this) - sizeof(CRenderableGroup) +
        m_elements.bucket_count() * sizeof(void*) +
        m_elements.size() * (sizeof(decltype(m_elements)::value_type) + sizeof(void*));
    for (const auto& [stateSet, element] : m_elements)
        bytes += element->GetManageredMemBytes();
    return bytes;
}

void ILODRenderableGroup::RemoveAll()
{
    {
        // The proxies go with the frame. An element that had some keeps its arrays' room for
        // the next frame, which would otherwise grow them from nothing again (a far model
        // fills hundreds of megabytes); one that had none this frame goes.
        const CLock lock(ms_mutex);
        for (auto element = m_elements.begin(); element != m_elements.end();) {
            // Both flags are false if nothing was added since the previous RemoveAll. An element
            // used in frame 1 but not in frame 2 is reset at the end of frame 1 and erased at the
            // end of frame 2.
            if (!element->second->IsChanged() && !element->second->IsQueued()) {
                element = m_elements.erase(element);
                continue;
            }
            element->second->Reset();
            element->second->SetChanged(false);
            element->second->SetQueued(false);
            ++element;
        }
    }
    CRenderableGroup::RemoveAll();
}

// Tells an element's merged renderable from entries that were queued plainly. Each call walks the
// elements until it finds a match.
bool ILODRenderableGroup::IsElementRenderable(const CRenderable* renderable) const
{
    for (const auto& [stateSet, element] : m_elements)
        if (element->GetRenderable() == renderable)
            return true;
    return false;
}

void ILODRenderableGroup::AppendRenderables(CRenderableGroup* other)
{
    auto* proxies = dynamic_cast<ILODRenderableGroup*>(other);
    if (!proxies) {
        CRenderableGroup::AppendRenderables(other);
        return;
    }
    // A sorted group holds its elements' entries among the others: those are drawn from here.
    TakeBackDeferred();
    // Plainly queued entries are taken over as they are; pushing them to m_main directly keeps
    // them from being turned into proxies here. Merged renderables are left out, because for
    // groups of one type their geometry is copied below and would otherwise be drawn twice.
    for (const QueuedRenderable& entry : proxies->GetMainList())
        if (!proxies->IsElementRenderable(entry.renderable))
            m_main.push_back(entry);
    // Append casts the other element without a check, so elements are merged only between groups
    // of exactly the same type.
    if (typeid(*proxies) != typeid(*this))
        return;
    for (const auto& [stateSet, element] : proxies->m_elements)
        GetOrCreateElement(stateSet)->Append(*element);
}

// ---- The three kinds ------------------------------------------------------------------------

void CBoxLODRenderableGroup::AddQueuedRenderable(const QueuedRenderable& entry)
{
    CRenderable* renderable = entry.renderable;
    // Only triangle geometry gets a box; lines, points and batch packages are drawn as themselves.
    if (!IsTriangles(renderable->PrimitiveType()) || dynamic_cast<CBatchPackage*>(renderable)) {
        QueuePlainly(entry, L"Batch Renderable in CBoxLODRenderableGroup");
        return;
    }
    const CBox3<float> box = NodeBox(renderable);
    if (!box.IsValid()) {
        QueuePlainly(entry, L"Empty BB in CBoxLODRenderableGroup");
        return;
    }
    // The cast relies on CreateElement returning a box element, so a derived class that overrides
    // it has to keep to that type.
    static_cast<CBoxRenderableElement*>(GetOrCreateElement(entry.stateSet))->AddBox(box, nullptr);
}

CLODRenderableElement* CBoxLODRenderableGroup::CreateElement(CStateSet* stateSet)
{
    return new CBoxRenderableElement(stateSet);
}

void CLineLODRenderableGroup::AddQueuedRenderable(const QueuedRenderable& entry)
{
    const CBox3<float> box = NodeBox(entry.renderable);
    if (!box.IsValid()) {
        QueuePlainly(entry, L"Empty BB in CLineLODRenderableGroup");
        return;
    }
    auto* element = static_cast<CPositionRenderableElement*>(GetOrCreateElement(entry.stateSet));
    // Two positions make one segment of the line list, the diagonal of the box. They have to be
    // added in pairs, or later segments would join corners of different boxes.
    element->AddPosition(box.Min);
    element->AddPosition(box.Max);
}

CLODRenderableElement* CLineLODRenderableGroup::CreateElement(CStateSet* stateSet)
{
    return new CLineRenderableElement(stateSet);
}

void CPointLODRenderableGroup::AddQueuedRenderable(const QueuedRenderable& entry)
{
    CRenderable* renderable = entry.renderable;
    // Unlike the box and line kinds, this one also serves renderables without a scene node, taking
    // the box computed from the renderable itself.
    const CBox3<float> box = renderable->GetSceneNode() ? NodeBox(renderable) : renderable->ComputeBoundingBoxImpl();
    if (!box.IsValid()) {
        QueuePlainly(entry, L"Empty BB in CPointLODRenderableGroup");
        return;
    }
    auto* element = static_cast<CPositionRenderableElement*>(GetOrCreateElement(entry.stateSet));
    // The point is the centre of the box: an x range from 2 to 6 puts it at x 4.
    element->AddPosition((box.Min + box.Max) * 0.5f);
}

CLODRenderableElement* CPointLODRenderableGroup::CreateElement(CStateSet* stateSet)
{
    return new CPointRenderableElement(stateSet);
}

} // namespace kbe
