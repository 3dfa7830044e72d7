/*
 * Draws scene objects and decides which state set they draw with. It also provides a reference
 * variant that shows another renderable's geometry under its own scene node. Drawing takes the
 * node's absolute transform, shifts it towards the camera's reference position when the
 * large-coordinates fix is on, and submits the render operation. That shift relies on shared
 * state: the registry must already hold the current camera and a record for the node or
 * renderable. Changes of state set or primitive type are reported to render combining, which can
 * unpack a merged renderable and queue it again. Destruction withdraws the object from both shared
 * managers.
 */
#include <Brannick/GRenderable.h>

#include "Core/GSceneFrameHold.h"

#include "Resources/GBufferAccess.h"

#include <Brannick/GBatchRenderable.h>
#include <Brannick/GBufferIterator.h>
#include <Brannick/GCamera.h>
#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GShaderUniformAutoLinker.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStateSetManager.h>
#include <Brannick/GTechnique.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

namespace kbe {

namespace {

CLargeCoordsGlobalManager& Registry()
{
    return CSingleton<CLargeCoordsGlobalManager>::GetInstance();
}

CRenderCmbGlobalManage& Combining()
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance();
}

/// Draws the operation under the matrix (none when null).
void DrawOperation(CGraphicsDevice* device, const CRenderable& renderable, const CMatrix4<float>* matrix)
{
    // The push here and the pop at the end test the same pointer, so the device's matrix stack
    // stays balanced. With a null matrix the operation draws under whatever world matrix the
    // device already has.
    if (matrix) {
        device->PushWorldMatrix();
        device->MultWorldMatrix(*matrix);
    }
    CRenderOperation operation;
    renderable.GetRenderOperation(operation);
    device->DrawRenderOperation(operation);
    if (matrix)
        device->PopWorldMatrix();
}

/// Makes the buffer at the source one that only this binding holds and that lies in memory the
/// engine owns, so that it can be moved in place: a buffer shared with other bindings, or over
/// the caller's memory, is replaced by a copy of its own. False when no copy could be made.
bool TakeOwnBuffer(CVertexBufferBinding& binding, std::uint16_t source, CRefPtr<CVertexBuffer>& buffer)
{
    // The binding's slot and `buffer` are the only references of a buffer nobody else holds.
    if (buffer->GetType() != BT_REFERENCED_MEMORY && buffer->GetRefCount() <= 2)
        return true;
    // The manager is fetched with the pointer form because it may not exist; the caller then
    // leaves the vertices where they are.
    CHardwareBufferManager* manager = CHardwareBufferManager::GetInstancePtr();
    if (!manager)
        return false;
    // Memory that belongs to the caller is copied into main memory, while other buffers keep their
    // own type.
    const EnBufferType type = buffer->GetType() == BT_REFERENCED_MEMORY ? BT_MAIN_MEMORY : buffer->GetType();
    // Element size and count match the source, so strides, offsets and start indices worked out
    // for the old buffer hold for the copy too.
    CRefPtr<CVertexBuffer> own = manager->CreateVertexBuffer(buffer->GetElementSize(), buffer->GetElementNum(),
                                                             BU_STATIC_WRITE_ONLY, type, false);
    if (!own)
        return false;
    own->CopyData(*buffer);
    // The slot is rebound and the caller's reference replaced together, so the lock that follows
    // writes to the copy that will be drawn.
    binding.SetBinding(source, own);
    buffer = own;
    return true;
}

} // namespace

CRenderable::CRenderable() = default;

// The copy shares the state set and effect with its source instead of cloning them. The scene node
// and the combining linker are not taken over, because they describe where the source sits, not
// what it looks like.
CRenderable::CRenderable(const CRenderable& other)
    : CReferenced(other), m_primitiveType(other.m_primitiveType), m_stateSet(other.m_stateSet),
      m_effect(other.m_effect), m_userFlag(other.m_userFlag), m_priority(other.m_priority)
{ }

// The target keeps its own scene node, combining linker and reference count; the same five fields
// are copied as in the copy constructor.
CRenderable& CRenderable::operator=(const CRenderable& other)
{
    m_primitiveType = other.m_primitiveType;
    m_stateSet = other.m_stateSet;
    m_effect = other.m_effect;
    m_userFlag = other.m_userFlag;
    m_priority = other.m_priority;
    return *this;
}

