/*
 * Draws a text label and its circle at a steady pixel size, facing the camera, and slides it along
 * a given path when its place beside the anchor would cross the viewport edge. Setters store
 * anchor, radius, extents and path in the label's animable; a visitor carrying a device makes
 * UpdateScreenTransform turn them into an absolute matrix, with SlideSearch testing the path's
 * segments and arcs. Call SetRadius before SetText, because SetText derives the fitting extents
 * from the radius. A CRefAxisLabel shows another label's renderables and follows its placement
 * until it gets a transform of its own.
 */
#include <Brannick/GAxisLabel.h>

#include "Scene/GRefSourceEvents.h"

#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRefChildVisitors.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GText.h>

#include <Quillon/CBox2.h>
#include <Quillon/CVec4.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kbe {

namespace {

/// Lengths below this count as zero (2^-23).
constexpr float c_lengthEpsilon = 1.1920929e-7f;
/// Angle slack of the arc visibility search (2^-22).
constexpr double c_angleEpsilon = 2.3841858e-7;
/// Bulges below this make straight slide segments.
constexpr float c_straightBulge = 0.0001f;
constexpr double c_fullTurn = 2.0 * std::numbers::pi;

// Reads three entries of a matrix row. Points are row vectors here, so rows 0 and 1 of an inverse
// view matrix are the camera's right and up axes in world space.
CVec3<float> Row(const CMatrix4f& m, int row)
{
    return {m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2]};
}

// Drops the depth, so a caller that needs a world point back has to rebuild a ray through the
// result, as Segment does.
CVec2<float> Ndc(const CMatrix4f& viewProjection, const CVec3<float>& point)
{
    const CVec3<float> p = viewProjection.TransformPoint(point);
    return {p.x, p.y};
}

/// World units per pixel at a point, from the device's current projection, view and viewport
/// (never a screenshot's); 1 for a point at or behind the eye.
float PixelSizeAt(const CGraphicsDevice& device, const CVec3<float>& point)
{
    CBox2<int> viewport;
    device.GetViewport(viewport);
    float size = 1.0f;
    // The clamp matters because the height is passed unsigned: a viewport with Max below Min would
    // otherwise become a huge pixel count instead of 0.
    CCameraHelper::PixelSizeAt(device.GetViewInverseMatrix(), device.GetProjectionMatrix(),
                               std::uint32_t(std::max(viewport.Max.y - viewport.Min.y, 0)), point, size);
    return size;
}

/// The box in normalised device x and y that the slide tests clip against; tests of straight
/// segments may widen it for the segments after them.
struct SlideBox
{
    float xLo, xHi, yLo, yHi;
};

/// The matrices and the box of one slide search.
struct SlideSearch
{
    CMatrix4f viewProjection;
    CMatrix4f ndcToWorld;
    SlideBox box;
    float hx = 1.0f;
    float hy = 1.0f;

