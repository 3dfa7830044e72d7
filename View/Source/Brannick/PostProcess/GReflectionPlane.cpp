#include <Brannick/GReflectionPlane.h>

#include <Brannick/GCamera.h>
#include <Brannick/GPostProcessHelper.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>

#include <stdexcept>
#include <vector>

namespace kbe {
namespace {

constexpr float c_lengthEpsilon = 1.1920929e-7f;
// The clip plane that keeps what lies behind the mirror out of its reflection.
constexpr std::uint32_t c_mirrorClipPlane = 1000;

} // namespace

int CReflectionPlane::sGlobalPlaneIndex = 0;

CReflectionPlane::CReflectionPlane() = default;

/// Before the reflection pass draws: the mirror camera follows the main camera, in the plane
/// as the renderable's node places it now; the mirror itself is hidden and what lies behind it
/// clipped away. A mirror the host hid draws nothing of that and stays hidden.
class CReflectionPlane::CPlaneReflectPassListener : public CRenderScenePass::CRenderPassListener
{
public:
    CPlaneReflectPassListener(CReflectionPlane* plane, CCamera* main, CCamera* reflection,
                              CPrimitiveRenderable* renderable)
        : m_plane(plane), m_mainCamera(main), m_reflectionCamera(reflection), m_renderable(renderable),
          m_normal(plane->m_planeNormal), m_point(plane->m_planePoint)
    { }
    ~CPlaneReflectPassListener() override
    {
        if (m_plane)
            m_plane->PassGone();
    }
    CPlaneReflectPassListener(const CPlaneReflectPassListener&) = delete;
    CPlaneReflectPassListener& operator=(const CPlaneReflectPassListener&) = delete;

    void Detach() { m_plane = nullptr; }

    void PreRender(CRenderScenePass* pass) override
    {
        m_mirrorVisible = false;
        CSceneNode* node = m_renderable ? m_renderable->GetSceneNode() : nullptr;
        if (!pass || !m_mainCamera || !m_reflectionCamera || !node || !node->IsVisible())
            return;
        m_mirrorVisible = true;
        CVec3<float> point = m_point, normal = m_normal;
        WorldPlane(point, normal);
        MirrorCamera(*m_mainCamera, *m_reflectionCamera, normal, point);
        node->SetVisible(false);
        if (CScene* scene = pass->GetScene())
            scene->AddClipPlane(c_mirrorClipPlane, point, normal);
    }
    void PostRender(CRenderScenePass* pass) override
    {
        if (!m_mirrorVisible)
            return;
        m_mirrorVisible = false;
        if (CSceneNode* node = m_renderable->GetSceneNode())
            node->SetVisible(true);
        if (CScene* scene = pass ? pass->GetScene() : nullptr)
            scene->RemoveClipPlane(c_mirrorClipPlane);
    }

private:
    /// The plane where the renderable's node places it: the point by the world matrix, the
    /// normal by its inverse transpose.
    void WorldPlane(CVec3<float>& point, CVec3<float>& normal) const
    {
        const CMatrix4f* world = m_renderable->GetWorldTransform(nullptr);
        if (!world)
            return;
        CMatrix4f inverse = *world;
        if (!inverse.Invert())
            return;
        point = world->TransformPoint(point);
        const float* m = inverse.m;
        normal = CVec3<float>(m[0] * m_normal.x + m[1] * m_normal.y + m[2] * m_normal.z,
                              m[4] * m_normal.x + m[5] * m_normal.y + m[6] * m_normal.z,
                              m[8] * m_normal.x + m[9] * m_normal.y + m[10] * m_normal.z);
    }

