#include <Brannick/GFlag.h>

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

namespace kbe {

float CFlag::ms_TimeStepSize2 = 0.25f;

CFlag::CDrawFlagListener::~CDrawFlagListener()
{
    if (m_flag) {
        m_flag->m_listener = nullptr;
        m_flag->m_pass = nullptr;
    }
}

void CFlag::CDrawFlagListener::PreRender(CRenderScenePass* pass)
{
    // A draw that goes on with a frame reaches its listeners only while that frame is
    // unfinished, when a prepare worker may read the scene: the flag moves once a new frame,
    // whose draw has marked its batches finished before its listeners hear of it.
    if (m_flag && !m_flag->m_stopped && pass->GetBatchFinished()) {
        m_flag->ApplyWindForce();
        m_flag->TimeStep();
    }
}

CFlag::CFlag(float width, float height, const CVec3<float>& widthDirection, CVec3<float> upDirection, int nx, int ny,
             CRenderScenePass* pass)
    : m_widthDirection(widthDirection.Normalized()), m_upDirection(upDirection.Normalized()),
      m_cloth(50.0f, 50.0f, nx, ny), m_width(width), m_height(height), m_scaleAcross(width / 50.0f),
      m_scaleDown(height / 50.0f), m_pass(pass), m_wind(0.5f, 0.1f, 0.2f)
{
    m_renderable->ModifyVertexDeclaration(CPrimitiveRenderable::PRA_POSITION, 1);
    BuildRenderable();
    if (m_pass) {
        m_listener = new CDrawFlagListener(this);
        m_pass->AddListener(m_listener);
    }
}

CFlag::~CFlag()
{
    if (m_listener) {
        m_listener->m_flag = nullptr;
        m_pass->RemoveListener(m_listener);
    }
}

void CFlag::Start()
{
    m_stopped = false;
}

void CFlag::Stop()
{
    m_stopped = true;
}

void CFlag::ApplyWindForce()
{
    m_cloth.WindForce(m_wind * ms_TimeStepSize2);
}

void CFlag::TimeStep()
{
    m_cloth.TimeStep(ms_TimeStepSize2);
    BuildRenderable();
}

void CFlag::BuildRenderable()
{
    m_positions.clear();
    m_normals.clear();
    m_texCoords.clear();
    m_cloth.GetGeometryData(m_positions, m_normals, m_texCoords);
    const CVec3<float> out = m_widthDirection.Cross(m_upDirection);
    for (CVec3<float>& p : m_positions)
        p = m_widthDirection * (m_scaleAcross * p.x) + m_upDirection * (m_scaleDown * p.y) + out * p.z -
            m_upDirection * m_height;
    m_renderable->SetVertexArray(m_positions, true);
    m_renderable->SetTextureArray(0, m_texCoords);
    m_renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    m_renderable->GetOrCreateStateSet()->SetFaceMode(FM_FRONT_AND_BACK);
}

} // namespace kbe
