#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRefChildVisitors.h>
#include <Brannick/GVectorGraphics2D.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>

namespace kbe {

/// Shows a 2D vector graphic (its source) a second time: the source's renderables through
/// reference renderables, with a screen-size placement of its own (first copied from the
/// source's). It observes the source and follows its renderables, its box and, by option,
/// its visibility, transform and 2D placement, and priority. A change of its own transform or
/// placement ends the transform sync. The reference-tree builder makes one for every 2D
/// vector graphic it mirrors.
///
/// Holds a reference on the source for its lifetime. Its own AddRenderable, RemoveRenderable
/// and RemoveAll do nothing: the mirror changes only with the source. Host thread, as the
/// source's changes are.
class BRANNICK_API CRefVectorGraphics2D : public CVectorGraphics2D
{
public:
    /// Follows the source's transform. Throws CErrorException for a null source.
    CRefVectorGraphics2D(CVectorGraphics2D* source, bool syncVisibility, bool syncPriority);
    /// With a local transform of its own, so that the transform is not synced.
    CRefVectorGraphics2D(CVectorGraphics2D* source, const CMatrix4<float>& transform, bool syncVisibility,
                         bool syncPriority);
    /// Shares the other's reference renderables and follows the same source.
    CRefVectorGraphics2D(const CRefVectorGraphics2D& other);
    CRefVectorGraphics2D& operator=(const CRefVectorGraphics2D&) = delete;

    CVectorGraphics2D* GetSource() const { return m_source.get(); }
    bool IsSyncVisibility() const { return (m_syncFlags & RNO_SYNC_VISIBILITY) != 0; }
    bool IsSyncTransform() const { return (m_syncFlags & RNO_SYNC_TRANSFORM) != 0; }
    bool IsSyncPriority() const { return (m_syncFlags & RNO_SYNC_PRIORITY) != 0; }

    void AddRenderable(CRenderable*) override { }
    void RemoveRenderable(CRenderable*) override { }
    void RemoveAll() override { }
    /// The source's.
    CVec3<float> GetOverturnInPlaceTranslation() const override;
    /// The source's notifications (EnSceneNodeEvent).
    void Update(unsigned int event, void* data) override;
    std::uint64_t GetManageredMemBytes() const override;

protected:
    ~CRefVectorGraphics2D() override;

    /// Ends the transform sync, then tells the node's observers.
    void NotifyRelativeTransformChanged() override;

private:
    CRefVectorGraphics2D(CVectorGraphics2D* source, const CMatrix4<float>* transform, bool syncVisibility,
                         bool syncPriority);
    /// A reference renderable of the source's renderable.
    void AddMirror(CRenderable* renderable);
    /// The source's local matrix and 2D placement, when it has a transform.
    void SyncTransform();

    CRefPtr<CVectorGraphics2D> m_source;
    std::uint8_t m_syncFlags = 0;
};

} // namespace kbe