int CRenderable::Unref() const noexcept
{
    return CSceneFrameHold::Unref(*this);
}

// The registry looks records up by address, so the entry has to go with the object, or a later
// renderable allocated at the same address would find it.
CRenderable::~CRenderable()
{
    Registry().RemoveNodeOrRend(this);
    LeaveRenderCombining();
}

// ---- State set and effect -------------------------------------------------------------------

void CRenderable::SetStateSet(CStateSet* stateSet)
{
    // Worked out before the assignment, since the comparison would be lost afterwards and the
    // combining notice at the end depends on it.
    const bool changed = stateSet != m_stateSet.get();
    if (changed)
        m_stateSet = stateSet;
    // GetRenderingStateSet asks the effect before the state set, so an old effect would hide the
    // new set. It is replaced by one that wraps the new set, named after the set's address so that
    // renderables with the same set share one effect.
    if (m_effect) {
        std::wostringstream name;
        name << L"effect" << static_cast<const void*>(stateSet);
        CEffect* effect = CEffectManager::GetInstance()->GetOrCreate(name.str());
        // An effect found under an existing name already has its technique; adding another each
        // time would pile them up.
        if (effect->GetNumTechniques() == 0)
            effect->CreateTechnique()->AddStateSet(stateSet);
        m_effect = effect;
    }
    if (m_sceneNode)
        if (CScene* scene = m_sceneNode->Scene())
            if (CFirstFrameIndex* index = scene->GetFirstFrameOptimazer())
                index->SetDirty(1);
    // Reported only once the new set is stored, and only for a real change, so setting the same
    // set again does not break up a package.
    if (changed)
        RenderCmbUnpack(RCE_STATE_SET);
}

CStateSet* CRenderable::GetStateSet() const
{
    return m_stateSet.get();
}

void CRenderable::SetEffect(CEffect* effect)
{
    m_effect = effect;
}

CEffect* CRenderable::GetEffect() const
{
    return m_effect.get();
}

// Tests the member and not GetStateSet(), so a reference renderable gets a set of its own here
// even if its source has one.
CStateSet* CRenderable::GetOrCreateStateSet()
{
    if (!m_stateSet)
        m_stateSet = new CStateSet;
    return m_stateSet.get();
}

// The first answer wins: the effect's best technique, then the renderable's state set, then the
// scene's, then a default chosen by primitive type. The result can be null when the technique
// holds no state set, because the search stops there.
CStateSet* CRenderable::GetRenderingStateSet(unsigned short lodLevel) const
{
    // The renderable's own effect: a reference renderable draws with its source's state set,
    // not with its source's effect.
    if (CEffect* effect = m_effect.get()) {
        effect->Touch();
        // The technique answers even when it holds no state set.
        if (CTechnique* technique = effect->GetBestTechnique(lodLevel, this))
            return technique->GetStateSet();
    }
    // This call goes through the override, so a reference renderable without a set of its own
    // answers with its source's.
    if (CStateSet* own = GetStateSet())
        return own;
    if (m_sceneNode)
        if (CScene* scene = m_sceneNode->Scene())
            if (CStateSet* sceneSet = scene->GetStateSet())
                return sceneSet;
    const CDefaultStateSetManager* defaults = CDefaultStateSetManager::GetInstance();
    switch (PrimitiveType()) {
    case OT_POINT_LIST:
        return defaults->GetDefaultPointStateSet();
    case OT_LINE_LIST:
    case OT_LINE_STRIP:
        return defaults->GetDefaultLineStateSet();
    default:
        return defaults->GetDefaultPolygonStateSet();
    }
}

// ---- Geometry questions ---------------------------------------------------------------------

std::uint32_t CRenderable::GetVertexCount() const
{
    CRenderOperation operation;
    GetRenderOperation(operation);
    return operation.vertexData ? operation.vertexData->GetVertexCount() : 0;
}

std::uint32_t CRenderable::GetIndexCount() const
{
    CRenderOperation operation;
    GetRenderOperation(operation);
    return operation.indexData ? operation.indexData->GetIndexCount() : 0;
}

void CRenderable::SetPrimitiveType(EnPrimitiveType type)
{
    if (type == m_primitiveType)
        return;
    // Combining is told while the old primitive type still stands, and an unchanged type returns
    // before this point, so it costs no unpacking.
    RenderCmbUnpack(RCE_GEOMETRY);
    m_primitiveType = type;
}

