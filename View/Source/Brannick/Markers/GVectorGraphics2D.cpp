/*
 * Draws flat figures that face the viewer at a world anchor, by default with a fixed size in
 * pixels. The node holds the figure's vertices and local box, while its animable holds the
 * placement and turns it into a matrix for the camera at hand. A visitor's arrival recomputes that
 * matrix, tests the local box against the cull frustum if there is one, and then visits the node.
 * Setters write into the animable and dirty the transform. The scene box is the anchor point
 * alone, so culling and picking work on the local box in figure space instead.
 */
#include <Brannick/GVectorGraphics2D.h>

#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GFrustum.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GHitTestHelper.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GLineClipRange.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GSceneQuery.h>

#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kbe {

namespace {

// The float machine epsilon. A constructor direction shorter than this counts as no direction, and
// hit tests use it to thicken flat boxes.
constexpr float c_lengthEpsilon = 1.1920929e-7f;
constexpr float c_degreesToRadians = 0.017453292f;
constexpr float c_fullTurn = 6.2831855f;
/// A screen vector this long or shorter (two and a half pixels) leaves the figure unrotated.
constexpr float c_minimumScreenVector = 5.0f;

/// Rotation by angle radians about z, counter-clockwise: (1, 0, 0) goes to (cos, sin, 0).
CMatrix4f RotationZ(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return CMatrix4f(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

CMatrix4f Translation2D(const CVec2<float>& t)
{
    return CMatrix4f::MakeTranslation({t.x, t.y, 0.0f});
}

bool IsZero(const CVec2<float>& v)
{
    return v.x == 0.0f && v.y == 0.0f;
}

/// Runs the computation with the current camera's matrices on the device while large
/// coordinates are fixed (the camera's float matrices then stand for the device's).
template <class Compute>
void WithCurrentCamera(CGraphicsDevice* device, Compute&& compute)
{
    // Without the large coordinates fix, or without a current camera, the computation runs on the
    // matrices the device already has.
    const CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    CCamera* camera = registry.IsLargeCoordsFixEnable() ? registry.GetCurrentCamera() : nullptr;
    if (!camera) {
        compute();
        return;
    }
    // Both matrices are kept by value, so the two sets below cannot change them before they are
    // put back.
    const CMatrix4f view = device->GetViewMatrix();
    const CMatrix4f projection = device->GetProjectionMatrix();
    device->SetViewMatrix(camera->GetViewMatrix());
    device->SetProjectionMatrix(camera->GetProjectionMatrix());
    compute();
    device->SetViewMatrix(view);
    device->SetProjectionMatrix(projection);
}

} // namespace

// ---- CVG2DAnimable ------------------------------------------------------------------------

CVectorGraphics2D::CVG2DAnimable::CVG2DAnimable(CSceneNode* owner) : CViewPlacedAnimable(owner)
{ }

// The placement is filled by position in the order of its fields, which differs from the parameter
// order: precision comes before faceUpward.
CVectorGraphics2D::CVG2DAnimable::CVG2DAnimable(CSceneNode* owner, const CVec3<float>& anchor,
                                                const CVec3<float>& rightDirection, bool faceUpward,
                                                const CVec2<float>& translation, float rotation,
                                                const CVec2<float>& scaling, EnHitTestPrecision precision,
                                                bool zoomable, bool, bool nearFarClip)
    : CViewPlacedAnimable(owner), CVG2DPlacement{anchor,    rightDirection, translation, rotation, scaling,
                                                 precision, faceUpward,     zoomable,    false,    nearFarClip}
{ }

CVectorGraphics2D::CVG2DAnimable::CVG2DAnimable(const CVG2DAnimable& other, CSceneNode* owner)
    : CViewPlacedAnimable(other, owner), CVG2DPlacement(other)
{ }

void CVectorGraphics2D::CVG2DAnimable::Sync(CAnimable* other)
{
    CNodeAnimable::Sync(other);
    const auto* source = dynamic_cast<const CVG2DAnimable*>(other);
    if (!source || source == this)
        return;
    // Assigning through the placement base copies the placement fields alone. The owner stays this
    // object's own, which matters because world positions are looked up through the owner's
    // parent.
    static_cast<CVG2DPlacement&>(*this) = *source;
}

CVec3<float> CVectorGraphics2D::CVG2DAnimable::GetWorldAnchor(CGraphicsDevice* device) const
{
    // Goes through the local matrix and then the parent's, not through this object's own absolute
    // matrix: that one carries the camera's rotation and the pixel scale and is itself computed
    // from this point.
    CVec3<float> anchor = m_local.TransformPoint(m_anchor);
    CSceneNode* parent = m_owner ? m_owner->GetParent() : nullptr;
    if (const CMatrix4f* above = parent ? parent->GetAbsoluteTransform(device) : nullptr)
        anchor = above->TransformPoint(anchor);
    return anchor;
}

CVec3<float> CVectorGraphics2D::CVG2DAnimable::GetWorldRightDir(CGraphicsDevice* device) const
{
    // Same path as the anchor, but by the vector transform, since a direction has no position. A
    // zero direction stays zero and so keeps its meaning of screen-aligned.
    CVec3<float> direction = m_local.TransformVector(m_rightDirection);
    CSceneNode* parent = m_owner ? m_owner->GetParent() : nullptr;
    if (const CMatrix4f* above = parent ? parent->GetAbsoluteTransform(device) : nullptr)
        direction = above->TransformVector(direction);
    return direction;
}

void CVectorGraphics2D::CVG2DAnimable::ComputeAbsTransform(CGraphicsDevice* device)
{
    // Each early return in this method leaves both the last matrix and the dirty flag as they
    // were, so a caller can set the flag first and read it afterwards to learn whether a placement
    // was made.
    if (!device)
        return;
    const CVec3<float> anchor = GetWorldAnchor(device);
    const CVec3<float> right = GetWorldRightDir(device);
    const CMatrix4f& viewProjection = device->GetViewProjectionMatrix();
    const CVec3<float> anchorNdc = viewProjection.TransformPoint(anchor);
    // With clipping on, an anchor whose depth falls outside -1 to 1 gets no new matrix.
    if (m_nearFarClip && (anchorNdc.z < -1.0f || anchorNdc.z > 1.0f))
        return;

    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    // Collects the figure's own transform. Vectors are rows here, so in a product the left matrix
    // acts first.
    CMatrix4f local;
    // A zero direction means the figure is aligned to the screen, and this is the one case in
    // which m_rotation is read.
    if (right.x == 0.0f && right.y == 0.0f && right.z == 0.0f) {
        if (!IsZero(m_translation))
            local = Translation2D(m_translation);
        // The rotation stands on the left, so the figure turns about its own origin first and the
        // translation then runs along the screen axes. A rotation of 90 degrees becomes about
        // 1.5708 radians.
        if (m_rotation != 0.0f)
            local = RotationZ(m_rotation * c_degreesToRadians) * local;
    } else {
        // Where the line from the anchor along the direction leaves the view volume, on screen.
        const float exit = ComputeLineClipRange(viewProjection, anchor, right).second;
        float dx = 0.0f, dy = 0.0f;
        if (exit < FLT_MAX) {
            const CVec3<float> exitNdc = viewProjection.TransformPoint(anchor + right * exit);
            // Normalized coordinates span two units across the viewport, so these are twice the
            // pixel distances: at width 800 a difference of 0.5 gives 400 for 200 pixels. Scaling
            // by width and height keeps the true screen angle in a viewport that is not square.
            dx = float(width) * exitNdc.x - float(width) * anchorNdc.x;
            dy = float(height) * exitNdc.y - float(height) * anchorNdc.y;
        }
        float angle = 0.0f;
        // A line that meets no clip plane ahead has no screen direction: it stays at angle 0.
        if (exit < FLT_MAX && std::isfinite(dx) && std::isfinite(dy)) {
            // A figure that would read upside down is turned by half a circle: directions to the
            // left and straight down are reversed, straight up is kept. For example (-3, 4)
            // becomes (3, -4), so the final angle lies above -90 and up to 90 degrees.
            if (m_faceUpward && dx <= 0.0f && !(dx == 0.0f && dy > 0.0f)) {
                dx = -dx;
                dy = -dy;
                // The half turn would swing the figure to the other side of its anchor. The shift
                // supplied by the figure makes up for that, and it acts before the rotation. The
                // cast relies on the owner being a CVectorGraphics2D, as it is for the animables
                // built by the constructors below.
                if (m_overturnInPlace && m_owner)
                    local = CMatrix4f::MakeTranslation(
                        static_cast<const CVectorGraphics2D*>(m_owner)->GetOverturnInPlaceTranslation());
            }
            const float length = std::sqrt(dx * dx + dy * dy);
            if (length >= c_lengthEpsilon && length > c_minimumScreenVector) {
                // The clamp keeps rounding from pushing the quotient just past 1, where acos would
                // give NaN.
                angle = std::acos(std::clamp(dx / length, -1.0f, 1.0f));
                // acos covers the upper half circle alone, so the sign of dy selects the lower
                // one. For (3, -4) acos(0.6) is 0.927, giving -0.927 when facing upward; for (0,
                // -8) without it, 6.2832 - 1.5708 gives 4.7124.
                if (dy < 0.0f)
                    angle = m_faceUpward ? -angle : c_fullTurn - angle;
            }
        }
        local = local * RotationZ(angle);
        // Here the translation acts before the rotation, unlike in the screen-aligned case, so it
        // runs along and across the figure's turned axes: an x shift follows the projected
        // direction.
        if (!IsZero(m_translation))
            local = Translation2D(m_translation) * local;
    }
    // Scaling acts first of all, so it sizes the figure about its origin and leaves the length of
    // the translation unchanged.
    local = CMatrix4f::MakeScale({m_scaling.x, m_scaling.y, 1.0f}) * local;

    const CMatrix4f& viewInverse = device->GetViewInverseMatrix();
    // The inverse view matrix supplies the camera's axes, which makes the figure face the viewer.
    // Its position is then replaced by the anchor.
    CMatrix4f frame = viewInverse;
    frame.SetTranslation(anchor);
    frame.m[15] = 1.0f;
    // Scaled by the world size of one pixel at the anchor, a figure unit covers one pixel at
    // whatever distance: with a pixel of 0.01 world units, 20 units span 0.2. A zoomable figure
    // skips this, so its units are world units and it shrinks with distance.
    if (!m_zoomable) {
        float pixel = 1.0f;
        if (!CCameraHelper::PixelSizeAt(viewInverse, device->GetProjectionMatrix(), height, anchor, pixel))
            return;
        frame = CMatrix4f::MakeScale({pixel, pixel, pixel}) * frame;
    }
    m_absolute = local * frame;
    m_dirty = false;
}

void CVectorGraphics2D::CVG2DAnimable::ComputeWithCurrentCamera(CGraphicsDevice* device)
{
    // The device must not be null: its matrices may be swapped before ComputeAbsTransform gets to
    // check it. Both callers in this class test it first.
    WithCurrentCamera(device, [&] { ComputeAbsTransform(device); });
}

const CMatrix4<float>* CVectorGraphics2D::CVG2DAnimable::GetAbsoluteTransform(CGraphicsDevice* device)
{
    CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    if (registry.IsLargeCoordsFixEnable())
        registry.EnableRecomputeAbsTransform(true);
    // Without a device the last screen-size matrix stands: the plain local matrix times the
    // parent's would place pixel units as world units, and overwrite the kept matrix.
    if (!device)
        return &m_absolute;
    // If the computation gives up, the flag stays set. The caller then gets the previous matrix,
    // and the next call with a device tries again.
    if (m_dirty)
        ComputeWithCurrentCamera(device);
    return &m_absolute;
}

// ---- CVectorGraphics2D --------------------------------------------------------------------

CVectorGraphics2D::CVectorGraphics2D()
{
    // The base constructor has already added a primitive renderable, so there is one to receive
    // the 2D state.
    InstallAnimable(new CVG2DAnimable(this));
    Set2DStateSet(GetOnlyRenderable());
}

CVectorGraphics2D::CVectorGraphics2D(const CVec3<float>& anchor, const CVec3<float>& rightDirection, bool faceUpward,
                                     const CVec2<float>& translation, float rotation, const CVec2<float>& scaling,
                                     EnHitTestPrecision precision, bool zoomable, bool nearFarClip)
{
    CVec3<float> right = rightDirection;
    const float length = right.Length();
    // The direction is stored with length 1, so (3, 0, 4) becomes (0.6, 0, 0.8). One too short to
    // normalize becomes exactly zero, which selects screen alignment instead of a division by
    // almost nothing.
    right = length < c_lengthEpsilon ? CVec3<float>() : right / length;
    InstallAnimable(new CVG2DAnimable(this, anchor, right, faceUpward, translation, rotation, scaling, precision,
                                      zoomable, false, nearFarClip));
    if (auto* renderable = dynamic_cast<CPrimitiveRenderable*>(GetOnlyRenderable()))
        renderable->ModifyVertexDeclaration(5, 0);
    Set2DStateSet(GetOnlyRenderable());
}

CVectorGraphics2D::CVectorGraphics2D(const std::vector<CVec3<float>>& vertices,
                                     const std::vector<unsigned int>& indices, const std::vector<CColor>& colours,
                                     const CVec3<float>& anchor, const CVec3<float>& rightDirection, bool faceUpward,
                                     const CVec2<float>& translation, float rotation, const CVec2<float>& scaling)
{
    // The direction is stored with the length it comes with. Hits are tested against the
    // renderables rather than the box, and the size is in pixels.
    InstallAnimable(new CVG2DAnimable(this, anchor, rightDirection, faceUpward, translation, rotation, scaling,
                                      HTP_RENDERABLES, false, false, false));
    CPrimitiveRenderable* renderable = GetPrimitiveRenderable();
    renderable->ModifyVertexDeclaration(5, 0);
    Set2DStateSet(renderable);
    renderable->SetVertexArray(vertices, true);
    renderable->SetIndexArray(indices, true);
    renderable->SetColorArray(colours);
    ApplyStandardShader(renderable->GetStateSet());
    // Comes after the vertices are set, because it measures the renderables.
    ComputeLocalBoundingBox();
}

CVectorGraphics2D::CVectorGraphics2D(const std::vector<CVec3<float>>& vertices, const std::vector<CColor>& colours,
                                     const CVec3<float>& anchor, const CVec3<float>& rightDirection, bool faceUpward,
                                     const CVec2<float>& translation, float rotation, const CVec2<float>& scaling)
    : CVectorGraphics2D(vertices, {}, colours, anchor, rightDirection, faceUpward, translation, rotation, scaling)
{
    // There are no indices in this form, so the vertices are meant to be taken in threes: six of
    // them make two triangles.
    GetPrimitiveRenderable()->SetPrimitiveType(OT_TRIANGLE_LIST);
}

CVectorGraphics2D::CVectorGraphics2D(const CVectorGraphics2D& other)
    : CWorldPos2DNodeBase(other), m_localBox(other.m_localBox)
{
    // The copy gets an animable of its own that names this node as owner. Sharing the other's
    // would place this figure under the other's parent and let setters on one move both.
    InstallAnimable(new CVG2DAnimable(*other.m_vgAnimable, this));
}

CVectorGraphics2D& CVectorGraphics2D::operator=(const CVectorGraphics2D& other)
{
    if (this == &other)
        return *this;
    CWorldPos2DNodeBase::operator=(other);
    // Copies the placement into the existing animable, which goes on belonging to this node.
    m_vgAnimable->Sync(other.m_vgAnimable);
    m_localBox = other.m_localBox;
    return *this;
}

CVectorGraphics2D::~CVectorGraphics2D() = default;

void CVectorGraphics2D::InstallAnimable(CVG2DAnimable* animable)
{
    // Both pointers must name the same object: the base works through m_animable, while this class
    // reads and writes the placement through m_vgAnimable.
    m_animable = animable;
    m_vgAnimable = animable;
}

bool CVectorGraphics2D::PlaceForView(CGraphicsDevice* device, const CFrustum* frustum)
{
    // Recomputed for each visit with a device, dirty or not, because the matrix depends on the
    // camera as well as on the node's fields. A camera move alone would not set the flag.
    if (device)
        m_vgAnimable->ComputeWithCurrentCamera(device);
    if (!frustum || !m_localBox.IsValid())
        return true;
    // Without a device the animable answers with the matrix it holds, so the test uses the
    // placement made just above.
    CMatrix4f toLocal = *CSceneNode::GetAbsoluteTransform(nullptr);
    if (!toLocal.Invert())
        return true;
    // The frustum is brought into figure space, where the local box is exact, and not the box into
    // the world. It works on a copy, as the caller's frustum is const. Where no test is possible
    // the answer is true, so the figure is drawn rather than lost.
    CFrustum local = *frustum;
    local.TransformBy(toLocal);
    return local.ContainsBoundingBox(m_localBox) != CP_OUTSIDE;
}

bool CVectorGraphics2D::PrepareVisit(CNodeVisitor* visitor)
{
    // A visitor that does not cull has no frustum to offer. The figure is still placed for it, and
    // the result is then true. The type check is also what makes the cast below valid.
    if (visitor->GetVisitorType() != CNodeVisitor::VT_CULL)
        return PlaceForView(visitor->GetGraphicsDevice(), nullptr);
    const CFrustum frustum = static_cast<CCullVisitor*>(visitor)->GetFrustum();
    return PlaceForView(visitor->GetGraphicsDevice(), &frustum);
}

void CVectorGraphics2D::AcceptVisitor(CNodeVisitor* visitor)
{
    if (PrepareVisit(visitor))
        visitor->Visit(this);
}

void CVectorGraphics2D::DirtyBoundingBox()
{
    m_localBox.Reset();
    CWorldPos2DNodeBase::DirtyBoundingBox();
}

bool CVectorGraphics2D::CheckBoxInFrustum(const CFrustum&, EnContainPos& position)
{
    // The scene box is a single point, so testing it would drop a figure whose anchor has left the
    // view while part of it still shows. The real test is made on the local box in PlaceForView.
    position = CP_INTERSECT;
    return true;
}

bool CVectorGraphics2D::CheckBoxInFrustum(const CFrustum&)
{
    return true;
}

bool CVectorGraphics2D::CheckBoxIntersect(const CRay3f& ray, float, float)
{
    CBox3<float> box = GetLocalBoundingBox();
    if (!box.IsValid())
        return false;
    // A figure whose vertices all share one z has a box without thickness. The margin gives it
    // some on both sides, so that a ray can pass through it.
    const CVec3<float> margin(c_lengthEpsilon, c_lengthEpsilon, c_lengthEpsilon);
    box.Min -= margin;
    box.Max += margin;
    return CHitTestHelper::IntersectRayWithBox(GetLocalSpaceRay(ray), 0.0f, 0.0f, box);
}

bool CVectorGraphics2D::HitTestEX(const CRay3f& ray, std::vector<RaySceneQueryResult>& results, float tolerance,
                                  float tolerancePerDistance, CRenderableFilter* filter)
{
    if (!CheckBoxIntersect(ray, tolerance, tolerancePerDistance))
        return false;
    if (m_vgAnimable->m_precision == HTP_RENDERABLES)
        return CheckIntersectEX(ray, results, tolerance, tolerancePerDistance, filter);
    // The box decides: the figure is hit at its anchor, in world space like every hit.
    RaySceneQueryResult result;
    result.sceneNode = this;
    result.objectId = GetID();
    // Asked without a device, so the parent answers without a view to compute for. The distance
    // below runs from the ray's start to the anchor, not to the point where the ray meets the box.
    result.hitPoint = m_vgAnimable->GetWorldAnchor(nullptr);
    result.distance = (result.hitPoint - ray.start).Length();
    result.hitNormal = CVec3<float>();
    results.push_back(result);
    return true;
}

void CVectorGraphics2D::ComputeLocalBoundingBox()
{
    m_localBox.Reset(); // so that the renderables are measured, not the kept box answered
    m_localBox = CurrentLocalBox();
}

CBox3<float> CVectorGraphics2D::CurrentLocalBox() const
{
    // A valid kept box is the answer. Otherwise the renderables are measured, and as the method is
    // const the result is not stored: that is left to ComputeLocalBoundingBox.
    if (m_localBox.IsValid())
        return m_localBox;
    CBox3<float> box;
    for (std::uint32_t i = 0; i < GetRenderableCount(); ++i)
        box.Merge(GetRenderable(i)->ComputeBoundingBoxImpl());
    return box;
}

const CBox3<float>& CVectorGraphics2D::GetLocalBoundingBox()
{
    if (!m_localBox.IsValid())
        ComputeLocalBoundingBox();
    return m_localBox;
}

void CVectorGraphics2D::ComputeBoundingBox()
{
    m_box.Reset();
    // The figure's extent in the world changes with the camera, so only the anchor enters the
    // scene box. The local box is brought up to date along the way.
    m_box.Merge(m_vgAnimable->GetWorldAnchor(nullptr));
    if (!m_localBox.IsValid())
        ComputeLocalBoundingBox();
}

void CVectorGraphics2D::SetAnchor(const CVec3<float>& anchor)
{
    // The anchor is in the node's own coordinates, before the local and parent transforms. As in
    // the other placement setters, the transform is dirtied after the write because the kept
    // matrix was made from the old value.
    m_vgAnimable->m_anchor = anchor;
    DirtyTransform(true);
}

void CVectorGraphics2D::SetRightDirection(const CVec3<float>& direction)
{
    // Stored as given, without normalizing. A zero vector switches to screen alignment, and with
    // it to the use of m_rotation.
    m_vgAnimable->m_rightDirection = direction;
    DirtyTransform(true);
}

void CVectorGraphics2D::SetTranslation(const CVec2<float>& translation)
{
    // Measured along the screen axes for a screen-aligned figure, and along the turned axes for
    // one with a direction.
    m_vgAnimable->m_translation = translation;
    DirtyTransform(true);
}

void CVectorGraphics2D::SetRotation(float degrees)
{
    m_vgAnimable->m_rotation = degrees;
    DirtyTransform(true);
}

void CVectorGraphics2D::SetScaling(const CVec2<float>& scaling)
{
    m_vgAnimable->m_scaling = scaling;
    DirtyTransform(true);
}

void CVectorGraphics2D::SetFaceUpward(bool faceUpward)
{
    m_vgAnimable->m_faceUpward = faceUpward;
    DirtyTransform(true);
}

void CVectorGraphics2D::SetOverturnInPlace(bool overturn)
{
    // Has an effect when face upward is also set and the projected direction calls for the half
    // turn.
    m_vgAnimable->m_overturnInPlace = overturn;
    DirtyTransform(true);
}

void CVectorGraphics2D::SetZoomable(bool zoomable)
{
    m_vgAnimable->m_zoomable = zoomable;
    DirtyTransform(true);
}

CPrimitiveRenderable* CVectorGraphics2D::GetPrimitiveRenderable() const
{
    // Null when the renderable is of another kind, and also when the base has no only renderable,
    // as after RemoveAll.
    return dynamic_cast<CPrimitiveRenderable*>(GetOnlyRenderable());
}

EnPrimitiveType CVectorGraphics2D::GetPrimitiveType() const
{
    const CRenderable* renderable = GetOnlyRenderable();
    return renderable ? renderable->PrimitiveType() : OT_POINT_LIST;
}

void CVectorGraphics2D::SetPrimitiveType(EnPrimitiveType type)
{
    if (CRenderable* renderable = GetOnlyRenderable())
        renderable->SetPrimitiveType(type);
}

void CVectorGraphics2D::GetColorList(std::vector<CColor>& colours) const
{
    // Emptied first, so a figure without a primitive renderable yields an empty list and not the
    // caller's old content.
    colours.clear();
    if (const CPrimitiveRenderable* renderable = GetPrimitiveRenderable())
        renderable->GetColorArray(colours);
}

void CVectorGraphics2D::SetColorList(const std::vector<CColor>& colours)
{
    if (CPrimitiveRenderable* renderable = GetPrimitiveRenderable())
        renderable->SetColorArray(colours);
}

std::uint64_t CVectorGraphics2D::GetManageredMemBytes() const
{
    return CVisualNode::GetManageredMemBytes() + 32;
}

} // namespace kbe
