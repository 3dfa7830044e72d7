#pragma once

#include <Orvell/CRefPtr.h>

#include <Quillon/CBox3.h>

namespace kbe {
class CFlag;
class CRenderScenePass;
class CScene;
} // namespace kbe

namespace kbe::view {

/// The flag "--flag" asks for: a cloth flag a quarter of the scene wide, in the resource
/// folder's chequered sample picture, waving in the wind over the scene's left edge, stepped by
/// the main scene pass at every frame.
class CFlagDemo
{
public:
    CFlagDemo(CRenderScenePass& pass, CScene& scene, const CBox3<float>& bounds);
    ~CFlagDemo();
    CFlagDemo(const CFlagDemo&) = delete;
    CFlagDemo& operator=(const CFlagDemo&) = delete;

private:
    CRefPtr<CFlag> m_flag;
};

} // namespace kbe::view