void CRenderable::SetPriority(int priority)
{
    m_priority = priority;
}

// The box is built from the positions as stored, before any world transform. An operation without
// vertices gives a default-constructed box.
CBox3<float> CRenderable::ComputeBoundingBoxImpl()
{
    CBox3<float> box;
    CRenderOperation operation;
    GetRenderOperation(operation);
    if (!operation.vertexData || operation.vertexData->GetVertexCount() == 0)
        return box;
    MergeVertexPositions(box, operation.vertexData, IsOnRenderCmbState());
    return box;
}

void CRenderable::MergeVertexPositions(CBox3<float>& box, CVertexBufferData* data, bool packed)
{
    CVertexDataIterator<CVec3<float>> positions(data, true, VES_POSITION, 0);
    // A packed renderable's slice shares its buffer with the rest of the package.
    std::uint64_t count = positions.GetCount();
    // If the iterator reports 1000 positions for the shared buffer but this slice has 24 vertices,
    // 24 are merged. Without the limit the box would grow around other members of the package.
    if (packed)
        count = std::min<std::uint64_t>(count, data->GetVertexCount());
    for (std::uint64_t i = 0; i < count && positions.Next(); ++i)
        box.Merge(positions.Value());
}

// Counts the object itself, not the vertex and index buffers it draws from.
std::uint64_t CRenderable::GetManageredMemBytes() const
{
    return sizeof(CRenderable);
}

// ---- Drawing ----------------------------------------------------------------------------------

void CRenderable::Render(CGraphicsDevice* device, CShaderUniformAutoLinker* linker)
{
    // The camera has to be in the registry before the draw, since the exempt branch and the
    // shifted world matrix both read it from there. Without a linker the camera set earlier stays
    // current.
    if (Registry().IsLargeCoordsFixEnable() && linker)
        Registry().SetCurrentCamera(linker->GetCurrentCamera());
    Render(device);
}

void CRenderable::Render(CGraphicsDevice* device)
{
    CLargeCoordsGlobalManager& registry = Registry();
    if (!registry.IsLargeCoordsFixEnable()) {
        DrawOperation(device, *this, GetWorldTransform(device));
        return;
    }

    // Computing the world transform may ask for recomputation again (auto-transform nodes).
    registry.EnableRecomputeAbsTransform(false);
    // Read before GetWorldTransform, which may settle the pending transform and so remove the only
    // sign that the cached shifted matrix is out of date.
    const bool nodeDirty = m_sceneNode && m_sceneNode->IsDirtyTransform();
    const CMatrix4<float>* world = GetWorldTransform(device);

    // Exempt objects skip the origin shift and are drawn with the camera's own view and
    // projection. An exemption on either the renderable or its node is enough.
    if (registry.IsNodeOrRendExemptMaped(this) || (m_sceneNode && registry.IsNodeOrRendExemptMaped(m_sceneNode))) {
        // Held by value, so that the setters below cannot overwrite what must be put back after
        // the draw. Without a current camera the restore writes back the same matrices.
        const CMatrix4<float> view = device->GetViewMatrix();
        const CMatrix4<float> projection = device->GetProjectionMatrix();
        if (const CCamera* camera = registry.GetCurrentCamera()) {
            device->SetViewMatrix(camera->GetViewMatrix());
            device->SetProjectionMatrix(camera->GetProjectionMatrix());
        }
        DrawOperation(device, *this, world);
        device->SetViewMatrix(view);
        device->SetProjectionMatrix(projection);
        return;
    }
    // Canvas nodes are drawn in viewport pixels, which no camera origin moves.
    if (m_sceneNode && (m_sceneNode->Flags() & SNF_CANVAS)) {
        DrawOperation(device, *this, world);
        return;
    }
    bool applies = false;
    CMatrix4<float> moved;
    // The recompute flag was cleared above, so if it is set now, working out the world transform
    // raised it. Either that or a dirty node forces the cached matrix to be rebuilt.
    GetLargeCoordsWorldMatrix(registry.IsRecomputeAbsTransform() || nodeDirty, applies, moved, world);
    // Where no shift applies, for instance because there is no record or no camera, the plain
    // world matrix is used.
    DrawOperation(device, *this, applies ? &moved : world);
}

