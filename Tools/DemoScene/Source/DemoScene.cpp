/*
 * Fills a scene with a square grid of boxes whose places, heights and colours follow from their
 * index alone, so the same count gives the same grid. The constructor first makes what boxes share
 * (the cube, a render source for instances, the state sets), then runs one loop that picks a box's
 * form by kind and origin, adds its node to the root octree node and widens m_bounds. Box geometry
 * comes from the static unit cube behind Cube(), directly or through MakeBox. The overview camera
 * reads m_bounds, so it needs a constructed scene, while lighting and camera placement are static
 * and work alone.
 */
#include <BrannickDemo/DemoScene.h>

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GBrannickHelper.h>
#include <Brannick/GCamera.h>
#include <Brannick/GLight.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderSource.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace kbe::view {

namespace {

// A side of 7 in a cell of 10 leaves a gap of 3 between neighbours. Heights are c_lowest plus a
// step of 0 to 36, so they run from 4 to 40, and 40 is also where BoxColour reaches full
// brightness.
constexpr float c_spacing = 10.0f;
constexpr float c_side = 7.0f;
constexpr float c_lowest = 4.0f;
constexpr std::size_t c_heights = 37;
// The palette's bands: across the grid, along it, and two of height.
constexpr std::size_t c_acrossBands = 4, c_alongBands = 2, c_heightBands = 2;
// The band counts multiply to the palette size. Changing one without c_colours would leave indices
// outside the arrays or entries no box reaches.
static_assert(c_acrossBands * c_alongBands * c_heightBands == CDemoScene::c_colours);

/// The six faces of a unit box: the outward normal and the four corners (bit 0 x, bit 1 y,
/// bit 2 z), counter-clockwise seen from outside.
struct Face
{
    CVec3<float> normal;
    std::array<int, 4> corners;
};
// The corner numbers go straight to CBox3::GetCorner, which must number corners by the same bits.
// For +X, corners 1, 3, 7, 5 step along +Y and then +Z, and Y cross Z gives the outward +X.
constexpr std::array<Face, 6> c_faces = {{
    {{-1, 0, 0}, {0, 4, 6, 2}},
    {{1, 0, 0}, {1, 3, 7, 5}},
    {{0, -1, 0}, {0, 1, 5, 4}},
    {{0, 1, 0}, {2, 6, 7, 3}},
    {{0, 0, -1}, {0, 2, 3, 1}},
    {{0, 0, 1}, {4, 5, 7, 6}},
}};

/// A colour running from teal to orange across the grid, brighter for taller boxes.
CColor BoxColour(float u, float v, float height)
{
    // A box of height 4 gets 0.685 of the colour and one of 40 gets all of it.
    const float light = 0.65f + 0.35f * std::min(height / 40.0f, 1.0f);
    // Clamping comes before the conversion because a float outside the range of std::uint8_t has
    // no defined result.
    auto channel = [light](float value) { return std::uint8_t(std::clamp(value * light, 0.0f, 255.0f)); };
    return CColor(channel(40 + 200 * u), channel(150 + 40 * v - 60 * u), channel(200 - 150 * u + 30 * v), 255);
}

/// The band of a fraction (0 to 1) among `bands`, and its middle.
std::size_t Band(float fraction, std::size_t bands)
{
    // The minimum keeps a fraction of exactly 1 in the last band: with 4 bands, 0.5 gives band 2,
    // while 1.0 would give 4 and is held at 3.
    return std::min(std::size_t(fraction * float(bands)), bands - 1);
}
float BandMiddle(std::size_t band, std::size_t bands)
{
    return (float(band) + 0.5f) / float(bands);
}

/// The cube of every box: 0 to 1 on each axis, four vertices of a face's normal a face.
struct CCube
{
    CCube()
    {
        const CBox3<float> unit({0, 0, 0}, {1, 1, 1});
        for (const Face& face : c_faces) {
            // Indices count from the face's own first vertex, since faces share no vertices: the
            // third face starts at 8 and adds 8, 9, 10 and 8, 10, 11.
            const auto first = unsigned(positions.size());
            for (int corner : face.corners) {
                positions.push_back(unit.GetCorner(corner));
                normals.push_back(face.normal);
            }
            for (unsigned index : {0u, 1u, 2u, 0u, 2u, 3u})
                indices.push_back(first + index);
        }
    }
    std::vector<CVec3<float>> positions, normals;
    std::vector<unsigned> indices;
};

const CCube& Cube()
{
    // Built on the first call and kept for the program's life, so references to it stay valid.
    static const CCube cube;
    return cube;
}

} // namespace

