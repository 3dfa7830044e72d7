#pragma once

// Plain attribute and index arrays of the host turned into vertex and index data in one call.

#include <Brannick/BrannickExport.h>

#include <Orvell/CColor.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <vector>

namespace kbe {

class CIndexBufferData;
class CVertexBufferData;

/// Collects positions, normals, texture coordinates (one set), colours and tangents, and
/// exports them as one main-memory vertex buffer per attribute with the matching shared
/// multi-stream declaration. Holds copies of what it is given. Any thread that owns it;
/// Export on the frame thread or in geometry-building code.
class BRANNICK_API CVertexBufferDataHelper
{
public:
    void SetPositionList(const std::vector<CVec3f>& positions) { m_positions = positions; }
    void SetPositionList(const CVec3f* positions, std::uint64_t count)
    {
        m_positions.assign(positions, positions + count);
    }
    void SetNormalList(const std::vector<CVec3f>& normals) { m_normals = normals; }
    void SetNormalList(const CVec3f* normals, std::uint64_t count) { m_normals.assign(normals, normals + count); }
    void SetTangentList(const std::vector<CVec3f>& tangents) { m_tangents = tangents; }
    void SetTangentList(const CVec3f* tangents, std::uint64_t count) { m_tangents.assign(tangents, tangents + count); }
    void SetTextureCoordList(const std::vector<CVec2f>& coordinates) { m_texCoords = coordinates; }
    void SetTextureCoordList(const CVec2f* coordinates, std::uint64_t count)
    {
        m_texCoords.assign(coordinates, coordinates + count);
    }
    void SetColorArray(const std::vector<CColor>& colours) { m_colours = colours; }
    void SetColorArray(const CColor* colours, std::uint64_t count) { m_colours.assign(colours, colours + count); }

    /// Empties the lists; their storage stays for reuse.
    void Clear();

    /// Into vertex data that has a binding (CErrorException otherwise): the vertex count
    /// becomes the number of positions (the start stays), every stream is replaced by one
    /// buffer per non-empty list, in the order positions, normals, colours, tangents,
    /// texture coordinates, and the declaration by the shared multi-stream one of the
    /// present lists. A list shorter than the positions is completed with default values (zero
    /// vectors, opaque black), with a level-3 log entry; entries beyond the position count
    /// are left out.
    void Export(CVertexBufferData* out) const;

private:
    std::vector<CVec3f> m_positions;
    std::vector<CVec3f> m_normals;
    std::vector<CVec2f> m_texCoords;
    std::vector<CColor> m_colours;
    std::vector<CVec3f> m_tangents;
};

/// Collects 32-bit and 16-bit indices and exports them as one main-memory index buffer, the
/// 32-bit list taking precedence.
class BRANNICK_API CIndexBufferDataHelper
{
public:
    void SetIndexList(const std::vector<std::uint16_t>& indices) { m_indices16 = indices; }
    void SetIndexList(const std::uint16_t* indices, std::uint64_t count)
    {
        m_indices16.assign(indices, indices + count);
    }
    void SetIndexList(const std::vector<std::uint32_t>& indices) { m_indices32 = indices; }
    void SetIndexList(const std::uint32_t* indices, std::uint64_t count)
    {
        m_indices32.assign(indices, indices + count);
    }
    /// Each value taken as unsigned.
    void SetIndexList(const std::vector<std::int32_t>& indices) { m_indices32.assign(indices.begin(), indices.end()); }
    /// Exchanges the contents without copying.
    void SwapIndexList(std::vector<std::uint16_t>& indices) { m_indices16.swap(indices); }
    void SwapIndexList(std::vector<std::uint32_t>& indices) { m_indices32.swap(indices); }

    void Clear();

    /// When a list is not empty: out (CErrorException when null) gets the new buffer, start
    /// index 0 and the list's length as index count; otherwise nothing changes.
    void Export(CIndexBufferData* out) const;

private:
    std::vector<std::uint32_t> m_indices32;
    std::vector<std::uint16_t> m_indices16;
};

} // namespace kbe
