// The mass-spring cloth: its grid, springs and pins, the Verlet step with its damping, the
// wind along the triangles' normals, the surface it hands out, grids it refuses, and moving.

#include <Brannick/GCloth.h>

#include <Orvell/CErrorException.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace kbe {
namespace {

// The number of spring iterations is static and so shared by all cloths. Tests that set it to 0
// switch the springs off to see the other forces alone, and the destructor restores 5 for the next
// test, even after a failed assertion.
class Cloth : public ::testing::Test
{
protected:
    ~Cloth() override { CCloth::SetIterationCount(5); }

    // Particles are stored row by row, so in a grid 10 across (1, 8) is element 81.
    static const CMass& At(const CCloth& cloth, int x, int y)
    {
        return cloth.GetParticles()[std::size_t(y * cloth.GetParticlesAcross() + x)];
    }
    static void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected, float tolerance = 1e-4f)
    {
        EXPECT_NEAR(actual.x, expected.x, tolerance);
        EXPECT_NEAR(actual.y, expected.y, tolerance);
        EXPECT_NEAR(actual.z, expected.z, tolerance);
    }
};

// Neighbours: 6 across, 6 down and 2 diagonals in each of 4 cells make 20. Next but one: 3 across,
// 3 down and 2 diagonals make 8. The surface has 4 cells of 2 triangles with 3 corners each, 24
// entries.
TEST_F(Cloth, AThreeByThreeClothHas28SpringsAnd24EntriesASurface)
{
    CCloth cloth(2, 2, 3, 3);
    EXPECT_EQ(cloth.GetSprings().size(), 28u) << "20 to neighbours, 8 to the next but one";
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> texCoords;
    cloth.GetGeometryData(positions, normals, texCoords);
    EXPECT_EQ(positions.size(), 24u);
    EXPECT_EQ(normals.size(), 24u);
    EXPECT_EQ(texCoords.size(), 24u);
    // The second call appends. No step runs in between, so both halves must match, and a caller
    // who reuses the lists has to clear them.
    cloth.GetGeometryData(positions, normals, texCoords);
    EXPECT_EQ(positions.size(), 48u) << "the lists are not cleared";
    EXPECT_EQ(texCoords.size(), 48u);
    EXPECT_EQ(std::vector<CVec3<float>>(positions.begin(), positions.begin() + 24),
              std::vector<CVec3<float>>(positions.begin() + 24, positions.end()));
}

TEST_F(Cloth, SixParticlesArePinnedAndTwoStartShifted)
{
    const CCloth cloth(50, 50, 10, 10);
    std::set<std::pair<int, int>> pinned;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if (!At(cloth, x, y).movable)
                pinned.insert({x, y});
    // Three particles are held at each of two corners: along the first row from (0, 0), and down
    // the first column from (0, 9).
    EXPECT_EQ(pinned, (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 9}, {0, 8}, {0, 7}}));
    // 50 / 9 = 5.5556 a column, moved by half a unit.
    ExpectNear(At(cloth, 1, 0).position, {6.0556f, 0, 0});
    const CMass& shifted = At(cloth, 1, 8);
    EXPECT_TRUE(shifted.movable);
    ExpectNear(shifted.position, {5.0556f, 44.4444f, 0});
    // Only the current position is shifted, not the previous one. The Verlet step takes the
    // difference as motion, so this particle starts with a step of -0.5 along x.
    ExpectNear(shifted.previousPosition, {5.5556f, 44.4444f, 0});
    EXPECT_EQ(At(cloth, 2, 7).position.x, At(cloth, 2, 7).previousPosition.x - 0.5f);
    EXPECT_EQ(At(cloth, 3, 3).textureCoordinate, CVec2<float>(1.0f / 3, 1.0f / 3));
    EXPECT_EQ(At(cloth, 3, 3).mass, 1.0f);
}

TEST_F(Cloth, AFreeParticleKeeps99PercentOfItsStepWithoutSprings)
{
    // Without spring iterations nothing pulls the shifted particle back, so only damping changes
    // its step: -0.5, then -0.495, -0.49005 and about -0.48515.
    CCloth::SetIterationCount(0);
    CCloth cloth(50, 50, 10, 10);
    float step = -0.5f;
    for (int i = 0; i < 3; ++i) {
        const float before = At(cloth, 1, 8).position.x;
        cloth.TimeStep(0.25f);
        const float moved = At(cloth, 1, 8).position.x - before;
        EXPECT_NEAR(moved, 0.99f * step, 1e-5f) << "step " << i;
        step = moved;
    }
    EXPECT_EQ(At(cloth, 4, 4).position, At(cloth, 4, 4).previousPosition) << "a particle at rest stays";
}

