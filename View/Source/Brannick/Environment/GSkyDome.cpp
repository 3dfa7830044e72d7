/*
 * Builds and draws a coloured sky sphere whose upper half blends between latitude keys and whose
 * lower half has one ground colour. The keys stay sorted, with the horizon key at 0° first and the
 * top key at 90° last; the colour lookup and the end setters depend on that. Edits only mark the
 * mesh dirty, and AddToRenderPool rebuilds it before passing the sky on, so several edits in a row
 * cost one rebuild. SyncCamera copies the scene camera but puts the eye at the centre of the
 * sphere.
 */
#include <Brannick/GSkyDome.h>

#include <Brannick/GCamera.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <cmath>
#include <numbers>
#include <string>

namespace kbe {
namespace {

// Eighteen rings of 10° span the 180° from zenith to nadir and 36 segments close the circle, so
// neither count can change without c_step and the 0.11111111 (one ninth, for half the rings) in
// GenerateDomeMesh.
constexpr int c_rings = 18;
constexpr int c_segments = 36;
/// 10° in radians, as single precision takes it; the mesh's ring and segment angles are its
/// multiples.
constexpr float c_step = 0.17453292f;
constexpr float c_nearDistance = 100.0f;
constexpr float c_farDistance = 1e6f;

void Log(const std::wstring& message)
{
    CSingleton<CLogManager>::GetInstance().Log(message, LL_FAILED_OPERATION);
}

} // namespace

const float CSkyDome::c_skyDomeRadius = 10000.0f;
std::int32_t CSkyDome::ms_nextKeyId = 0;

CSkyDome::CSkyDome()
{
    m_keys.push_back(NewKey(0.0f, CColor(217, 240, 254, 255)));
    m_keys.push_back(NewKey(90.0f, CColor(107, 196, 251, 255)));
    GenerateDomeMesh();
}

// Ids come from one counter shared by all domes, so the ids within one dome need not be
// consecutive.
CSkyDome::CKeyColor CSkyDome::NewKey(float latitude, const CColor& colour)
{
    return CKeyColor{ms_nextKeyId++, latitude, colour};
}

int CSkyDome::AddInterpolationColor(float latitude, const CColor& colour)
{
    // Written as a negated range so that NaN is refused too; 0 and 90 belong to the end keys. The
    // -1 returned is no key's id, as ids count up from 0.
    if (!(latitude > 0.0f && latitude < 90.0f)) {
        Log(L"latitude passed in CSkyDome::AddInterpolateKeyColor is invalid.");
        return -1;
    }
    // Stops at the first key not below the new one, so a key of equal latitude goes in before the
    // older one.
    auto at = m_keys.begin();
    while (at != m_keys.end() && at->latitude < latitude)
        ++at;
    const CKeyColor key = NewKey(latitude, colour);
    m_keys.insert(at, key);
    m_meshDirty = true;
    return key.id;
}

void CSkyDome::RemoveInterpolationColor(int keyId)
{
    for (auto key = m_keys.begin(); key != m_keys.end(); ++key) {
        if (key->id != keyId)
            continue;
        // The colour lookup and the horizon and top accessors rely on a key at each end.
        if (key == m_keys.begin() || key + 1 == m_keys.end()) {
            Log(L"keyId #" + std::to_wstring(keyId) +
                L"# is the horizon or top key, which CSkyDome::RemoveInterpolationColor keeps");
            return;
        }
        m_keys.erase(key);
        m_meshDirty = true;
        return;
    }
    Log(L"keyId #" + std::to_wstring(keyId) + L"# not found in CSkyDome::RemoveInterpolationColor");
}

void CSkyDome::ResetDomeColor(const CColor& topColour, const CColor& horizonColour, const CColor& groundColour)
{
    m_keys.clear();
    m_keys.push_back(NewKey(0.0f, horizonColour));
    m_keys.push_back(NewKey(90.0f, topColour));
    m_groundColor = groundColour;
    m_meshDirty = true;
}

void CSkyDome::SetTopColor(const CColor& colour)
{
    m_keys.back().colour = colour;
    m_meshDirty = true;
}

void CSkyDome::SetHorizonColor(const CColor& colour)
{
    m_keys.front().colour = colour;
    m_meshDirty = true;
}

void CSkyDome::SetGroundColor(const CColor& colour)
{
    m_groundColor = colour;
    m_meshDirty = true;
}

void CSkyDome::SetInterpolationEquation(EnInterpEquation equation)
{
    if (equation == m_equation)
        return;
    m_equation = equation;
    m_meshDirty = true;
}

void CSkyDome::AddToRenderPool(CRenderPool* pool, CCamera* camera)
{
    if (m_meshDirty)
        GenerateDomeMesh();
    CSky::AddToRenderPool(pool, camera);
}

CColor CSkyDome::GetLatitudeColor(float latitude) const
{
    if (latitude < 0.0f)
        return m_groundColor;
    if (latitude >= 90.0f)
        return m_keys.back().colour;
    // Finds the last key strictly below the latitude. The 90° key cannot qualify, so i + 1 stays
    // in range, and the upper latitude exceeds the lower one even with duplicate keys, so the
    // division is not by zero.
    std::size_t i = m_keys.size() - 1;
    while (i > 0 && !(m_keys[i].latitude < latitude))
        --i;
    const CKeyColor& lower = m_keys[i];
    const CKeyColor& upper = m_keys[i + 1];
    // t is the share of the lower key: 1 at that key, 0 at the upper one. With the constructor's
    // keys at 45° it is 0.5, which IE_QUADRATIC turns into 0.25 and IE_COSINE into about 0.71,
    // giving reds of 162, 134 and 184.
    float t = 1.0f - (latitude - lower.latitude) / (upper.latitude - lower.latitude);
    if (m_equation == IE_QUADRATIC)
        t = t * t;
    else if (m_equation == IE_COSINE)
        t = std::cos((1.0f - t) * std::numbers::pi_v<float> / 2.0f);
    return InterpolateColor(lower.colour, upper.colour, t);
}

CColor CSkyDome::InterpolateColor(const CColor& lower, const CColor& upper, float weight) const
{
    const auto channel = [weight](std::uint8_t low, std::uint8_t up) {
        return std::uint8_t(float(up) * (1.0f - weight) + float(low) * weight);
    };
    return CColor(channel(lower.r, upper.r), channel(lower.g, upper.g), channel(lower.b, upper.b),
                  channel(lower.a, upper.a));
}

void CSkyDome::GenerateDomeMesh()
{
    std::vector<CVec3<float>> positions;
    std::vector<CColor> colours;
    const auto corner = [&](const CVec3<float>& position, const CColor& colour) {
        positions.push_back(position);
        colours.push_back(colour);
    };
    for (int i = 0; i < c_rings; ++i) {
        const bool ground = i >= c_rings / 2;
        // Ring edge i lies at latitude 90 - 10 * i, so ring 3 blends from 60° to 50°. Ground rings
        // use one colour at both edges, which leaves a sharp line at the horizon.
        const CColor a = ground ? m_groundColor : GetLatitudeColor((1.0f - float(i) * 0.11111111f) * 90.0f);
        const CColor b = ground ? m_groundColor : GetLatitudeColor((1.0f - float(i + 1) * 0.11111111f) * 90.0f);
        const float upper = float(i) * c_step, lower = float(i + 1) * c_step;
        const float upperRadius = c_skyDomeRadius * std::sin(upper), upperHeight = c_skyDomeRadius * std::cos(upper);
        const float lowerRadius = c_skyDomeRadius * std::sin(lower), lowerHeight = c_skyDomeRadius * std::cos(lower);
        for (int j = 0; j < c_segments; ++j) {
            const float from = float(j) * c_step, to = float(j + 1) * c_step;
            const CVec3<float> p1(upperRadius * std::cos(from), upperRadius * std::sin(from), upperHeight);
            const CVec3<float> p2(lowerRadius * std::cos(from), lowerRadius * std::sin(from), lowerHeight);
            const CVec3<float> p3(upperRadius * std::cos(to), upperRadius * std::sin(to), upperHeight);
            const CVec3<float> p4(lowerRadius * std::cos(to), lowerRadius * std::sin(to), lowerHeight);
            // Where a ring's edge shrinks to a point its segments are single triangles.
            if (p1.x == p3.x && p1.y == p3.y) {
                corner(p1, a);
                corner(p2, b);
                corner(p4, b);
            } else if (p2.x == p4.x && p2.y == p4.y) {
                corner(p1, a);
                corner(p2, b);
                corner(p3, a);
            } else {
                // Two triangles share the edge from p2 to p3, both clockwise as seen from the
                // centre.
                corner(p1, a);
                corner(p2, b);
                corner(p3, a);
                corner(p3, a);
                corner(p2, b);
                corner(p4, b);
            }
        }
    }
    CRefPtr<CSkyRenderable> dome = new CSkyRenderable();
    dome->SetPrimitiveType(OT_TRIANGLE_LIST);
    dome->SetVertexArray(positions, true);
    dome->SetColorArray(colours);
    CRefPtr<CStateSet> states = new CStateSet();
    InitStateSet(states.get());
    dome->SetStateSet(states.get());
    // Without the clear, each rebuild would add another dome beside the old one.
    ClearRenderableArray();
    AddToRenderableArray(dome.get());
    m_meshDirty = false;
}

void CSkyDome::SyncCamera(CCamera* camera)
{
    CCamera* sky = GetCamera();
    *sky = *camera;
    sky->SetPosition(CVec3<float>(0.0f, 0.0f, 0.0f));
    // The window height is 100 times the smaller of aspect and 1 / aspect: both 2 and 0.5 give 50.
    if (sky->IsOrtho()) {
        const float aspect = sky->AspectRatio();
        sky->SetOrthoWindowHeight(c_skyDomeRadius * 0.01f * (aspect > 1.0f ? 1.0f / aspect : aspect));
    }
    sky->SetNearFarDist(c_nearDistance, c_farDistance, true);
    ApplySubFrustum();
}

} // namespace kbe
