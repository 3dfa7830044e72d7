#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPrimitiveRenderable.h>

#include <Quillon/CMatrix4.h>

namespace kbe {

/// A primitive renderable, without GPU buffers, that draws with view and projection matrices
/// of its own instead of the scene camera's: what backgrounds behind the scene are drawn
/// with. Its users write both matrices (identity at first) before it is drawn.
class BRANNICK_API CSkyRenderable : public CPrimitiveRenderable
{
public:
    CSkyRenderable() : CPrimitiveRenderable(false) { }

    void SetViewMatrix(const CMatrix4<float>& view) { m_view = view; }
    const CMatrix4<float>& GetViewMatrix() const { return m_view; }
    void SetProjectionMatrix(const CMatrix4<float>& projection) { m_projection = projection; }
    const CMatrix4<float>& GetProjectionMatrix() const { return m_projection; }

    /// Draws its operation under its own view, the identity world and its own projection; the
    /// device's three matrices are the same afterwards.
    void Render(CGraphicsDevice* device) override;

private:
    CMatrix4<float> m_view;
    CMatrix4<float> m_projection;
};

} // namespace kbe
