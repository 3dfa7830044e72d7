// Tagged stream renderables: the boxes and counts kept per record, the tag paths of picks,
// and the builder that records them.

#include <Brannick/GStreamRenderableEx.h>

#include "Renderables/GRenderableHitTest.h"
#include "Renderables/GStreamRecords.h"

#include <Brannick/GFrustum.h>

#include <algorithm>
#include <map>

namespace kbe {

namespace {

using namespace hittest;

/// The frustum pick keeps at most this many hits.
constexpr std::size_t c_maxFrustumHits = 100;

// Markers share one list with the running totals, so the two are told apart by value alone. This
// holds because AppendVerticesCount caps each total at OTM_POP - 1.
bool IsMarker(std::uint32_t entry)
{
    return entry == OTM_PUSH || entry == OTM_POP;
}

/// The elements that make a record's primitives: its indices when indexed, else its vertices.
std::uint32_t RecordElements(const CRenderOperation& operation)
{
    if (operation.useIndexes && operation.indexData)
        return std::uint32_t(operation.indexData->GetIndexCount());
    return operation.vertexData ? std::uint32_t(operation.vertexData->GetVertexCount()) : 0;
}

/// Whether any primitive of a record in the box can be a hit nearer than best: the segment
/// meets the box grown by the largest tolerance a primitive in it can have.
bool RayMayReachBox(const CPickRay& ray, const CBox3<float>& box, float baseTolerance, float tolerancePerUnit,
                    float best)
{
    // A box that nothing was merged into, as when every index of a record was out of range, has
    // nothing to hit.
    if (!box.IsValid())
        return false;
    // The box is treated as a sphere about its centre, reaching from along - radius to along +
    // radius on the ray. With a centre at 10, a radius of 2 and a best hit at 7, the nearest reach
    // of 8 lies beyond 7 plus the margin of about 0.0001, so the record is skipped.
    const float along = ray.Along(box.GetCenter());
    const float radius = box.GetRadius();
    // A hit must be nearer than the best one, and no primitive in the box lies nearer along the
    // ray than the box's nearest reach (a small margin for the primitives' own rounding).
    if (along - radius > best + 1e-5f * (std::fabs(along) + radius + 1.0f))
        return false;
    // The tolerance changes with distance, so it is taken at the far end of the box. With a base
    // of 0.5, 0.01 per unit and a farthest reach of 12, the box grows by 0.62. The clamps to zero
    // keep a box behind the start, or a negative tolerance, from shrinking it.
    const float farthest = std::max(0.0f, along + radius);
    CBox3<float> grown = box;
    grown.Expand(std::max(0.0f, baseTolerance + tolerancePerUnit * farthest));
    return SegmentOverlapsBox(grown, ray.start, ray.end, c_floatEpsilon);
}

} // namespace

// Adds up all three kinds, so callers can number the primitives of a record without asking what
// kind they are. The builder and both picks count through this function; if they counted
// differently, hit numbers would no longer match the recorded totals.
std::uint32_t StreamPrimitiveCount(EnPrimitiveType type, std::uint32_t elements)
{
    PrimitiveCounts counts;
    AddPrimitiveCounts(type, elements, counts);
    return std::uint32_t(counts.points + counts.lines + counts.triangles);
}

// ---- The tagged stream renderable -----------------------------------------------------------

void CStreamRenderableEx::AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount,
                                           const unsigned int* indices, unsigned int indexCount,
                                           const CVec3<float>* normals, unsigned int normalCount,
                                           const CVec3<float>* tangents, unsigned int tangentCount,
                                           const CVec2<float>** texCoordSets, unsigned int setCount,
                                           const unsigned int* setSizes)
{
    if (!vertices || vertexCount == 0)
        return;
    // The base class does not report whether it appended a record, so growth of the stream is the
    // sign. A box pushed without a record would shift the boxes of the records after it, since
    // both are matched by position.
    const std::uint32_t before = GetStreamSize();
    CStreamRenderable::AddPrimitiveData(vertices, vertexCount, indices, indexCount, normals, normalCount, tangents,
                                        tangentCount, texCoordSets, setCount, setSizes);
    if (GetStreamSize() == before)
        return; // no record was appended
    // Only vertices that are drawn widen the box: an unused vertex of an indexed record would make
    // it needlessly large and let fewer rays be turned away.
    CBox3<float> box;
    if (indices && indexCount > 0) {
        // An index that names no position names nothing the draw could show.
        for (unsigned int i = 0; i < indexCount; ++i)
            if (indices[i] < vertexCount)
                box.Merge(vertices[indices[i]]);
    } else {
        for (unsigned int i = 0; i < vertexCount; ++i)
            box.Merge(vertices[i]);
    }
    // Pushed even when no valid index was found and the box is still empty, because record n must
    // find its own box at m_boxes[n].
    m_boxes.push_back(box);
}