    /// The point of the segment's line under the first visible place of the segment, when one
    /// is found. A segment of no length, or one seen edge-on, finds none.
    bool Segment(const CVec3<float>& s0World, const CVec3<float>& s1World, CVec3<float>& result)
    {
        const CVec2<float> s0 = Ndc(viewProjection, s0World);
        const CVec2<float> s1 = Ndc(viewProjection, s1World);
        const CVec2<float> e = (s1 - s0).Normalized(c_lengthEpsilon);
        // Only a direction that really normalised may choose the box; a segment with no length on
        // screen keeps the box left by the one before it.
        if (std::abs(e.Length() - 1.0f) < 0.001f) {
            // A segment within about 3 degrees of vertical on screen gets x limits of 1.1, so a
            // path running along the left or right edge still counts as visible though the label
            // overhangs there; y keeps the fitting limit. The next branch does the same for
            // near-horizontal segments. As box is a member, the choice also holds for arcs tested
            // later.
            if (std::abs(e.x) < 0.05f)
                box = {-1.1f, 1.1f, -hy, hy};
            else if (std::abs(e.y) < 0.05f)
                box = {-hx, hx, -1.1f, 1.1f};
            else
                box = {-hx, hx, -hy, hy};
        }
        // Clips the segment to the box by parameter, 0 at s0 and 1 at s1. With s0.x = -2, s1.x = 0
        // and x limits of 0.95 either way, entry is 1.05 / 2 = 0.525 and exit 1.475, so the
        // visible part runs from 0.525 to 1. A start already inside leaves tIn at 0.
        float tIn = 0.0f;
        float tOut = 1.0f;
        const float lo[2] = {box.xLo, box.yLo};
        const float hi[2] = {box.xHi, box.yHi};
        for (int axis = 0; axis < 2; ++axis) {
            const float start = s0[axis];
            const float difference = s1[axis] - start;
            // These values lie outside 0 to 1, so an axis along which the segment does not move
            // sets no limit, provided the start is between the bounds.
            float entry = -2.0f;
            float exit = 2.0f;
            if (difference != 0.0f) {
                entry = (lo[axis] - start) / difference;
                exit = (hi[axis] - start) / difference;
                if (entry > exit)
                    std::swap(entry, exit);
            } else if (start < lo[axis] || start > hi[axis]) {
                return false;
            }
            tIn = std::max(tIn, entry);
            tOut = std::min(tOut, exit);
        }
        if (tOut < tIn)
            return false;
        // Under perspective, equal steps on screen are not equal steps in the world, so tIn cannot
        // be applied to the world segment. The screen point is turned into a ray from depth -1 to
        // depth 1 instead, and the ray is met with the segment's line.
        const CVec2<float> at = s0 + (s1 - s0) * tIn;
        const CVec3<float> nearPoint = ndcToWorld.TransformPoint({at.x, at.y, -1.0f});
        const CVec3<float> farPoint = ndcToWorld.TransformPoint({at.x, at.y, 1.0f});
        const CVec3<float> ray = farPoint - nearPoint;
        const CVec3<float> along = s1World - s0World;
        // This normal is perpendicular to the segment yet lies in the plane spanned by segment and
        // ray. The plane through s0World with this normal therefore contains the segment's line,
        // and the ray crosses it at the wanted point.
        const CVec3<float> normal = along.Cross(ray).Cross(along).Normalized(c_lengthEpsilon);
        const float denominator = normal.Dot(ray);
        // A ray almost parallel to that plane would give a huge or undefined distance in the
        // division below.
        if (std::abs(denominator) < 1e-6f)
            return false;
        result = nearPoint + ray * (-normal.Dot(nearPoint - s0World) / denominator);
        return true;
    }

