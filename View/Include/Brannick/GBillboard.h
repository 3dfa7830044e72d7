#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>

namespace kbe {

class CCamera;
class CGraphicsDevice;

/// One textured upright picture, a quad 1600 units wide and 2500 high standing on its local x
/// axis, that turns its face to a camera while it draws (the device's billboard mode). Its
/// texture is "Tree.png" in the folder of the host executable; a host executable named
/// "Quorrel_billboard_disabled.exe" gets the quad unturned. Holds a reference on the camera.
/// Frame thread only.
class BRANNICK_API CBillboardRenderable : public CPrimitiveRenderable
{
public:
    /// A null camera draws the quad unturned.
    explicit CBillboardRenderable(CCamera* camera);

    using CPrimitiveRenderable::Render;
    /// The quad, turned towards the camera when face-camera is on.
    void Render(CGraphicsDevice* device) override;
    /// The primitive renderable's figure and the billboard's own fields.
    std::uint64_t GetManageredMemBytes() const override;

protected:
    /// Fixed: the box around every way the quad can turn about its local origin, so that the
    /// whole quad, its top included, lies within it whatever the camera does.
    CBox3<float> ComputeBoundingBoxImpl() override;

private:
    CRefPtr<CCamera> m_camera;
    bool m_faceCamera = true;
};

/// A visual node with one billboard renderable facing the camera of the view it is shown in.
class BRANNICK_API CBillboard : public CVisualNode
{
public:
    explicit CBillboard(CCamera* camera);

protected:
    ~CBillboard() override = default;

private:
    CBillboardRenderable* m_renderable = nullptr; // held by the renderable list
};

} // namespace kbe
