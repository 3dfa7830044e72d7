#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GLight.h>

#include <Orvell/CReferenced.h>
#include <Orvell/GSubject.h>

namespace kbe {

/// The container a host fills with nodes and hands to a pass chain. So far it is the subject
/// that tells observers of its changes (its lights report shadow changes through it) and
/// the holder of the light map that uniforms read. Reference counted: it dies through its
/// last Unref. Frame thread, or a host thread that holds the scene lock.
class BRANNICK_API CScene : public GSubject, public CReferenced
{
public:
    CScene();

    /// The scene's lights by name; the scene owns them.
    const LightMap& GetLights() const { return m_lights; }

protected:
    ~CScene() override;

private:
    LightMap m_lights;
};

} // namespace kbe
