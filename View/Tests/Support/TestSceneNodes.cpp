#include "Support/TestSceneNodes.h"

#include <Brannick/GScene.h>

#include <algorithm>

namespace kbe::test {

CEventRecorder::CEventRecorder(CScene& scene) : CEventRecorder(scene, scene)
{ }

std::vector<unsigned int> CEventRecorder::Codes() const
{
    std::vector<unsigned int> codes;
    for (const Event& event : m_events)
        codes.push_back(event.code);
    return codes;
}

int CEventRecorder::Count(unsigned int code) const
{
    return int(std::count_if(m_events.begin(), m_events.end(), [code](const Event& e) { return e.code == code; }));
}

void CTestSceneNode::ComputeBoundingBox()
{
    m_box = m_localBox;
    TransformBoundingBox(GetAbsoluteTransform(nullptr));
}

} // namespace kbe::test
