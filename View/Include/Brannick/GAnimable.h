#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CMatrix4.h>

namespace kbe {

class CAnimable;
class CGraphicsDevice;
class CKeyFrame;

/// Told by a node animation track which key frame produced the transform it has just
/// handed to an animable. Reference counted; the animable holds it.
class BRANNICK_API CAnimableCallback : public CReferenced
{
public:
    virtual void operator()(CAnimable* animable, CKeyFrame* keyFrame) = 0;
};

/// What animation tracks drive: anything that takes a 4 × 4 transform (scene nodes,
/// cameras). Reference counted; frame thread only.
class BRANNICK_API CAnimable : public CReferenced
{
public:
    /// Takes the transform the track computed.
    virtual void SetTransform(const CMatrix4<float>& transform) = 0;
    /// The animated object's transform has changed.
    virtual void NotifyChanged() = 0;
    /// Copies the other animable's state; nothing by default.
    virtual void Sync(CAnimable* other);
    /// The local matrix; null for an animable that keeps none.
    virtual const CMatrix4<float>* GetTransform() const;
    /// The matrix from the animated object's space to the world for the device; null for an
    /// animable that keeps none.
    virtual const CMatrix4<float>* GetAbsoluteTransform(CGraphicsDevice* device);

    /// Null unless the derived animable installed one.
    CAnimableCallback* GetCallback() const { return m_callback.get(); }

protected:
    /// Released with the animable.
    CRefPtr<CAnimableCallback> m_callback;
};

} // namespace kbe
