/*
 * Builds a small scene out of command streams: a frame of lines, two fans with a strip, and corner
 * points. In each stream, state commands such as colour and width come before the primitive data
 * they apply to. The line and triangle builders grow the shared bounds as they add points, and the
 * constructor widens these for a second, shifted showing of the triangles. The camera overview is
 * worked out from the resulting box, so it needs no figures of its own.
 */
#include "StreamScene.h"

#include "DemoScene.h"

#include <Brannick/GOcttree.h>
#include <Brannick/GRefStreamRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kbe::view {

namespace {

/// A stream renderable whose state commands the scene writes itself, as a host without the
/// stream builder does.
class CStyledStream : public CStreamRenderable
{
public:
    CStyledStream() : CStreamRenderable(true) { }

    using CStreamRenderable::AddColor;
    using CStreamRenderable::AddHighLightColor;
    using CStreamRenderable::AddLineStipple;
    using CStreamRenderable::AddLineWidth;
    using CStreamRenderable::AddPointSize;
    using CStreamRenderable::AddPrimitiveType;
};

using Points = std::vector<CVec3<float>>;

/// A frame of lines: a square outline at three line widths, red, orange and yellow, and
/// stippled cross lines in green and cyan.
CStyledStream* MakeLines(CBox3<float>& bounds)
{
    auto* stream = new CStyledStream;
    // Given once for all three squares; it holds until the line list replaces it further down.
    stream->AddPrimitiveType(OT_LINE_STRIP);
    const CColor colours[] = {CColor(230, 40, 40, 255), CColor(240, 140, 30, 255), CColor(240, 220, 40, 255)};
    for (int ring = 0; ring < 3; ++ring) {
        // The insets 0, 4 and 8 give squares 80, 72 and 64 wide, at heights 0.5, 1.5 and 2.5 and
        // with line widths 1, 3 and 5.
        const float inset = 4.0f * float(ring);
        const float z = 0.5f + float(ring);
        // The first corner comes again at the end, because a line strip does not close itself.
        const Points square{{inset, inset, z},
                            {80 - inset, inset, z},
                            {80 - inset, 80 - inset, z},
                            {inset, 80 - inset, z},
                            {inset, inset, z}};
        stream->AddColor(colours[ring]);
        stream->AddLineWidth(1.0f + 2.0f * float(ring));
        stream->AddPrimitiveData(square, {}, {}, {});
        for (const CVec3<float>& p : square)
            bounds.Merge(p);
    }
    stream->AddPrimitiveType(OT_LINE_LIST);
    stream->AddLineWidth(2.0f);
    stream->AddColor(CColor(60, 200, 90, 255));
    stream->AddLineStipple(2, 0x00FF);
    // The cross lines are not merged into the bounds: they run from 12 to 68 at height 1, inside
    // the box of the squares.
    stream->AddPrimitiveData(Points{{12, 12, 1}, {68, 68, 1}}, {}, {}, {});
    stream->AddColor(CColor(60, 200, 220, 255));
    stream->AddLineStipple(1, 0x0F0F);
    stream->AddPrimitiveData(Points{{68, 12, 1}, {12, 68, 1}}, {}, {}, {});
    // All bits set makes a solid line, so the dashes do not carry on past the cross lines.
    stream->AddLineStipple(1, -1);
    return stream;
}

/// A fan of triangles around a raised centre, in blue and magenta halves, then a yellow strip.
CStyledStream* MakeTriangles(CBox3<float>& bounds)
{
    auto* stream = new CStyledStream;
    stream->AddHighLightColor(CColor(255, 255, 255, 255));
    const CVec3<float> centre(40, 40, 12);
    for (int half = 0; half < 2; ++half) {
        // The centre goes first, as a fan's triangles all share its first vertex.
        Points fan{centre};
        for (int step = 0; step <= 6; ++step) {
            // Seven rim points 30 degrees apart make six triangles per half. The second half
            // starts at pi, where the first one ended, so the two meet without a gap.
            const double angle = std::numbers::pi * (double(half) + double(step) / 6.0);
            fan.push_back({40 + 18 * float(std::cos(angle)), 40 + 18 * float(std::sin(angle)), 2});
        }
        stream->AddPrimitiveType(OT_TRIANGLE_FAN);
        stream->AddColor(half == 0 ? CColor(50, 90, 230, 255) : CColor(200, 60, 200, 255));
        stream->AddPrimitiveData(fan, {}, {}, {});
        for (const CVec3<float>& p : fan)
            bounds.Merge(p);
    }
    stream->AddPrimitiveType(OT_TRIANGLE_STRIP);
    stream->AddColor(CColor(235, 215, 60, 255));
    Points strip;
    // The integer division picks the column and the remainder the side: (20, 70), (20, 74), (26,
    // 70) and so on to (38, 74), eight points for six triangles. All lie inside the frame, so the
    // bounds need no merge.
    for (int i = 0; i < 8; ++i)
        strip.push_back({20 + 6 * float(i / 2), 70 + 4 * float(i % 2), 1});
    stream->AddPrimitiveData(strip, {}, {}, {});
    return stream;
}

/// Large white points at the outline's corners, indexed.
CStyledStream* MakePoints()
{
    // No bounds are passed in, because these points are the corners of the outermost square, which
    // MakeLines has merged already.
    auto* stream = new CStyledStream;
    stream->AddPrimitiveType(OT_POINT_LIST);
    stream->AddPointSize(8.0f);
    stream->AddColor(CColor(245, 245, 245, 255));
    stream->AddPrimitiveData(Points{{0, 0, 0.5f}, {80, 0, 0.5f}, {80, 80, 0.5f}, {0, 80, 0.5f}}, {0, 1, 2, 3}, {}, {});
    return stream;
}

// Wraps the renderable in a node of its own under the scene's octree root. With a null transform
// the node keeps its default placement; otherwise it is moved before the tree receives it.
void Add(CScene& scene, CRenderable* renderable, const CMatrix4f* transform = nullptr)
{
    auto* node = new CVisualNode;
    node->AddRenderable(renderable);
    if (transform)
        node->SetTransform(*transform);
    scene.GetRootOcttreeNode()->AddChild(node);
}

} // namespace

