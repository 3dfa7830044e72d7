// The helpers batching shares: the layout key that keeps unlike geometry apart and the normal
// transform with renormalisation.

#include "Support/TestBackend.h"

#include <Brannick/GBatchHelper.h>
#include <Brannick/GVertexDeclaration.h>

#include <gtest/gtest.h>

#include <cmath>

#include <utility>
#include <vector>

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

TEST_F(BatchHelper, TheLayoutKeyTellsEveryDifferenceOfLayoutTypeAndIndexing)
{
    const VertexElementList withSet1{{0, 0, VET_FLOAT3, VES_POSITION}, {1, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1}};
    const std::uint32_t base = ComputeBatchLayoutKey(Declaration(withSet1), true, OT_TRIANGLE_LIST);
    EXPECT_EQ(ComputeBatchLayoutKey(Declaration(withSet1), true, OT_TRIANGLE_LIST), base);
    const std::vector<std::pair<const char*, VertexElementList>> others{
        {"set", {{0, 0, VET_FLOAT3, VES_POSITION}, {1, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 2}}},
        {"stream", {{0, 0, VET_FLOAT3, VES_POSITION}, {2, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1}}},
        {"type", {{0, 0, VET_FLOAT3, VES_POSITION}, {1, 0, VET_FLOAT3, VES_TEXTURE_COORDINATES, 1}}},
        {"offset", {{0, 0, VET_FLOAT3, VES_POSITION}, {1, 4, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1}}},
        {"one stream", {{0, 0, VET_FLOAT3, VES_POSITION}, {0, 12, VET_FLOAT2, VES_TEXTURE_COORDINATES, 1}}},
    };
    for (const auto& [what, elements] : others)
        EXPECT_NE(ComputeBatchLayoutKey(Declaration(elements), true, OT_TRIANGLE_LIST), base) << what;
    EXPECT_NE(ComputeBatchLayoutKey(Declaration(withSet1), true, OT_TRIANGLE_STRIP), base);
    EXPECT_NE(ComputeBatchLayoutKey(Declaration(withSet1), false, OT_TRIANGLE_LIST), base);
    EXPECT_NE(ComputeBatchLayoutKey(nullptr, false, OT_LINE_LIST), ComputeBatchLayoutKey(nullptr, true, OT_LINE_LIST));

    // 32 x stream and 8 x semantic once summed to the same key: texture coordinates in stream
    // 0 against a position in stream 2.
    const VertexElementList texcoordFirst{{0, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES}};
    const VertexElementList positionOnStream2{{2, 0, VET_FLOAT2, VES_POSITION}};
    EXPECT_NE(ComputeBatchLayoutKey(Declaration(texcoordFirst), false, OT_TRIANGLE_LIST),
              ComputeBatchLayoutKey(Declaration(positionOnStream2), false, OT_TRIANGLE_LIST));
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

// A slope's normal under a non-uniform scale must stay perpendicular to the scaled slope, as
// the device's own transform of an unbaked draw keeps it; a tangent follows the surface.
TEST_F(BatchHelper, BakedNormalsStayPerpendicularUnderANonUniformScale)
{
    CVertexDeclaration* declaration = Declaration(
        {{0, 0, VET_FLOAT3, VES_POSITION}, {0, 12, VET_FLOAT3, VES_NORMAL}, {0, 24, VET_FLOAT3, VES_TANGENT}});
    const float s = 1.0f / std::sqrt(2.0f);
    float vertex[9] = {1, 1, 1, s, s, 0, s, -s, 0};
    unsigned char* stream = reinterpret_cast<unsigned char*>(vertex);
    const std::uint64_t stride = sizeof vertex;
    const CMatrix4<float> matrix = CMatrix4<float>::MakeScale({2, 1, 1}) * CMatrix4<float>::MakeTranslation({0, 0, 5});
    TransformBatchVertices(*declaration, &stream, &stride, 1, 1, matrix);
    EXPECT_EQ(CVec3<float>(vertex[0], vertex[1], vertex[2]), CVec3<float>(2, 1, 6));
    const CVec3<float> normal(vertex[3], vertex[4], vertex[5]), tangent(vertex[6], vertex[7], vertex[8]);
    EXPECT_NEAR(normal.Dot(tangent), 0.0f, 1e-6f);
    EXPECT_NEAR(normal.Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(tangent.Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(normal.x / normal.y, 0.5f, 1e-5f);
}

} // namespace
} // namespace kbe
