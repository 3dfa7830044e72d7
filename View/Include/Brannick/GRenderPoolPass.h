#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderPass.h>

#include <Orvell/CRefPtr.h>

#include <cstdint>
#include <string>

namespace kbe {

class CRenderPoolRenderer;
class CRenderQueue;
class CRenderScenePass;

/// A pass that draws, once more, the render pool its owner scene pass prepared: with its own
/// effect scheme (every entry's state set resolved again for it), clear values, target and
/// renderer, without culling again. Like the scene pass it draws within the frame budget and
/// goes on at the next Draw(false).
///
/// Only the owner's render queue (pool 0) can be drawn again: the multi-thread queue hands
/// its entries out buffer by buffer while its worker fills it, and the grouped pool keeps no
/// groups to walk. A pass whose owner draws from either logs that once and draws nothing.
///
/// Made and deleted by its chain, which leaves it without owner when the owner goes; owns
/// its renderer. Frame thread only.
class BRANNICK_API CRenderPoolPass : public CRenderPass
{
public:
    /// The renderer is a new render queue renderer; the clear buffers are 7.
    CRenderPoolPass(CRenderPassChain* chain, const std::wstring& name, CRenderScenePass* owner,
                    EnRenderPassGroup group);
    ~CRenderPoolPass() override;

    /// Null leaves the pass without owner: it then draws nothing.
    void SetRenderPoolOwner(CRenderScenePass* owner) { m_owner = owner; }
    CRenderScenePass* GetRenderPoolOwner() const { return m_owner; }
    /// The pass keeps the renderer from now on; the one it had goes. Throws CErrorException
    /// for null.
    void SetRenderPoolRenderer(CRenderPoolRenderer* renderer);
    CRenderPoolRenderer* GetRenderPoolRenderer() const { return m_renderer.get(); }

    /// A new frame clears the target, resolves the state sets of the owner's pool for the
    /// pass's scheme, sorts the pool again and draws it; false when the budget ran out, and a
    /// later Draw(false) goes on where it stopped, without clearing or resolving again. While
    /// the owner's draw of the frame has not finished, the new frame waits (false) for the
    /// first Draw(false) after it has.
    bool Draw(bool newFrame) override;
    /// The pass and its renderer.
    std::uint64_t GetManageredMemBytes() const override;

private:
    /// The owner's render queue; null (logged once) while it draws from another pool.
    CRenderQueue* OwnerQueue();
    /// Every entry of the groups the renderer draws takes the state set its renderable has
    /// under the active scheme.
    void ResolveStateSets(CRenderQueue* queue) const;

    bool m_drawFinished = false;
    /// A new frame began and waits for the owner to finish drawing its pool.
    bool m_frameStartPending = false;
    CRenderScenePass* m_owner;
    CRefPtr<CRenderPoolRenderer> m_renderer;
    /// The refusal of another pool kind is logged once, not every frame.
    bool m_refusalLogged = false;
};

} // namespace kbe