// The boxes, totals and tags describe the stream's records by position and number, so they have to
// go together with the stream. Totals left behind would also offset those of the next records.
void CStreamRenderableEx::ClearData()
{
    CStreamRenderable::ClearData();
    m_boxes.clear();
    m_counts.clear();
    m_tags.clear();
}

// Turns counts per call into running totals over the whole stream, keeping the markers in their
// places. After a total of 10, the entries push, 2, pop, 3 are stored as push, 12, pop, 15, so a
// total is also the number of the last primitive it covers.
void CStreamRenderableEx::AppendVerticesCount(const std::vector<std::uint32_t>& counts)
{
    // Searches backwards past closing and opening markers for the last real total, so that
    // numbering goes on from the previous flush. An empty list, or one of markers alone, starts at
    // 0.
    const auto last = std::find_if(m_counts.rbegin(), m_counts.rend(), [](std::uint32_t e) { return !IsMarker(e); });
    std::uint32_t total = last == m_counts.rend() ? 0 : *last;
    for (const std::uint32_t entry : counts) {
        if (IsMarker(entry)) {
            m_counts.push_back(entry);
            continue;
        }
        // Totals stay below the markers.
        total = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(total) + entry, OTM_POP - 1));
        m_counts.push_back(total);
    }
}

void CStreamRenderableEx::AppendTags(const std::vector<std::int64_t>& tags)
{
    m_tags.insert(m_tags.end(), tags.begin(), tags.end());
}

// Replays the markers up to each hit and copies the tags open at that point, outermost first. Hits
// are primitive numbers starting at 1 and must be in ascending order, because the cursor never
// moves back. Paths are added to the list nearest first, after those already there.
void CStreamRenderableEx::GetIntersectingPath(std::vector<std::vector<std::int64_t>>& paths,
                                              const std::vector<int>& hits, const std::vector<float>& distances) const
{
    // Equal distances keep the order of their hits.
    std::multimap<float, std::vector<std::int64_t>> found;
    std::vector<std::int64_t> open;
    // Cursor, next tag and open tags carry over from one hit to the next, so the list is walked
    // once for all hits. Tags are used up in the order of the push markers.
    std::size_t cursor = 0;
    std::size_t nextTag = 0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const auto hit = std::uint32_t(hits[i]);
        for (; cursor < m_counts.size(); ++cursor) {
            const std::uint32_t entry = m_counts[cursor];
            // A pop with nothing open is ignored, and a push without a tag left opens nothing, so
            // unbalanced lists do not read out of range.
            if (entry == OTM_POP) {
                if (!open.empty())
                    open.pop_back();
            } else if (entry == OTM_PUSH) {
                if (nextTag < m_tags.size())
                    open.push_back(m_tags[nextTag++]);
            } else if (hit <= entry) {
                // Stops on the total that covers the hit without stepping past it, so another hit
                // in the same range finds the same tags open. With push, 2, push, 5, pop, pop and
                // tags 7 and 8, hit 2 gives the path 7, and hit 4 moves past the 2 and gives 7, 8.
                break;
            }
        }
        // A hit outside every tag leaves no path, so there can be fewer paths than hits. A hit
        // without a distance of its own counts as 0 and sorts to the front.
        if (!open.empty())
            found.emplace(i < distances.size() ? distances[i] : 0.0f, open);
    }
    for (auto& entry : found)
        paths.push_back(std::move(entry.second));
}