    /// The first visible point along the arc from a to b (bulge g) of the slide plane.
    bool Arc(const CCoord3<float>& frame, const CVec3<float>& a, const CVec3<float>& b, float g, CVec3<float>& result)
    {
        const double ax = a.x, ay = a.y, bx = b.x, by = b.y;
        const double chord = std::hypot(bx - ax, by - ay);
        // Two vertices at one place span no arc.
        if (chord < c_lengthEpsilon)
            return false;
        // q is the squared half chord and the sagitta is the half chord times |g|. For a = (0,0),
        // b = (2,0) and g = 1, q, sagitta and radius are all 1, the centre is (1,0) and the arc
        // runs from pi to 2 pi, through (1,-1).
        const double q = chord * chord / 4.0;
        const double sagitta = std::sqrt(q * double(g) * double(g));
        const double radius = (q * double(g) * double(g) + q) / (2.0 * sagitta);
        const double ux = (bx - ax) / chord;
        const double uy = (by - ay) / chord;
        // Points from the chord towards the centre: left of a to b for a positive bulge, right for
        // a negative one. Above a half circle the sagitta exceeds the radius, so radius - sagitta
        // turns negative and moves the centre to the other side by itself.
        const double px = g >= 0.0f ? -uy : uy;
        const double py = g >= 0.0f ? ux : -ux;
        const double cx = (ax + bx) / 2.0 + (radius - sagitta) * px;
        const double cy = (ay + by) / 2.0 + (radius - sagitta) * py;
        double theta0 = std::atan2(ay - cy, ax - cx);
        if (theta0 < 0.0)
            theta0 += c_fullTurn;
        const double theta1 = theta0 + 4.0 * std::atan(double(g));

        const CVec3<float> centre = frame.origin + frame.xAxis * float(cx) + frame.yAxis * float(cy);
        const CVec3<float> xr = frame.xAxis * float(radius);
        const CVec3<float> yr = frame.yAxis * float(radius);
        // In clip space the arc is o + cos(t) * xh + sin(t) * yh. The two radius vectors carry w =
        // 0 so that the translation enters only once, through o; the division by w waits until a
        // point is tested.
        const CVec4<float> o = viewProjection.Transform(CVec4<float>(centre.x, centre.y, centre.z, 1.0f));
        const CVec4<float> xh = viewProjection.Transform(CVec4<float>(xr.x, xr.y, xr.z, 0.0f));
        const CVec4<float> yh = viewProjection.Transform(CVec4<float>(yr.x, yr.y, yr.z, 0.0f));

        const double lo = std::min(theta0, theta1);
        const double hi = std::max(theta0, theta1);
        const double mid = (lo + hi) / 2.0;
        // Unlike Segment, the arc is also clipped in depth, from -1 to 1.
        const double bounds[3][2] = {{box.xLo, box.xHi}, {box.yLo, box.yHi}, {-1.0, 1.0}};
        std::vector<double> angles;
        const auto keep = [&](double theta) {
            // Moves the angle by whole turns into the turn centred on the arc's middle, so one
            // comparison decides whether it is on the arc. For an arc from pi to 2 pi, a crossing
            // at -pi/2 becomes 3 pi/2 and is kept.
            theta -= c_fullTurn * std::floor((theta - (mid - std::numbers::pi)) / c_fullTurn);
            if (theta >= lo - c_angleEpsilon && theta <= hi + c_angleEpsilon)
                angles.push_back(theta);
        };
        for (int k = 0; k < 3; ++k) {
            for (double beta : bounds[k]) {
                // A limit is crossed where coordinate k equals beta * w, which rearranges to alpha
                // * cos(t) + gamma * sin(t) = delta. That is length * cos(t - phi) = delta, hence
                // t = phi plus or minus acos(delta / length).
                const double alpha = double(xh[k]) - beta * double(xh.w);
                const double gamma = double(yh[k]) - beta * double(yh.w);
                const double delta = beta * double(o.w) - double(o[k]);
                const double length = std::hypot(alpha, gamma);
                // Here the angle has no influence on this limit, so there is no crossing and
                // nothing to divide by.
                if (length == 0.0)
                    continue;
                const double phi = std::atan2(gamma, alpha);
                const double m = delta / length;
                // A ratio of 1 or -1 means the circle just touches the limit, giving one angle.
                // Rounding can push the ratio slightly past 1, where acos has no value, so these
                // cases come first. Beyond the slack the circle never reaches the limit.
                if (std::abs(m - 1.0) < c_angleEpsilon) {
                    keep(phi);
                } else if (std::abs(m + 1.0) < c_angleEpsilon) {
                    keep(phi + std::numbers::pi);
                } else if (std::abs(m) < 1.0) {
                    keep(phi - std::acos(m));
                    keep(phi + std::acos(m));
                }
            }
        }
        // The ends are added so that an arc with no crossings still yields one piece to test.
        angles.push_back(theta0);
        angles.push_back(theta1);
        // A negative bulge makes theta1 the smaller angle; sorting downwards keeps the walk going
        // from a to b, which is what makes the first hit the first visible point.
        if (theta1 > theta0)
            std::sort(angles.begin(), angles.end());
        else
            std::sort(angles.begin(), angles.end(), std::greater<>());
        for (std::size_t i = 0; i + 1 < angles.size(); ++i) {
            // Visibility can change only at a collected angle, so the middle of a piece speaks for
            // all of it.
            const double mean = (angles[i] + angles[i + 1]) / 2.0;
            const auto c = float(std::cos(mean));
            const auto s = float(std::sin(mean));
            const CVec4<float> clip(o.x + c * xh.x + s * yh.x, o.y + c * xh.y + s * yh.y, o.z + c * xh.z + s * yh.z,
                                    o.w + c * xh.w + s * yh.w);
            bool inside = clip.w != 0.0f;
            for (int k = 0; k < 3 && inside; ++k) {
                const double value = double(clip[k]) / double(clip.w);
                inside = value >= bounds[k][0] - c_angleEpsilon && value <= bounds[k][1] + c_angleEpsilon;
            }
            if (inside) {
                // The answer is the start of the visible piece, not the tested middle: either a
                // itself or the place where the arc enters the box.
                const double first = angles[i];
                result = centre + xr * float(std::cos(first)) + yr * float(std::sin(first));
                return true;
            }
        }
        return false;
    }
};

} // namespace

