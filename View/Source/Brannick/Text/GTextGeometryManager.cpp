/*
 * Caches the width ratio, texture rectangle and font page of a character in a font, and owns a
 * vertex buffer shared by texts. A lookup packs a font number and the character into one key; on a
 * miss a single probe character is tessellated and its bounds become the record. The manager is
 * created on first use and also published through an atomic pointer, so that callers can find out
 * whether it exists without creating it.
 */
#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GText.h>
#include <Brannick/GTextGeometryManager.h>
#include <Brannick/GTexture.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace kbe {

namespace {

std::atomic<CTextGeometryManager*> s_existing{nullptr};

// The probe text: one character of size 10 standing in the x-z plane, so its up axis is +z.
constexpr float c_probeCharSize = 10.0f;

} // namespace

CTextGeometryManager& CTextGeometryManager::GetInstance()
{
    // The pointer is stored inside the initialiser, so it is published once, together with the
    // construction, even if several threads arrive first.
    static CTextGeometryManager& instance = []() -> CTextGeometryManager& {
        static CTextGeometryManager made;
        s_existing.store(&made);
        return made;
    }();
    return instance;
}

CTextGeometryManager* CTextGeometryManager::GetInstancePtr()
{
    return &GetInstance();
}

// Null before the first GetInstance and again after destruction. Unlike GetInstancePtr it does not
// construct the manager.
CTextGeometryManager* CTextGeometryManager::GetExistingInstance()
{
    return s_existing.load();
}

CTextGeometryManager::CTextGeometryManager()
{
    CreateShareVertexBufferData(m_capacity);
}

CTextGeometryManager::~CTextGeometryManager()
{
    CTextGeometryManager* self = this;
    // Clears the pointer only if it still names this object.
    s_existing.compare_exchange_strong(self, nullptr);
    RemoveAll();
}

// The result points into m_records and must not be kept past ClearTextGeometry or RemoveAll. Null
// means the probe gave no geometry; a failure is not recorded, so the next request probes again.
CTextGeometryManager::GeomData* CTextGeometryManager::GetOrCreateTextGeometry(wchar_t character,
                                                                              const std::wstring& fontPath)
{
    const std::uint64_t id = GetMixID(character, fontPath);
    if (const auto it = m_records.find(id); it != m_records.end())
        return &it->second;
    if (!CreateTextGeometry(character, fontPath))
        return nullptr;
    return &m_records.at(id);
}

bool CTextGeometryManager::CreateTextGeometry(wchar_t character, const std::wstring& fontPath)
{
    const wchar_t content[2] = {character, 0};
    GText probe(fontPath.c_str(), CVec3<float>(0, 0, 0), CVec3<float>(1, 0, 0), CVec3<float>(0, -1, 0), c_probeCharSize,
                content);
    probe.SetTextPrimitiveType(TEXT_PRIMITIVE_TRIANGLES);
    probe.SetAnchorAlignment(AA_BOTTOM_LEFT);

    std::vector<std::vector<CVec3<float>>> positions;
    std::vector<std::vector<CVec2<float>>> texCoords;
    std::vector<CRefPtr<CTexture>> pages;
    if (!probe.TessellateTexText(positions, texCoords, pages) || positions.empty())
        return false;

    constexpr float inf = std::numeric_limits<float>::infinity();
    // The bounds start inverted, so the first point replaces both ends without a special case.
    CVec3<float> low(inf, inf, inf), high(-inf, -inf, -inf);
    for (const CVec3<float>& p : positions.front())
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }
    CVec2<float> lowUv(inf, inf), highUv(-inf, -inf);
    for (const CVec2<float>& t : texCoords.front())
        for (int i = 0; i < 2; ++i) {
            lowUv[i] = std::min(lowUv[i], t[i]);
            highUv[i] = std::max(highUv[i], t[i]);
        }
    GeomData record;
    // Width runs along x and height along z. A box 6 wide and 10 high gives 0.6, and the probe's
    // size cancels out. A box without width keeps the record's default ratio, which also avoids
    // the division.
    if (high.x - low.x > 0.0f)
        record.ratio = (high.x - low.x) / (high.z - low.z);
    record.minU = lowUv.x;
    record.minV = lowUv.y;
    record.maxU = highUv.x;
    record.maxV = highUv.y;
    record.page = pages.front().get();
    m_records[GetMixID(character, fontPath)] = record;
    return true;
}