// Entry point for a reference renderable that draws this one. The matrix arrives complete,
// including any origin shift, so this renderable's own node is not consulted; the flags and the
// linker are ignored here.
void CRenderable::RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix, int, CShaderUniformAutoLinker*)
{
    DrawOperation(device, *this, matrix);
}

// Null without a node, which makes DrawOperation leave the device's world matrix alone.
const CMatrix4<float>* CRenderable::GetWorldTransform(CGraphicsDevice* device)
{
    return m_sceneNode ? m_sceneNode->GetAbsoluteTransform(device) : nullptr;
}

// Squared distance from the eye to the centre of the node's box. A box from (0,0,0) to (2,4,6) has
// its centre at (1,2,3), so an eye at (1,2,0) gives 9. Without a node or a valid box the answer is
// the largest double, which ranks the renderable as farthest.
double CRenderable::GetViewSqrDistance(const CVec3<float>& eye)
{
    if (!m_sceneNode)
        return std::numeric_limits<double>::max();
    const CBox3<float>& box = m_sceneNode->GetBoundingBox();
    if (!box.IsValid())
        return std::numeric_limits<double>::max();
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        // The two corners are added as doubles, because the sum of two very large floats could
        // overflow to infinity before it is halved.
        const float centre = float((double(box.Min[i]) + double(box.Max[i])) * 0.5);
        const double delta = double(centre) - double(eye[i]);
        sum += delta * delta;
    }
    return sum;
}

// ---- Large coordinates ------------------------------------------------------------------------

void CRenderable::FixLargeCoords()
{
    CLargeCoordsGlobalManager& registry = Registry();
    // The vertices are moved in place, so this must happen once per renderable. An existing record
    // means the offset has already been subtracted, and a second pass would subtract it again.
    if (!registry.IsLargeCoordsFixEnable() || registry.IsNodeOrRendMaped(this))
        return;
    CLargeCoordsNodeInfo* record = registry.AddLargeCoordsNodeInfo(this);
    FixVertexLargeCoords(record->offset, record->fixed);
}

// Moves the positions close to zero by subtracting an offset, taken from the first vertex unless
// `fixed` says the caller already has one. With a threshold of 1000, a first vertex (5000,0,20)
// becomes the offset and (5003,1,20) is stored as (3,1,0). A first vertex (10,0,0) is near enough:
// the offset is zero and nothing moves.
void CRenderable::FixVertexLargeCoords(CVec3<double>& offset, bool& fixed)
{
    const CLargeCoordsGlobalManager& registry = Registry();
    // With the fix off the threshold is 0, and as no length is below 0, the first position is then
    // taken as the offset however small it is.
    const double threshold = registry.IsLargeCoordsFixEnable() ? registry.GetUpdateRefCameraLen() : 0.0;
    CRenderOperation operation;
    GetRenderOperation(operation);
    CVertexBufferData* data = operation.vertexData;
    CVertexBufferBinding* binding = data ? data->GetVertexBufferBinding() : nullptr;
    const CVertexDeclaration* declaration = data ? data->GetVertexDeclaration() : nullptr;
    if (!binding || !declaration)
        return;
    constexpr std::uint64_t c_positionBytes = 3 * sizeof(float);
    for (const CVertexElement& element : declaration->GetElements()) {
        if (element.GetSemanticValue() != VES_POSITION)
            continue;
        CRefPtr<CVertexBuffer> buffer = binding->GetBuffer(element.GetSource());
        // Three floats take 12 bytes and must fit inside one element. At offset 24 in a 32-byte
        // element they would end at 36, so such an element is skipped.
        if (!buffer || element.GetOffset() + c_positionBytes > buffer->GetElementSize())
            continue;
        const std::uint64_t stride = buffer->GetElementSize();
        const std::uint64_t start = data->GetVertexStartIndex();
        // This test also keeps the unsigned subtraction below from wrapping round to a huge count.
        if (start >= buffer->GetElementNum())
            continue;
        // Limited to what the buffer really holds: with 100 elements, a start of 90 and 20
        // vertices asked for, 10 are moved.
        const std::uint64_t count = std::min<std::uint64_t>(data->GetVertexCount(), buffer->GetElementNum() - start);
        // Byte position of the first coordinate. A start of 90 with a stride of 32 and an element
        // offset of 0 gives 2880.
        const std::uint64_t first = start * stride + element.GetOffset();
        bool locked = false;
        if (!fixed && count > 0) {
            const unsigned char* bytes = AccessBuffer(*buffer, LO_READ_ONLY, locked);
            if (!bytes)
                continue;
            // Copied out bytewise because an address built from a byte offset need not be aligned
            // for float.
            float xyz[3];
            std::memcpy(xyz, bytes + first, sizeof xyz);
            // The read lock is given back before TakeOwnBuffer, which may copy from this same
            // buffer.
            ReleaseBuffer(*buffer, locked);
            const CVec3<float> position(xyz[0], xyz[1], xyz[2]);
            offset = position.Length() < threshold ? CVec3<double>() : CVec3<double>(position);
            // Set even when the offset is zero, so that further position elements use the same
            // decision and stay aligned with the first.
            fixed = true;
        }
        const CVec3<float> shift(offset);
        // The order of the tests matters: TakeOwnBuffer comes last, so a shared buffer is not
        // duplicated when there is nothing to move.
        if (count == 0 || shift == CVec3<float>() || !TakeOwnBuffer(*binding, element.GetSource(), buffer))
            continue;
        unsigned char* bytes = AccessBuffer(*buffer, LO_READ_WRITE, locked);
        if (!bytes)
            continue;
        for (std::uint64_t i = 0; i < count; ++i) {
            unsigned char* at = bytes + first + i * stride;
            float xyz[3];
            std::memcpy(xyz, at, sizeof xyz);
            for (int axis = 0; axis < 3; ++axis)
                xyz[axis] -= shift[axis];
            std::memcpy(at, xyz, sizeof xyz);
        }
        ReleaseBuffer(*buffer, locked);
    }
}