    CReflectionPlane* m_plane;
    CRefPtr<CCamera> m_mainCamera;
    CCamera* m_reflectionCamera;
    /// Held: the state set that owns the plane may outlive the renderable.
    CRefPtr<CPrimitiveRenderable> m_renderable;
    CVec3<float> m_normal;
    CVec3<float> m_point;
    bool m_mirrorVisible = false;
};

CReflectionPlane::~CReflectionPlane()
{
    if (!m_listener)
        return;
    m_listener->Detach();
    m_listener = nullptr;
    // The chain holds the pass and the target while it lives; the listener tells when not.
    m_passChain->DestroyRenderPass(m_passName);
    if (m_reflectionTarget) {
        m_reflectionTarget = nullptr;
        m_passChain->DestroyRenderTarget(m_targetName);
    }
}

void CReflectionPlane::PassGone()
{
    m_listener = nullptr;
    m_reflectionPass = nullptr;
    m_reflectionTarget = nullptr;
}

bool CReflectionPlane::CanMirror(const CPrimitiveRenderable& renderable)
{
    std::vector<CVec3<float>> positions, normals;
    renderable.GetVertexArray(positions);
    renderable.GetNormalArray(normals);
    return !positions.empty() && !normals.empty();
}

void CReflectionPlane::SetPrimitiveRenderable(CPrimitiveRenderable* renderable)
{
    if (!renderable)
        return;
    m_primitiveRenderable = renderable;
    std::vector<CVec3<float>> positions, normals;
    renderable->GetVertexArray(positions);
    renderable->GetNormalArray(normals);
    if (positions.empty() || normals.empty())
        throw std::out_of_range("CReflectionPlane: the mirror has no vertex or no normal");
    m_planePoint = positions.front();
    m_planeNormal = normals.front();
}

CTexture* CReflectionPlane::GetReflectionMap() const
{
    return m_reflectionTarget ? m_reflectionTarget->GetTexture() : nullptr;
}

bool CReflectionPlane::AddReflectPlane(CStateSet* stateSet)
{
    if (m_reflectionCamera || !stateSet || !m_passChain || !m_mainCamera || !m_primitiveRenderable || !m_scene)
        return false;
    m_reflectionCamera = new CCamera;
    MirrorCamera(*m_mainCamera, *m_reflectionCamera, m_planeNormal, m_planePoint);

    const std::wstring number = std::to_wstring(sGlobalPlaneIndex++);
    m_targetName = L"TextureTarget" + number;
    m_passName = L"planeReflection_pass" + number;
    m_reflectionTarget = CPostProcessHelper::CreateAutoResizeTexture(
        *m_passChain, m_targetName, DF_DEPTH24_STENCIL8, FrameBufferType(FBT_COLOUR | FBT_DEPTH | FBT_STENCIL), true);
    // Ahead of the main pass, which shows the reflection: behind it, a mirror showed the
    // previous frame's.
    m_reflectionPass = CPostProcessHelper::CreateLeadingScenePass(*m_passChain, m_passName);
    m_reflectionPass->SetClearBuffers(FBT_COLOUR | FBT_DEPTH);
    m_reflectionPass->SetCamera(m_reflectionCamera.get(), false);
    m_reflectionPass->SetScene(m_scene);
    m_reflectionPass->SetRenderTarget(m_reflectionTarget.get());
    m_listener = new CPlaneReflectPassListener(this, m_mainCamera, m_reflectionCamera.get(), m_primitiveRenderable);
    m_reflectionPass->SetListener(m_listener);

    if (m_reflectionTarget)
        stateSet->CreateTextureState(m_reflectionTarget->GetTexture(), 0);
    const CShaderProgram* program = stateSet->GetShaderProgram();
    if (CShader* vertex = program ? program->GetVertexShader() : nullptr) {
        const auto found = vertex->GetUniforms().find("refMVP");
        if (found != vertex->GetUniforms().end() && found->second)
            found->second->SetAutoLinkSourceCamera(m_reflectionCamera.get());
    }
    m_scene->SetDirty();
    return true;
}

CMatrix4f CReflectionPlane::MirrorMatrix(const CVec3<float>& normal, const CVec3<float>& point)
{
    const float length = normal.Length();
    if (length < c_lengthEpsilon)
        return CMatrix4f();
    const CVec3<float> n = normal / length;
    const float distance = n.Dot(point);
    // p' = p - 2 (p . n - P . n) n, written for row vectors.
    const float c[3] = {n.x, n.y, n.z};
    CMatrix4f mirror;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            mirror.m[row * 4 + column] = (row == column ? 1.0f : 0.0f) - 2.0f * c[row] * c[column];
        mirror.m[12 + row] = 2.0f * distance * c[row];
    }
    return mirror;
}

void CReflectionPlane::MirrorCamera(const CCamera& main, CCamera& reflection, const CVec3<float>& normal,
                                    const CVec3<float>& point)
{
    const CMatrix4f mirror = MirrorMatrix(normal, point);
    const CVec3<float> eye = main.Position();
    const CVec3<float> mirroredEye = mirror.TransformPoint(eye);
    reflection.SetAspectRatio(main.AspectRatio());
    // A narrower view than the main camera's would crop what the mirror shows at its edges.
    reflection.SetFieldOfView(main.FieldOfView());
    reflection.SetPosition(mirroredEye);
    reflection.SetDirection(mirror.TransformPoint(eye + main.Direction()) - mirroredEye);
    reflection.SetUpDirection(mirroredEye - mirror.TransformPoint(eye + main.UpDirection()), true);
}

} // namespace kbe
