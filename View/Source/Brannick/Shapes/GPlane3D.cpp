/*
 * Makes a rectangle in space from a centre, two directions and two sizes. m_plane holds the
 * geometry in double, and SetGeometry derives the float vertex arrays of the renderable from it.
 * The getters read m_plane back, so they report the stored surface and not the vertices.
 */
#include <Brannick/GPlane3D.h>

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTangentHelper.h>

#include <Talvane/CSurface3d.h>

#include <Quillon/CVec2.h>

#include <array>
#include <cmath>
#include <vector>

namespace kbe {

CPlane3D::CPlane3D(const CVec3<float>& centre, const CVec3<float>& widthDir, const CVec3<float>& heightDir, float width,
                   float height, const CColor& colour, bool twoSided, bool vertexColours)
    : m_plane(std::make_unique<CPlane>())
{
    SetGeometry(CVec3<double>(centre), CVec3<double>(widthDir), CVec3<double>(heightDir), double(width),
                double(height));
    m_renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    CStateSet* states = m_renderable->GetOrCreateStateSet();
    // The colour goes either into the four vertices or into the material's ambient and diffuse
    // parts, never both.
    if (vertexColours) {
        m_renderable->ModifyVertexDeclaration(
            CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL | CPrimitiveRenderable::PRA_COLOR, 1);
        m_renderable->SetColorArray(std::vector<CColor>(4, colour));
    } else {
        states->SetAmbient(colour);
        states->SetDiffuse(colour);
    }
    // Blending is switched on only for a colour that is not fully opaque.
    if (colour.a < 255)
        states->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
    if (twoSided) {
        // The face mode and the two-sided light model are set together, so the back is covered by
        // the lighting setup as well as drawn.
        states->SetFaceMode(FM_FRONT_AND_BACK);
        states->SetLightModelTwoSided(true);
    }
}

CPlane3D::~CPlane3D() = default;

void CPlane3D::SetGeometry(const CVec3<double>& centre, const CVec3<double>& widthDir, const CVec3<double>& heightDir,
                           double width, double height)
{
    if (!m_plane)
        return;
    m_plane->SetPos(centre);
    m_plane->SetDirU(widthDir);
    m_plane->SetDirV(heightDir);
    // Ranges centred on zero make the stored position the middle of the rectangle: a width of 4
    // runs from -2 to 2.
    m_plane->SetRangeU({-0.5 * width, 0.5 * width});
    m_plane->SetRangeV({-0.5 * height, 0.5 * height});

    const std::array<CVec3<double>, 4> corners = m_plane->GetEndpoints();
    std::vector<CVec3<float>> positions;
    for (const CVec3<double>& corner : corners)
        positions.emplace_back(corner);
    const std::vector<CVec3<float>> normals(4, CVec3<float>(m_plane->GetNormal()));
    // The coordinates and indices take the corners as going round the rectangle. Both triangles
    // share the diagonal from 0 to 2, and any change to the corner order has to be carried into
    // both lists.
    const std::vector<CVec2<float>> textureCoords{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<unsigned int> indices{0, 2, 3, 0, 1, 2};

    m_renderable->ModifyVertexDeclaration(
        CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL | CPrimitiveRenderable::PRA_TANGENT, 1);
    m_renderable->SetVertexArray(positions, true);
    m_renderable->SetNormalArray(normals);
    m_renderable->SetIndexArray(indices, true);
    m_renderable->SetTextureArray(0, textureCoords);
    std::vector<CVec3<float>> tangents;
    // The tangents are generated from the renderable itself, so its positions, normals, indices
    // and texture coordinates must be set first.
    CTangentHelper::GenTangents(m_renderable, tangents);
    m_renderable->SetTangentArray(tangents);
}

CVec3<float> CPlane3D::GetCenterPos() const
{
    return CVec3<float>(m_plane->GetPos());
}

CVec3<float> CPlane3D::GetWidthDir() const
{
    return CVec3<float>(m_plane->GetDirU());
}

CVec3<float> CPlane3D::GetHeightDir() const
{
    return CVec3<float>(m_plane->GetDirV());
}

CVec3<float> CPlane3D::GetNormal() const
{
    return CVec3<float>(m_plane->GetNormal());
}

float CPlane3D::GetWidth() const
{
    // The width is not stored separately: it is the length of the U range, so -2 to 2 gives 4.
    return float(m_plane->GetRangeU().Length());
}

float CPlane3D::GetHeight() const
{
    return float(m_plane->GetRangeV().Length());
}

float CPlane3D::GetDiagonalLength() const
{
    // The squares are summed in double and only the root is narrowed to float; sides 3 and 4 give
    // 5.
    const double w = GetWidth();
    const double h = GetHeight();
    return float(std::sqrt(w * w + h * h));
}

CMathPlane<float> CPlane3D::GetMathPlane() const
{
    // The plane is unbounded: it keeps a point and the normal, and the width and height play no
    // part.
    return CMathPlane<float>(GetCenterPos(), GetNormal());
}

} // namespace kbe
