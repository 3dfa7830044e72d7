/*
 * Mirrors a 2D vector graphics node: it shows the source's renderables through reference
 * renderables and follows its changes by listening to it. The constructor copies the source's
 * state, attaches as a listener, and the destructor detaches. The transform is followed until this
 * node gets one of its own, which a bit in m_syncFlags records.
 */
#include <Brannick/GRefVectorGraphics2D.h>

#include "Scene/GRefSourceEvents.h"

#include <Brannick/GRefChildVisitors.h>
#include <Brannick/GRenderable.h>

namespace kbe {

namespace {

// The reference-tree builder mirrors 2D vector graphics with this kind.
const bool g_makerInstalled = InstallRefNodeMaker<CRefVectorGraphics2D, CVectorGraphics2D>(RNK_VECTOR_GRAPHICS_2D);

} // namespace

CRefVectorGraphics2D::CRefVectorGraphics2D(CVectorGraphics2D* source, bool syncVisibility, bool syncPriority)
    : CRefVectorGraphics2D(source, nullptr, syncVisibility, syncPriority)
{ }

CRefVectorGraphics2D::CRefVectorGraphics2D(CVectorGraphics2D* source, const CMatrix4<float>& transform,
                                           bool syncVisibility, bool syncPriority)
    : CRefVectorGraphics2D(source, &transform, syncVisibility, syncPriority)
{ }

CRefVectorGraphics2D::CRefVectorGraphics2D(CVectorGraphics2D* source, const CMatrix4<float>* transform,
                                           bool syncVisibility, bool syncPriority)
    : m_source(CheckedRefSource(source)), m_syncFlags(std::uint8_t(RefNodeOptions(syncVisibility, syncPriority)))
{
    if (IsSyncVisibility())
        SetVisible(source->IsVisible());
    SetTempNodeType(source->GetTempNodeType());
    // Drops the renderables made by the base constructor, so that only mirrors of the source
    // remain.
    CWorldPos2DNodeBase::RemoveAll();
    for (std::uint32_t i = 0; i < source->GetRenderableCount(); ++i)
        AddMirror(source->GetRenderable(i));
    SetLodEvalMethod(source->GetLodEvalMethod());
    SetTag(source->Tag());
    // An explicit transform makes the node independent of the source's; otherwise the source's is
    // taken over and followed.
    if (transform)
        SetTransform(*transform);
    else
        SyncTransform();
    source->Attach(this);
    m_flags = source->Flags();
}

CRefVectorGraphics2D::CRefVectorGraphics2D(const CRefVectorGraphics2D& other)
    : CVectorGraphics2D(other), m_source(other.m_source), m_syncFlags(other.m_syncFlags)
{
    // A copy that did not listen would stop following at once.
    m_source->Attach(this);
}

CRefVectorGraphics2D::~CRefVectorGraphics2D()
{
    // The source must not go on notifying a destroyed listener.
    m_source->Detach(this);
}

void CRefVectorGraphics2D::AddMirror(CRenderable* renderable)
{
    if (renderable)
        CWorldPos2DNodeBase::AddRenderable(new CRefRenderable(renderable));
}

// Does nothing while the source has no transform. The flag is set last, because a transform
// notification clears it.
void CRefVectorGraphics2D::SyncTransform()
{
    if (!m_source->GetTransform())
        return;
    Get2DAnimable().Sync(&m_source->Get2DAnimable());
    DirtyTransform(true);
    m_syncFlags |= RNO_SYNC_TRANSFORM;
}

// A transform change on this node ends the following, so the flag is dropped before the base
// reacts.
void CRefVectorGraphics2D::NotifyRelativeTransformChanged()
{
    m_syncFlags &= std::uint8_t(~RNO_SYNC_TRANSFORM);
    CVectorGraphics2D::NotifyRelativeTransformChanged();
}

CVec3<float> CRefVectorGraphics2D::GetOverturnInPlaceTranslation() const
{
    // Asks the source, since the mirror does not work out this translation itself.
    return m_source->GetOverturnInPlaceTranslation();
}

void CRefVectorGraphics2D::Update(unsigned int event, void* data)
{
    FollowRefRenderableSource<CWorldPos2DNodeBase>(
        *this, event, data, [this] { SyncTransform(); },
        [this](void* offset) {
            const CMatrix4<float>* local = GetTransform();
            if (!local || !offset)
                return;
            // The source's coordinates moved back by the offset: so does this node, which
            // still follows the source's transform as before.
            const std::uint8_t kept = m_syncFlags & RNO_SYNC_TRANSFORM;
            // Setting a transform counts as a change of its own and would end the following, so
            // the flag is saved before and restored after.
            SetTransform(CMatrix4<float>::MakeTranslation(-*static_cast<const CVec3<float>*>(offset)) * *local);
            m_syncFlags |= kept;
        });
}

std::uint64_t CRefVectorGraphics2D::GetManageredMemBytes() const
{
    return CVectorGraphics2D::GetManageredMemBytes() + 16;
}

} // namespace kbe
