/*
 * Equal render state sets are shared through a pool that is searched linearly and stores its own
 * copy of a set it lacks. Callers get the pooled object itself, so changing it affects every
 * holder. A separate singleton keeps ready-made sets for polygons, lines, points and depth-only
 * drawing.
 */
#include <Brannick/GStateSetManager.h>

namespace kbe {

namespace {

CStateSet* NewMaterialSet(bool lighting)
{
    auto* set = new CStateSet;
    if (!lighting)
        set->SetLightingEnabled(false);
    set->SetAmbient(CColor::White);
    set->SetDiffuse(CColor::White);
    return set;
}

CStateSet* NewDepthOnlySet()
{
    auto* set = new CStateSet;
    // OpenGL, for one, writes no depth while the depth test is off, so the test stays on but
    // passes everything.
    set->SetDepthTestEnabled(true);
    set->SetDepthTestFunction(FTF_ALWAYS_PASS);
    set->SetDepthWriteEnabled(true);
    set->SetColorWriteEnabled(false);
    return set;
}

} // namespace

CStateSetManager::~CStateSetManager() = default;

CRefPtr<CStateSet> CStateSetManager::GetSharedStateSet(const CStateSet* set)
{
    if (!set)
        return nullptr;
    if (m_pool.size() >= s_purgeThreshold) {
        ClearNotShared();
        // With a threshold of 100, a purge leaving 60 sets raises it to 200; one leaving 40 keeps
        // it.
        if (m_pool.size() >= s_purgeThreshold / 2)
            s_purgeThreshold *= 2;
    }
    for (const CRefPtr<CStateSet>& pooled : m_pool)
        if (pooled->EqualTo(set))
            return pooled;
    CRefPtr<CStateSet> copy = new CStateSet;
    copy->Set(set);
    m_pool.push_back(copy);
    return copy;
}

void CStateSetManager::ClearNotShared()
{
    m_pool.remove_if([](const CRefPtr<CStateSet>& pooled) { return pooled->GetRefCount() == NOT_SHARED_REF_COUNT; });
}

void CStateSetManager::ClearAll()
{
    m_pool.clear();
}

CDefaultStateSetManager* CDefaultStateSetManager::GetInstance()
{
    static CDefaultStateSetManager instance;
    return &instance;
}

CDefaultStateSetManager::CDefaultStateSetManager()
    : m_polygon(NewMaterialSet(true)), m_line(NewMaterialSet(false)), m_point(NewMaterialSet(false)),
      m_depthOnly(NewDepthOnlySet())
{ }

} // namespace kbe