// ---- CAxisLabelAnimable -------------------------------------------------------------------

CAxisLabel::CAxisLabelAnimable::CAxisLabelAnimable(CSceneNode* owner, const CVec3<float>& anchor_,
                                                   const CVec3<float>& direction_)
    : CViewPlacedAnimable(owner)
{
    anchor = anchor_;
    direction = direction_;
}

CAxisLabel::CAxisLabelAnimable::CAxisLabelAnimable(const CAxisLabelAnimable& other, CSceneNode* owner)
    : CViewPlacedAnimable(other, owner), CAxisLabelPlacement(other)
{ }

// The parameter is a plain CAnimable, so another kind of animable passes on only what the base
// Sync takes. For a label the placement fields follow; the owner is not assigned here.
void CAxisLabel::CAxisLabelAnimable::Sync(CAnimable* other)
{
    CNodeAnimable::Sync(other);
    const auto* source = dynamic_cast<const CAxisLabelAnimable*>(other);
    if (!source || source == this)
        return;
    static_cast<CAxisLabelPlacement&>(*this) = *source;
}

// With a device the label is placed anew on each call, because the result depends on the camera.
// Without one, the last placement is returned, unless the node is dirty, when the base computes
// the matrix without any fitting to the screen.
const CMatrix4<float>* CAxisLabel::CAxisLabelAnimable::GetAbsoluteTransform(CGraphicsDevice* device)
{
    if (device) {
        UpdateScreenTransform(device);
        return &m_absolute;
    }
    return m_dirty ? CNodeAnimable::GetAbsoluteTransform(nullptr) : &m_absolute;
}