TEST_F(Cloth, TheWindPushesAlongTheNormalOfEveryTriangleAroundAParticle)
{
    CCloth::SetIterationCount(0);
    CCloth cloth(3, 3, 4, 4);
    // The push depends on the wind's component along the normal. This wind is at right angles to
    // the normals, so z stays 0 and the second step starts without any motion in z.
    cloth.WindForce(CVec3<float>(1, 0, 0));
    cloth.TimeStep(0.25f);
    EXPECT_EQ(At(cloth, 1, 1).position.z, 0.0f) << "wind in the cloth's plane pushes nothing";

    cloth.WindForce(CVec3<float>(0, 0, 2));
    cloth.TimeStep(0.25f);
    // Six triangles meet at (1, 1), three at (3, 1), one at (3, 3), whatever their sizes;
    // the acceleration counts once times dt.
    EXPECT_FLOAT_EQ(At(cloth, 1, 1).position.z, 6 * 2 * 0.25f);
    EXPECT_FLOAT_EQ(At(cloth, 3, 1).position.z, 3 * 2 * 0.25f);
    EXPECT_FLOAT_EQ(At(cloth, 3, 3).position.z, 1 * 2 * 0.25f);
    // A pinned corner has triangles around it too, but the step doesn't move it.
    EXPECT_EQ(At(cloth, 0, 0).position.z, 0.0f);
}

TEST_F(Cloth, PinnedParticlesStayUnderWindGravityAndSprings)
{
    CCloth cloth(50, 50, 8, 8);
    // An untouched cloth of the same size gives the starting positions to compare with.
    const CCloth fresh(50, 50, 8, 8);
    for (int i = 0; i < 40; ++i) {
        cloth.WindForce(CVec3<float>(0.5f, 0.1f, 0.2f));
        cloth.AddGravitForce(CVec3<float>(0, -0.3f, 0));
        cloth.TimeStep(0.25f);
    }
    for (const auto& [x, y] :
         {std::pair(0, 0), std::pair(1, 0), std::pair(2, 0), std::pair(0, 7), std::pair(0, 6), std::pair(0, 5)})
        EXPECT_EQ(At(cloth, x, y).position, At(fresh, x, y).position) << x << ", " << y;
    // A free particle must have moved, or the pinned checks would also pass if no force acted at
    // all.
    EXPECT_NE(At(cloth, 5, 5).position, At(fresh, 5, 5).position);
    for (const CMass& particle : cloth.GetParticles())
        EXPECT_TRUE(std::isfinite(particle.position.x) && std::isfinite(particle.position.z));
}

TEST_F(Cloth, AFlatClothFacesDownItsZAxis)
{
    // Five particles across make 4 cells a row with 6 entries each, so the second row of cells is
    // entries 24 to 47.
    CCloth cloth(3, 3, 5, 5);
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> texCoords;
    cloth.GetGeometryData(positions, normals, texCoords);
    // The second row of cells lies away from the shifted particles.
    for (std::size_t i = 6 * 4 * 1; i < 6 * 4 * 2; ++i)
        ExpectNear(normals[i], {0, 0, -1});
    // The drawn triangles turn the other way round: counter-clockwise seen from +z.
    const CVec3<float> normal = (positions[1] - positions[0]).Cross(positions[2] - positions[0]);
    // The handed-out normals point to -z while the corner order gives +z, so code that draws the
    // surface can't derive one from the other.
    EXPECT_GT(normal.z, 0.0f);
}

// With size 0 the grid spacing is 0, so springs join particles at the same point. Dividing by that
// length would give NaN, which the checks below would find. The springs have to be switched on for
// this.
TEST_F(Cloth, SpringsBetweenParticlesInOnePlaceAreLeftAlone)
{
    CCloth cloth(0, 0, 3, 3);
    for (int i = 0; i < 5; ++i)
        cloth.TimeStep(0.25f);
    for (const CMass& particle : cloth.GetParticles()) {
        EXPECT_TRUE(std::isfinite(particle.position.x));
        EXPECT_TRUE(std::isfinite(particle.position.y));
    }
}

TEST_F(Cloth, GridsBelowThreeByThreeAreRefused)
{
    // Either side alone being too small is enough, and a negative count is refused too, even next
    // to a valid one.
    for (const auto& [nx, ny] : {std::pair(2, 3), std::pair(3, 2), std::pair(1, 1), std::pair(-4, 10)})
        EXPECT_THROW(CCloth(10, 10, nx, ny), CErrorException) << nx << " x " << ny;
}

// Springs hold pointers to particles, so a move has to hand over the particle storage itself.
// Moving the particles to new addresses would leave the springs pointing at the old ones.
TEST_F(Cloth, AMovedClothKeepsItsSpringsOnItsParticles)
{
    CCloth source(10, 10, 4, 4);
    const CMass* first = &source.GetParticles().front();
    CCloth moved(std::move(source));
    EXPECT_EQ(&moved.GetParticles().front(), first) << "the particles stay where the springs point";
    EXPECT_EQ(moved.GetSprings().front().first, first);
    EXPECT_TRUE(source.GetParticles().empty());
    EXPECT_EQ(source.GetParticlesAcross(), 0);
    // The emptied source has no particles and 0 across; stepping it or blowing on it must still be
    // harmless.
    source.TimeStep(0.25f);
    source.WindForce(CVec3<float>(1, 1, 1));

    CCloth assigned(10, 10, 3, 3);
    // The target already has a 3 x 3 grid of its own, which gives way to the 4 x 4 one along with
    // its springs.
    assigned = std::move(moved);
    EXPECT_EQ(assigned.GetParticlesAcross(), 4);
    EXPECT_EQ(assigned.GetSprings().front().first, first);
    // Runs the springs after two moves, which needs their particle pointers to be still valid.
    assigned.TimeStep(0.25f);
}

} // namespace
} // namespace kbe
