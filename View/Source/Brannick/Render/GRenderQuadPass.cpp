/*
 * Draws one quad that fills its target, usually with an effect, as a step the chain runs in its
 * second sweep by default. Corner positions are given directly in the -1 to 1 range, with the
 * world, view and projection matrices set to identity for the draw. The chain shifts the corners
 * through UpdateVerticesOffset when its output size is set, and a custom draw callback can replace
 * the quad altogether.
 */
#include <Brannick/GRenderQuadPass.h>

#include <Brannick/GEffect.h>
#include <Brannick/GEffectManager.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GShaderUniformAutoLinker.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTechnique.h>

#include <Orvell/CErrorException.h>

namespace kbe {

namespace {

/// The quad in strip order: top left, bottom left, top right, bottom right, moved by (h, v).
std::array<CVec3<float>, 4> QuadVertices(float h, float v)
{
    return {CVec3<float>(h - 1, v + 1, 0), CVec3<float>(h - 1, v - 1, 0), CVec3<float>(h + 1, v + 1, 0),
            CVec3<float>(h + 1, v - 1, 0)};
}

} // namespace

// Texture coordinates follow the corner order of QuadVertices: top left gets (0, 1) and bottom
// left (0, 0), so the second coordinate grows upwards. A null owner is accepted and leaves the
// auto linker without a device.
CRenderQuadPass::CRenderQuadPass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group)
    : CRenderPass(owner, name, group),
      m_vertices(QuadVertices(0, 0)), m_texcoords{CVec2<float>(0, 1), CVec2<float>(0, 0), CVec2<float>(1, 1),
                                                  CVec2<float>(1, 0)},
      m_colours{CColor::White, CColor::White, CColor::White, CColor::White},
      m_quad(new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR, 1, false)),
      m_autoLinker(new CShaderUniformAutoLinker)
{
    SetFlag(RPF_SECOND_SWEEP);
    m_quad->SetPrimitiveType(OT_TRIANGLE_STRIP);
    m_quad->SetVertexArray(m_vertices.data(), unsigned(m_vertices.size()), true);
    m_quad->SetColorArray(m_colours.data(), unsigned(m_colours.size()));
    m_autoLinker->SetGraphicsDevice(owner ? owner->GetGraphicsDevice() : nullptr);
    m_autoLinker->SetCurrentRenderable(m_quad.get());
}

CRenderQuadPass::~CRenderQuadPass() = default;

void CRenderQuadPass::SetEffect(CEffect* effect)
{
    if (!effect)
        KBE_THROW(L"A quad pass needs an effect to draw with.");
    if (effect == m_effect.get())
        return;
    // Touched before it is stored, so if Touch throws, the pass keeps its former effect.
    effect->Touch();
    m_effect = effect;
}

bool CRenderQuadPass::Draw(bool newFrame)
{
    // A quad is done in one call, so each path returns true, the skipped ones included; false
    // would stop the chain's second sweep here. The dirty mark is cleared only after a real draw.
    if ((!newFrame && GetFlag() == RPF_NEW_FRAME_ONLY) || !GetActiveRender())
        return true;
    CRenderTarget* target = GetRenderTarget();
    if (!target)
        return true;
    CGraphicsDevice* device = GetGraphicsDevice();
    target->BeginDrawToTarget(device, -1);
    // The callback runs with the target begun, but without the matrices, viewport and states that
    // DrawQuad sets.
    if (m_customDraw)
        (*m_customDraw)(this);
    else
        DrawQuad();
    target->EndDrawToTarget(device);
    ClearDirty();
    return true;
}

CStateSet* CRenderQuadPass::EffectStateSet()
{
    // The scheme must be active before the technique is chosen. The caller makes sure that
    // m_effect is set.
    CEffectManager::GetInstance()->SetActiveScheme(GetEffectScheme());
    m_effect->Touch();
    // A blank effect (nothing its techniques need is supported) has no technique.
    CTechnique* technique = m_effect->GetBestTechnique(0, nullptr);
    return technique ? technique->GetStateSet() : nullptr;
}

void CRenderQuadPass::DrawQuad()
{
    if (m_texcoordCallback)
        (*m_texcoordCallback)(this, m_texcoords.data());

    CGraphicsDevice* device = GetGraphicsDevice();
    const CMatrix4f identity;
    device->PushWorldMatrix();
    device->SetWorldMatrix(identity);
    device->PushViewMatrix();
    device->SetViewMatrix(identity);
    device->PushProjectionMatrix();
    device->SetProjectionMatrix(identity);
    if (const CRenderTarget* target = GetRenderTarget())
        device->SetViewport(0, 0, target->GetWidth(), target->GetHeight());

    // Without an effect the quad draws with the states the device already has. With an effect that
    // yields no state set it is not drawn, but control still reaches the pops below, so the matrix
    // stacks stay balanced.
    bool draw = true;
    if (m_effect) {
        CStateSet* states = EffectStateSet();
        draw = states != nullptr;
        if (draw) {
            m_quad->SetStateSet(states);
            device->ApplyStateSet(states, m_autoLinker.get());
        }
    }
    if (draw) {
        // Set after the effect's states, so these depth and lighting settings win over the
        // effect's own.
        device->SetDepthBuffer(false, true, FTF_LESS_EQUAL);
        device->SetLightingEnabled(false);
        // Handed over for each draw, since UpdateVerticesOffset may have replaced the corners and
        // the callback may have changed the texture coordinates.
        m_quad->SetVertexArray(m_vertices.data(), unsigned(m_vertices.size()), true);
        m_quad->SetTextureArray(0, m_texcoords.data(), unsigned(m_texcoords.size()));
        CRenderOperation operation;
        m_quad->GetRenderOperation(operation);
        device->DrawRenderOperation(operation);
    }

    device->PopProjectionMatrix();
    device->PopViewMatrix();
    device->PopWorldMatrix();
}

void CRenderQuadPass::UpdateVerticesOffset(CGraphicsDevice* device, int width, int height)
{
    // The chain reports -1 x -1 until it knows its output size; there is no texel to meet then.
    if (!device || width <= 0 || height <= 0)
        return;
    // The range -1 to 1 is 2 units wide, so one pixel is 2 / width. An offset of 0.5 at width 800
    // gives 0.5 / 400 = 0.00125, half of the 0.0025 a pixel covers.
    const float h = device->GetHorizontalTexelOffset() / (float(width) * 0.5f);
    const float v = device->GetVerticalTexelOffset() / (float(height) * 0.5f);
    m_vertices = QuadVertices(h, v);
}

std::uint64_t CRenderQuadPass::GetManageredMemBytes() const
{
    return sizeof(*this) + m_quad->GetManageredMemBytes() + (m_autoLinker ? sizeof(CShaderUniformAutoLinker) : 0);
}

} // namespace kbe
