/*
 * Implements a box renderable whose optional overrides live in a side object allocated on first
 * use; the getters prefer an override and otherwise fall back to the engine's answer.
 */
#include "Support/TestRenderables.h"

#include <Brannick/GStateSet.h>

namespace kbe::test {

void CTestRenderable::SetBox(const CBox3<float>& box)
{
    m_box = box;
    DirtyNodeBoundingBox();
}

void CTestRenderable::SetLevelStateSet(unsigned short level, CStateSet* stateSet)
{
    Extras().levels[level] = stateSet;
}

CStateSet* CTestRenderable::GetRenderingStateSet(unsigned short lodLevel) const
{
    if (m_extras) {
        const auto found = m_extras->levels.find(lodLevel);
        // A level registered with a null state set answers null; only unregistered levels fall
        // back.
        if (found != m_extras->levels.end())
            return found->second.get();
    }
    return CRenderable::GetRenderingStateSet(lodLevel);
}

const CMatrix4f* CTestRenderable::GetWorldTransform(CGraphicsDevice* device)
{
    if (m_extras && m_extras->world)
        return &*m_extras->world;
    return CRenderable::GetWorldTransform(device);
}

void CTestRenderable::RenderCmbUnpack(EnRenderCmbEditType type) const
{
    if (m_extras && m_extras->watching)
        m_extras->unpacks.push_back(type);
}

CTestRenderable::CExtras& CTestRenderable::Extras() const
{
    if (!m_extras)
        m_extras = std::make_unique<CExtras>();
    return *m_extras;
}

} // namespace kbe::test
