#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GFontBase.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GText.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CColor.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <string>

namespace kbe {

/// A text in 3D space whose renderables the node builds from its settings: textured glyph
/// quads, one texture-text renderable per atlas page the text touches (texture text), or one
/// primitive renderable of tessellated glyphs (geometry text). Settings are stored at once;
/// the renderables are rebuilt at the next visit or box computation after a change.
///
/// Threads: fonts and the text caches have no lock, so a text builds only on the walking
/// thread. A cull visitor off that thread (multi-thread culling or preparation) hands a node
/// that needs a build back to it, with nothing queued; the renderables themselves hold their
/// own geometry and are drawn from any thread.
class BRANNICK_API CText3DNode : public CVisualNode
{
public:
    enum EnTextType : std::int32_t
    {
        TT_TEXTURE = 0,
        /// Any other value draws as texture text.
        TT_GEOMETRY = 1,
    };

    /// Defaults; builds nothing.
    explicit CText3DNode(EnTextType type = TT_TEXTURE);
    /// Stores the values as given (direction and normal not normalised) and builds at once.
    CText3DNode(const wchar_t* fontPath, const CVec3<float>& position, const CVec3<float>& direction,
                const CVec3<float>& normal, float charSize, const wchar_t* content, EnTextType type,
                EnAnchorAlignment alignment, bool depthTest, bool twoSided);
    /// Copies every setting; the copy builds renderables of its own at its next visit.
    CText3DNode(const CText3DNode& other);
    CText3DNode& operator=(const CText3DNode& other);

    /// A text node takes no node state set: its state sets come from its settings.
    void SetNodeStateSet(CStateSet* stateSet) override;
    /// The text's anchor, not the node's transform.
    void SetPosition(const CVec3<float>& position) override;
    void AcceptVisitor(CNodeVisitor* visitor) override;
    /// Builds first when the settings changed (on the walking thread only).
    void AddToRender(CVisibleObjectCollection* collection) override;

    const wchar_t* Content() const { return m_content.c_str(); }
    const CVec3<float>& Position() const { return m_position; }
    const CVec3<float>& Direction() const { return m_direction; }
    const CVec3<float>& Normal() const { return m_normal; }
    double CharSize() const { return m_charSize; }
    const CColor& Color() const { return m_colour; }
    EnTextType TextType() const { return m_textType; }
    EnTextPrimitiveType PrimitiveType() const { return m_primitiveType; }
    EnAnchorAlignment AnchorAlignment() const { return m_alignment; }
    const std::wstring& FontPath() const { return m_fontPath; }
    bool IsDepthTest() const { return m_depthTest; }
    bool IsTowSideShow() const { return m_twoSided; }
    EnLogicOperationMode GetLogicOperationMode() const { return m_logicMode; }
    EnLogicOperationCode GetLogicOperationCode() const { return m_logicCode; }
    EnSceneBlendFactor GetSourceBlendFactor() const { return m_sourceBlend; }
    EnSceneBlendFactor GetDestBlendFactor() const { return m_destinationBlend; }
    /// Whether the renderables match the settings.
    bool IsGenerated() const { return m_generated; }

    /// A null pointer is ignored.
    void SetContent(const wchar_t* content);
    void SetFontPath(const std::wstring& fontPath);
    /// Normalised; shorter than 1.1920929e-7 gives the zero vector.
    void SetDirection(const CVec3<float>& direction);
    /// Normalised like the direction.
    void SetNormal(const CVec3<float>& normal);
    void SetCharSize(float size);
    /// Stored opaque (alpha 255).
    void SetColor(const CColor& colour);
    void SetAnchorAlignment(EnAnchorAlignment alignment);
    void SetTextType(EnTextType type);
    void SetPrimitiveType(EnTextPrimitiveType type);
    void SetDepthTest(bool depthTest);
    void SetTowSideShow(bool twoSided);
    /// The logic-operation and blend settings reach the drawing at the next rebuild.
    void SetLogicOperationMode(EnLogicOperationMode mode) { m_logicMode = mode; }
    void SetLogicOperationCode(EnLogicOperationCode code) { m_logicCode = code; }
    void SetSceneBlending(EnSceneBlendFactor source, EnSceneBlendFactor destination);

    /// Rebuilds the renderables when the settings changed since the last build. Empty
    /// content leaves the node without renderables.
    void GenerateRenderables();

protected:
    ~CText3DNode() override = default;

    void ComputeBoundingBox() override;
    /// The block's width in character sizes (the longest run between CRs) and its height in
    /// lines.
    void CalcWidthAndHeight(CVec2<float>& size) const;

private:
    void MarkForRebuild() { m_generated = false; }
    void MarkForRebuildAndMove();
    /// The cached text state set, or a copy of it when this node's blend or logic-operation
    /// settings differ from it: the cached set is shared by every text of its key.
    CStateSet* StateSetFor(CTexture* page);

    CVec3<float> m_position{0.0f, 0.0f, 0.0f};
    CVec3<float> m_direction{1.0f, 0.0f, 0.0f};
    CVec3<float> m_normal{0.0f, -1.0f, 0.0f};
    float m_charSize = 10.0f;
    std::wstring m_content;
    CColor m_colour = CColor(255, 255, 255, 255);
    EnAnchorAlignment m_alignment = AA_BOTTOM_LEFT;
    EnTextType m_textType = TT_TEXTURE;
    EnTextPrimitiveType m_primitiveType = TEXT_PRIMITIVE_TRIANGLES;
    std::wstring m_fontPath;
    bool m_generated = false;
    bool m_depthTest = false;
    bool m_twoSided = true;
    EnLogicOperationMode m_logicMode = LOM_OFF;
    EnLogicOperationCode m_logicCode = LOC_COPY;
    EnSceneBlendFactor m_sourceBlend = SBF_SOURCE_ALPHA;
    EnSceneBlendFactor m_destinationBlend = SBF_ONE_MINUS_SOURCE_ALPHA;
};

} // namespace kbe
