#pragma once

#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CColor.h>
#include <Orvell/CRefPtr.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec4.h>

#include <cstdint>
#include <vector>

namespace kbe {

class CTexture;

/// What the render-state cache of a CGraphicsDevice last sent to its backend, beside the
/// fixed-function states and the program, which it records in a state set of its own. Owned
/// by the device; frame thread only.
struct CDeviceStateCache
{
    /// What was last sent for one texture unit: a unit starts with no texture, no matrix,
    /// coordinate set 0, EM_REPLACE, a white environment, a black border and WM_REPEAT.
    struct TextureUnitRecord
    {
        CTexture* texture = nullptr;
        const CMatrix4<float>* matrix = nullptr;
        std::uint16_t coordSet = 0;
        CTextureState::EnEnvironmentMode environmentMode = CTextureState::EM_REPLACE;
        CColor environmentColour = CColor::White;
        CColor borderColour = CColor::Black;
        CTextureState::EnWrapMode wrap[3] = {CTextureState::WM_REPEAT, CTextureState::WM_REPEAT,
                                             CTextureState::WM_REPEAT}; // directions 1, 2, 3
    };

    /// A fog; by default no fog, with a state set's default values.
    struct FogRecord
    {
        EnFogMode mode = FOG_NONE;
        CColor colour = CColor::White;
        float density = 0.001f;
        float start = 0.0f;
        float end = 1.0f;
    };

    std::uint64_t textureUnitsInUse = 0;
    ClipPlaneMap globalClipPlanes;
    /// The planes as given (as floats), per index.
    std::vector<CVec4<float>> clipPlaneCache;
    /// The planes the backend holds: the given ones moved to the reference origin of the time.
    std::vector<CVec4<double>> clipPlanesSent;
    bool globalClipPlanesEnabled = false;
    bool clipPlanesGiven = false;
    bool multiSampleEnabled = true;
    CRefPtr<CStateSet> cachedStateSet;
    /// Held by address only (see CGraphicsDevice::ApplyStateSet).
    CStateSet* lastStateSet = nullptr;
    CColor ambientLight = CColor::Black;
    FogRecord globalFog;
    FogRecord cachedFog;
    std::vector<TextureUnitRecord> textureUnits;
};

} // namespace kbe
