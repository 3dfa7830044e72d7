// The below-lay imposter: its quad exactly covers the view of its private camera, it is queued
// in the background group, and its texture state is made once and reused.

#include <Brannick/GBelowlayImposter.h>

#include "Support/TestBackend.h"

#include <Brannick/GCamera.h>
#include <Brannick/GRenderQueue.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <vector>

namespace kbe {
namespace {

// Checks the imposter's geometry, queue entry and texture state through its public getters;
// nothing is drawn. The fixture gives each test a fresh imposter beside the test backend. The
// first two tests compare the quad with the imposter's own camera, and the last swaps textures and
// watches that one texture state lives on.
class BelowlayImposter : public ::testing::Test
{
protected:
    // Declared before the imposter, so the backend is constructed first and destroyed after the
    // fixture's reference to the imposter is gone.
    test::CTestBackend m_backend;
    CRefPtr<CBelowlayImposter> m_imposter = new CBelowlayImposter();
};

TEST_F(BelowlayImposter, TheQuadCoversTheViewWithTextureOriginAtTheLowerLeft)
{
    std::vector<CVec3<float>> positions;
    std::vector<CVec2<float>> coordinates;
    m_imposter->GetRenderable()->GetVertexArray(positions);
    m_imposter->GetRenderable()->GetTextureArray(0, coordinates);
    ASSERT_EQ(positions.size(), 4u);
    ASSERT_EQ(coordinates.size(), 4u);
    const CMatrix4<float>& viewProjection = m_imposter->GetCamera()->GetViewProjectionMatrix();
    // Expected corners in strip order: upper left, lower left, upper right, lower right. Texture
    // (0, 0) belongs to clip (-1, -1), and z is 1 for all four.
    const struct
    {
        CVec2<float> texture;
        CVec3<float> clip;
    } corners[] = {{{0, 1}, {-1, 1, 1}}, {{0, 0}, {-1, -1, 1}}, {{1, 1}, {1, 1, 1}}, {{1, 0}, {1, -1, 1}}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CVec3<float> clip = viewProjection.TransformPoint(positions[i]);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(clip[axis], corners[i].clip[axis], 1e-6f);
        EXPECT_EQ(coordinates[i], corners[i].texture);
    }
    EXPECT_EQ(m_imposter->GetRenderable()->PrimitiveType(), OT_TRIANGLE_STRIP);
    const CStateSet* states = m_imposter->GetRenderable()->GetStateSet();
    EXPECT_FALSE(states->GetDepthTestEnabled());
    EXPECT_FALSE(states->GetDepthWriteEnabled());
    EXPECT_FALSE(states->GetLightingEnabled());
    EXPECT_EQ(states->GetShaderProgram(), nullptr) << "no program outside render system 4";
}

TEST_F(BelowlayImposter, ItIsQueuedInTheBackgroundGroupWithItsOwnMatrices)
{
    CRefPtr<CRenderQueue> pool = new CRenderQueue(-1);
    m_imposter->AddToRenderPool(pool.get());
    // An assertion that ends the test, because the entry at index 0 is read below.
    ASSERT_EQ(pool->GetRenderableCount(RENDER_QUEUE_BACKGROUND), 1);
    // The count over all groups is also 1, so no other group received an entry.
    EXPECT_EQ(pool->GetRenderableCount(), 1);
    EXPECT_EQ(pool->GetRenderable(RENDER_QUEUE_BACKGROUND, 0).renderable, m_imposter->GetRenderable());
    EXPECT_EQ(m_imposter->GetRenderable()->GetViewMatrix(), m_imposter->GetCamera()->GetViewMatrix());
    EXPECT_EQ(m_imposter->GetRenderable()->GetProjectionMatrix(), m_imposter->GetCamera()->GetProjectionMatrix());
}

TEST_F(BelowlayImposter, ASecondTextureReplacesTheFirstInTheSameUnit)
{
    CTextureManager& textures = m_backend.Factory().TextureManager();
    CTexture* first = textures.GetOrCreate(L"first", TEX_TYPE_2D, PF_R8G8B8A8, TU_STATIC);
    CTexture* second = textures.GetOrCreate(L"second", TEX_TYPE_2D, PF_R8G8B8A8, TU_STATIC);
    m_imposter->SetTexture(nullptr);
    EXPECT_EQ(m_imposter->GetTexture(), nullptr);
    m_imposter->SetTexture(first);
    // The state set is fetched once and read again after the second texture, so the imposter has
    // to change this set and not put another in its place.
    const CStateSet* states = m_imposter->GetRenderable()->GetStateSet();
    ASSERT_EQ(states->GetTextureStates().size(), 1u);
    const CTextureState* unit = states->GetTextureState(0);
    m_imposter->SetTexture(second);
    EXPECT_EQ(states->GetTextureStates().size(), 1u);
    // The same pointer as before: the existing unit takes the new texture, where a unit added for
    // each texture would make the list grow.
    EXPECT_EQ(states->GetTextureState(0), unit);
    EXPECT_EQ(m_imposter->GetTexture(), second);
    EXPECT_EQ(unit->GetEnvironmentMode(), CTextureState::EM_MODULATE);
    EXPECT_TRUE(states->IsTransparent()) << "blended by the target's alpha";
}

} // namespace
} // namespace kbe