std::uint32_t CTextGeometryManager::GetFontPathID(const std::wstring& fontPath)
{
    // A text asks for all its characters in one font: comparing with the last path is cheaper
    // than hashing it again.
    if (m_lastAsked && m_lastAsked->first == fontPath)
        return m_lastAsked->second;
    const auto [it, added] = m_fontPathIds.try_emplace(fontPath, 0);
    // The 0 is a placeholder replaced on insertion alone, so a known path keeps its number.
    // Numbers start from the incremented counter.
    if (added)
        it->second = ++m_lastFontPathId;
    m_lastAsked = &*it;
    return it->second;
}

// The font number fills the upper 32 bits and the character the lower 32, so the parts cannot
// overlap: font 2 with character 65 gives 0x0000000200000041.
std::uint64_t CTextGeometryManager::GetMixID(wchar_t character, const std::wstring& fontPath)
{
    return (std::uint64_t(GetFontPathID(fontPath)) << 32) | std::uint32_t(character);
}

// The capacity does not shrink here: at 1000, a request for 200 reuses the buffer and one for 1500
// replaces it, which ends the life of the pointer returned earlier. Null is possible when the
// buffers could not be made; the next call tries again.
CVertexBufferData* CTextGeometryManager::GetGlobalTextVertexBuffer(std::uint32_t vertexCount)
{
    if (!m_sharedVertexData || vertexCount > m_capacity)
        CreateShareVertexBufferData(std::max(vertexCount, m_capacity));
    return m_sharedVertexData.get();
}

void CTextGeometryManager::CreateShareVertexBufferData(std::uint32_t vertexCount)
{
    // Dropped first, so each early return below leaves null and not a partly bound buffer. The
    // member is filled at the end, once both streams are bound.
    m_sharedVertexData.reset();
    m_capacity = vertexCount;
    CHardwareBufferManager* buffers = CHardwareBufferManager::GetInstancePtr();
    if (!buffers)
        return;
    auto data = std::make_unique<CVertexBufferData>(true, false, false, false, 1, false);
    CVertexDeclaration* declaration = data->GetVertexDeclaration();
    CVertexBufferBinding* binding = data->GetVertexBufferBinding();
    if (!declaration || !binding)
        return;
    for (const EnVertexElementSemantic semantic : {VES_POSITION, VES_TEXTURE_COORDINATES}) {
        const CVertexElement* element = declaration->FindElementBySemantic(semantic, 0);
        if (!element)
            return;
        const std::uint16_t stream = element->GetSource();
        CRefPtr<CVertexBuffer> buffer = buffers->CreateVertexBuffer(declaration->GetVertexSize(stream), vertexCount,
                                                                    BU_DYNAMIC, BT_MAIN_MEMORY, false);
        if (!buffer)
            return;
        binding->SetBinding(stream, buffer);
    }
    data->SetVertexCount(vertexCount);
    m_sharedVertexData = std::move(data);
}

// Font numbers and the shared buffer stay, so keys made later still match the earlier numbering.
void CTextGeometryManager::ClearTextGeometry()
{
    m_records.clear();
}

void CTextGeometryManager::RemoveAll()
{
    m_records.clear();
    m_sharedVertexData.reset();
    m_fontPathIds.clear();
    // This points into the map just cleared; if it stayed set, the next GetFontPathID would
    // compare with a destroyed string.
    m_lastAsked = nullptr;
}

} // namespace kbe
