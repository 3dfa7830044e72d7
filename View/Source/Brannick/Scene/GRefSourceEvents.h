#pragma once

#include <Brannick/GRefNode.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GSceneNode.h>

namespace kbe {

// One reaction to a source's events (EnSceneNodeEvent) for every reference kind, so that the
// kinds cannot drift apart in what they follow. A reference kind's own AddRenderable,
// RemoveRenderable, RemoveAll, AddChild, RemoveChild and Clear do nothing, so the mirror is
// edited through the base class that holds the list; what reads private state of the kind
// (its transform sync, its large-coordinate undo) comes in as a callable.

/// Follows the source's visibility and transform, by the reference node's options.
template <class Ref, class SyncTransform>
void FollowRefSourcePlacement(Ref& ref, unsigned int event, SyncTransform&& syncTransform)
{
    if (event == SNE_VISIBILITY_CHANGED && ref.IsSyncVisibility())
        ref.SetVisible(ref.GetSource()->IsVisible());
    else if (event == SNE_TRANSFORM_CHANGED && ref.IsSyncTransform())
        syncTransform();
}

/// A reference node that mirrors the source's renderables in the list of ListBase.
template <class ListBase, class Ref, class SyncTransform, class UndoLargeCoords>
void FollowRefRenderableSource(Ref& ref, unsigned int event, void* data, SyncTransform&& syncTransform,
                               UndoLargeCoords&& undoLargeCoords)
{
    switch (event) {
    case SNE_ADDED:
        if (data)
            ref.ListBase::AddRenderable(new CRefRenderable(static_cast<CRenderable*>(data)));
        break;
    case SNE_REMOVED:
        for (std::uint32_t i = 0; i < ref.GetRenderableCount(); ++i) {
            CRenderable* renderable = ref.GetRenderable(i);
            if (renderable->IsRefRenderable() && static_cast<CRefRenderable*>(renderable)->GetSource(false) == data) {
                ref.ListBase::RemoveRenderable(renderable);
                break;
            }
        }
        break;
    case SNE_ALL_REMOVED:
        ref.ListBase::RemoveAll();
        break;
    case SNE_BOUNDING_BOX_DIRTY:
        ref.DirtyBoundingBox();
        break;
    case SNE_PRIORITY_SET:
        if (ref.IsSyncPriority() && data)
            ref.SetPriority(*static_cast<const int*>(data));
        break;
    case SNE_RENDER_CMB_CHANGED:
        ref.RenderCmbUnpack(RCNE_UNPACK);
        break;
    case SNE_RENDER_CMB_REFRESH:
        ref.RenderCmbUnpack(RCNE_STATE_SET);
        break;
    case SNE_LARGE_COORDS_UNDONE:
        undoLargeCoords(data);
        break;
    default:
        FollowRefSourcePlacement(ref, event, syncTransform);
        break;
    }
}

/// A reference node that mirrors the source's children (see CRefGroupNode::MirrorChild).
template <class Ref, class SyncTransform>
void FollowRefGroupSource(Ref& ref, unsigned int event, void* data, SyncTransform&& syncTransform)
{
    switch (event) {
    case SNE_ADDED:
        CRefGroupNode::MirrorChild(&ref, static_cast<CSceneNode*>(data), true, ref.IsSyncVisibility(),
                                   ref.IsSyncPriority());
        break;
    case SNE_REMOVED:
        CRefGroupNode::UnmirrorChild(&ref, static_cast<CSceneNode*>(data));
        break;
    case SNE_ALL_REMOVED:
        ref.CGroupNode::Clear();
        break;
    default:
        FollowRefSourcePlacement(ref, event, syncTransform);
        break;
    }
}

} // namespace kbe
