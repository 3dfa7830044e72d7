#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GTexture.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CReferenced.h>

#include <Quillon/CMatrix4.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kbe {

class CStateSet;

/// One texture unit of a state set: the texture, its coordinate set, filtering, wrapping, how
/// it combines with the fragment colour, and an optional texture transform. Belongs to one
/// state set (its parent), which owns it; every change marks the parent's texture hash
/// pending, so hashes and sharing see it. Frame thread only.
class BRANNICK_API CTextureState : public CReferenced
{
public:
    /// How the texel combines with the incoming colour in fixed-function drawing (see the
    /// render-state codes in GStateSet.h).
    enum EnEnvironmentMode : std::int32_t
    {
        EM_ADD = 0,
        EM_REPLACE = 1,
        EM_DECAL = 2,
        EM_MODULATE = 3,
        EM_BLEND = 4 ///< with the environment colour
    };
    /// What a coordinate outside 0..1 reads.
    enum EnWrapMode : std::int32_t
    {
        WM_CLAMP_TO_BORDER = 0, ///< the border colour
        WM_CLAMP_TO_EDGE = 1,
        WM_REPEAT = 2,
        WM_MIRRORED_REPEAT = 3
    };
    /// The three wrap directions, 1, 2 and 3; the backend names them.
    enum EnWrapParameter : std::int32_t
    {
        WP_FIRST = 1,
        WP_SECOND = 2,
        WP_THIRD = 3
    };
    enum EnFilterParameter : std::int32_t
    {
        FP_MIN = 0,
        FP_MAG = 1,
        FP_ANISOTROPY = 2
    };
    /// 7 and 8 are two anisotropic modes the backend tells apart.
    enum EnFilterMode : std::int32_t
    {
        FM_NEAREST = 1,
        FM_LINEAR = 2,
        FM_NEAREST_MIPMAP_NEAREST = 3,
        FM_NEAREST_MIPMAP_LINEAR = 4,
        FM_LINEAR_MIPMAP_NEAREST = 5,
        FM_LINEAR_MIPMAP_LINEAR = 6,
        FM_ANISOTROPIC_1 = 7,
        FM_ANISOTROPIC_2 = 8
    };

    /// Coordinate set 0, EM_REPLACE with a white colour, black border, WM_REPEAT, filters
    /// (FM_LINEAR_MIPMAP_LINEAR, FM_LINEAR, FM_ANISOTROPIC_2), no texture, no transform.
    explicit CTextureState(CStateSet* parent);
    /// Other's values, its texture shared and its transform copied, under another parent.
    CTextureState(CStateSet* parent, const CTextureState& other);
    /// The texture of the file from the texture manager (mipmapped; none without a manager or
    /// when the file cannot be read), with a black environment colour.
    CTextureState(CStateSet* parent, const std::wstring& fileName, unsigned int coordSet);
    /// A copy needs a parent: use the constructor above.
    CTextureState(const CTextureState&) = delete;
    /// Everything but the parent.
    CTextureState& operator=(const CTextureState& other);
    ~CTextureState() override;

    CTextureState* SetTexture(CTexture* texture);
    CTexture* GetTexture() const { return m_texture.get(); }
    /// The texture manager's texture of the file (mipmapped), or none.
    CTextureState* SetTextureName(const std::wstring& fileName);
    /// The texture's name; empty without a texture.
    const std::wstring& GetTextureName() const;
    /// The texture's type; TEX_TYPE_2D, the type every texture starts with, without one.
    EnTextureType GetTextureType() const;
    bool IsInvalid() const { return !m_texture.valid(); }
    /// Releases the texture.
    void SetInvalid();

    CTextureState* SetTextureCoordSet(unsigned int coordSet);
    unsigned int GetTextureCoordSet() const { return m_coordSet; }
    CTextureState* SetEnvironmentMode(EnEnvironmentMode mode);
    EnEnvironmentMode GetEnvironmentMode() const { return m_environmentMode; }
    CTextureState* SetEnvironmentColor(const CColor& colour);
    const CColor& GetEnvironmentColor() const { return m_environmentColour; }
    CTextureState* SetTextureBorderColour(const CColor& colour);
    const CColor& GetTextureBorderColour() const { return m_borderColour; }

    /// All three directions.
    CTextureState* SetWrap(EnWrapMode mode);
    /// Directions 1, 2 and 3.
    CTextureState* SetWrap(EnWrapMode first, EnWrapMode second, EnWrapMode third);
    /// One direction; any other parameter changes nothing.
    CTextureState* SetWrap(EnWrapParameter parameter, EnWrapMode mode);
    /// Direction 2 or 3 its own, any other value direction 1.
    EnWrapMode GetWrap(EnWrapParameter parameter) const;

    /// Stores the mode when the parameter accepts it and answers the state; answers null and
    /// keeps the stored mode when it refuses (with a line on standard output, see the source).
    CTextureState* SetFilter(EnFilterParameter parameter, EnFilterMode mode);
    /// Minification, then magnification; answers the state whatever they answered.
    CTextureState* SetFilter(EnFilterMode minification, EnFilterMode magnification);
    /// The anisotropy mode as stored; minification (any parameter but 1 and 2) and
    /// magnification as stored for a mipmapped texture, else reduced to a non-mipmap mode. A
    /// state without a texture counts as one with a texture that is not mipmapped.
    EnFilterMode GetFilter(EnFilterParameter parameter) const;
    /// 3 and 5 become nearest, 4 and 6 linear; other modes stay.
    static EnFilterMode GetSuitableFilterParamForNonMipmapTex(EnFilterMode mode);

    /// Copies the matrix into the state; null removes the transform.
    void SetUseTransform(const CMatrix4<float>* transform);
    const CMatrix4<float>* GetUseTransform() const { return m_transform.get(); }

    /// Equal coordinate set, environment mode and colour, border colour, stored wrap and
    /// filter modes, texture and transform (shaders read the transform); the parent is not
    /// compared. False for null.
    bool EqualTo(const CTextureState* other) const;

    CStateSet* GetParent() const { return m_parent; }

private:
    friend class CStateSet;

    /// Marks the parent's texture hash pending.
    void Changed();

    unsigned int m_coordSet = 0;
    EnEnvironmentMode m_environmentMode = EM_REPLACE;
    CColor m_environmentColour = CColor::White;
    CColor m_borderColour = CColor::Black;
    EnWrapMode m_wrap[3] = {WM_REPEAT, WM_REPEAT, WM_REPEAT}; // parameters 1, 2, 3
    EnFilterMode m_filter[3] = {FM_LINEAR_MIPMAP_LINEAR, FM_LINEAR, FM_ANISOTROPIC_2};
    CRefPtr<CTexture> m_texture;
    CStateSet* m_parent; // not referenced: the parent owns this state
    std::unique_ptr<CMatrix4<float>> m_transform;
};

} // namespace kbe
