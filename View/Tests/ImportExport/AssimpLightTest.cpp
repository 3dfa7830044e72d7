// The import-library reader's lights and metadata on scenes built in memory.

#include "Support/AssimpScenes.h"

#include <Brannick/GAssimpLoader.h>
#include <Brannick/GLight.h>
#include <Brannick/GSceneNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kbe::test {
namespace {

/// The outputs of a scene with a mesh added for its root node.
struct CConvertedLights : CAssimpOutputs
{
    // The mesh is added here so that tests about lights need not build one. Their root nodes have
    // to name mesh 0 for it to be used.
    explicit CConvertedLights(std::unique_ptr<aiScene> scene)
    {
        AddMeshes(*scene, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
        // The list is emptied first.
        lights.push_back(nullptr);
        CAssimpLoader loader;
        root = LoadScene(loader, std::move(scene), L"m.fbx");
        // An EXPECT is used because the fatal assertions return from the function, which a
        // constructor does not allow.
        EXPECT_NE(root, nullptr);
    }
    CRefPtr<CSceneNode> root;
};

aiLight* MakeLight(const std::string& name, aiLightSourceType type)
{
    // The light belongs to the caller until it is added to a scene, whose destructor then deletes
    // it.
    auto* light = new aiLight;
    light->mName.Set(name);
    light->mType = type;
    return light;
}

void ExpectNear(const CVec3<float>& actual, const CVec3<float>& expected, const char* what)
{
    // The components are compared one at a time, so a failure names the axis by its number. The
    // tolerance leaves room for the rounding of sines and cosines.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " " << i;
}

TEST(AssimpLight, LightsOfTheEngineKindsBecomeLightsWithFullBrightnessColours)
{
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {0}));
    aiLight* spot = MakeLight("spot", aiLightSource_SPOT);
    // A colour is divided by its largest component: (2, 1, 0) becomes (1, 0.5, 0), which gives
    // 255, 127 and 0, as 127.5 is cut off. The specular colour (0.5, 0.25, 0) has the same
    // proportions and so the same result. Black has no largest part to divide by and has to stay
    // black.
    spot->mColorDiffuse = aiColor3D(2, 1, 0);
    spot->mColorSpecular = aiColor3D(0.5f, 0.25f, 0);
    spot->mColorAmbient = aiColor3D(0, 0, 0);
    spot->mAttenuationConstant = 1;
    spot->mAttenuationLinear = 0.5f;
    spot->mAttenuationQuadratic = 0.25f;
    // The cone angles are given in radians and come out in degrees, whole and not halved: pi / 4
    // is 45 and pi / 2 is 90.
    spot->mAngleInnerCone = float(std::numbers::pi / 4);
    spot->mAngleOuterCone = float(std::numbers::pi / 2);
    spot->mPosition = aiVector3D(1, 2, 3);
    spot->mDirection = aiVector3D(0, 1, 0);
    aiLight* odd = MakeLight("odd", aiLightSource_POINT);
    // The negative part and the NaN count as 0, which leaves 0.5 as the largest component: 0.5 /
    // 0.5 = 1 gives 255 for blue.
    odd->mColorDiffuse = aiColor3D(-1, std::nanf(""), 0.5f);
    // Skipped lights leave no gap: of the five, sun, spot and odd become entries 0, 1 and 2 in
    // their old order.
    AddLights(*scene,
              {MakeLight("sun", aiLightSource_DIRECTIONAL), MakeLight("ambient", aiLightSource_AMBIENT), spot,
               MakeLight("area", aiLightSource_AREA), odd});
    const CConvertedLights made(std::move(scene));
    ASSERT_EQ(made.lights.size(), 3u) << "ambient and area lights make none";
    EXPECT_EQ(made.lights[0]->GetName(), L"sun");
    EXPECT_EQ(made.lights[0]->GetType(), CLight::LT_DIRECTIONAL);
    const CLight& converted = *made.lights[1];
    EXPECT_EQ(converted.GetType(), CLight::LT_SPOT);
    EXPECT_EQ(converted.GetDiffuse(), CColor(255, 127, 0, 255));
    EXPECT_EQ(converted.GetSpecular(), CColor(255, 127, 0, 255));
    EXPECT_EQ(converted.GetAmbient(), CColor(0, 0, 0, 255));
    EXPECT_FLOAT_EQ(converted.GetConstantAttenuation(), 1);
    EXPECT_FLOAT_EQ(converted.GetLinearAttenuation(), 0.5f);
    EXPECT_FLOAT_EQ(converted.GetQuadraticAttenuation(), 0.25f);
    EXPECT_NEAR(converted.GetSpotInnerAngle(), 45, 1e-4);
    EXPECT_NEAR(converted.GetSpotOuterAngle(), 90, 1e-4);
    ExpectNear(converted.GetPosition(), CVec3<float>(1, 2, 3), "without a node, as given");
    ExpectNear(converted.GetDirection(), CVec3<float>(0, 1, 0), "without a node, as given");
    EXPECT_EQ(made.lights[2]->GetType(), CLight::LT_POINT);
    EXPECT_EQ(made.lights[2]->GetDiffuse(), CColor(0, 0, 255, 255)) << "what is below 0 or no number is dark";
}

