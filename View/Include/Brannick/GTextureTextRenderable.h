#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GText.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <string>

namespace kbe {

class CTexture;

/// The characters of one text that lie on one glyph-atlas page, as textured quads (two
/// triangles a character) in the owning node's coordinates. The quads are laid out once, when
/// the renderable is made, into vertex data of its own: a text drawn later, on another thread
/// or beside another text, still shows its own characters, and combining can take it like any
/// primitive renderable. Made on the thread that builds texts (the fonts and the glyph cache
/// have no lock).
class BRANNICK_API CTextureTextRenderable : public CPrimitiveRenderable
{
public:
    /// Lays out the quads of the page's characters. Size is the block's width in character
    /// sizes and its height in lines; the direction and the up vector (normal × direction)
    /// are normalised (a vector shorter than 1.1920929e-7 becomes zero). The page is not
    /// counted: the text state set of the page holds it.
    CTextureTextRenderable(const std::wstring& fontPath, const std::wstring& content, float charSize, CTexture* page,
                           const CVec3<float>& position, const CVec2<float>& size, EnAnchorAlignment alignment,
                           const CVec3<float>& direction, const CVec3<float>& normal);

    /// The base's count plus this renderable's fields.
    std::uint64_t GetManageredMemBytes() const override;

    CTexture* Page() const { return m_page; }
    /// The number of quads on the page.
    std::uint32_t QuadCount() const { return m_quadCount; }

    /// The advance of a character, in character sizes: its glyph record's ratio, or the
    /// undefined-character aspect of the path's font without a record.
    static float CharacterRatio(wchar_t character, const std::wstring& fontPath);

protected:
    ~CTextureTextRenderable() override = default;

    /// The block's offset for the anchor alignment, in character sizes; other values leave
    /// the output alone.
    void GetAlignOffset(CVec2<float>& offset) const;

private:
    void LayOut();

    std::wstring m_content;
    std::wstring m_fontPath;
    CTexture* m_page;
    float m_charSize;
    CVec3<float> m_position;
    CVec3<float> m_direction;
    CVec3<float> m_normal;
    CVec2<float> m_size;
    EnAnchorAlignment m_alignment;
    std::uint32_t m_quadCount = 0;
};

} // namespace kbe