// Numbers the primitives of the whole stream while testing them, so each hit can be traced to its
// tags afterwards. The boxes save reading records that cannot hold a nearer hit; the nearest hit
// goes to the result record by record, the tag paths in one go at the end.
bool CStreamRenderableEx::CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float baseTolerance,
                                               float tolerancePerUnit)
{
    if (GetStreamSize() <= c_headerBytes)
        return false;
    const CPickRay pick(ray);
    const auto within = [&](float along) { return along * tolerancePerUnit + baseTolerance; };
    float best = c_largest;
    std::uint32_t counter = 0;
    std::size_t record = 0;
    std::vector<int> hits;
    bool answer = false;
    ForEachRecord([&](CRenderOperation& operation) {
        // The number of primitives is worked out before the record is tested, since a skipped
        // record must still move the counter on. Otherwise each later hit would be looked up under
        // the tags of earlier geometry.
        const std::uint32_t first = counter;
        const std::uint32_t total = StreamPrimitiveCount(operation.primitiveType, RecordElements(operation));
        // A record without a box of its own (appended by hand) is always read.
        const CBox3<float>* box = record < m_boxes.size() ? &m_boxes[record] : nullptr;
        ++record;
        if (!operation.vertexData || (box && !RayMayReachBox(pick, *box, baseTolerance, tolerancePerUnit, best))) {
            counter = first + total;
            return true;
        }
        bool found = false;
        CVec3<float> corners[3];
        VisitRayPrimitives(operation, pick, FM_FRONT_AND_BACK, within, best,
                           [&](bool hit, const CVec3<float>* triangle) {
                               // Misses are counted too, and the count rises before the hit is
                               // stored. The first primitive of a record is therefore first + 1,
                               // which fits the totals in m_counts.
                               ++counter;
                               if (!hit)
                                   return;
                               found = true;
                               hits.push_back(int(counter));
                               if (triangle)
                                   std::copy(triangle, triangle + 3, corners);
                           });
        // Set from the computed total and not left to the visits, so the next record starts at the
        // right number however many primitives were visited here.
        counter = first + total;
        if (!found)
            return true;
        answer = true;
        KeepNearerHit(result, pick, best, operation.primitiveType, corners);
        return true;
    });
    // With equal distances the paths keep the order in which the hits were met in the stream, not
    // their order along the ray.
    if (!hits.empty())
        GetIntersectingPath(result.tagPaths, hits, std::vector<float>(hits.size(), 0.0f));
    return answer;
}

