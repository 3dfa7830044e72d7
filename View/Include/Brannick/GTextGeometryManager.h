#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GVertexIndexData.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace kbe {

class CTexture;

/// The process's cache of texture-text glyphs: per character and font file, the width-to-
/// height ratio of the glyph's quad, its rectangle in its atlas page and the page. It also owns
/// the one vertex data (positions on stream 0, one texture-coordinate set on stream 1) that
/// every texture-text renderable fills just before it is drawn.
///
/// Records point at pages without holding them; a TrueType font that lets its pages go
/// clears the records. A host calls RemoveAll (through GetExistingInstance) before it destroys
/// the render-system registry, so that the shared buffers go while their backend is there.
///
/// A singleton made on first use (thread-safe), destroyed when the library unloads. Frame
/// thread only: no lock.
class BRANNICK_API CTextGeometryManager
{
public:
    struct GeomData
    {
        /// Width over height of the glyph's quad: its advance in character sizes.
        float ratio = 1.0f;
        float minU = 0.0f;
        float minV = 0.0f;
        float maxU = 0.0f;
        float maxV = 0.0f;
        /// The atlas page, not held.
        CTexture* page = nullptr;
    };

    static CTextGeometryManager& GetInstance();
    static CTextGeometryManager* GetInstancePtr();
    /// The instance when it exists (made and not yet destroyed); null otherwise, without
    /// making it. For teardown code.
    static CTextGeometryManager* GetExistingInstance();

    CTextGeometryManager(const CTextGeometryManager&) = delete;
    CTextGeometryManager& operator=(const CTextGeometryManager&) = delete;

    /// The record of a character in a font, made on first request; null when the character
    /// gives no textured glyph (asked again next time).
    GeomData* GetOrCreateTextGeometry(wchar_t character, const std::wstring& fontPath);
    /// The shared vertex data, holding at least that many vertices. It only grows, and growing
    /// replaces it: keep the pointer for one use only. Null without a backend.
    CVertexBufferData* GetGlobalTextVertexBuffer(std::uint32_t vertexCount);
    /// Forgets the glyph records; font path ids and the shared vertex data stay.
    void ClearTextGeometry();
    /// Forgets records and font path ids (ids are not handed out again) and releases the
    /// shared vertex data.
    void RemoveAll();

protected:
    CTextGeometryManager();
    virtual ~CTextGeometryManager();

    bool CreateTextGeometry(wchar_t character, const std::wstring& fontPath);
    std::uint32_t GetFontPathID(const std::wstring& fontPath);
    /// The font path id in the upper 32 bits, the whole character below.
    std::uint64_t GetMixID(wchar_t character, const std::wstring& fontPath);
    void CreateShareVertexBufferData(std::uint32_t vertexCount);

private:
    std::unordered_map<std::wstring, std::uint32_t> m_fontPathIds;
    std::uint32_t m_lastFontPathId = 0;
    /// The entry of the path asked for last; entries of an unordered map keep their address.
    const std::pair<const std::wstring, std::uint32_t>* m_lastAsked = nullptr;
    std::unordered_map<std::uint64_t, GeomData> m_records;
    std::unique_ptr<CVertexBufferData> m_sharedVertexData;
    std::uint32_t m_capacity = 512;
};

} // namespace kbe
