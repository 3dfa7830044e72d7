#pragma once

// What the render-combining suites share: the registry, readers of merged buffers (their indices
// through Support/TestDraws.h) and of the combine tree, and a scene whose small renderables the tests add and combine.

#include "Support/TestBackend.h"
#include "Support/TestDraws.h"

#include <Brannick/GHardwareBufferManager.h>
#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GOcttree.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderCmbCollection.h>
#include <Brannick/GRenderCmbGlobalManage.h>
#include <Brannick/GRenderCmbLinker.h>
#include <Brannick/GRenderCmbManage.h>
#include <Brannick/GRenderCmbPackage.h>
#include <Brannick/GRenderCmbTree.h>
#include <Brannick/GScene.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CSingleton.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kbe::test {

inline CRenderCmbGlobalManage& Combining()
{
    return CSingleton<CRenderCmbGlobalManage>::GetInstance();
}

/// The three-float element of the data for every vertex of its range, or for its first count.
inline std::vector<CVec3<float>> ReadElement(const CVertexBufferData& data, EnVertexElementSemantic semantic,
                                             std::uint32_t count = ~0u)
{
    count = std::min(count, data.GetVertexCount());
    std::vector<CVec3<float>> values;
    const CVertexElement* element = data.GetVertexDeclaration()->FindElementBySemantic(semantic, 0);
    const CRefPtr<CVertexBuffer> buffer = data.GetVertexBufferBinding()->GetBuffer(element->GetSource());
    std::vector<unsigned char> bytes(buffer->GetBufferSize());
    buffer->ReadData(0, bytes.size(), bytes.data());
    for (std::uint32_t i = 0; i < count; ++i) {
        CVec3<float> value;
        std::memcpy(&value.x,
                    bytes.data() + (data.GetVertexStartIndex() + i) * buffer->GetElementSize() + element->GetOffset(),
                    sizeof(value));
        values.push_back(value);
    }
    return values;
}

class RenderCombine : public ::testing::Test
{
protected:
    RenderCombine() : m_scene(new CScene), m_states(new CStateSet)
    {
        Combining().SetIsEnableGlobalRenderCmb(true);
        m_manager = m_scene->GetOrCreateRenderCmbManage();
    }
    ~RenderCombine() override { Combining().Clear(); }

    /// A visual node in the scene with a renderable of `vertices` positions along x (normals
    /// +z) and, when indexCount is not 0, that many indices cycling over them.
    CPrimitiveRenderable* AddRenderable(unsigned vertices, unsigned indexCount, CVec3<float> position = {},
                                        CStateSet* states = nullptr)
    {
        std::vector<CVec3<float>> positions, normals;
        for (unsigned i = 0; i < vertices; ++i) {
            positions.emplace_back(float(i), 1.0f, 0.0f);
            normals.emplace_back(0.0f, 0.0f, 1.0f);
        }
        std::vector<unsigned> indices;
        for (unsigned i = 0; i < indexCount; ++i)
            indices.push_back(i % vertices);
        auto* renderable =
            new CPrimitiveRenderable(CPrimitiveRenderable::PRA_POSITION | CPrimitiveRenderable::PRA_NORMAL, 0, false);
        renderable->SetData(indices, positions, normals, {}, {}, {});
        renderable->SetPrimitiveType(OT_TRIANGLE_LIST);
        renderable->SetStateSet(states ? states : m_states.get());
        auto* node = new CVisualNode;
        node->AddRenderable(renderable);
        node->SetPosition(position);
        m_scene->AttachObject(node);
        return renderable;
    }

    void Combine() { m_scene->RenderableCombine(m_scene->GetRootNode(), false, false, true); }

    std::vector<CRenderCmbPackage*> Packages() const
    {
        std::vector<CRenderCmbPackage*> packages;
        m_manager->GetAllRenderCmbPackages(packages);
        return packages;
    }

    static CRenderCmbPackage* PackageOf(const CRenderable* renderable)
    {
        const CRenderCmbLinker* linker = renderable->GetRenderCmbLinker();
        return linker ? linker->GetPapentPackage() : nullptr;
    }

    CTestBackend m_backend;
    CRefPtr<CScene> m_scene;
    CRefPtr<CStateSet> m_states;
    CRenderCmbManage* m_manager = nullptr;
};

/// The children of the tree's root, in its order.
inline std::vector<CSceneNode*> RootChildren(const CRenderCmbTree& tree)
{
    struct CCollect : CNodeVisitor
    {
        std::vector<CSceneNode*> nodes;
        void Visit(CSceneNode* node) override { nodes.push_back(node); }
    } collect;
    tree.GetRootNode()->Traverse(&collect);
    return collect.nodes;
}

} // namespace kbe::test
