#pragma once

#include <Brannick/BrannickExport.h>

#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>

#include <cstdint>
#include <vector>

namespace kbe {

/// One particle of a cloth: it moves by position Verlet integration (its speed is its
/// position minus its previous one) unless it is pinned. All zeros by default, pinned.
struct BRANNICK_API CMass
{
    bool movable = false;
    float mass = 0.0f;
    CVec3<float> position;
    CVec2<float> textureCoordinate;
    CVec3<float> previousPosition;
    /// Force over mass gathered since the last step.
    CVec3<float> acceleration;
    /// Scratch: the sum of the normals of the triangles around the particle.
    CVec3<float> accumulatedNormal;
};

/// A distance constraint between two particles of one cloth.
struct BRANNICK_API CSpring
{
    float restLength = 0.0f;
    CMass* first = nullptr;
    CMass* second = nullptr;
};

/// A rectangular mass-spring cloth in its own z = 0 plane: nx × ny particles (row-major,
/// particle (x, y) at y · nx + x), springs to the next and the next but one neighbours across,
/// down and along both diagonals, relaxed a quarter of their error at each end in
/// ms_IterationCount passes a step, then Verlet integration with damping 0.01 in which the
/// acceleration counts once times the step (not its square). Three particles of the first
/// column's top and bottom and two of its row 0 neighbours are pinned; two more start moved,
/// so that a new cloth is not at rest.
///
/// Owns its particles and springs; the springs point into the particles, which therefore
/// never move in memory: moved, not copied. Thread of whoever steps it.
class BRANNICK_API CCloth
{
public:
    /// Throws CErrorException, having made nothing, for nx or ny below 3: the pins take the
    /// first three columns and rows.
    CCloth(float width, float height, int nx, int ny);
    /// The particles and springs move over; the source is left without particles (0 × 0).
    CCloth(CCloth&& other) noexcept;
    CCloth& operator=(CCloth&& other) noexcept;
    CCloth(const CCloth&) = delete;
    CCloth& operator=(const CCloth&) = delete;

    /// Relaxes the springs, then moves every free particle and clears its acceleration.
    void TimeStep(float dt);
    /// On every grid triangle, the wind's part along the triangle's unit normal, the same for
    /// every triangle whatever its size.
    void WindForce(CVec3<float> direction);
    /// Force over mass on every particle; the pinned ones ignore it.
    void AddGravitForce(const CVec3<float>& force);
    /// Appends the surface as a triangle list, 6 (nx − 1)(ny − 1) entries to each list:
    /// positions, smoothed unit normals and texture coordinates.
    void GetGeometryData(std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals,
                         std::vector<CVec2<float>>& texCoords);

    static int GetIterationCount() { return ms_IterationCount; }
    /// For every cloth from its next step; 0 or less steps without springs.
    static void SetIterationCount(int count) { ms_IterationCount = count; }

    int GetParticlesAcross() const { return m_nx; }
    int GetParticlesDown() const { return m_ny; }
    const std::vector<CMass>& GetParticles() const { return m_particles; }
    const std::vector<CSpring>& GetSprings() const { return m_springs; }

private:
    CMass* GetParticle(int x, int y) { return &m_particles[std::size_t(y * m_nx + x)]; }
    void MakeSpring(CMass* first, CMass* second);
    static void AddWindForcesForTriangle(CMass* a, CMass* b, CMass* c, const CVec3<float>& direction);
    static CVec3<float> CalcTriangleNormal(CMass* a, CMass* b, CMass* c);
    static void DrawTriangle(CMass* a, CMass* b, CMass* c, std::vector<CVec3<float>>& positions,
                             std::vector<CVec3<float>>& normals, std::vector<CVec2<float>>& texCoords);

    int m_nx;
    int m_ny;
    std::vector<CMass> m_particles;
    std::vector<CSpring> m_springs;

    static int ms_IterationCount;
};

} // namespace kbe
