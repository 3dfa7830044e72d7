#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GAnimationTrack.h>
#include <Brannick/GKeyFrame.h>

#include <Orvell/CRefPtr.h>

namespace kbe {

class CPrimitiveRenderable;

/// Morphs the vertices of a primitive renderable: the positions, normals and colours of the
/// two vertex-morph key frames around a time, interpolated and written in place into the
/// renderable's vertex buffers. Holds its associated renderable by reference.
class BRANNICK_API CVertexAnimationTrack : public CAnimationTrack
{
public:
    CVertexAnimationTrack(CAnimation* animation, unsigned short handle);

    void SetAssociatedRenderable(CPrimitiveRenderable* renderable);
    CPrimitiveRenderable* GetAssociatedRenderable() const { return m_renderable.get(); }

    CVertexMorphKeyFrame* CreateVertexMorphKeyFrame(float time);
    CVertexMorphKeyFrame* GetVertexMorphKeyFrame(unsigned short index) const;

    /// Does nothing: the morph writes the buffers directly.
    void GetInterpolatedKeyFrame(const CTimeIndex& time, CKeyFrame* result, bool loop) const override;
    /// Writes every vertex the buffers, and both key frames' lists, hold: positions, then
    /// normals and colours when the first key frame has them and the renderable has the
    /// element (normals are not renormalised, colour channels are truncated). A list shorter
    /// than the renderable's vertices morphs only its entries and is reported once per track.
    /// The weight is not used. Nothing without key frames or a renderable.
    void AnimateVertices(CPrimitiveRenderable* renderable, const CTimeIndex& time, float weight, bool loop);
    /// Morphs the associated renderable.
    void Animate(const CTimeIndex& time, float weight, float scale, bool loop) override;

protected:
    ~CVertexAnimationTrack() override;

    CKeyFrame* CreateKeyFrameImpl(float time) override;

private:
    CRefPtr<CPrimitiveRenderable> m_renderable;
    bool m_reportedShortLists = false;
};

} // namespace kbe
