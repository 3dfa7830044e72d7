#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CSingleton.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <atomic>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace kbe {

class CCamera;
class CRenderable;

/// What the re-basing code keeps for one re-based node or renderable.
struct BRANNICK_API CLargeCoordsNodeInfo
{
    /// The object's data has been re-based.
    bool fixed = false;
    /// Subtracted from the object's coordinates.
    CVec3<double> offset;
    /// Kept for the renderables' matrix code.
    CVec3<double> refPoint{-100000.0, -100000.0, -100000.0};
    /// Kept for the renderables' matrix code.
    CMatrix4<float> matrix;
    /// A node's renderables that carry the offset (or, for reference renderables, were
    /// handled), so that undoing the fix moves back exactly those and renderables added
    /// later can be re-based on their own.
    std::vector<const CRenderable*> rebased;
};

/// The process-wide registry of drawing relative to the camera's reference origin: whether
/// it is on, which nodes and renderables are re-based (with their records) or exempt, the
/// current camera, and how far an eye may move from its origin before the camera moves the
/// origin. Reached through CSingleton<CLargeCoordsGlobalManager>::GetInstance().
///
/// Cull workers re-base nodes while the frame thread and the host use the registry, so
/// every operation is safe from any thread. Objects are keyed by address: an object that
/// goes must call RemoveNodeOrRend, so that a later object at the same address is not
/// taken for it. A record stays valid until its object is removed or clear() runs.
class BRANNICK_API CLargeCoordsGlobalManager
{
public:
    CLargeCoordsGlobalManager(const CLargeCoordsGlobalManager&) = delete;
    CLargeCoordsGlobalManager& operator=(const CLargeCoordsGlobalManager&) = delete;
    /// Frees every record.
    virtual ~CLargeCoordsGlobalManager();

    void EnableLargeCoordsFix(bool enable) { m_fixEnabled = enable; }
    bool IsLargeCoordsFixEnable() const { return m_fixEnabled; }

    /// The object's record, created (all defaults) when it has none. The registry owns it.
    CLargeCoordsNodeInfo* AddLargeCoordsNodeInfo(void* object);
    /// The object's record, or null.
    CLargeCoordsNodeInfo* GetLargeCoordsNodeInfo(void* object) const;
    bool IsNodeOrRendMaped(void* object) const;
    /// Frees the object's record; an exemption stays.
    void RemoveLargeCoordsNodeInfo(void* object);
    /// Whether any object has a record: lets the cull walk skip its look-ups while fixing is
    /// off and nothing is left to undo.
    bool HasLargeCoordsNodeInfo() const { return m_recordCount.load(std::memory_order_acquire) != 0; }

    /// Makes the object exempt from re-basing; null does nothing, an exempt object stays as
    /// it is. A renderable (passed as the address of its CRenderable) is associated with its
    /// scene node, anything else with itself.
    void Add2ExemptMap(void* object, bool isRenderable);
    bool IsNodeOrRendExemptMaped(void* object) const;

    /// Forgets the object: frees its record and ends its exemption. Called when the object
    /// is destroyed.
    void RemoveNodeOrRend(void* object);

    /// The camera being drawn with; not owned.
    void SetCurrentCamera(CCamera* camera) { m_currentCamera = camera; }
    CCamera* GetCurrentCamera() const { return m_currentCamera; }

    void SetUpdateRefCameraLen(double length) { m_updateRefCameraLen = length; }
    double GetUpdateRefCameraLen() const { return m_updateRefCameraLen; }

    void EnableRecomputeAbsTransform(bool enable) { m_recomputeAbsTransform = enable; }
    bool IsRecomputeAbsTransform() const { return m_recomputeAbsTransform; }

    /// Frees every record and empties both maps; the settings and the camera stay.
    void clear();

private:
    friend class CSingleton<CLargeCoordsGlobalManager>;
    CLargeCoordsGlobalManager();

    std::atomic<bool> m_fixEnabled{false};
    mutable std::shared_mutex m_mutex; // guards both maps
    std::map<void*, std::unique_ptr<CLargeCoordsNodeInfo>> m_records;
    std::atomic<std::size_t> m_recordCount{0}; // m_records.size(), read without the lock
    std::map<void*, void*> m_exempt;
    std::atomic<std::size_t> m_exemptCount{0}; // m_exempt.size(), read without the lock
    std::atomic<CCamera*> m_currentCamera{nullptr};
    std::atomic<double> m_updateRefCameraLen{100000.0};
    std::atomic<bool> m_recomputeAbsTransform{false};
};

} // namespace kbe
