/*
 * Draws three kinds of helper outline with plain lines: a box in space, a rectangle on the canvas
 * and a line between two points. Each constructor sets the vertex layout, the primitive type and
 * the render states on the renderable inherited from the base node. After that, Update replaces
 * the vertex positions, and the rectangle also chooses its line pattern there. Colour arrays have
 * a fixed length per shape, so they can be set before any position exists and stay valid through
 * later updates.
 */
#include <Brannick/GRubberBand.h>

#include "Resources/GStandardShader.h"

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <string>
#include <vector>

namespace kbe {

namespace {

constexpr int c_colourBits = CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_COLOR;
constexpr int c_solidPattern = 0xFFFF;
/// Bits 0 to 2 and 13 to 15: a dashed line.
constexpr int c_dashedPattern = 0xE007;
// A line list shares no vertices, so each edge needs its own two. The total must match what Update
// pushes: 16 for the two faces and 8 for the uprights.
constexpr unsigned c_boxVertexCount = 2 * CRubberBox::c_edgeCount;
// A strip closes only if it returns to its start, so four corners take five vertices.
constexpr unsigned c_rectVertexCount = 5;
const CColor c_boxColour(255, 0, 0, 255);
const CColor c_rectColour(51, 153, 255, 255);

} // namespace

// ---- CRubberBox ---------------------------------------------------------------------------

CRubberBox::CRubberBox()
{
    Init();
}

CRubberBox::CRubberBox(const CBox3<float>& box)
{
    Init();
    Update(box);
}

void CRubberBox::Init()
{
    m_renderable->ModifyVertexDeclaration(c_colourBits, 0);
    m_renderable->SetPrimitiveType(OT_LINE_LIST);
    SetColor(c_boxColour);
    CStateSet* states = m_renderable->GetOrCreateStateSet();
    states->SetDepthTestEnabled(true);
    states->SetLightingEnabled(false);
    states->SetClipPlaneEnabled(false);
    states->SetLineWidth(2.0f);
    states->SetLineStipple(1, c_solidPattern);
}

void CRubberBox::Update(const CBox3<float>& box)
{
    const CVec3<float>& a = box.Min;
    const CVec3<float>& b = box.Max;
    // Both faces list their corners in the same order, so top[i] lies straight above bottom[i];
    // the uprights below depend on it.
    const CVec3<float> top[4] = {{a.x, a.y, b.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}};
    const CVec3<float> bottom[4] = {{a.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z}};
    std::vector<CVec3<float>> vertices;
    vertices.reserve(c_boxVertexCount);
    // The push order fixes the edge numbers SetLineColor uses: 0 to 3 top, 4 to 7 bottom, 8 to 11
    // uprights. Edge 5 is the bottom face with i = 1, stored as vertices 10 and 11.
    for (const CVec3<float>* face : {top, bottom})
        for (int i = 0; i < 4; ++i) {
            vertices.push_back(face[i]);
            vertices.push_back(face[(i + 1) % 4]);
        }
    for (int i = 0; i < 4; ++i) {
        vertices.push_back(top[i]);
        vertices.push_back(bottom[i]);
    }
    m_renderable->SetVertexArray(vertices, true);
}

void CRubberBox::SetColor(CColor colour)
{
    m_renderable->SetColorArray(std::vector<CColor>(c_boxVertexCount, colour));
}

// Recolours one edge by reading the whole colour array back, changing its two end vertices and
// storing it again, so the other edges keep their colours. A later SetColor overwrites them all.
void CRubberBox::SetLineColor(int edge, CColor colour)
{
    std::vector<CColor> colours;
    m_renderable->GetColorArray(colours);
    // The size test matters as much as the range: the writes below index straight into the array
    // that was read back.
    if (edge < 0 || edge >= c_edgeCount || colours.size() != c_boxVertexCount) {
        CSingleton<CLogManager>::GetInstance().Log(L"CRubberBox::SetLineColor: edge #" + std::to_wstring(edge) +
                                                       L"# is not one of the box's 12 edges.",
                                                   LL_INVALID_ARGUMENT);
        return;
    }
    colours[std::size_t(2 * edge)] = colour;
    colours[std::size_t(2 * edge + 1)] = colour;
    m_renderable->SetColorArray(colours);
}

// ---- CRubberRect --------------------------------------------------------------------------

CRubberRect::CRubberRect()
{
    Init();
}

CRubberRect::CRubberRect(const CVec2<float>& start, const CVec2<float>& end)
{
    Init();
    Update(start, end);
}

void CRubberRect::Init()
{
    m_renderable->ModifyVertexDeclaration(c_colourBits, 0);
    m_renderable->SetPrimitiveType(OT_LINE_STRIP);
    SetColor(c_rectColour);
    CStateSet* states = m_renderable->GetOrCreateStateSet();
    states->SetDepthTestEnabled(false);
    states->SetLightingEnabled(false);
    states->SetClipPlaneEnabled(false);
    SetStandardShaderForRenderSystem(*states);
    AddFlag(SNF_CANVAS);
}

void CRubberRect::Update(const CVec2<float>& start, const CVec2<float>& end)
{
    // A rectangle dragged from right to left is dashed, from left to right solid. From x = 80 to x
    // = 20 it is dashed; equal x values give a solid line.
    m_renderable->GetOrCreateStateSet()->SetLineStipple(1, start.x > end.x ? c_dashedPattern : c_solidPattern);
    const std::vector<CVec3<float>> vertices = {{start.x, start.y, 0.0f},
                                                {end.x, start.y, 0.0f},
                                                {end.x, end.y, 0.0f},
                                                {start.x, end.y, 0.0f},
                                                {start.x, start.y, 0.0f}};
    m_renderable->SetVertexArray(vertices, true);
}

void CRubberRect::SetColor(CColor colour)
{
    m_renderable->SetColorArray(std::vector<CColor>(c_rectVertexCount, colour));
}

// ---- CRubberLine --------------------------------------------------------------------------

CRubberLine::CRubberLine()
{
    // No colours in this layout: white comes from the ambient and diffuse values of the state set.
    m_renderable->ModifyVertexDeclaration(CPrimitiveRenderable::PRA_POSITION, 0);
    m_renderable->SetPrimitiveType(OT_LINE_STRIP);
    CStateSet* states = m_renderable->GetOrCreateStateSet();
    states->SetDepthTestEnabled(false);
    states->SetLightingEnabled(false);
    states->SetAmbient(CColor::White);
    states->SetDiffuse(CColor::White);
    states->SetLineStipple(1, c_solidPattern);
    // The line starts hidden, and Update does not show it; the caller has to.
    SetVisible(false);
}

// The ends are narrowed from double to float here, so far from the origin small moves can be lost.
void CRubberLine::Update(const CVec3<double>& from, const CVec3<double>& to)
{
    m_renderable->SetVertexArray(std::vector<CVec3<float>>{CVec3<float>(from), CVec3<float>(to)}, true);
}

// Empty on purpose of the override: the moving ends never feed a box computed here.
void CRubberLine::ComputeBoundingBox()
{ }

} // namespace kbe
