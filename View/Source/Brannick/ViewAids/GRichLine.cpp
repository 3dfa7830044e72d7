/*
 * Draws a polyline as triangles whose thickness is handed to a shader as a uniform. The
 * constructor writes six vertices for each segment, and each vertex carries its own end, the
 * opposite end and two small side markers. RichLineProgram supplies one program shared by name
 * between lines, while thickness and colour sit in the state set of each line. All geometry is
 * built once, in the constructor, and the points are copied into the vertex lists there.
 */
#include <Brannick/GRichLine.h>

#include <Brannick/GBrannickHelper.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GShader.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <vector>

namespace kbe {

namespace {

// Both names are used twice, for the shared stages and for the line's own state set. The two uses
// must stay equal, as the line's value replaces the shared one by name.
constexpr const char* c_thicknessUniform = "thickness";
constexpr const char* c_colourUniform = "lineColor";

/// One vertex of a segment's two triangles: which end it sits at and its side marker.
struct CCorner
{
    // Picks the vertex's own position from the segment's two points; the point not picked is
    // stored as the opposite end.
    bool atEnd;
    // Goes to texture coordinate set 0, and extra to set 1.
    CVec2<float> side;
    CVec2<float> extra;
};

// Read in threes: the first triangle has two corners at the start and one at the end, the second
// has one at the start and two at the end.
constexpr CCorner c_corners[6] = {
    {false, {1, 1}, {-1, 0}}, {false, {-1, 1}, {1, 0}}, {true, {1, 0}, {1, 0}},
    {false, {1, 1}, {1, 0}},  {true, {1, 0}, {-1, 0}},  {true, {-1, 0}, {1, 0}},
};

/// The shared program with its stages, loaded from the resource folder the first time; null
/// when the device runs no programs.
CShaderProgram* RichLineProgram(float thickness, const CColor& colour)
{
    CShaderProgramManager* manager = CShaderProgramManager::GetInstance();
    CShaderProgram* program = manager ? manager->GetOrCreate(L"RichLine", SL_AUTO) : nullptr;
    if (!program)
        return nullptr;
    const std::wstring& folder = CBrannickHelper::GetResourcesPath();
    CShader* vertex = manager->GetOrCreateShader(L"RichLineShaderVS", CShader::ST_VERTEX, SL_AUTO);
    // A stage that is already complete came from an earlier line and is used as it is, so its file
    // is not read again and its uniforms are not added twice.
    if (vertex && !vertex->IsCompleted()) {
        vertex->LoadShaderFromFile(folder + L"Shaders/richline_vs.glsl");
        vertex->AddAutoLinkUniform("mvpMatrix", CShaderUniform::ALST_MODEL_VIEW_PROJECT_MATRIX);
        vertex->AddAutoLinkUniform("mvpInversedMatrix", CShaderUniform::ALST_MODEL_VIEW_PROJECT_INVERSED_MATRIX);
        vertex->AddAutoLinkUniform("viewPort", CShaderUniform::ALST_VIEWPORT_SIZE);
        vertex->AddAutoLinkUniform("isOrtho", CShaderUniform::ALST_CAMERA_ISORTHO);
        vertex->AddAutoLinkUniform("orthoWindowHeight", CShaderUniform::ALST_CAMERA_ORTHOWINDOWHEIGHT);
        vertex->AddInternalUniform(new CShaderUniform(c_thicknessUniform, thickness));
    }
    CShader* fragment = manager->GetOrCreateShader(L"richLineShaderFS", CShader::ST_FRAGMENT, SL_AUTO);
    if (fragment && !fragment->IsCompleted()) {
        fragment->LoadShaderFromFile(folder + L"Shaders/richline_fs.glsl");
        fragment->AddInternalUniform(new CShaderUniform(c_colourUniform, colour));
    }
    program->SetVertexShader(vertex);
    program->SetFragmentShader(fragment);
    program->SetGLSLAutoAttributeLocationEnabled(true);
    program->Touch();
    return program;
}

} // namespace

CRichLine::CRichLine(const CVec3<float>* points, std::uint32_t count, std::uint32_t thickness, const CColor& colour,
                     std::uint32_t)
{
    // Held here until the node takes it, so that nothing leaks if a step throws.
    const CRefPtr<CPrimitiveRenderable> renderable =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 2, false);
    m_renderable = renderable.get();
    // The test comes before the subtraction because count is unsigned and 0 - 1 would wrap around.
    // Null points or fewer than two give empty lists; 4 points give 3 segments and 18 vertices.
    const std::size_t segments = points && count >= 2 ? std::size_t(count) - 1 : 0;
    std::vector<CVec3<float>> positions;
    std::vector<CVec3<float>> others;
    std::vector<CVec2<float>> sides;
    std::vector<CVec2<float>> extras;
    positions.reserve(6 * segments);
    others.reserve(6 * segments);
    sides.reserve(6 * segments);
    extras.reserve(6 * segments);
    for (std::size_t i = 0; i < segments; ++i)
        for (const CCorner& corner : c_corners) {
            // For a segment from A to B the positions come out as A, A, B, A, B, B and the
            // opposite ends as B, B, A, B, A, A.
            positions.push_back(corner.atEnd ? points[i + 1] : points[i]);
            others.push_back(corner.atEnd ? points[i] : points[i + 1]);
            sides.push_back(corner.side);
            extras.push_back(corner.extra);
        }
    m_renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
    m_renderable->SetVertexArray(positions, false);
    // The normal slot carries the opposite ends, not normals. That is why the renderable is
    // created with PRA_NORMAL and two texture sets.
    m_renderable->SetNormalArray(others);
    m_renderable->SetTextureArray(0, sides);
    m_renderable->SetTextureArray(1, extras);

    const auto width = float(thickness);
    CRefPtr<CStateSet> states = new CStateSet;
    // The program may be null; the uniforms are added all the same.
    states->SetShaderProgram(RichLineProgram(width, colour));
    // The shared stages keep the first line's values; each line's own set overrides them.
    states->AddUniform(CShader::ST_VERTEX, new CShaderUniform(c_thicknessUniform, width));
    states->AddUniform(CShader::ST_FRAGMENT, new CShaderUniform(c_colourUniform, colour));
    m_renderable->SetStateSet(states.get());
    AddRenderable(m_renderable);
}

} // namespace kbe