CShaderProgram* CDemoScene::LitInstancingProgram()
{
    // The constructor calls this for each instancing state set, with the same names each time.
    CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
    const std::wstring folder = CBrannickHelper::GetResourcesPath() + L"Shaders/Instancing/";
    CShader* vertex = programs->GetOrCreateShader(L"demo_instance_lit_vs", CShader::ST_VERTEX, SL_AUTO);
    vertex->LoadShaderFromFile(folder + L"instance_lit_vs.glsl");
    CShader* fragment = programs->GetOrCreateShader(L"demo_instance_fs", CShader::ST_FRAGMENT, SL_AUTO);
    fragment->LoadShaderFromFile(folder + L"instance_fs.glsl");
    CShaderProgram* program = programs->GetOrCreate(L"demo_instance_lit_program", SL_AUTO);
    program->SetVertexShader(vertex);
    program->SetFragmentShader(fragment);
    return program;
}

CDemoScene::CDemoScene(CScene& scene, std::size_t boxes, bool gpuBuffers, const CVec3<double>& origin, EnBoxes kind)
{
    // The cube supplies the buffers of the instances' mesh source and the target of reference
    // renderables. Static batches and boxes around another origin take their vertices from Cube()
    // instead.
    const CRefPtr<CPrimitiveRenderable> cube = MakeCube(gpuBuffers);
    CRefPtr<CRenderSource> source;
    if (kind == BOXES_INSTANCES) {
        const CRefPtr<CMeshSource> mesh = CRenderSourceManager::GetInstancePtr()->CreateMeshSource();
        mesh->Initialise(cube->GetVertexBufferData(), cube->GetIndexBufferData());
        source = mesh.get();
    }
    // Lit by the material: one state set per colour of the palette, and for instances one
    // more that also places them.
    std::array<CRefPtr<CStateSet>, c_colours> palette, instancing;
    // The index is taken apart in the order the box loop puts it together, and the two must change
    // as one. Entry 13 is across 1, along 1, tall 1, and the loop forms 1 + 4 * 1 + 8 * 1 = 13.
    for (std::size_t i = 0; i < c_colours; ++i) {
        const std::size_t across = i % c_acrossBands, along = (i / c_acrossBands) % c_alongBands,
                          tall = i / (c_acrossBands * c_alongBands);
        // A band's colour is that of its middle; the two height bands stand at 13.25 and 31.75.
        const CColor colour = BoxColour(BandMiddle(across, c_acrossBands), BandMiddle(along, c_alongBands),
                                        c_lowest + float(c_heights) * BandMiddle(tall, c_heightBands));
        for (auto* states : {&palette[i], &instancing[i]}) {
            *states = new CStateSet;
            (*states)->SetLightingEnabled(true);
            (*states)->SetDepthTestEnabled(true);
            (*states)->SetMaterial(colour);
        }
        if (kind == BOXES_INSTANCES)
            instancing[i]->SetShaderProgram(LitInstancingProgram());
    }
    // Batched boxes carry their colour in their vertices, lit as the palette's material is.
    CRefPtr<CStateSet> vertexColoured = new CStateSet;
    vertexColoured->SetLightingEnabled(true);
    vertexColoured->SetDepthTestEnabled(true);
    vertexColoured->SetVertexColourTracking(CTB_AMBIENT | CTB_DIFFUSE);

    // The comparison is exact, so an origin of (1, 0, 0) already counts as far.
    const bool far = origin != CVec3<double>();
    // Rounding up makes room for every box, and the last row may be short: 10 boxes give 4 a row
    // in rows of 4, 4 and 2. With no boxes perRow is 0, but the loop that divides by it does not
    // run.
    const auto perRow = std::size_t(std::ceil(std::sqrt(double(boxes))));
    const float extent = c_spacing * float(perRow);
    COcttreeSceneNode* octree = scene.GetRootOcttreeNode();
    for (std::size_t i = 0; i < boxes; ++i) {
        const std::size_t column = i % perRow, row = i / perRow;
        // The sum is made in double and rounded once. With 4 a row around the world's origin,
        // columns start at -20, -10, 0 and 10.
        const float x = float(origin.x + double(c_spacing * float(column) - extent / 2));
        const float y = float(origin.y + double(c_spacing * float(row) - extent / 2));
        const auto z = float(origin.z);
        // Heights from a small hash of the place, so that the grid reads as a city block.
        const std::size_t hash = (column * 73856093u) ^ (row * 19349663u);
        // Column 1 of row 0 hashes to 73856093, which leaves step 23 and so a height of 27.
        const std::size_t step = hash % c_heights;
        const float height = c_lowest + float(step);
        // With 4 a row, that box lies in across band 1, along band 0 and the upper height band,
        // giving 1 + 0 + 8 = 9.
        const std::size_t colour = Band(float(column) / float(perRow), c_acrossBands) +
            c_acrossBands * Band(float(row) / float(perRow), c_alongBands) +
            c_acrossBands * c_alongBands * Band(float(step) / float(c_heights), c_heightBands);
        CVisualNode* node = nullptr;
        if (kind == BOXES_STATIC_BATCHES) {
            auto* batchNode = new CBatchNode;
            CBatchRenderable* box = batchNode->CreateBatchRenderable();
            box->SetPrimitiveType(OT_TRIANGLE_LIST);
            const CCube& data = Cube();
            // One copy of the palette colour for each of the 24 vertices, so that boxes of
            // different colours can share one state set.
            const std::vector<CColor> colours(data.positions.size(), palette[colour]->GetDiffuse());
            box->SetPrimitiveData(data.positions.data(), unsigned(data.positions.size()), data.normals.data(), nullptr,
                                  colours.data(), nullptr, data.indices.data(), unsigned(data.indices.size()));
            box->SetStateSet(vertexColoured.get());
            node = batchNode;
        } else if (kind == BOXES_INSTANCES) {
            auto* batchNode = new CBatchNode;
            CBatchRenderable* box = batchNode->CreateBatchRenderable();
            box->SetPrimitiveType(OT_TRIANGLE_LIST);
            box->SetRenderSource(source);
            box->SetStateSet(palette[colour].get());
            box->SetInstanceStateSet(instancing[colour].get());
            node = batchNode;
        } else if (far) {
            // A node's float transform would round the box's place far out; vertices of its own
            // in world coordinates keep it, for large-coordinate fixing to re-base.
            const CVec3<double> corner(origin.x + double(c_spacing) * double(column) - double(extent) / 2,
                                       origin.y + double(c_spacing) * double(row) - double(extent) / 2, origin.z);
            // Size and place are already in these vertices, which is why this branch gets no
            // transform below.
            CPrimitiveRenderable* box = MakeBox(gpuBuffers, corner, {c_side, c_side, height});
            box->SetStateSet(palette[colour].get());
            node = new CVisualNode;
            node->AddRenderable(box);
        } else {
            auto* box = new CRefRenderable(cube.get());
            box->SetStateSet(palette[colour].get());
            node = new CVisualNode;
            node->AddRenderable(box);
        }
        // Scaling comes before moving, so the unit cube ends up covering x to x + c_side, as
        // merged into m_bounds; the other order would scale the offset too. Batch nodes need the
        // transform at any origin because their cube stays at unit size.
        if (!far || kind != BOXES_REFERENCES)
            node->SetTransform(CMatrix4<float>::MakeScale({c_side, c_side, height}) *
                               CMatrix4<float>::MakeTranslation({x, y, z}));
        octree->AddChild(node);
        m_bounds.Merge(CBox3<float>({x, y, z}, {x + c_side, y + c_side, z + height}));
    }

    AddSunlight(scene);
}

