// Every path that bakes geometry into shared buffers moves it by one rule: a static batch's
// package, a render-combine package and a box proxy built under a matrix hold, for a box its
// node turns and scales unevenly, positions moved as points, normals perpendicular to the baked
// faces and pointing out of the box, and tangents within the faces, all of unit length. A
// matrix that flattens the box keeps the normals of the faces it squashes together and turns
// the others into the zero vector.

#include "Support/TestBackend.h"
#include "Support/TestDraws.h"

#include <Brannick/GBatchNode.h>
#include <Brannick/GBatchPackage.h>
#include <Brannick/GBatchRenderable.h>
#include <Brannick/GLODRenderableGroup.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// Centred on the origin and one unit wide, so a matrix's translation alone says where the baked
// centre lands, and each face's outward normal points the same way as the face lies from the
// centre.
const CBox3<float> c_box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});

// The box proxy carries no tangents, so the tangent checks skip it; the other two paths are given
// all three attributes.
enum EnPath
{
    STATIC_BATCH,
    COMBINED,
    BOX_PROXY
};

// Looks the attribute up by its semantic and copies its bytes into the three floats. A vertex
// without that attribute makes at() throw, so a path that drops normals fails the test instead of
// comparing against a default value.
CVec3<float> Attribute(const test::DrawnVertex& vertex, EnVertexElementSemantic semantic)
{
    CVec3<float> value;
    std::memcpy(&value.x, vertex.at(std::uint16_t(semantic)).data(), sizeof value);
    return value;
}

class GeometryBake : public ::testing::Test
{
protected:
    // Builds the reference box untransformed, because every path is compared with what its matrix
    // should make of these corners.
    GeometryBake() : m_scene(new CScene), m_states(new CStateSet)
    {
        // The proxy's own box table gives every path the same 24 corners and face normals;
        // each face's tangent runs along its first edge.
        m_box.AddBox(c_box, nullptr);
        m_indices.assign(m_box.GetIndices().begin(), m_box.GetIndices().end());
        const std::vector<CVec3<float>>& positions = m_box.GetPositions();
        // Each face owns four consecutive corners, so 24 positions give six rounds and 24
        // tangents. For a face that starts at (-0.5, -0.5, 0.5) and goes on to (0.5, -0.5, 0.5),
        // all four corners get (1, 0, 0).
        for (std::size_t face = 0; face < positions.size(); face += 4)
            m_tangents.insert(m_tangents.end(), 4, (positions[face + 1] - positions[face]).Normalized());
    }
    // The combine manager is a singleton that outlives the fixture, so its packages are dropped
    // here. The body runs before the members are destroyed, while the scene and the backend still
    // exist.
    ~GeometryBake() override { CSingleton<CRenderCmbGlobalManage>::GetInstance().Clear(); }

    /// The baked box's draw through the path.
    std::vector<test::DrawnVertex> Baked(EnPath path, const CMatrix4<float>& matrix)
    {
        const std::vector<CVec3<float>>& positions = m_box.GetPositions();
        // Each case only fills in the vertex and index data; the draw is then read back the same
        // way for all three.
        CRenderOperation operation;
        switch (path) {
        case STATIC_BATCH: {
            auto* node = new CBatchNode;
            // The matrix is set before the scene packs, since packing is what bakes it into the
            // vertices.
            node->SetTransform(matrix);
            m_scene->AttachObject(node);
            CBatchRenderable* batch = node->CreateBatchRenderable();
            batch->SetPrimitiveType(OT_TRIANGLE_LIST);
            batch->SetPrimitiveData(positions.data(), unsigned(positions.size()), m_box.GetNormals().data(), nullptr,
                                    nullptr, m_tangents.data(), m_indices.data(), unsigned(m_indices.size()));
            batch->SetStateSet(m_states.get());
            m_scene->PackBatchPackage();
            std::vector<CBatchPackage*> packages;
            m_scene->GetAllBatchPackages(packages);
            // The fatal ASSERT macros need a function returning void, so a wrong count is only
            // recorded here. With no package at all, at(0) throws instead of reading past the end.
            EXPECT_EQ(packages.size(), 1u);
            operation.vertexData = packages.at(0)->GetVertexBuffer();
            operation.indexData = packages.at(0)->GetIndexBuffer();
            break;
        }
        case COMBINED: {
            // The flags must name every attribute the checks read: without the tangent flag there
            // would be no tangents in the package to fetch.
            auto* renderable =
                new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL |
                                             CPrimitiveRenderable::PRA_TANGENT,
                                         0, false);
            renderable->SetData(m_indices, positions, m_box.GetNormals(), {}, {}, m_tangents);
            renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
            renderable->SetStateSet(m_states.get());
            auto* node = new CVisualNode;
            node->AddRenderable(renderable);
            node->SetTransform(matrix);
            m_scene->AttachObject(node);
            CSingleton<CRenderCmbGlobalManage>::GetInstance().SetIsEnableGlobalRenderCmb(true);
            m_scene->RenderableCombine(m_scene->GetRootNode(), false, false, true);
            // The linker is the renderable's way to the package it was combined into. Without one
            // the function returns no vertices, and the size assertion in the test stops that
            // path.
            const CRenderCmbLinker* linker = renderable->GetRenderCmbLinker();
            CRenderCmbPackage* package = linker ? linker->GetPapentPackage() : nullptr;
            EXPECT_NE(package, nullptr);
            if (!package)
                return {};
            operation.vertexData = package->GetVertexBufferData();
            // The accessor returns a const pointer while the operation's field takes a plain one.
            operation.indexData = const_cast<CIndexBufferData*>(package->GetIndexBufferData());
            break;
        }
        case BOX_PROXY:
            // Boxes add up in one element, so each test may take this path once: a second call
            // would give 72 indices where 36 are expected.
            m_proxy.AddBox(c_box, &matrix);
            m_proxy.UpdateRenderable();
            m_proxy.GetRenderable()->GetRenderOperation(operation);
            break;
        }
        // Drawn by index, the fetched vertices come in the order of m_indices, which lets the
        // tests match drawn vertex i with corner m_indices[i] of the reference box.
        operation.useIndexes = true;
        return test::FetchDrawnVertices(operation);
    }

    // Declared first, so it is constructed before the scene, state sets and box elements and
    // destroyed after them.
    CTestBackend m_backend;
    CRefPtr<CScene> m_scene;
    CRefPtr<CStateSet> m_states;
    CBoxLODRenderableGroup::CBoxRenderableElement m_box{nullptr};
    CBoxLODRenderableGroup::CBoxRenderableElement m_proxy{nullptr};
    std::vector<unsigned> m_indices;
    std::vector<CVec3<float>> m_tangents;
};