void CAxisLabel::CAxisLabelAnimable::UpdateScreenTransform(CGraphicsDevice* device)
{
    const bool shot = device->IsHighResolutionScreenShoting();
    const CMatrix4f view = shot ? device->GetViewMatrixForHighResolutionScreenShot() : device->GetViewMatrix();
    const CMatrix4f projection =
        shot ? device->GetProjectionMatrixForHighResolutionScreenShot() : device->GetProjectionMatrix();
    const CMatrix4f viewProjection =
        shot ? device->GetViewProjectionMatrixForHighResolutionScreenShot() : device->GetViewProjectionMatrix();
    const CMatrix4f viewInverse =
        shot ? device->GetViewInverseMatrixForHighResolutionScreenShot() : device->GetViewInverseMatrix();
    CBox2<int> viewport;
    if (shot)
        device->GetViewportForHighResolutionScreenShot(viewport);
    else
        device->GetViewport(viewport);
    const auto width = float(viewport.Max.x - viewport.Min.x);
    const auto height = float(viewport.Max.y - viewport.Min.y);
    // No pixels, no place to fit into: the placement stays as it was.
    if (!(width > 0.0f && height > 0.0f))
        return;
    const float hw = width / 2.0f;
    const float hh = height / 2.0f;

    CMatrix4f toWorld = m_local;
    CSceneNode* parent = m_owner ? m_owner->GetParent() : nullptr;
    // The parent gets the device too, so a parent that itself depends on the view is evaluated for
    // the same camera.
    if (const CMatrix4f* above = parent ? parent->GetAbsoluteTransform(device) : nullptr)
        toWorld = m_local * *above;
    CVec3<float> a = anchor;
    CVec3<float> d = direction;
    CCoord3<float> frame = slideFrame;
    if (toWorld != CMatrix4f()) {
        a = toWorld.TransformPoint(a);
        d = toWorld.TransformVector(d);
        frame.origin = toWorld.TransformPoint(frame.origin);
        frame.xAxis = toWorld.TransformVector(frame.xAxis);
        frame.yAxis = toWorld.TransformVector(frame.yAxis);
        frame.zAxis = toWorld.TransformVector(frame.zAxis);
    }

    const CVec2<float> ndc = Ndc(viewProjection, a);
    // From here p, u and c are in pixels measured from the viewport centre, the unit of radius,
    // halfWidth and halfHeight.
    const CVec2<float> p(hw * ndc.x, hh * ndc.y);
    CVec2<float> u = device->SceneToDeviceVector(a, d);
    // Scaling by the viewport size before normalising keeps the direction true when the viewport
    // is not square: (1, 1) in 800 by 400 pixels becomes about (0.89, 0.45).
    u = CVec2<float>(u.x * width, u.y * height).Normalized(c_lengthEpsilon);
    const CVec2<float> c = p + u * radius;

    const CVec3<float> right = Row(viewInverse, 0).Normalized(c_lengthEpsilon);
    // Rebuilds a perpendicular set from the camera rows, so scale or skew in the inverse view
    // cannot distort the offset below.
    const CVec3<float> back = right.Cross(Row(viewInverse, 1)).Normalized(c_lengthEpsilon);
    const CVec3<float> up = back.Cross(right);
    // The natural place: the circle's centre lies one radius from the anchor, so its rim touches
    // the anchor. With radius 12 and a pixel size of 0.5, the offset is 6 world units.
    CVec3<float> q = a + (right * u.x + up * u.y) * (PixelSizeAt(*device, a) * radius);

    // Only a label that would cross an edge is moved. In a viewport 800 wide, hw is 400; a centre
    // at x = 390 with halfWidth 20 reaches 410, and the search starts.
    if (std::abs(c.x) + halfWidth > hw || std::abs(c.y) + halfHeight > hh) {
        SlideSearch search;
        search.viewProjection = viewProjection;
        search.ndcToWorld = view * projection;
        search.ndcToWorld.Invert();
        // Shrinks the box by the label's half size, so testing the centre alone tests the whole
        // label: 1 - 20 / 400 = 0.95.
        search.hx = 1.0f - halfWidth / hw;
        search.hy = 1.0f - halfHeight / hh;
        search.box = {-search.hx, search.hx, -search.hy, search.hy};
        if (!slideCounts.empty() && slideCounts.front() != 0 && !slidePoints.empty()) {
            // Leaves out the point's z, which holds the bulge of the edge towards the next point
            // and not a height.
            const auto toFrame = [&frame](const CVec3<float>& point) {
                return frame.origin + frame.xAxis * point.x + frame.yAxis * point.y;
            };
            CVec3<float> found;
            // The link from the natural place to the path's first point is tried before the path,
            // so the label moves no further than it must. If nothing on the way is visible, q
            // keeps the natural place.
            bool placed = search.Segment(q, toFrame(slidePoints.front()), found);
            std::size_t start = 0;
            for (std::size_t k = 0; !placed && k < slideCounts.size(); ++k) {
                const std::size_t count = slideCounts[k];
                // Counts beyond the points name vertices that do not exist.
                for (std::size_t i = 0; !placed && i + 1 < count && start + i + 1 < slidePoints.size(); ++i) {
                    const CVec3<float>& from = slidePoints[start + i];
                    const CVec3<float>& to = slidePoints[start + i + 1];
                    if (std::abs(from.z) < c_straightBulge)
                        placed = search.Segment(toFrame(from), toFrame(to), found);
                    else
                        placed = search.Arc(frame, from, to, from.z, found);
                }
                start += count;
            }
            if (placed)
                q = found;
        }
    }

    // Measured again at the final place, since under perspective the pixel size there can differ
    // from that at the anchor. One unit of the label's geometry then covers one pixel, which is
    // why radius and text size are given in pixels.
    const float scale = PixelSizeAt(*device, q);
    CMatrix4f facing = viewInverse;
    facing.SetTranslation(q);
    // The scale stands on the left so that it acts first, about the label's own centre, before the
    // camera's rotation and the move to q.
    m_absolute = CMatrix4f::MakeScale({scale, scale, scale}) * facing;
    // From now on a call to GetAbsoluteTransform without a device returns this placement.
    m_dirty = false;
}