CStreamScene::CStreamScene(CScene& scene)
{
    Add(scene, MakeLines(m_bounds));
    // The pointer is kept because the reference renderable below draws this same stream.
    CStyledStream* triangles = MakeTriangles(m_bounds);
    Add(scene, triangles);
    Add(scene, MakePoints());
    // The triangles once more, beside the frame, in orange at a lower colour factor.
    auto* reference = new CRefStreamRenderable(triangles);
    reference->SetNewColor(CColor(250, 150, 60, 255));
    reference->SetNewColorFactor(0.8f);
    const CMatrix4f beside = CMatrix4f::MakeTranslation({70, 0, 0});
    Add(scene, reference, &beside);
    // The whole box is shifted, not just the triangles' part: x from 0 to 80 becomes 70 to 150,
    // while the second showing ends at 128.
    CBox3<float> moved = m_bounds;
    moved.Min.x += 70;
    moved.Max.x += 70;
    m_bounds.Merge(moved);
}

void CStreamScene::PlaceCameraOverview(CCamera& camera) const
{
    const CVec3<float> size = m_bounds.GetSize();
    const CVec3<float> centre = m_bounds.GetCenter();
    // With bounds of 150 by 80 centred on (75, 40) the eye is at (75, -48, 135). The height
    // follows the longer side, so that a wide scene is seen from farther off.
    const CVec3<double> eye(centre.x, centre.y - 1.1 * size.y, 0.9 * std::max(size.x, size.y));
    CDemoScene::PlaceCamera(camera, eye, CVec3<double>(centre.x, centre.y, 0.0));
}

} // namespace kbe::view
