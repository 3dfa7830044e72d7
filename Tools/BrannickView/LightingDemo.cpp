#include "LightingDemo.h"

#include <Brannick/GDefaultLightingSchemeFactory.h>
#include <Brannick/GRenderPassChain.h>

namespace kbe::view {

void UseLightingPreset(CRenderPassChain& chain, int preset)
{
    // The chain owns the scheme from here on.
    chain.SetLightingScheme(CDefaultLightingSchemeFactory::GetInstance().Create(EnSchemeType(preset)));
}

} // namespace kbe::view
