/*
 * Holds the texture settings of one state set: texture, coordinate set, colours, wrap and filter
 * modes, and an optional matrix. Setters store a value and then mark the parent's texture hash as
 * dirty, so a cached hash does not outlive a change. Filter modes are checked on the way in and
 * adapted again on the way out, because the texture can change in between. Without a texture, the
 * getters fall back to defaults.
 */
#include <Brannick/GTextureState.h>

#include <Brannick/GStateSet.h>

#include <cstdio>

namespace kbe {

namespace {

// The static string outlives the call, which lets GetTextureName return a reference even when
// there is no texture.
const std::wstring& EmptyName()
{
    static const std::wstring empty;
    return empty;
}

// The filter notes go to standard output, as the host's console shows them.
void Note(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

std::unique_ptr<CMatrix4<float>> CopyOf(const CMatrix4<float>* matrix)
{
    return matrix ? std::make_unique<CMatrix4<float>>(*matrix) : nullptr;
}

// Yields null when no texture manager exists; the state then behaves as one without a texture.
CTexture* TextureOfFile(const std::wstring& fileName)
{
    CTextureManager* manager = CTextureManager::GetInstance();
    return manager ? manager->GetOrCreateByFile(fileName, TU_MIPMAP) : nullptr;
}

} // namespace

CTextureState::CTextureState(CStateSet* parent) : m_parent(parent)
{ }

// The base is default-constructed so that the reference count is not copied from the other state.
// The parent must be set before the assignment, which leaves it alone and notifies it through
// Changed.
CTextureState::CTextureState(CStateSet* parent, const CTextureState& other) : CReferenced(), m_parent(parent)
{
    *this = other;
}

CTextureState::CTextureState(CStateSet* parent, const std::wstring& fileName, unsigned int coordSet)
    : m_coordSet(coordSet), m_environmentColour(), m_texture(TextureOfFile(fileName)), m_parent(parent)
{ }

// Copies everything except the parent, so the state stays attached to its own set. The texture
// object is shared, while the matrix is duplicated and can then change independently.
CTextureState& CTextureState::operator=(const CTextureState& other)
{
    if (this == &other)
        return *this;
    m_coordSet = other.m_coordSet;
    m_environmentMode = other.m_environmentMode;
    m_environmentColour = other.m_environmentColour;
    m_borderColour = other.m_borderColour;
    for (int i = 0; i < 3; ++i) {
        m_wrap[i] = other.m_wrap[i];
        m_filter[i] = other.m_filter[i];
    }
    m_texture = other.m_texture;
    m_transform = CopyOf(other.m_transform.get());
    Changed();
    return *this;
}

CTextureState::~CTextureState() = default;

// Every path that alters a compared field after construction has to end here. A state without a
// parent has no hash to invalidate.
void CTextureState::Changed()
{
    if (m_parent)
        m_parent->DirtyHash(CStateSet::HDF_TEXTURE);
}

CTextureState* CTextureState::SetTexture(CTexture* texture)
{
    m_texture = texture;
    Changed();
    return this;
}

CTextureState* CTextureState::SetTextureName(const std::wstring& fileName)
{
    return SetTexture(TextureOfFile(fileName));
}

const std::wstring& CTextureState::GetTextureName() const
{
    return m_texture ? m_texture->GetName() : EmptyName();
}

EnTextureType CTextureState::GetTextureType() const
{
    return m_texture ? m_texture->GetTextureType() : TEX_TYPE_2D;
}

void CTextureState::SetInvalid()
{
    SetTexture(nullptr);
}

CTextureState* CTextureState::SetTextureCoordSet(unsigned int coordSet)
{
    m_coordSet = coordSet;
    Changed();
    return this;
}

CTextureState* CTextureState::SetEnvironmentMode(EnEnvironmentMode mode)
{
    m_environmentMode = mode;
    Changed();
    return this;
}

CTextureState* CTextureState::SetEnvironmentColor(const CColor& colour)
{
    m_environmentColour = colour;
    Changed();
    return this;
}

CTextureState* CTextureState::SetTextureBorderColour(const CColor& colour)
{
    m_borderColour = colour;
    Changed();
    return this;
}

CTextureState* CTextureState::SetWrap(EnWrapMode mode)
{
    return SetWrap(mode, mode, mode);
}

CTextureState* CTextureState::SetWrap(EnWrapMode first, EnWrapMode second, EnWrapMode third)
{
    m_wrap[0] = first;
    m_wrap[1] = second;
    m_wrap[2] = third;
    Changed();
    return this;
}

// The offset from WP_FIRST is the array index, so a parameter outside the three is ignored and
// leaves the hash untouched.
CTextureState* CTextureState::SetWrap(EnWrapParameter parameter, EnWrapMode mode)
{
    if (parameter >= WP_FIRST && parameter <= WP_THIRD) {
        m_wrap[parameter - WP_FIRST] = mode;
        Changed();
    }
    return this;
}

// Any parameter other than the second or third reads the first mode, which keeps the index in
// range.
CTextureState::EnWrapMode CTextureState::GetWrap(EnWrapParameter parameter) const
{
    return parameter == WP_SECOND || parameter == WP_THIRD ? m_wrap[parameter - WP_FIRST] : m_wrap[0];
}

// Returns null when a mode is refused, leaving the stored filter and the hash as they were, so
// check the result before chaining. Mipmap modes given for magnification are replaced by a plain
// mode instead of being refused.
CTextureState* CTextureState::SetFilter(EnFilterParameter parameter, EnFilterMode mode)
{
    EnFilterMode stored = mode;
    switch (parameter) {
    case FP_MIN:
        if (mode == FM_ANISOTROPIC_1 || mode == FM_ANISOTROPIC_2) {
            Note("Error: min filter can not be set by anisotropic filter mode!");
            return nullptr;
        }
        // The check uses the texture held at this moment. With none set, the mode is accepted and
        // GetFilter adapts it when read.
        if ((mode == FM_LINEAR_MIPMAP_NEAREST || mode == FM_LINEAR_MIPMAP_LINEAR) && m_texture &&
            m_texture->GetUsage() != TU_MIPMAP) {
            Note("Error: min filter can not be set by mipmap filter mode when texture usage is not TU_MIPMAP!");
            return nullptr;
        }
        break;
    case FP_MAG:
        switch (mode) {
        case FM_NEAREST:
        case FM_LINEAR:
            break;
        case FM_NEAREST_MIPMAP_NEAREST:
            Note("Waring: nearest mipmap nearest filter can not be set by mag filter mode, the mag filter mode will be "
                 "automatically degraded to nearest filter!");
            stored = FM_NEAREST;
            break;
        case FM_NEAREST_MIPMAP_LINEAR:
            Note("Waring: nearest mipmap linear filter can not be set by mag filter mode, the mag filter mode will be "
                 "automatically degraded to linear filter!");
            stored = FM_LINEAR;
            break;
        case FM_LINEAR_MIPMAP_NEAREST:
            Note("Waring: linear mipmap nearest filter can not be set by mag filter mode, the mag filter mode will be "
                 "automatically degraded to nearest filter!");
            stored = FM_NEAREST;
            break;
        case FM_LINEAR_MIPMAP_LINEAR:
            Note("Waring: linear mipmap linear filter can not be set by mag filter mode, the mag filter mode will be "
                 "automatically degraded to linear filter!");
            stored = FM_LINEAR;
            break;
        case FM_ANISOTROPIC_1:
        case FM_ANISOTROPIC_2:
            Note("Error: anisotropic filter can not be set by min or mag filter mode!");
            return nullptr;
        // An unknown magnification mode changes nothing, yet still returns the object, unlike the
        // refusals above.
        default:
            return this;
        }
        break;
    case FP_ANISOTROPY:
        if (mode != FM_ANISOTROPIC_1 && mode != FM_ANISOTROPIC_2) {
            Note("Error: anisotropic filter can not be set by min or mag filter mode!");
            return nullptr;
        }
        break;
    default:
        return nullptr;
    }
    // The parameter indexes the array directly, so the three filter enumerators must stay within 0
    // to 2.
    m_filter[parameter] = stored;
    Changed();
    return this;
}

// The two filters are applied independently: if the minification mode is refused, its old value
// stays and magnification is still set. The result is this object either way, so a refusal shows
// only in the printed note.
CTextureState* CTextureState::SetFilter(EnFilterMode minification, EnFilterMode magnification)
{
    SetFilter(FP_MIN, minification);
    SetFilter(FP_MAG, magnification);
    return this;
}

CTextureState::EnFilterMode CTextureState::GetFilter(EnFilterParameter parameter) const
{
    if (parameter == FP_ANISOTROPY)
        return m_filter[FP_ANISOTROPY];
    const EnFilterMode mode = parameter == FP_MAG ? m_filter[FP_MAG] : m_filter[FP_MIN];
    // The stored mode is not modified. FM_LINEAR_MIPMAP_LINEAR reads as FM_LINEAR while there is
    // no texture, and as itself once a TU_MIPMAP texture is set.
    const bool notMipmapped = !m_texture || m_texture->GetUsage() == TU_STATIC;
    return notMipmapped ? GetSuitableFilterParamForNonMipmapTex(mode) : mode;
}

// The part after MIPMAP decides the result: FM_LINEAR_MIPMAP_NEAREST gives FM_NEAREST. SetFilter
// uses the same mapping for magnification, so change both together.
CTextureState::EnFilterMode CTextureState::GetSuitableFilterParamForNonMipmapTex(EnFilterMode mode)
{
    switch (mode) {
    case FM_NEAREST_MIPMAP_NEAREST:
    case FM_LINEAR_MIPMAP_NEAREST:
        return FM_NEAREST;
    case FM_NEAREST_MIPMAP_LINEAR:
    case FM_LINEAR_MIPMAP_LINEAR:
        return FM_LINEAR;
    default:
        return mode;
    }
}

// The matrix is copied, so the caller keeps ownership of its own, and null removes the stored one.
// Writing into an existing matrix avoids a new allocation.
void CTextureState::SetUseTransform(const CMatrix4<float>* transform)
{
    if (transform && m_transform)
        *m_transform = *transform;
    else
        m_transform = CopyOf(transform);
    Changed();
}

// Textures are compared by pointer and matrices by value. The parent is left out, so states of
// different sets can be equal.
bool CTextureState::EqualTo(const CTextureState* other) const
{
    if (!other)
        return false;
    for (int i = 0; i < 3; ++i)
        if (m_wrap[i] != other->m_wrap[i] || m_filter[i] != other->m_filter[i])
            return false;
    // Two absent matrices match, but an absent one never equals a present one, not even an
    // identity matrix.
    const bool sameTransform =
        m_transform ? other->m_transform && *m_transform == *other->m_transform : !other->m_transform;
    return m_coordSet == other->m_coordSet && m_environmentMode == other->m_environmentMode &&
        m_environmentColour == other->m_environmentColour && m_borderColour == other->m_borderColour &&
        m_texture == other->m_texture && sameTransform;
}

} // namespace kbe
