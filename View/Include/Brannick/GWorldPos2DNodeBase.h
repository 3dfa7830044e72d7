#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVisualNode.h>

namespace kbe {

class CStateSet;

/// The base of the visual nodes that draw flat, screen-facing content at world positions
/// (2D vector graphics, point sets, marker sets, axis labels). It gives each one plain
/// renderable to draw with and marks the node as an overlay node (flag word exactly
/// SNF_OVERLAY); where and how large the content is drawn is each derived class's business.
/// Frame thread.
class BRANNICK_API CWorldPos2DNodeBase : public CVisualNode
{
public:
    /// Flag word SNF_OVERLAY and one empty CPrimitiveRenderable without GPU buffers, which
    /// becomes the only renderable.
    CWorldPos2DNodeBase();
    /// The visual node's copy; the only-renderable pointer names the same renderable, which
    /// both nodes then hold.
    CWorldPos2DNodeBase(const CWorldPos2DNodeBase& other) = default;
    CWorldPos2DNodeBase& operator=(const CWorldPos2DNodeBase& other) = default;

    /// Adds it to the node; it becomes the only renderable unless it is a reference
    /// renderable, which leaves none.
    void AddRenderable(CRenderable* renderable) override;
    /// Clears the only-renderable pointer when it names the renderable removed.
    void RemoveRenderable(CRenderable* renderable) override;
    void RemoveAll() override;
    /// Not counted: the renderable list holds the reference. May be null.
    CRenderable* GetOnlyRenderable() const { return m_onlyRenderable; }
    std::uint64_t GetManageredMemBytes() const override;

    /// The 2D state of world-anchored content, in this order: depth test on, depth
    /// comparison FTF_ALWAYS_PASS, depth writing on, lighting off. The content is drawn over
    /// what was drawn before it and still writes its depth.
    static void Apply2DState(CStateSet* stateSet);
    /// Only on render system 4: the program "StandardShader" becomes the set's program when
    /// one of that name is complete. Nothing on other render systems.
    static void ApplyStandardShader(CStateSet* stateSet);

protected:
    ~CWorldPos2DNodeBase() override;

    /// Apply2DState on the renderable's (created) state set; nothing for null.
    void Set2DStateSet(CRenderable* renderable);

    CRenderable* m_onlyRenderable = nullptr;
};

} // namespace kbe