// ---- CAxisLabel ---------------------------------------------------------------------------

CAxisLabel::CAxisLabel(const CVec3<float>& anchor, const CVec3<float>& direction)
{
    m_animable = new CAxisLabelAnimable(this, anchor, direction);
    m_circle = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, false);
    m_circle->SetPrimitiveType(OT_LINE_STRIP);
    CVisualNode::AddRenderable(m_circle);
    Set2DStateSet(m_onlyRenderable);
    CStateSet* stateSet = m_onlyRenderable->GetOrCreateStateSet();
    // The circle uses the text's state set, so a state change on the set affects both.
    m_circle->SetStateSet(stateSet);
    ApplyStandardShader(stateSet);
}

CAxisLabel::CAxisLabel()
{
    m_animable = new CAxisLabelAnimable(this, CVec3<float>(), CVec3<float>());
    m_circle = new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 0, false);
    m_circle->SetPrimitiveType(OT_LINE_STRIP);
    CVisualNode::AddRenderable(m_circle);
    Set2DStateSet(m_onlyRenderable);
    m_circle->SetStateSet(m_onlyRenderable->GetOrCreateStateSet());
}

// Placement is copied into a new animable owned by the copy, but the circle renderable is shared:
// SetRadius or SetCircleColor on either label then changes geometry that both hold.
CAxisLabel::CAxisLabel(const CAxisLabel& other)
    : CWorldPos2DNodeBase(other), m_circle(other.m_circle), m_textColor(other.m_textColor)
{
    m_animable = new CAxisLabelAnimable(other.GetLabelAnimable(), this);
}

CAxisLabel& CAxisLabel::operator=(const CAxisLabel& other)
{
    if (this == &other)
        return *this;
    CWorldPos2DNodeBase::operator=(other);
    m_circle = other.m_circle;
    m_textColor = other.m_textColor;
    // This label keeps its own animable and only takes over the values. The const_cast is there
    // because Sync takes a non-const pointer.
    GetLabelAnimable().Sync(const_cast<CAxisLabelAnimable*>(&other.GetLabelAnimable()));
    return *this;
}

CAxisLabel::~CAxisLabel()
{
    // Undoes the registration made in SetScene, so the scene does not keep a pointer to a
    // destroyed node.
    if (m_scene)
        m_scene->RemovePreComputeTransformNode(this);
}

CAxisLabel::CAxisLabelAnimable& CAxisLabel::GetLabelAnimable()
{
    // The unchecked cast holds because each constructor installs a CAxisLabelAnimable; m_animable
    // must not be replaced by another kind.
    return static_cast<CAxisLabelAnimable&>(*m_animable);
}

const CAxisLabel::CAxisLabelAnimable& CAxisLabel::GetLabelAnimable() const
{
    return static_cast<const CAxisLabelAnimable&>(*m_animable);
}

void CAxisLabel::SetAnchor(const CVec3<float>& anchor)
{
    GetLabelAnimable().anchor = anchor;
}

CVec3<float> CAxisLabel::GetAnchor() const
{
    return GetLabelAnimable().anchor;
}

// Radius is in pixels. The fitting extents are not touched here, so a new radius counts in the
// edge test only after the next SetText. A label without a circle ignores the call, radius
// included.
void CAxisLabel::SetRadius(float radius, unsigned short segments)
{
    if (!m_circle)
        return;
    GetLabelAnimable().radius = radius;
    // No segments, no circle (and no division by them).
    std::vector<CVec3<float>> vertices;
    if (segments > 0) {
        vertices.reserve(std::size_t(segments) + 1);
        for (unsigned i = 0; i < segments; ++i) {
            const double angle = c_fullTurn * double(i) / double(segments);
            vertices.emplace_back(float(radius * std::cos(angle)), float(radius * std::sin(angle)), 0.0f);
        }
        // A line strip does not close itself, so the first vertex is repeated: 4 segments give 5
        // vertices.
        vertices.push_back(vertices.front());
    }
    m_circle->SetVertexArray(vertices, true);
}