// Gives only the translation by the negated reference position, without a world matrix and without
// touching the cached record. `out` is left as it was when `applies` comes back false.
void CRenderable::CalLargeCoordsMultMat(bool& applies, CMatrix4<float>& out) const
{
    applies = false;
    const CLargeCoordsGlobalManager& registry = Registry();
    // The scene node is the key when there is one, otherwise the renderable itself.
    // GetLargeCoordsWorldMatrix picks its key in the same way, and the two have to agree.
    const void* key = m_sceneNode ? static_cast<const void*>(m_sceneNode) : static_cast<const void*>(this);
    const CCamera* camera = registry.GetCurrentCamera();
    if (!registry.IsLargeCoordsFixEnable() || !camera || !registry.IsNodeOrRendMaped(const_cast<void*>(key)))
        return;
    out = CMatrix4<float>::MakeTranslation(CVec3<float>(-camera->GetRefPos()));
    applies = true;
}

// Yields the world matrix relative to the camera's reference position, cached in the registry
// record. A change of the world matrix is not noticed here, so the caller must pass `force` for
// it; only a moved reference position is detected.
void CRenderable::GetLargeCoordsWorldMatrix(bool force, bool& applies, CMatrix4<float>& out,
                                            const CMatrix4<float>* world)
{
    applies = false;
    const CLargeCoordsGlobalManager& registry = Registry();
    if (!registry.IsLargeCoordsFixEnable())
        return;
    void* key = m_sceneNode ? static_cast<void*>(m_sceneNode) : static_cast<void*>(this);
    CLargeCoordsNodeInfo* record = registry.GetLargeCoordsNodeInfo(key);
    const CCamera* camera = registry.GetCurrentCamera();
    // Without a current camera there is no reference origin to draw relative to.
    if (!record || !camera)
        return;

    const CVec3<double>& ref = camera->GetRefPos();
    constexpr double c_sameOrigin = 4.930380657631324e-32; // the square of the double epsilon
    if (force || (ref - record->refPoint).SquaredLength() > c_sameOrigin) {
        record->refPoint = ref;
        // In doubles: the origin is no float, and both it and the world translation lie far
        // out, where floats lose whole units; only their small difference is drawn.
        const CMatrix4<double> toOrigin = CMatrix4<double>::MakeTranslation(-ref);
        // The world transform comes first, then the shift. A world x of 10000000 with a reference
        // x of 9999990.5 leaves 9.5. As a float the reference could not be held, since floats of
        // that size are a whole unit apart.
        record->matrix = CMatrix4<float>(world ? CMatrix4<double>(*world) * toOrigin : toOrigin);
    }
    out = record->matrix;
    applies = true;
}

// ---- Render combining -------------------------------------------------------------------------