// Shows why normals can't be moved like positions. Under the scale (2, 1, 0.4) a plane with normal
// (1, 0, 1) holds the direction (1, 0, -1), which becomes (2, 0, -0.4). Scaling the normal gives
// (2, 0, 0.4), and the dot product is 3.84; dividing by the scale gives (0.5, 0, 2.5), and it is
// 0.
TEST_F(GeometryBake, NormalsStayPerpendicularToUnevenlyScaledFacesAndTangentsWithinThem)
{
    // Turned, then stretched along x and squeezed along z: the faces meet at other angles
    // than before.
    const CMatrix4<float> slanted = CMatrix4<float>::MakeRotation(CVec3<float>(1, 1, 0).Normalized(), 0.7f) *
        CMatrix4<float>::MakeScale({2.0f, 1.0f, 0.4f}) * CMatrix4<float>::MakeTranslation({3, -1, 2});
    const CVec3<float> centre = slanted.TransformPoint(c_box.GetCenter());
    for (const EnPath path : {STATIC_BATCH, COMBINED, BOX_PROXY}) {
        SCOPED_TRACE(int(path));
        const std::vector<test::DrawnVertex> vertices = Baked(path, slanted);
        ASSERT_EQ(vertices.size(), m_indices.size());
        for (std::size_t i = 0; i < vertices.size(); i += 3) {
            const CVec3<float> a = Attribute(vertices[i], VES_POSITION);
            EXPECT_LT((a - slanted.TransformPoint(m_box.GetPositions()[m_indices[i]])).Length(), 1e-5f);
            // Computed from the baked positions alone, so the normals are checked against the
            // geometry that is really drawn.
            const CVec3<float> face =
                (Attribute(vertices[i + 1], VES_POSITION) - a).Cross(Attribute(vertices[i + 2], VES_POSITION) - a);
            for (std::size_t corner = i; corner < i + 3; ++corner) {
                const CVec3<float> normal = Attribute(vertices[corner], VES_NORMAL);
                EXPECT_NEAR(normal.Length(), 1.0f, 1e-5f);
                // The cross product also vanishes for a normal pointing the opposite way, so this
                // settles only the line; the next check settles the side. Any point of a face will
                // do there, as the centre lies off every face's plane.
                EXPECT_NEAR(normal.Cross(face.Normalized()).Length(), 0.0f, 1e-5f) << "triangle " << i / 3;
                EXPECT_GT(normal.Dot(a - centre), 0.0f) << "triangle " << i / 3;
                if (path == BOX_PROXY)
                    continue;
                const CVec3<float> tangent = Attribute(vertices[corner], VES_TANGENT);
                EXPECT_NEAR(tangent.Length(), 1.0f, 1e-5f);
                EXPECT_NEAR(tangent.Dot(normal), 0.0f, 1e-5f) << "triangle " << i / 3;
            }
        }
    }
}

// The scale has no inverse here, so a rule that divides by it would break down. Worked by
// cofactors, a z normal gets the factor 2 * 3 = 6 and normalizes back to itself, while x and y
// normals get 3 * 0 and 2 * 0 and stay zero.
TEST_F(GeometryBake, AFlatteningMatrixKeepsTheNormalsOfTheFacesItSquashesAndZeroesTheOthers)
{
    const CMatrix4<float> flat = CMatrix4<float>::MakeScale({2.0f, 3.0f, 0.0f});
    for (const EnPath path : {STATIC_BATCH, COMBINED, BOX_PROXY}) {
        SCOPED_TRACE(int(path));
        const std::vector<test::DrawnVertex> vertices = Baked(path, flat);
        ASSERT_EQ(vertices.size(), m_indices.size());
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const CVec3<float> local = m_box.GetNormals()[m_indices[i]];
            // Only the two faces across z keep a normal, with its sign. The comparison is exact,
            // so a NaN from normalizing a zero vector would fail it.
            const CVec3<float> expected = local.z != 0.0f ? local : CVec3<float>();
            EXPECT_EQ(Attribute(vertices[i], VES_NORMAL), expected) << "corner " << i;
        }
    }
}

} // namespace
} // namespace kbe