void CDemoScene::AddSunlight(CScene& scene)
{
    scene.SetAmbient(CColor(70, 70, 80, 255));
    CLight* sun = scene.CreateLight(L"sun");
    sun->SetType(CLight::LT_DIRECTIONAL);
    // The light travels toward +X and +Y and down, so it falls on the tops and the -X and -Y
    // sides, the ones the overview camera faces.
    sun->SetDirection(CVec3<float>(0.5f, 0.8f, -1.0f));
    sun->SetDiffuse(CColor(235, 230, 215, 255));
    sun->SetAmbient(CColor(40, 40, 40, 255));
}

CPrimitiveRenderable* CDemoScene::MakeCube(bool gpuBuffers)
{
    return MakeBox(gpuBuffers, {}, {1, 1, 1});
}

CPrimitiveRenderable* CDemoScene::MakeBox(bool gpuBuffers, const CVec3<double>& corner, const CVec3<float>& size)
{
    const CCube& data = Cube();
    std::vector<CVec3<float>> positions;
    positions.reserve(data.positions.size());
    // Unit coordinates are 0 or 1, so multiplying by the size is exact. The normals are reused as
    // they are, since stretching along the axes does not tilt a face; sizes must be positive to
    // keep the winding.
    for (const CVec3<float>& unit : data.positions)
        positions.emplace_back(float(corner.x + double(unit.x * size.x)), float(corner.y + double(unit.y * size.y)),
                               float(corner.z + double(unit.z * size.z)));
    auto* box =
        new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, gpuBuffers);
    box->SetData(data.indices, positions, data.normals, {}, {}, {});
    box->SetPrimitiveType(OT_TRIANGLE_LIST);
    return box;
}