bool CRenderable::IsUnPackRendering() const
{
    if (!m_renderCmbLinker)
        return true;
    const CRenderCmbPackage* package = m_renderCmbLinker->GetPapentPackage();
    return !package || package->IsUnPackRendering();
}

// A package is asked to forget its member, while a linker without a package is simply cleared. The
// global manager is told in both cases, as it may be reached without any linker.
void CRenderable::LeaveRenderCombining()
{
    if (m_renderCmbLinker) {
        if (CRenderCmbPackage* package = m_renderCmbLinker->GetPapentPackage())
            package->ForgetMember(this);
        else
            m_renderCmbLinker->Clear();
    }
    Combining().ForgetRenderable(this);
}

// True in the linked and unpacked states but not in the packed one. RenderCmbUnpack ignores edits
// made while this holds.
bool CRenderable::InOnRenderCmbProcessing() const
{
    if (!Combining().IsGlobalRenderCmbEnable() || !m_renderCmbLinker)
        return false;
    const CRenderCmbLinker::EnRenderCmbState state = m_renderCmbLinker->GetRenderCmbState();
    return state == CRenderCmbLinker::RCS_LINKED || state == CRenderCmbLinker::RCS_UNPACKED;
}

bool CRenderable::IsOnRenderCmbState() const
{
    return Combining().IsGlobalRenderCmbEnable() && m_renderCmbLinker &&
        m_renderCmbLinker->GetRenderCmbState() == CRenderCmbLinker::RCS_PACKED;
}

// Common entry for edits that affect combining. It unpacks a packed renderable, updates the
// requests, marks the tree and then tells the node's listeners. Nothing happens without a node,
// for a package itself, or while combining is processing this renderable.
void CRenderable::RenderCmbUnpack(EnRenderCmbEditType type) const
{
    CRenderCmbGlobalManage& combining = Combining();
    if (!combining.IsGlobalRenderCmbEnable() || !m_sceneNode || IsRenderCmbPackage() || InOnRenderCmbProcessing())
        return;
    // A node leaving its scene has no scene to name its manager any more.
    CRenderCmbManage* manager = type == RCE_SCENE ? combining.GetCurrentViewRenderCmbManage()
                                                  : combining.FindRenderCmbManage(m_sceneNode->Scene());
    if (manager && manager->IsRenderCmbEnable() && manager->IsOnRenderableCombineMode()) {
        // The two update helpers take their manager from this global slot and not from a
        // parameter, so it must be set before they run.
        combining.SetCurrentViewRenderCmbManage(manager);
        // Remembered first because UnpackInform may change the state, and the tree flag depends on
        // whether the renderable was packed before the edit.
        const bool wasOn = IsOnRenderCmbState();
        if (wasOn)
            m_renderCmbLinker->UnpackInform(type);
        UpdateRenderCmbPostRequestProcess(type);
        UpdateRenderCmbTreeDirtyFlag(type, wasOn);
    }
    // Runs even when no manager is active, since the node's listeners depend on the edit and not
    // on combining being enabled for the scene.
    UpdateRenderCmbRefRenderNotify(type);
}