// Colours are stored per vertex, so the circle must already have its vertices from SetRadius;
// before that the call does nothing.
void CAxisLabel::SetCircleColor(const CColor& color)
{
    if (!m_circle)
        return;
    std::vector<CVec3<float>> vertices;
    m_circle->GetVertexArray(vertices);
    if (vertices.empty())
        return;
    m_circle->SetColorArray(std::vector<CColor>(vertices.size(), color));
}

// Size is the character size in pixels. Null or empty text clears the geometry, and the extents
// fall back to the circle's radius.
void CAxisLabel::SetText(const wchar_t* text, float size)
{
    auto* renderable = dynamic_cast<CPrimitiveRenderable*>(m_onlyRenderable);
    if (!renderable)
        return;
    // The text's glyphs in text units (one unit the character size 1), laid out along x.
    std::vector<CVec3<float>> positions;
    std::vector<unsigned> indices;
    EnPrimitiveType primitiveType = OT_TRIANGLE_LIST;
    if (text && *text) {
        GText layout(nullptr, {}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, text);
        layout.TessellateText(positions, indices, primitiveType);
    }
    CBox3<float> extent;
    for (const CVec3<float>& position : positions)
        extent.Merge(position);
    if (!positions.empty()) {
        // Centres the text on the origin, the point UpdateScreenTransform puts at the label's
        // place, so text and circle share one centre.
        const CVec3<float> centre = (extent.Min + extent.Max) * 0.5f;
        for (CVec3<float>& position : positions)
            position = (position - centre) * size;
    }
    renderable->SetVertexArray(positions, true);
    renderable->SetIndexArray(indices, true);
    renderable->SetPrimitiveType(primitiveType);
    if (!positions.empty())
        renderable->SetColorArray(std::vector<CColor>(positions.size(), m_textColor));
    // The setters above told render combining of the new geometry.

    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
    if (!positions.empty()) {
        minX = maxX = positions.front().x;
        minY = maxY = positions.front().y;
        for (const CVec3<float>& position : positions) {
            minX = std::min(minX, position.x);
            maxX = std::max(maxX, position.x);
            minY = std::min(minY, position.y);
            maxY = std::max(maxY, position.y);
        }
    }
    CAxisLabelAnimable& animable = GetLabelAnimable();
    // The extents cover the larger of circle and text on each axis: text 50 by 14 pixels with
    // radius 12 gives halfWidth 25 and halfHeight 12.
    animable.halfWidth = std::max(animable.radius, (maxX - minX) / 2.0f);
    animable.halfHeight = std::max(animable.radius, (maxY - minY) / 2.0f);
}

// The frame is in the label's local space. Counts split the points into separate polylines: 5
// points with counts {3, 2} give edges 0-1, 1-2 and 3-4, with nothing joining 2 and 3. The path is
// used from the next placement on.
void CAxisLabel::SetSlidePath(const CCoord3<float>& frame, const std::vector<CVec3<float>>& points,
                              const std::vector<unsigned int>& counts)
{
    CAxisLabelAnimable& animable = GetLabelAnimable();
    animable.slideFrame = frame;
    animable.slidePoints = points;
    animable.slideCounts = counts;
}

void CAxisLabel::AcceptVisitor(CNodeVisitor* visitor)
{
    // Placement comes before the visit, so the visitor meets the matrix for the current camera.
    if (CGraphicsDevice* device = visitor->GetGraphicsDevice()) {
        // A cull walk on another thread leaves the device to the frame thread, which placed
        // the label before the walk began.
        auto* cull = visitor->GetVisitorType() == CNodeVisitor::VT_CULL ? static_cast<CCullVisitor*>(visitor) : nullptr;
        if (!cull || !cull->GetVisibleObjectCollection().IsOffFrameThread())
            GetLabelAnimable().UpdateScreenTransform(device);
    }
    visitor->Visit(this);
}

