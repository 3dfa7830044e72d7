#pragma once

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>

namespace kbe {
class CRiver;
class CScene;
} // namespace kbe

namespace kbe::view {

/// The river "--river" asks for: water under the whole scene, drawn with the river effect over
/// the resource folder's sample wave and sky pictures; its waves flow with the time since the
/// engine loaded.
class CRiverDemo
{
public:
    CRiverDemo(CScene& scene, const CBox3<float>& bounds);
    ~CRiverDemo();
    CRiverDemo(const CRiverDemo&) = delete;
    CRiverDemo& operator=(const CRiverDemo&) = delete;

private:
    CRefPtr<CRiver> m_river;
};

} // namespace kbe::view