// Queues or withdraws work for the current manager and its tree. The packed state is read afresh
// here, so it is the state after UnpackInform and can differ from `wasOn`.
void CRenderable::UpdateRenderCmbPostRequestProcess(EnRenderCmbEditType type) const
{
    CRenderCmbManage* manager = Combining().GetCurrentViewRenderCmbManage();
    CRenderCmbTree* tree = manager ? manager->GetRenderCmbTree() : nullptr;
    if (!tree || !m_sceneNode)
        return;
    CRenderable* self = const_cast<CRenderable*>(this);
    CScene* scene = m_sceneNode->Scene();
    switch (type) {
    case RCE_SCENE:
        // No scene means the node has left it. Both pending requests and the tree entry are
        // withdrawn, so that neither the manager nor the tree keeps pointing at a renderable
        // outside the scene.
        if (!scene) {
            manager->UnrequestRenderable(self);
            tree->UnrequestUnpackRenderable(self);
            tree->RemoveChild(m_sceneNode);
            if (manager->IsRenderCmbTreeDirty())
                tree->UnRequestUnsupportNode(m_sceneNode);
        } else if (manager->FindScene(scene)) {
            tree->RequestUnpackRenderable(self);
            manager->UpdateNewAddRenderableNum();
        }
        break;
    case RCE_ADDED:
        if (manager->FindScene(scene)) {
            tree->RequestUnpackRenderable(self);
            manager->UpdateNewAddRenderableNum();
        }
        break;
    case RCE_REMOVED:
        if (manager->FindScene(scene)) {
            manager->UnrequestRenderable(self);
            tree->UnrequestUnpackRenderable(self);
        }
        break;
    case RCE_VISIBILITY:
        // Outside a package, becoming visible counts as a newly added renderable, and being hidden
        // withdraws its request.
        if (!IsOnRenderCmbState()) {
            if (m_sceneNode->IsVisible())
                manager->UpdateNewAddRenderableNum();
            else
                manager->UnrequestRenderable(self);
        } else if (CRenderCmbPackage* package = m_renderCmbLinker->GetPapentPackage()) {
            // A hidden member is still part of the package's merged drawing, so the package is
            // taken out of the tree and requested again.
            if (!m_sceneNode->IsVisible()) {
                tree->RemoveRenderCmbPackage(package);
                tree->RequestRenderCmbPackage(package);
            } else if (!IsUnPackRendering()) {
                tree->RequestRenderCmbPackage(package);
                // The package draws its members again: their nodes leave the tree.
                std::set<CRenderable*> members;
                package->GetRenderCmbSet(members);
                for (CRenderable* member : members)
                    if (CSceneNode* node = member->GetSceneNode())
                        tree->RemoveChild(node);
            }
        }
        break;
    default:
        break;
    }
}

void CRenderable::UpdateRenderCmbTreeDirtyFlag(EnRenderCmbEditType type, bool wasOn) const
{
    CRenderCmbManage* manager = Combining().GetCurrentViewRenderCmbManage();
    // The tree is kept whether or not the scene pass culls it in place of the scene root.
    if (!manager || manager->IsRenderCmbTreeDirty() || !m_sceneNode)
        return;
    // Joining counts only when the scene belongs to this manager.
    const bool joins = (type == RCE_SCENE || type == RCE_ADDED) && manager->FindScene(m_sceneNode->Scene());
    // A packed renderable marks the tree for every edit except a transform, so a geometry edit
    // does and a move does not. An unpacked one marks it only when it joins.
    if ((wasOn && type != RCE_TRANSFORM) || joins)
        manager->DirtyRenderCmbTree();
}

void CRenderable::UpdateRenderCmbRefRenderNotify(EnRenderCmbEditType type) const
{
    if (!m_sceneNode)
        return;
    if (type == RCE_STATE_SET) {
        m_sceneNode->Notify(SNE_RENDER_CMB_REFRESH);
    } else if (type >= RCE_UNPACK && type <= RCE_DATA_HANDED_OUT) {
        // This range test depends on the order of the enumerators: one inserted between the two
        // bounds would also send both notices.
        m_sceneNode->Notify(SNE_RENDER_CMB_CHANGED);
        m_sceneNode->Notify(SNE_RENDER_CMB_REFRESH);
    }
}

void CRenderable::DirtyNodeBoundingBox()
{
    if (!m_sceneNode)
        return;
    // Marked before the notice goes out, so a listener that asks for the box while handling it
    // does not get the old one unawares.
    m_sceneNode->DirtyBoundingBox();
    m_sceneNode->Notify(SNE_BOUNDING_BOX_DIRTY);
}

// ---- Reference renderable ---------------------------------------------------------------------

CRefRenderable::CRefRenderable(CRenderable* source) : m_source(source)
{
    // Refused here because the forwarding methods below use the source without a null check.
    if (!source)
        KBE_THROW(L"A reference renderable needs a source renderable");
    // The priority is copied once at construction; setting it on the source afterwards does not
    // pass through here.
    CRenderable::SetPriority(source->Priority());
}

// With `final` false this is the direct source; with true, the end of the chain. If A refers to B
// and B to mesh C, A answers B and C respectively. The end is remembered after the first walk.
CRenderable* CRefRenderable::GetSource(bool final) const
{
    if (!final)
        return m_source.get();
    if (!m_finalSource) {
        CRenderable* source = m_source.get();
        while (source->IsRefRenderable())
            source = static_cast<CRefRenderable*>(source)->m_source.get();
        m_finalSource = source;
    }
    return m_finalSource;
}