// Collects up to c_maxFrustumHits hits with their distances, then sorts their tag paths by
// distance. With whole set, one primitive found reaching outside fails the pick, and the result is
// then left untouched because it is written only after the walk.
bool CStreamRenderableEx::CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole)
{
    if (GetStreamSize() <= c_headerBytes)
        return false;
    const CRay3f frustumRay = frustum.Ray();
    const CPickRay ray(frustumRay);
    const auto outside = [&frustum](const CVec3<float>& p) { return frustum.ContainsPoint(p) == CP_OUTSIDE; };
    // Adds the gap between ray and segment to the place along the ray, so of two segments at the
    // same depth the one closer to the ray sorts first. A segment nearest at 10 with a gap of 2
    // gets 12.
    const auto alongSegment = [&ray](const CVec3<float>& a, const CVec3<float>& b) {
        float along = 0.0f, onSegment = 0.0f;
        const float gap = CHitTestHelper::GetNearestDistBetween2Lines(ray.start, ray.end, a, b, along, onSegment);
        return along + gap;
    };
    std::uint32_t counter = 0;
    std::size_t record = 0;
    std::vector<int> hits;
    std::vector<float> distances;
    float smallest = c_largest;
    bool failed = false;
    // Stores the counter as it stands, so it must already hold the primitive's number when this is
    // called.
    const auto found = [&](float distance) {
        hits.push_back(int(counter));
        distances.push_back(distance);
        smallest = std::min(smallest, distance);
    };
    const auto full = [&] { return hits.size() >= c_maxFrustumHits; };
    ForEachRecord([&](CRenderOperation& operation) {
        const std::uint32_t first = counter;
        const std::uint32_t total = StreamPrimitiveCount(operation.primitiveType, RecordElements(operation));
        const CBox3<float>* box = record < m_boxes.size() ? &m_boxes[record] : nullptr;
        ++record;
        // A record without a box is treated as crossing the frustum, which makes each of its
        // primitives be tested singly.
        const EnContainPos position = !operation.vertexData ? CP_OUTSIDE
            : box                                           ? frustum.ContainsBoundingBox(*box)
                                                            : CP_INTERSECT;
        // An empty record must not get here: first + 1 would then be the number of the next
        // record's first primitive, and its tags would be reported. A record inside adds one hit,
        // however many primitives it holds.
        if (position == CP_INSIDE && total > 0) {
            // Wholly inside: the record's first primitive stands for it.
            CBufferPointIterator points(operation, nullptr);
            CVec3<float> p;
            if (points.Next(p)) {
                counter = first + 1;
                found((p - ray.start).Length());
            }
        } else if (position == CP_INTERSECT) {
            const EnPrimitiveType type = operation.primitiveType;
            if (type == OT_POINT_LIST) {
                CBufferPointIterator points(operation, nullptr);
                for (CVec3<float> p; !failed && !full() && points.Next(p);) {
                    ++counter;
                    if (!outside(p))
                        found((p - ray.start).Length());
                    else
                        failed = whole;
                }
            } else if (IsLineType(type)) {
                CBufferLineIterator segments(operation, nullptr);
                for (CVec3<float> a, b; !failed && !full() && segments.Next(a, b);) {
                    ++counter;
                    if (whole && (outside(a) || outside(b)))
                        failed = true;
                    else if (frustum.ContainsLineSegment(a, b) != CP_OUTSIDE)
                        found(alongSegment(a, b));
                }
            } else if (IsTriangleType(type)) {
                CBufferTriangleIterator triangles(operation, nullptr);
                for (CVec3<float> t[3]; !failed && !full() && triangles.Next(t[0], t[1], t[2]);) {
                    ++counter;
                    if (whole && (outside(t[0]) || outside(t[1]) || outside(t[2]))) {
                        failed = true;
                    } else if (CHitTestHelper::IsTriangleVisible(t, &frustum, frustumRay, FM_FRONT)) {
                        float along = 0.0f;
                        // When the ray itself passes through the triangle within its length, that
                        // point gives the distance. Otherwise the triangle is only seen beside the
                        // ray, and its nearest edge is used.
                        if (CHitTestHelper::IntersectRayTriangle(ray.start, ray.direction, t, along,
                                                                 FM_FRONT_AND_BACK) &&
                            along <= ray.length)
                            found(along);
                        else
                            found(std::min(
                                {alongSegment(t[0], t[1]), alongSegment(t[0], t[2]), alongSegment(t[2], t[1])}));
                    }
                }
            }
        }
        counter = first + total;
        // Returning false ends the walk over the records, so neither a failed pick nor a full list
        // reads the rest of the stream.
        return !failed && !full();
    });
    if (failed || hits.empty())
        return false;
    GetIntersectingPath(result.tagPaths, hits, distances);
    // The paths are added even when an earlier renderable was nearer; only the distance and point
    // are kept for the nearest. The point lies on the ray at that distance, not necessarily on the
    // primitive.
    if (smallest < result.distance) {
        result.distance = smallest;
        result.hitPoint = ray.At(smallest);
    }
    return true;
}

// ---- The tagged builder ---------------------------------------------------------------------

CStreamRenderableBuilderEx::~CStreamRenderableBuilderEx()
{
    // Here, while FlushData is still this class's: the base destructor would flush without
    // the counts and tags.
    try {
        SetCurStreamRenderable(nullptr);
    } catch (const std::exception&) {
        // The base destructor reports it.
    }
}

