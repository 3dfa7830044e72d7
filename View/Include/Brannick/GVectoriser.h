#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

struct FT_GlyphSlotRec_;

namespace kbe {

/// One flattened contour of a glyph outline: the outline's integer coordinates as doubles
/// (z = 0), arcs replaced by samples, closed implicitly (the last point never repeats the first).
class BRANNICK_API GContour
{
public:
    /// Flattens the points (z = 0) with their FreeType tags (low two bits: 1 on-curve, 0 conic
    /// control, 2 cubic control; 3 is no point kind and adds nothing).
    GContour(const CVec3<double>* points, const unsigned char* tags, unsigned int count);

    const std::vector<CVec3<double>>& GetPoints() const { return m_points; }

private:
    void Append(const CVec3<double>& point);

    std::vector<CVec3<double>> m_points;
};

/// A primitive as the tessellator delivers it: kind 4 triangles, 5 strip, 6 fan.
struct BRANNICK_API GTessPrimitive
{
    GTessPrimitive() { points.reserve(128); }

    /// Appends the primitive as a triangle list: a strip turns every second triangle back
    /// to keep the winding, a fan gets three vertices of its own per triangle. Other kinds
    /// add nothing.
    void AppendTriangles(std::vector<CVec2<float>>& vertices, std::vector<unsigned int>& indices) const;

    std::vector<CVec3<double>> points;
    std::int32_t type = 0;
};

/// The result of one tessellation; owns its primitives and the points made at crossings.
class BRANNICK_API GTessMesh
{
public:
    GTessMesh() { m_finished.reserve(16); }

    unsigned int GetPrimitiveCount() const { return unsigned(m_finished.size()); }
    /// Null when out of range.
    const GTessPrimitive* GetPrimitive(unsigned int index) const
    {
        return index < m_finished.size() ? m_finished[index].get() : nullptr;
    }
    /// The last tessellator error of the run, 0 when none.
    std::int32_t GetLastError() const { return m_lastError; }

private:
    friend struct GTessCallbacks;

    std::unique_ptr<GTessPrimitive> m_open;
    std::vector<std::unique_ptr<GTessPrimitive>> m_finished;
    // A list, so that the addresses handed to the tessellator stay put while it grows.
    std::list<CVec3<double>> m_combined;
    std::int32_t m_lastError = 0;
};

/// Turns the outline in a FreeType glyph slot into flat contours and, on request, into
/// triangles through the GLU tessellator. Build it right after the glyph was loaded (the
/// slot's arrays are read in the constructor only). One per glyph build, on the building thread.
class BRANNICK_API GVectoriser
{
public:
    /// A null slot gives a vectoriser without contours.
    explicit GVectoriser(FT_GlyphSlotRec_* slot);
    virtual ~GVectoriser();
    GVectoriser(const GVectoriser&) = delete;
    GVectoriser& operator=(const GVectoriser&) = delete;

    /// Replaces the mesh by a tessellation of all contours, filled by the outline's rule
    /// (even-odd when its flag says so, else non-zero).
    void Tessellate(double normalZ);

    std::uint16_t GetContourCount() const { return m_contourCount; }
    /// Null when the index is not below the contour count.
    const GContour* GetContour(unsigned int index) const
    {
        return index < m_contours.size() ? m_contours[index].get() : nullptr;
    }
    /// The mesh of the last Tessellate; null before.
    const GTessMesh* GetMesh() const { return m_mesh.get(); }

private:
    void BuildContours(FT_GlyphSlotRec_* slot);

    std::vector<std::unique_ptr<GContour>> m_contours;
    std::unique_ptr<GTessMesh> m_mesh;
    std::uint16_t m_contourCount = 0;
    std::int32_t m_outlineFlags = 0;
};

} // namespace kbe
