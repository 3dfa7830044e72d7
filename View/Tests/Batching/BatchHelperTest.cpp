// The helpers batching shares: the layout key that keeps unlike geometry apart and the normal
// transform with renormalisation.

#include "Support/TestBackend.h"

#include <Brannick/GBatchHelper.h>
#include <Brannick/GVertexDeclaration.h>

#include <gtest/gtest.h>

namespace kbe {
namespace {

using test::CTestBackend;

class BatchHelper : public ::testing::Test
{
protected:
    CVertexDeclaration* Declaration(const VertexElementList& elements)
    {
        return CVertexDeclarationMananger::GetInstance()->GetOrCreateDeclarationStream(elements);
    }

    CTestBackend m_backend;
};

TEST_F(BatchHelper, TheLayoutKeyFollowsSemanticsSetsStreamsTypeAndIndexing)
{
    const VertexElementList positions{{0, 0, VET_FLOAT3, VES_POSITION}};
    // k = 5, then 16 k + 32 t + 8 s + set for the one element; indexed 2 k + 1.
    EXPECT_EQ(ComputeBatchLayoutKey(Declaration(positions), false, OT_TRIANGLE_LIST), 80u);
    EXPECT_EQ(ComputeBatchLayoutKey(Declaration(positions), true, OT_TRIANGLE_LIST), 161u);
    EXPECT_EQ(ComputeBatchLayoutKey(nullptr, false, OT_LINE_LIST), 2u);

    const VertexElementList withSet1{{0, 0, VET_FLOAT3, VES_POSITION}, {1, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1}};
    EXPECT_EQ(ComputeBatchLayoutKey(Declaration(withSet1), false, OT_TRIANGLE_LIST), 16u * 80u + 32u + 64u + 1u);

    const std::uint32_t base = ComputeBatchLayoutKey(Declaration(withSet1), true, OT_TRIANGLE_LIST);
    const VertexElementList otherSet{{0, 0, VET_FLOAT3, VES_POSITION}, {1, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 2}};
    const VertexElementList otherStream{{0, 0, VET_FLOAT3, VES_POSITION},
                                        {2, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1}};
    // Element types and offsets do not count.
    const VertexElementList otherType{{0, 0, VET_FLOAT3, VES_POSITION}, {1, 4, VET_FLOAT3, VES_TEXTURE_COORDINATES, 1}};
    EXPECT_NE(ComputeBatchLayoutKey(Declaration(otherSet), true, OT_TRIANGLE_LIST), base);
    EXPECT_NE(ComputeBatchLayoutKey(Declaration(otherStream), true, OT_TRIANGLE_LIST), base);
    EXPECT_NE(ComputeBatchLayoutKey(Declaration(withSet1), true, OT_TRIANGLE_STRIP), base);
    EXPECT_NE(ComputeBatchLayoutKey(Declaration(withSet1), false, OT_TRIANGLE_LIST), base);
    EXPECT_EQ(ComputeBatchLayoutKey(Declaration(otherType), true, OT_TRIANGLE_LIST), base);
}

TEST_F(BatchHelper, NormalsAreRenormalisedAndVanishBelowTheEpsilon)
{
    CMatrix4<float> scale;
    scale.m[0] = 3;
    scale.m[5] = 3;
    scale.m[10] = 3;
    scale.m[12] = 7;
    EXPECT_EQ(TransformBatchNormal(scale, {0, 0, 2}), CVec3<float>(0, 0, 1));
    CMatrix4<float> flat = scale;
    flat.m[10] = 1e-9f;
    EXPECT_EQ(TransformBatchNormal(flat, {0, 0, 1}), CVec3<float>());
}

} // namespace
} // namespace kbe