// The marker's place among the pending counts decides which primitives the tag covers: those added
// after it, up to its pop. The tag value goes to a list of its own, in the same order as the
// markers.
void CStreamRenderableBuilderEx::PushObjTag(std::int64_t tag)
{
    m_pendingTags.push_back(tag);
    m_pendingCounts.push_back(OTM_PUSH);
}

// Closes the tag opened last. No value is stored, since the replay knows which tag is on top.
void CStreamRenderableBuilderEx::PopObjTag()
{
    m_pendingCounts.push_back(OTM_POP);
}

// Hands the geometry to the base class first and then the counts and tags to the renderable.
// Without geometry nothing is cleared, so tags opened early wait for the flush that has their
// primitives.
void CStreamRenderableBuilderEx::FlushData()
{
    if (!HasPendingGeometry())
        return;
    // A stream renderable without tag support still gets its geometry; the pending counts and tags
    // are then dropped.
    auto* tagged = dynamic_cast<CStreamRenderableEx*>(GetCurStreamRenderable());
    const std::size_t records = tagged ? tagged->GetRecordBoxes().size() : 0;
    CStreamRenderableBuilder::FlushData();
    if (tagged) {
        // Geometry that could not become a record counts no primitives; its tags still open
        // and close where the host put them.
        if (tagged->GetRecordBoxes().size() == records)
            for (std::uint32_t& entry : m_pendingCounts)
                entry = IsMarker(entry) ? entry : 0;
        tagged->AppendVerticesCount(m_pendingCounts);
        tagged->AppendTags(m_pendingTags);
    }
    m_pendingCounts.clear();
    m_pendingTags.clear();
}

// Compares whole counts before and after, because new elements can form primitives with earlier
// ones. A triangle strip growing from 4 to 6 elements goes from 2 triangles to 4 and adds 2, while
// the two new elements alone would make none.
void CStreamRenderableBuilderEx::CountSince(std::uint32_t before)
{
    const EnPrimitiveType type = CurrentPrimitiveType();
    const std::uint32_t after = PendingElementCount();
    m_pendingCounts.push_back(StreamPrimitiveCount(type, after) - StreamPrimitiveCount(type, before));
}

void CStreamRenderableBuilderEx::AddVertexData(const CVec3<float>* vertices, unsigned int count)
{
    // Has to be read before the base class adds its elements; the same order holds in the other
    // overloads.
    const std::uint32_t before = PendingElementCount();
    CStreamRenderableBuilder::AddVertexData(vertices, count);
    CountSince(before);
}

void CStreamRenderableBuilderEx::AddVertexData(const std::vector<CVec3<float>>& vertices)
{
    const std::uint32_t before = PendingElementCount();
    CStreamRenderableBuilder::AddVertexData(vertices);
    CountSince(before);
}

void CStreamRenderableBuilderEx::AddVertexAndIndexData(const CVec3<float>* vertices, unsigned int vertexCount,
                                                       const unsigned int* indices, unsigned int indexCount)
{
    const std::uint32_t before = PendingElementCount();
    CStreamRenderableBuilder::AddVertexAndIndexData(vertices, vertexCount, indices, indexCount);
    CountSince(before);
}

void CStreamRenderableBuilderEx::AddVertexAndIndexData(const CVec3<float>* vertices, unsigned int vertexCount,
                                                       const std::vector<unsigned int>& indices)
{
    const std::uint32_t before = PendingElementCount();
    CStreamRenderableBuilder::AddVertexAndIndexData(vertices, vertexCount, indices);
    CountSince(before);
}

void CStreamRenderableBuilderEx::AddVertexAndIndexData(const std::vector<CVec3<float>>& vertices,
                                                       const std::vector<unsigned int>& indices)
{
    const std::uint32_t before = PendingElementCount();
    CStreamRenderableBuilder::AddVertexAndIndexData(vertices, indices);
    CountSince(before);
}

} // namespace kbe
