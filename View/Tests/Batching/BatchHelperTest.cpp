// The layout key that keeps unlike geometry apart in batch and combine packages.

#include "Support/TestBackend.h"

#include <Brannick/GBatchHelper.h>
#include <Brannick/GVertexDeclaration.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

// Checks that a layout key is repeatable for equal input and changes with the vertex layout, the
// indexing flag or the primitive type. Declaration gets vertex declarations from the shared
// manager, and the test compares their keys with a base key taken from one two-stream layout.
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
    // Fetches the declaration again, so the key must come out equal whether or not the manager
    // hands back the same object.
    EXPECT_EQ(ComputeBatchLayoutKey(Declaration(withSet1), true, OT_TRIANGLE_LIST), base);
    // The rows keep the position element and vary the second one. The last row changes two values,
    // stream 0 and offset 12, which puts the coordinates right behind the three floats of the
    // position.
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
    // A null declaration is valid input, and the indexing flag still has to tell the keys apart.
    EXPECT_NE(ComputeBatchLayoutKey(nullptr, false, OT_LINE_LIST), ComputeBatchLayoutKey(nullptr, true, OT_LINE_LIST));

    // 32 x stream and 8 x semantic once summed to the same key: texture coordinates in stream
    // 0 against a position in stream 2.
    const VertexElementList texcoordFirst{{0, 0, VET_FLOAT2, VES_TEXTURE_COORDINATES}};
    // Type and offset match those of texcoordFirst, so stream and semantic alone must separate the
    // two keys.
    const VertexElementList positionOnStream2{{2, 0, VET_FLOAT2, VES_POSITION}};
    EXPECT_NE(ComputeBatchLayoutKey(Declaration(texcoordFirst), false, OT_TRIANGLE_LIST),
              ComputeBatchLayoutKey(Declaration(positionOnStream2), false, OT_TRIANGLE_LIST));
}

} // namespace
} // namespace kbe
