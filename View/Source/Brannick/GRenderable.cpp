#include <Brannick/GRenderable.h>

#include <Brannick/GCamera.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GStateSet.h>

namespace kbe {

CRenderable::CRenderable() = default;

CRenderable::~CRenderable()
{
    CSingleton<CLargeCoordsGlobalManager>::GetInstance().RemoveNodeOrRend(this);
}

void CRenderable::SetStateSet(CStateSet* stateSet)
{
    m_stateSet = stateSet;
}

CStateSet* CRenderable::GetRenderingStateSet(unsigned short /*level*/)
{
    return GetStateSet();
}

const CMatrix4<float>* CRenderable::GetWorldTransform(CGraphicsDevice* /*device*/)
{
    return nullptr;
}

void CRenderable::GetLargeCoordsWorldMatrix(bool force, bool& applies, CMatrix4<float>& out,
                                            const CMatrix4<float>* world)
{
    applies = false;
    const CLargeCoordsGlobalManager& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
    if (!registry.IsLargeCoordsFixEnable())
        return;
    void* key = m_sceneNode ? static_cast<void*>(m_sceneNode) : static_cast<void*>(this);
    CLargeCoordsNodeInfo* record = registry.GetLargeCoordsNodeInfo(key);
    const CCamera* camera = registry.GetCurrentCamera();
    // Without a current camera there is no reference origin to draw relative to.
    if (!record || !camera)
        return;

    const CVec3<double>& ref = camera->GetRefPos();
    constexpr double kSameOrigin = 4.930380657631324e-32; // the square of the double epsilon
    if (force || (ref - record->refPoint).SquaredLength() > kSameOrigin) {
        record->refPoint = ref;
        const CMatrix4<float> toOrigin = CMatrix4<float>::MakeTranslation(CVec3<float>(-ref));
        record->matrix = world ? *world * toOrigin : toOrigin;
    }
    out = record->matrix;
    applies = true;
}

} // namespace kbe
