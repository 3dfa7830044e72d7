#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GRenderable.h>

#include <Orvell/CColor.h>

namespace kbe {

class CStreamRenderable;

/// Shows a stream renderable a second time under another node without copying its command
/// stream: it replays the source's stream under its own world transform, optionally in a colour
/// and with a colour factor of its own. Bounds and hit tests are the source's (the reference
/// renderable's forwarding). It draws the source's own data, or local copies of its pieces
/// while the source is combined.
/// Holds a reference on its source; frame thread.
class BRANNICK_API CRefStreamRenderable : public CRefRenderable
{
public:
    /// Factor 1, own colour black and not in use.
    explicit CRefStreamRenderable(CRenderable* source);
    CRefStreamRenderable(const CRefStreamRenderable&) = default;
    CRefStreamRenderable& operator=(const CRefStreamRenderable&) = default;
    ~CRefStreamRenderable() override = default;

    /// The final source when it is a stream renderable, else null.
    CStreamRenderable* GetStreamRenderableSource() const;
    /// Every COMMAND_COLOR of the source draws in this colour from now on.
    void SetNewColor(CColor colour);
    /// Multiplies the source's colour factors (and stands before its first one).
    void SetNewColorFactor(float factor) { m_colorFactor = factor; }

    /// Replays the source's stream under the node's transform, highlighted when the node is;
    /// nothing without a stream source or a node.
    void Render(CGraphicsDevice* device, CShaderUniformAutoLinker* linker) override;

private:
    /// The replay of the source's stream in this renderable's colours; false without a
    /// source, or when a highlighted replay met no highlight colour.
    bool RenderStreamData(CGraphicsDevice* device, CShaderUniformAutoLinker* linker, bool highlight,
                          CStreamRenderable* source);

    float m_colorFactor = 1.0f;
    CColor m_color = CColor::Black;
    bool m_hasColor = false;
};

} // namespace kbe
