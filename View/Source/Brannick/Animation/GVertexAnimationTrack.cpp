/*
 * Morphs a renderable's positions, normals and colours between two key frames. AnimateVertices
 * asks the base track for the frames around the time and a blend factor, then writes each element
 * straight into the vertex data in a pass of its own. A pass covers no more vertices than both
 * frames' lists hold, and a shortfall is logged once per track. The weight has no part in the
 * result.
 */
#include <Brannick/GVertexAnimationTrack.h>

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GSceneNode.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>

namespace kbe {

namespace {

/// The number of vertices both lists cover, at most the count.
std::uint64_t Covered(std::uint64_t count, std::size_t a, std::size_t b)
{
    // For 100 vertices and lists of 80 and 90 entries this is 80, which keeps the indexing of both
    // lists in range.
    return std::min<std::uint64_t>(count, std::min(a, b));
}

/// Writes A + (B − A) × f over the element; whether the lists fell short of its vertices.
bool MorphElement(CVertexDataIterator<CVec3<float>>& element, const std::vector<CVec3<float>>& a,
                  const std::vector<CVec3<float>>& b, float f)
{
    const std::uint64_t count = element.GetCount();
    const std::uint64_t covered = Covered(count, a.size(), b.size());
    // The bound is tested before Next, so the iterator is not moved past the covered vertices; the
    // rest keep what they held.
    for (std::uint64_t v = 0; v < covered && element.Next(); ++v)
        element.Value() = a[v] + (b[v] - a[v]) * f;
    return covered < count;
}

std::uint8_t MorphChannel(std::uint8_t a, std::uint8_t b, float f)
{
    // The difference is taken in float because it can be negative. The cast truncates: 10 to 20 at
    // 0.25 is 12.5, stored as 12. A factor from 0 to 1 keeps the result within a byte.
    return std::uint8_t(float(a) + (float(b) - float(a)) * f);
}

} // namespace

CVertexAnimationTrack::CVertexAnimationTrack(CAnimation* animation, unsigned short handle)
    : CAnimationTrack(animation, handle)
{ }

CVertexAnimationTrack::~CVertexAnimationTrack() = default;

void CVertexAnimationTrack::SetAssociatedRenderable(CPrimitiveRenderable* renderable)
{
    m_renderable = renderable;
}

CKeyFrame* CVertexAnimationTrack::CreateKeyFrameImpl(float time)
{
    return new CVertexMorphKeyFrame(time);
}

CVertexMorphKeyFrame* CVertexAnimationTrack::CreateVertexMorphKeyFrame(float time)
{
    return static_cast<CVertexMorphKeyFrame*>(CreateKeyFrame(time));
}

CVertexMorphKeyFrame* CVertexAnimationTrack::GetVertexMorphKeyFrame(unsigned short index) const
{
    return static_cast<CVertexMorphKeyFrame*>(GetKeyFrame(index));
}

// Leaves the key frame untouched; the blending is done in AnimateVertices, directly on the
// renderable.
void CVertexAnimationTrack::GetInterpolatedKeyFrame(const CTimeIndex&, CKeyFrame*, bool) const
{ }

void CVertexAnimationTrack::AnimateVertices(CPrimitiveRenderable* renderable, const CTimeIndex& time, float, bool loop)
{
    if (m_keyFrames.empty() || !renderable)
        return;
    CKeyFrame* first = nullptr;
    CKeyFrame* second = nullptr;
    const float f = GetKeyFramesAtTime(time, first, second, nullptr, loop);
    // Both pointers are dereferenced untested, so the check for an empty track has to come first.
    const auto& a = static_cast<const CVertexMorphKeyFrame&>(*first);
    const auto& b = static_cast<const CVertexMorphKeyFrame&>(*second);
    // Holds a reference for the whole call, so the renderable outlives the passes and the bounding
    // box update.
    const CRefPtr<CPrimitiveRenderable> target(renderable);

    // One element at a time: in a single-stream layout the three share one buffer, which one
    // iterator at a time may hold locked.
    bool shortLists = false;
    {
        auto positions = target->GetVertexDataIterator<CVec3<float>>(false, VES_POSITION, 0);
        shortLists = MorphElement(positions, a.GetVertexList(), b.GetVertexList(), f) || shortLists;
    }
    // The first frame alone decides whether normals, and below colours, are morphed. If only the
    // second frame lacks them, nothing is covered and the pass counts as a shortfall.
    if (!a.GetNormalList().empty()) {
        auto normals = target->GetVertexDataIterator<CVec3<float>>(false, VES_NORMAL, 0);
        // The call stands left of the || so that it still runs when an earlier pass has already
        // set the flag.
        shortLists = MorphElement(normals, a.GetNormalList(), b.GetNormalList(), f) || shortLists;
    }
    if (!a.GetColorList().empty()) {
        CVertexColorIterator colours = target->GetVertexColorIterator(false);
        const std::vector<CColor>& ca = a.GetColorList();
        const std::vector<CColor>& cb = b.GetColorList();
        const std::uint64_t count = colours.GetVertexCount();
        const std::uint64_t covered = Covered(count, ca.size(), cb.size());
        for (std::uint64_t v = 0; v < covered; ++v) {
            const CColor colour(MorphChannel(ca[v].r, cb[v].r, f), MorphChannel(ca[v].g, cb[v].g, f),
                                MorphChannel(ca[v].b, cb[v].b, f), MorphChannel(ca[v].a, cb[v].a, f));
            if (!colours.WriteNext(colour))
                break;
        }
        shortLists = covered < count || shortLists;
    }
    // Without the flag the same message would be logged at every animation step.
    if (shortLists && !m_reportedShortLists) {
        m_reportedShortLists = true;
        CSingleton<CLogManager>::GetInstance().Log(
            L"Vertex morph key frames hold fewer entries than the renderable has vertices: only those are morphed.",
            LL_INVALID_ARGUMENT);
    }
    // Moved positions can change the extent, so the node's box is marked stale; a renderable
    // without a node has none to mark.
    if (CSceneNode* node = target->GetSceneNode())
        node->DirtyBoundingBox();
}

void CVertexAnimationTrack::Animate(const CTimeIndex& time, float weight, float, bool loop)
{
    AnimateVertices(m_renderable.get(), time, weight, loop);
}

} // namespace kbe
