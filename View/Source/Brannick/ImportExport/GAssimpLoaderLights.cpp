#include <Brannick/GAssimpLoader.h>

#include "ImportExport/GAssimpTypes.h"
#include "ImportExport/GDecomposeMatrix.h"

#include <Brannick/GLight.h>
#include <Brannick/GModelProgress.h>

#include <assimp/light.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace kbe {

namespace {

std::optional<CLight::EnLightType> LightType(aiLightSourceType type)
{
    switch (type) {
    case aiLightSource_DIRECTIONAL:
        return CLight::LT_DIRECTIONAL;
    case aiLightSource_POINT:
        return CLight::LT_POINT;
    case aiLightSource_SPOT:
        return CLight::LT_SPOT;
    default:
        // Ambient and area lights, and what later versions add, have no light of the engine.
        return std::nullopt;
    }
}

/// The colour's hue at full brightness: divided by its largest channel when that is above 0,
/// so that what lies above 1 is lost.
CColor LightColour(const aiColor3D& colour)
{
    const float largest = std::max({colour.r, colour.g, colour.b});
    const float divisor = largest > 0 ? largest : 1;
    // Cut to whole numbers; channels below 0 (or not numbers) give 0.
    const auto channel = [divisor](float value) {
        const float scaled = value / divisor * 255;
        return std::uint8_t(scaled > 0 ? std::min(scaled, 255.0f) : 0.0f);
    };
    return CColor(channel(colour.r), channel(colour.g), channel(colour.b), 255);
}

/// The nodes from the root down to the first node of the name in Assimp's own search order
/// (the node before its children, children in order); empty when there is none.
std::vector<const aiNode*> PathToNode(const aiNode& root, const aiString& name)
{
    std::vector<const aiNode*> path{&root};
    std::vector<unsigned int> next{0};
    if (root.mName == name)
        return path;
    while (!path.empty()) {
        const aiNode& node = *path.back();
        if (next.back() == node.mNumChildren) {
            path.pop_back();
            next.pop_back();
            continue;
        }
        const aiNode* child = node.mChildren[next.back()++];
        path.push_back(child);
        next.push_back(0);
        if (child->mName == name)
            return path;
    }
    return path;
}

} // namespace

void CAssimpLoader::ReadLights(const aiScene& scene, LightList& lights)
{
    lights.clear();
    for (unsigned int i = 0; i < scene.mNumLights; ++i) {
        if (CLight* light = BuildLight(scene, *scene.mLights[i]))
            lights.push_back(light);
        m_progress->Step();
    }
}

CLight* CAssimpLoader::BuildLight(const aiScene& scene, const aiLight& source) const
{
    const std::optional<CLight::EnLightType> type = LightType(source.mType);
    if (!type)
        return nullptr;
    auto light = std::make_unique<CLight>(nullptr, assimp::ToWide(source.mName));
    light->SetType(*type);
    CVec3<float> position = assimp::ToEngineVector(source.mPosition);
    CVec3<float> direction = assimp::ToEngineVector(source.mDirection);
    // The light lies in the space of the node of its name: placed, turned and scaled with
    // it and all its ancestors, the axis and unit fixes of the root included.
    const std::vector<const aiNode*> path = PathToNode(*scene.mRootNode, source.mName);
    if (!path.empty()) {
        CMatrix4<float> world;
        for (auto node = path.rbegin(); node != path.rend(); ++node)
            world = world * assimp::ToEngineMatrix((*node)->mTransformation);
        position = world.TransformPoint(position);
        direction = DecomposeMatrix(world).rotation.Transform(direction);
    }
    light->SetPosition(position);
    light->SetDirection(direction);
    light->SetConstantAttenuation(source.mAttenuationConstant);
    light->SetLinearAttenuation(source.mAttenuationLinear);
    light->SetQuadraticAttenuation(source.mAttenuationQuadratic);
    light->SetDiffuse(LightColour(source.mColorDiffuse));
    light->SetSpecular(LightColour(source.mColorSpecular));
    light->SetAmbient(LightColour(source.mColorAmbient));
    constexpr float degrees = float(180 / std::numbers::pi);
    light->SetSpotInnerAngle(source.mAngleInnerCone * degrees);
    light->SetSpotOuterAngle(source.mAngleOuterCone * degrees);
    return light.release();
}

} // namespace kbe
