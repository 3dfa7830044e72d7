#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CColor.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

class CGraphicsDevice;
class CLightingScheme;
class CRenderPassChain;
class CRenderTarget;

/// One step of a frame: something a pass chain draws into a render target. Made, kept and
/// deleted by its chain (CRenderPassChain::Create...), which lays its enabled passes out
/// every frame and draws them; the kinds override Draw. The target is held by pointer, not
/// owned. Frame thread only.
class BRANNICK_API CRenderPass
{
public:
    /// How the chain draws a pass.
    enum EnRenderPassFlag : std::int32_t
    {
        /// Drawn in the first sweep.
        RPF_ORDINARY = 0,
        /// As ordinary; a scene pass draws everything in one call, without frame budget.
        RPF_NO_FRAME_BUDGET = 1,
        /// Drawn in the first sweep and again right after a second-sweep pass that finished.
        RPF_REDRAW_AFTER_SECOND_SWEEP = 2,
        /// A quad pass that draws on new frames only.
        RPF_NEW_FRAME_ONLY = 3,
        /// Drawn in the second sweep only, once every first-sweep pass has finished.
        RPF_SECOND_SWEEP = 4,
        /// Never drawn: the output passes before it draw into its target, and the chain
        /// copies the last output into it.
        RPF_INPUT = 5
    };

    /// The chain's four pass groups, laid out and drawn in this order.
    enum EnRenderPassGroup : std::int32_t
    {
        RPG_FIRST = 0,
        RPG_SECOND = 1,
        RPG_THIRD = 2,
        RPG_FOURTH = 3
    };

    /// The group tells the chain where to file the pass; the pass does not keep it.
    CRenderPass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group);
    CRenderPass(const CRenderPass&) = delete;
    CRenderPass& operator=(const CRenderPass&) = delete;
    virtual ~CRenderPass();

    /// Draws the pass's part of the frame; false when it ran out of time and goes on at the
    /// next call with false. The base draws nothing.
    virtual bool Draw(bool newFrame);
    virtual void ClearDirty() { m_dirty = false; }
    virtual void SetDirty() { m_dirty = true; }
    virtual bool IsDirty() const { return m_dirty; }
    /// Told of the chain's new lighting scheme (which may be null); the base ignores it.
    virtual void SetLightingScheme(CLightingScheme* scheme);
    virtual void SetRenderTarget(CRenderTarget* target) { m_target = target; }
    /// The target of that name in the chain, or null.
    void SetRenderTarget(const std::wstring& name);
    /// Told of the output size; the base ignores it.
    virtual void UpdateVerticesOffset(CGraphicsDevice* device, int width, int height);
    virtual std::uint64_t GetManageredMemBytes() const;

    CRenderPassChain* Owner() const { return m_owner; }
    CGraphicsDevice* GetGraphicsDevice() const { return m_device; }
    void SetGraphicsDevice(CGraphicsDevice* device) { m_device = device; }
    CRenderTarget* GetRenderTarget() const { return m_target; }
    const std::wstring& GetPassName() const { return m_name; }
    /// The material scheme made active while the pass draws.
    const std::wstring& GetEffectScheme() const { return m_effectScheme; }
    void SetEffectScheme(const std::wstring& scheme) { m_effectScheme = scheme; }
    EnRenderPassFlag GetFlag() const { return m_flag; }
    void SetFlag(EnRenderPassFlag flag) { m_flag = flag; }
    /// The mask for CGraphicsDevice::ClearFrameBuffer.
    unsigned int GetClearBuffers() const { return m_clearBuffers; }
    void SetClearBuffers(unsigned int buffers) { m_clearBuffers = buffers; }
    const CColor& GetClearColor() const { return m_clearColour; }
    void SetClearColor(const CColor& colour) { m_clearColour = colour; }
    float GetClearDepth() const { return m_clearDepth; }
    void SetClearDepth(float depth) { m_clearDepth = depth; }
    bool IsClearBufferPreRender() const { return m_clearBeforeRender; }
    void SetClearBufferPreRender(bool clear) { m_clearBeforeRender = clear; }
    /// An output pass draws into the target the chain's layout gives it.
    bool GetIsOutputPass() const { return m_outputPass; }
    void SetAsOutputPass(bool output) { m_outputPass = output; }
    bool GetActiveRender() const { return m_activeRender; }
    void SetActiveRender(bool active) { m_activeRender = active; }
    /// Only enabled passes are laid out.
    bool IsRenderPassEnabled() const { return m_enabled; }
    void SetRenderPassEnabled(bool enabled) { m_enabled = enabled; }

private:
    CRenderPassChain* m_owner;
    CGraphicsDevice* m_device = nullptr;
    CRenderTarget* m_target = nullptr;
    std::wstring m_name;
    std::wstring m_effectScheme;
    EnRenderPassFlag m_flag = RPF_ORDINARY;
    unsigned int m_clearBuffers = 0;
    CColor m_clearColour = CColor::Black;
    float m_clearDepth = 1.0f;
    bool m_clearBeforeRender = false;
    bool m_outputPass = false;
    bool m_activeRender = true;
    bool m_dirty = true;
    bool m_enabled = true;
};

/// A pass that draws nothing: it marks where the output passes before it draw into its
/// target instead of the chain's output, where the chain copies the last output into its
/// target, and it follows the chain's multisampling switch. The host sets its target.
class BRANNICK_API CInputRenderPass : public CRenderPass
{
public:
    CInputRenderPass(CRenderPassChain* owner, const std::wstring& name, EnRenderPassGroup group);

    std::uint64_t GetManageredMemBytes() const override { return sizeof(*this); }
};

/// One of the chain's pass groups: its passes in creation order, not owned (the chain
/// deletes them).
class BRANNICK_API CRenderPassGroup
{
public:
    explicit CRenderPassGroup(CRenderPass::EnRenderPassGroup group) : m_group(group) { }

    CRenderPass::EnRenderPassGroup GetGroupName() const { return m_group; }
    void AddRenderPass(CRenderPass* pass) { m_passes.push_back(pass); }
    /// Removes the first entry of the pass; nothing else happens to it.
    void RemoveRenderPass(CRenderPass* pass);
    void RemoveAllRenderPass() { m_passes.clear(); }
    /// Moves an entry of the pass to the front, so that it draws before the group's others.
    void MoveRenderPassToFront(CRenderPass* pass);
    int GetRenderPassCount() const { return int(m_passes.size()); }
    /// Null for an index outside the passes.
    CRenderPass* operator[](int index) const;
    const std::vector<CRenderPass*>& GetRenderPasses() const { return m_passes; }

private:
    CRenderPass::EnRenderPassGroup m_group;
    std::vector<CRenderPass*> m_passes;
};

} // namespace kbe
