/*
 * Draws a sky mesh under its own view and projection and a default-constructed world matrix,
 * pushing all three first and popping them in reverse so that later draws find the device's
 * matrices unchanged.
 */
#include <Brannick/GSkyRenderable.h>

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderOperation.h>

namespace kbe {

void CSkyRenderable::Render(CGraphicsDevice* device)
{
    device->PushViewMatrix();
    device->SetViewMatrix(m_view);
    device->PushWorldMatrix();
    device->SetWorldMatrix(CMatrix4<float>());
    device->PushProjectionMatrix();
    device->SetProjectionMatrix(m_projection);
    CRenderOperation operation;
    GetRenderOperation(operation);
    device->DrawRenderOperation(operation);
    device->PopProjectionMatrix();
    device->PopWorldMatrix();
    device->PopViewMatrix();
}

} // namespace kbe