// The reference's own set wins, so one source can be shown in several looks. If the source is a
// reference too, the question travels on down the chain.
CStateSet* CRefRenderable::GetStateSet() const
{
    CStateSet* local = GetLocalStateSet();
    return local ? local : m_source->GetStateSet();
}

CEffect* CRefRenderable::GetEffect() const
{
    CEffect* local = GetLocalEffect();
    return local ? local : m_source->GetEffect();
}

std::uint32_t CRefRenderable::GetVertexCount() const
{
    return m_source->GetVertexCount();
}

std::uint32_t CRefRenderable::GetIndexCount() const
{
    return m_source->GetIndexCount();
}

EnPrimitiveType CRefRenderable::PrimitiveType() const
{
    return m_source->PrimitiveType();
}

bool CRefRenderable::IsBatchRenderable() const
{
    return m_source->IsBatchRenderable();
}

bool CRefRenderable::CheckIntersectImpl(const CRay3f& ray, float& distance, float tolerance, float tolerancePerDistance)
{
    return m_source->CheckIntersectImpl(ray, distance, tolerance, tolerancePerDistance);
}

bool CRefRenderable::CheckIntersectImplEX(const CRay3f& ray, RaySceneQueryResult& result, float tolerance,
                                          float tolerancePerDistance)
{
    return m_source->CheckIntersectImplEX(ray, result, tolerance, tolerancePerDistance);
}

bool CRefRenderable::CheckInFrustumImpl(const CRay3f& ray, const CFrustum& frustum, bool whole)
{
    return m_source->CheckInFrustumImpl(ray, frustum, whole);
}

bool CRefRenderable::CheckInFrustumImplEx(const CFrustum& frustum, RaySceneQueryResult& result, bool whole)
{
    return m_source->CheckInFrustumImplEx(frustum, result, whole);
}

CBox3<float> CRefRenderable::ComputeBoundingBoxImpl()
{
    // The box is in the source's coordinates; this reference's node transform is not applied.
    return m_source->ComputeBoundingBoxImpl();
}

void CRefRenderable::GetRenderOperation(CRenderOperation& operation) const
{
    m_source->GetRenderOperation(operation);
}

// Differs from the base class in drawing nothing without a node. The final source does the
// drawing, under this node's matrix and flags, so intermediate references in a chain add no
// transforms.
void CRefRenderable::Render(CGraphicsDevice* device, CShaderUniformAutoLinker* linker)
{
    CLargeCoordsGlobalManager& registry = Registry();
    if (registry.IsLargeCoordsFixEnable() && linker)
        registry.SetCurrentCamera(linker->GetCurrentCamera());
    CSceneNode* node = GetSceneNode();
    if (!node)
        return;
    // Sampled before the absolute transform is fetched, for the same reason as in
    // CRenderable::Render.
    const bool nodeDirty = node->IsDirtyTransform();
    const CMatrix4<float>* world = node->GetAbsoluteTransform(device);
    bool applies = false;
    CMatrix4<float> moved;
    GetLargeCoordsWorldMatrix(nodeDirty, applies, moved, world);
    GetSource(true)->RefRender(device, applies ? &moved : world, node->Flags(), linker);
}

// Returns the address of a member, so the matrix is valid only until the next call on this object.
const CMatrix4<float>* CRefRenderable::GetWorldTransform(CGraphicsDevice* device)
{
    CSceneNode* node = GetSceneNode();
    const CMatrix4<float>* absolute = node ? node->GetAbsoluteTransform(device) : nullptr;
    const CMatrix4<float> world = absolute ? *absolute : CMatrix4<float>();
    const CRenderable* source = GetSource(true);
    if (!source->IsBatchRenderable()) {
        m_worldTransform = world;
        return &m_worldTransform;
    }
    // The batch's vertices lie where its reference transform put them: that is undone first,
    // then the node's transform applies.
    const CMatrix4<float>* reference = static_cast<const CBatchRenderable*>(source)->GetRefTransform();
    const CMatrix4<float> undo = reference ? reference->GetInverse() : CMatrix4<float>();
    // If the reference transform moved the batch by (10,0,0) and the node moves by (0,5,0), a
    // vertex at (12,0,0) goes back to (2,0,0) and then to (2,5,0).
    m_worldTransform = node ? undo * world : undo;
    return &m_worldTransform;
}

std::uint64_t CRefRenderable::GetManageredMemBytes() const
{
    return sizeof(CRefRenderable);
}

} // namespace kbe