void CDemoScene::PlaceCamera(CCamera& camera, const CVec3<double>& eye, const CVec3<double>& target)
{
    // Eye and target must differ, or there is no direction to normalise.
    CVec3<double> direction = target - eye;
    direction.Normalize();
    // Up is +Z unless the camera looks straight up or down.
    CVec3<double> up(0, 0, 1);
    // Within about 2.6° of vertical the cross product with +Z shrinks toward zero and gives no
    // dependable side, so +Y stands in.
    if (std::abs(direction.z) > 0.999)
        up = CVec3<double>(0, 1, 0);
    const CVec3<double> side = direction.Cross(up);
    // Crossing back makes up perpendicular to the view. It needs normalising because side is
    // shorter than 1 whenever the view is tilted.
    up = side.Cross(direction);
    up.Normalize();
    camera.SetAllParamsd(CCamera::CT_PERSPECTIVE, eye, direction, up, 1.0, 1.0, 1000.0, std::numbers::pi / 4, 1.0);
    camera.Invalidate(true, true, false);
}

void CDemoScene::PlaceCameraOverview(CCamera& camera) const
{
    const CVec3<float> size = m_bounds.GetSize();
    const CVec3<float> centre = m_bounds.GetCenter();
    const double ground = m_bounds.Min.z;
    // The eye lies outside the grid past its low X and low Y edges, at a height set by the wider
    // side of the ground plan. Bounds 100 by 100 around zero put it at (-55, -85, 60).
    const CVec3<double> eye(centre.x - 0.55 * size.x, centre.y - 0.85 * size.y,
                            ground + 0.6 * std::max(size.x, size.y));
    PlaceCamera(camera, eye, CVec3<double>(centre.x, centre.y, ground));
}

} // namespace kbe::view