TEST(AssimpLight, ALightFollowsItsNodesWholeTransform)
{
    // The lamp turns a quarter about Z, doubles and moves to (0, 0, 5), under a root that
    // moves everything by (10, 0, 0).
    aiNode* lamp =
        MakeNode("lamp", MakeTransform(aiVector3D(0, 0, 5), aiVector3D(0, 0, 1), float(std::numbers::pi / 2), 2));
    // The lamp sits two levels down behind a sibling, so finding it by name takes a search of the
    // whole tree, and its transform has to be built from all the nodes above it.
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", MakeTransform(aiVector3D(10, 0, 0)), {0},
                                                        {MakeNode("other"), MakeNode("holder", {}, {}, {lamp})}));
    aiLight* light = MakeLight("lamp", aiLightSource_SPOT);
    // Traced: (1, 0, 0) doubled is (2, 0, 0), turned is (0, 2, 0), moved by the lamp is (0, 2, 5)
    // and by the root (10, 2, 5). The direction takes the turn alone and keeps length 1; with the
    // scale it would be (0, 2, 0).
    light->mPosition = aiVector3D(1, 0, 0);
    light->mDirection = aiVector3D(1, 0, 0);
    AddLights(*scene, {light});
    const CConvertedLights made(std::move(scene));
    ASSERT_EQ(made.lights.size(), 1u);
    ExpectNear(made.lights[0]->GetPosition(), CVec3<float>(10, 2, 5), "turned, scaled and moved");
    ExpectNear(made.lights[0]->GetDirection(), CVec3<float>(0, 1, 0), "turned only");
}

TEST(AssimpLight, ALightUnderAYUpRootPointsWhereTheEngineHasTheFilesUp)
{
    // The light's node has no transform of its own, so any change in the direction comes from the
    // turn that the reader adds for the up axis.
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {0}, {MakeNode("sun")}));
    scene->mMetaData = new aiMetadata;
    scene->mMetaData->Add("UpAxis", std::int32_t(1));
    aiLight* sun = MakeLight("sun", aiLightSource_DIRECTIONAL);
    // Y up becomes Z up, so the file's down (0, -1, 0) has to arrive as (0, 0, -1). Without the
    // turn on lights the sun would shine sideways onto the turned model.
    sun->mDirection = aiVector3D(0, -1, 0);
    AddLights(*scene, {sun});
    const CConvertedLights made(std::move(scene));
    ASSERT_EQ(made.lights.size(), 1u);
    ExpectNear(made.lights[0]->GetDirection(), CVec3<float>(0, 0, -1), "the file's down is the engine's");
}

TEST(AssimpLight, MetadataBecomesSettingsOfTheirOwnTypes)
{
    std::unique_ptr<aiScene> scene = MakeScene(MakeNode("root", aiMatrix4x4(), {0}));
    scene->mMetaData = new aiMetadata;
    aiMetadata& metadata = *scene->mMetaData;
    metadata.Add("flag", true);
    metadata.Add("UpAxis", std::int32_t(1));
    // The value does not fit into 32 bits, whose limit is 4294967295, so a conversion through a
    // smaller type would show.
    metadata.Add("stop", std::uint64_t(46186158000));
    metadata.Add("UnitScaleFactor", 2.5f);
    metadata.Add("ratio", 0.125);
    // The literal is split because a hex escape takes in all hex digits that follow, and the
    // letter e is one. The bytes are UTF-8 and have to be decoded for the key as well as for the
    // value, where three bytes become one character.
    metadata.Add("Gr\xC3\xB6\xC3\x9F"
                 "e",
                 aiString(std::string("\xE4\xB8\xAD")));
    metadata.Add("AmbientColor", aiVector3D(0.25f, 0.5f, 1));
    // A nested block has no matching setting type. Its key is kept with an empty value, so it
    // still counts.
    metadata.Add("nested", aiMetadata());
    metadata.Add("flag", false);
    const CConvertedLights made(std::move(scene));
    const CAssimpLoader::SettingMap& settings = made.settings;
    // Nine entries were added, and the key flag came twice, which leaves eight.
    EXPECT_EQ(settings.size(), 8u);
    // Get returns a pointer that is null for another type, so reading through it also relies on
    // the type having been kept.
    EXPECT_EQ(*settings.at(L"flag").Get<bool>(), true) << "a repeated key keeps its first value";
    EXPECT_EQ(*settings.at(L"UpAxis").Get<std::int32_t>(), 1);
    EXPECT_EQ(*settings.at(L"stop").Get<std::uint64_t>(), 46186158000u);
    EXPECT_EQ(*settings.at(L"UnitScaleFactor").Get<float>(), 2.5f);
    EXPECT_EQ(*settings.at(L"ratio").Get<double>(), 0.125);
    EXPECT_EQ(*settings.at(L"Gr\u00F6\u00DFe").Get<std::wstring>(), L"\u4E2D");
    ASSERT_EQ(settings.at(L"AmbientColor").GetDataType(), VXM_DT_VEC3F);
    EXPECT_EQ(*settings.at(L"AmbientColor").Get<CVec3<float>>(), CVec3<float>(0.25f, 0.5f, 1));
    EXPECT_TRUE(settings.at(L"nested").IsEmpty());
}

} // namespace
} // namespace kbe::test