void CAxisLabel::SetScene(CScene* scene)
{
    // Must run before the base call, while m_scene still names the old scene. A null scene leaves
    // the label registered nowhere.
    if (m_scene && m_scene != scene)
        m_scene->RemovePreComputeTransformNode(this);
    CWorldPos2DNodeBase::SetScene(scene);
    if (scene)
        scene->InsertPreComputeTransformNode(this);
}

// ---- CRefAxisLabel ------------------------------------------------------------------------

namespace {

// The reference-tree builder mirrors axis labels with this kind.
const bool g_makerInstalled = InstallRefNodeMaker<CRefAxisLabel, CAxisLabel>(RNK_AXIS_LABEL);

} // namespace

CRefAxisLabel::CRefAxisLabel(CAxisLabel* source, bool syncVisibility, bool syncPriority)
    : CRefAxisLabel(source, nullptr, syncVisibility, syncPriority)
{ }

CRefAxisLabel::CRefAxisLabel(CAxisLabel* source, const CMatrix4<float>& transform, bool syncVisibility,
                             bool syncPriority)
    : CRefAxisLabel(source, &transform, syncVisibility, syncPriority)
{ }

// Builds an ordinary label first, then swaps its renderables for references. With a transform
// given, the label keeps that one; without, it copies the source's placement and goes on following
// it.
CRefAxisLabel::CRefAxisLabel(CAxisLabel* source, const CMatrix4<float>* transform, bool syncVisibility,
                             bool syncPriority)
    : m_source(CheckedRefSource(source)), m_syncFlags(std::uint8_t(RefNodeOptions(syncVisibility, syncPriority)))
{
    (void)g_makerInstalled;
    if (IsSyncVisibility())
        SetVisible(source->IsVisible());
    SetTempNodeType(source->GetTempNodeType());
    SetLodEvalMethod(source->GetLodEvalMethod());
    // The label's own renderables give way to references over the source's: it keeps no
    // circle of its own, so its setters leave the source's geometry alone.
    CWorldPos2DNodeBase::RemoveAll();
    m_circle = nullptr;
    for (std::uint32_t i = 0; i < source->GetRenderableCount(); ++i)
        CWorldPos2DNodeBase::AddRenderable(new CRefRenderable(source->GetRenderable(i)));
    SetTag(source->Tag());
    if (transform) {
        SetTransform(*transform);
    } else {
        SyncTransform();
    }
    // Attaching comes after the renderables and transform are set up; the destructor's Detach is
    // its counterpart, so the source must outlive this label.
    source->Attach(this);
    m_flags = source->Flags();
}

CRefAxisLabel::~CRefAxisLabel()
{
    m_source->Detach(this);
}

// A source without a transform leaves both placement and flag as they are. The flag is set last,
// so it stays set even if DirtyTransform leads to the notification that clears it.
void CRefAxisLabel::SyncTransform()
{
    if (!m_source->GetTransform())
        return;
    GetLabelAnimable().Sync(&m_source->GetLabelAnimable());
    DirtyTransform(true);
    m_syncFlags |= RNO_SYNC_TRANSFORM;
}

// A transform change of this label's own ends the following of the source; SyncTransform turns it
// on again.
void CRefAxisLabel::NotifyRelativeTransformChanged()
{
    m_syncFlags &= std::uint8_t(~RNO_SYNC_TRANSFORM);
    CAxisLabel::NotifyRelativeTransformChanged();
}

// The shared helper decides what an event means; this class supplies only how to copy the
// placement and how to undo its own large coordinates.
void CRefAxisLabel::Update(unsigned int event, void* data)
{
    FollowRefRenderableSource<CWorldPos2DNodeBase>(
        *this, event, data, [this] { SyncTransform(); }, [this](void*) { UndoOwnLargeCoords(); });
}

std::uint64_t CRefAxisLabel::GetManageredMemBytes() const
{
    return CAxisLabel::GetManageredMemBytes() + 16;
}

} // namespace kbe
