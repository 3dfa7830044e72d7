/*
 * Simulates a rectangular sheet of point masses joined by springs and turns it into triangles. The
 * constructor lays out the grid, records the springs' rest lengths while it is still flat, then
 * pins some particles. A caller adds forces with WindForce or AddGravitForce and then calls
 * TimeStep, which relaxes the springs, moves the movable particles and uses the forces up.
 * GetGeometryData reads the result out as a triangle list. The springs hold raw pointers into
 * m_particles, so that container must not be resized once they exist.
 */
#include <Brannick/GCloth.h>

#include <Orvell/CErrorException.h>

#include <string>
#include <utility>

namespace kbe {

namespace {

/// The share of its speed a particle loses every step.
constexpr float c_damping = 0.01f;

} // namespace

// Relaxation passes over the springs in a TimeStep, shared by all cloths. More passes bring the
// springs nearer their rest lengths and cost proportionally more time.
int CCloth::ms_IterationCount = 5;

CCloth::CCloth(float width, float height, int nx, int ny) : m_nx(nx), m_ny(ny)
{
    // The pinning at the end reaches index 2 in both directions.
    if (nx < 3 || ny < 3)
        KBE_THROW(L"A cloth needs at least 3 x 3 particles, not " + std::to_wstring(nx) + L" x " + std::to_wstring(ny) +
                  L".");
    // Sized once: the springs point into it.
    m_particles.resize(std::size_t(nx) * std::size_t(ny));
    for (int x = 0; x < nx; ++x)
        for (int y = 0; y < ny; ++y) {
            CMass& particle = *GetParticle(x, y);
            particle.movable = true;
            particle.mass = 1.0f;
            particle.position = CVec3<float>(width * float(x) / float(nx - 1), height * float(y) / float(ny - 1), 0);
            // Equal positions mean no starting speed, as TimeStep takes the speed from their
            // difference.
            particle.previousPosition = particle.position;
            particle.textureCoordinate = CVec2<float>(float(x) / float(nx - 1), float(y) / float(ny - 1));
        }
    // Springs to the neighbours, then to the next but one, across, down and both diagonals.
    for (int span : {1, 2})
        for (int x = 0; x < nx; ++x)
            for (int y = 0; y < ny; ++y) {
                // A spring is made only if its far end lies on the grid. For 3 x 3 particles, span
                // 1 gives 6 across, 6 down and 8 diagonal springs, span 2 gives 3, 3 and 2: 28 in
                // all.
                const bool across = x < nx - span, down = y < ny - span;
                if (across)
                    MakeSpring(GetParticle(x, y), GetParticle(x + span, y));
                if (down)
                    MakeSpring(GetParticle(x, y), GetParticle(x, y + span));
                if (across && down) {
                    MakeSpring(GetParticle(x, y), GetParticle(x + span, y + span));
                    MakeSpring(GetParticle(x + span, y), GetParticle(x, y + span));
                }
            }
    const auto move = [](CMass* particle, float dx) {
        if (particle->movable)
            particle->position.x += dx;
    };
    for (int i = 0; i < 3; ++i) {
        move(GetParticle(i, 0), 0.5f);
        GetParticle(i, 0)->movable = false;
        move(GetParticle(i, ny - 1 - i), -0.5f);
        GetParticle(0, ny - 1 - i)->movable = false;
    }
}

CCloth::CCloth(CCloth&& other) noexcept
    : m_nx(std::exchange(other.m_nx, 0)), m_ny(std::exchange(other.m_ny, 0)), m_particles(std::move(other.m_particles)),
      m_springs(std::move(other.m_springs))
{
    // With no particles, no springs and a size of 0 x 0, the loops of the emptied cloth run over
    // nothing.
    other.m_particles.clear();
    other.m_springs.clear();
}

CCloth& CCloth::operator=(CCloth&& other) noexcept
{
    if (this != &other) {
        m_nx = std::exchange(other.m_nx, 0);
        m_ny = std::exchange(other.m_ny, 0);
        m_particles = std::move(other.m_particles);
        m_springs = std::move(other.m_springs);
        other.m_particles.clear();
        other.m_springs.clear();
    }
    return *this;
}

void CCloth::MakeSpring(CMass* first, CMass* second)
{
    // The present distance becomes the rest length, so springs have to be made before any particle
    // is moved from the flat grid.
    m_springs.push_back({(first->position - second->position).Length(), first, second});
}

void CCloth::TimeStep(float dt)
{
    for (int pass = 0; pass < ms_IterationCount; ++pass)
        for (const CSpring& spring : m_springs) {
            const CVec3<float> d = spring.second->position - spring.first->position;
            const float length = d.Length();
            // Two particles in one place give no direction to pull along: left as they are.
            if (!(length > 0.0f))
                continue;
            // Both ends move by a quarter of the excess length, so one visit removes half of it: a
            // spring of rest length 1 stretched to 2 moves its ends by 0.25 and is left at 1.5. If
            // one end is pinned, only a quarter is removed.
            const CVec3<float> correction = d * ((1.0f - spring.restLength / length) * 0.25f);
            if (spring.first->movable)
                spring.first->position += correction;
            if (spring.second->movable)
                spring.second->position -= correction;
        }
    for (CMass& particle : m_particles) {
        if (!particle.movable)
            continue;
        const CVec3<float> old = particle.position;
        // The speed is not stored: it is the distance covered in the last step, less the damping.
        // Without forces, a particle that moved by 1 moves by 0.99 next. dt scales the
        // acceleration alone.
        particle.position +=
            (particle.position - particle.previousPosition) * (1.0f - c_damping) + particle.acceleration * dt;
        particle.previousPosition = old;
        // Forces last for one step and must be added again before the next.
        particle.acceleration = CVec3<float>();
    }
}

void CCloth::AddWindForcesForTriangle(CMass* a, CMass* b, CMass* c, const CVec3<float>& direction)
{
    // Only the part of the wind square to the triangle pushes it: a wind of (3, 0, 4) on the
    // normal (0, 0, 1) gives (0, 0, 4). The normal enters twice, so the triangle's winding does
    // not change the force.
    const CVec3<float> unit = CalcTriangleNormal(a, b, c).Normalized();
    const CVec3<float> force = unit * unit.Dot(direction);
    for (CMass* particle : {a, b, c})
        particle->acceleration += force / particle->mass;
}

void CCloth::WindForce(CVec3<float> direction)
{
    for (int x = 0; x < m_nx - 1; ++x)
        for (int y = 0; y < m_ny - 1; ++y) {
            AddWindForcesForTriangle(GetParticle(x + 1, y), GetParticle(x, y), GetParticle(x, y + 1), direction);
            AddWindForcesForTriangle(GetParticle(x + 1, y + 1), GetParticle(x + 1, y), GetParticle(x, y + 1),
                                     direction);
        }
}

void CCloth::AddGravitForce(const CVec3<float>& force)
{
    for (CMass& particle : m_particles)
        particle.acceleration += force / particle.mass;
}

CVec3<float> CCloth::CalcTriangleNormal(CMass* a, CMass* b, CMass* c)
{
    // Left unnormalised: the length is twice the triangle's area, so larger triangles weigh more
    // in the summed vertex normals.
    return (b->position - a->position).Cross(c->position - a->position);
}

void CCloth::DrawTriangle(CMass* a, CMass* b, CMass* c, std::vector<CVec3<float>>& positions,
                          std::vector<CVec3<float>>& normals, std::vector<CVec2<float>>& texCoords)
{
    for (const CMass* particle : {a, b, c}) {
        normals.push_back(particle->accumulatedNormal.Normalized());
        positions.push_back(particle->position);
        texCoords.push_back(particle->textureCoordinate);
    }
}

void CCloth::GetGeometryData(std::vector<CVec3<float>>& positions, std::vector<CVec3<float>>& normals,
                             std::vector<CVec2<float>>& texCoords)
{
    // The sums start from zero and must be complete before DrawTriangle normalises them, hence the
    // separate loops over the cells.
    for (CMass& particle : m_particles)
        particle.accumulatedNormal = CVec3<float>();
    for (int x = 0; x < m_nx - 1; ++x)
        for (int y = 0; y < m_ny - 1; ++y) {
            const auto add = [](CMass* a, CMass* b, CMass* c) {
                const CVec3<float> normal = CalcTriangleNormal(a, b, c);
                for (CMass* particle : {a, b, c})
                    particle->accumulatedNormal += normal;
            };
            add(GetParticle(x + 1, y), GetParticle(x, y), GetParticle(x, y + 1));
            add(GetParticle(x + 1, y + 1), GetParticle(x + 1, y), GetParticle(x, y + 1));
        }
    // Appends six unindexed vertices for a cell, so 3 x 3 particles give 24. The vectors are not
    // cleared here; a caller reusing them has to do that first.
    for (int y = 0; y < m_ny - 1; ++y)
        for (int x = 0; x < m_nx - 1; ++x) {
            DrawTriangle(GetParticle(x, y + 1), GetParticle(x, y), GetParticle(x + 1, y), positions, normals,
                         texCoords);
            DrawTriangle(GetParticle(x + 1, y + 1), GetParticle(x, y + 1), GetParticle(x + 1, y), positions, normals,
                         texCoords);
        }
}

} // namespace kbe
