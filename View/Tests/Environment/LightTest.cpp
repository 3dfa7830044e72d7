// The light record: defaults, guarded setters, the shadow-dirty flag and the scene's
// notifications.

#include <Brannick/GLight.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace kbe {
namespace {

// Exercises single lights through their setters and getters, with a scene behind them or with
// none. A new light already has its shadow-dirty flag set, so a test that looks for a change
// clears the flag, makes the change and then reads it. Notifications take another path: a change
// of shadow type reaches the light's scene, the scene calls Update on the attached recorder, and
// the recorder keeps the event number and data pointer in order of arrival. The fixture attaches
// the recorder before each test body and detaches it afterwards, so the tests read the list
// directly and empty it between steps.
class CRecorder : public IObserver
{
public:
    // The pointer is stored and not followed, so an entry may outlast the light it refers to.
    void Update(unsigned int event, void* data) override { events.emplace_back(event, data); }
    std::vector<std::pair<unsigned int, void*>> events;
};

class Light : public ::testing::Test
{
protected:
    void SetUp() override { m_scene->Attach(&m_recorder); }
    // The recorder is a plain member declared after the scene, so it is destroyed first; detaching
    // here keeps the scene from holding a pointer to a dead observer.
    void TearDown() override { m_scene->Detach(&m_recorder); }

    CRefPtr<CScene> m_scene = new CScene;
    CRecorder m_recorder;
};

TEST_F(Light, NewLightDefaults)
{
    const CLight light(m_scene.get(), L"sun");
    EXPECT_EQ(light.GetName(), L"sun");
    EXPECT_EQ(light.GetType(), CLight::LT_POINT);
    EXPECT_EQ(light.GetShadowType(), 0);
    // The flag starts out set although the shadow type is 0.
    EXPECT_TRUE(light.IsShadowDirty());
    EXPECT_EQ(light.GetDiffuse(), CColor(245, 245, 245, 255));
    EXPECT_EQ(light.GetSpecular(), CColor(30, 30, 30, 255));
    EXPECT_EQ(light.GetAmbient(), CColor(0, 0, 0, 255));
    EXPECT_EQ(light.GetPosition(), CVec3<float>(0, 0, 0));
    EXPECT_EQ(light.GetDirection(), CVec3<float>(0, 0, -1));
    EXPECT_EQ(light.GetRange(), 100000.0f);
    EXPECT_EQ(light.GetConstantAttenuation(), 1.0f);
    EXPECT_EQ(light.GetLinearAttenuation(), 0.0f);
    EXPECT_EQ(light.GetQuadraticAttenuation(), 0.0f);
    EXPECT_EQ(light.GetSpotExponent(), 0.0f);
    EXPECT_EQ(light.GetSpotInnerAngle(), 30.0f);
    EXPECT_EQ(light.GetSpotOuterAngle(), 40.0f);
    EXPECT_EQ(light.GetIntensity(), 1.0f);
    EXPECT_EQ(light.GetDecay(), 1.0f);
    EXPECT_EQ(light.GetPenumbra(), 0.05f);
}

TEST_F(Light, GuardedSettersIgnoreValuesOutOfRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using Check = std::function<bool(const CLight&)>;
    // Each row tries one value on a fresh light. The pairs around a limit show which side is kept:
    // intensity 10000 is taken and 10001 is not, range 0 is taken and -1 is not.
    const struct
    {
        const char* what;
        std::function<void(CLight&)> set;
        // Asks whether the getter now returns the value that was passed in; accepted is the
        // expected answer.
        Check holdsNewValue;
        bool accepted;
        // Whether the setter should raise the shadow-dirty flag. An accepted value need not:
        // intensity, decay, penumbra, colour and spot angle leave it down.
        bool dirties;
    } cases[] = {
        {"intensity 10001", [](CLight& l) { l.SetIntensity(10001); },
         [](const CLight& l) { return l.GetIntensity() == 10001; }, false, false},
        {"intensity -1", [](CLight& l) { l.SetIntensity(-1); }, [](const CLight& l) { return l.GetIntensity() == -1; },
         false, false},
        {"intensity 10000", [](CLight& l) { l.SetIntensity(10000); },
         [](const CLight& l) { return l.GetIntensity() == 10000; }, true, false},
        {"decay -1", [](CLight& l) { l.SetDecay(-1); }, [](const CLight& l) { return l.GetDecay() == -1; }, false,
         false},
        {"decay 128", [](CLight& l) { l.SetDecay(128); }, [](const CLight& l) { return l.GetDecay() == 128; }, true,
         false},
        {"penumbra 1.5", [](CLight& l) { l.SetPenumbra(1.5f); },
         [](const CLight& l) { return l.GetPenumbra() == 1.5f; }, false, false},
        {"penumbra 1", [](CLight& l) { l.SetPenumbra(1); }, [](const CLight& l) { return l.GetPenumbra() == 1; }, true,
         false},
        {"range -1", [](CLight& l) { l.SetRange(-1); }, [](const CLight& l) { return l.GetRange() == -1; }, false,
         false},
        {"range 0", [](CLight& l) { l.SetRange(0); }, [](const CLight& l) { return l.GetRange() == 0; }, true, true},
        {"direction zero",
         [](CLight& l) {
             l.SetDirection({0, 0, 0});
         },
         [](const CLight& l) { return l.GetDirection() == CVec3<float>(0, 0, 0); }, false, false},
        {"direction below the float epsilon",
         [](CLight& l) {
             // Not exactly zero, but 1e-8 is smaller than the float epsilon of about 1.2e-7, so it
             // is refused like the zero vector.
             l.SetDirection({1e-8f, -1e-8f, 0});
         },
         [](const CLight& l) { return l.GetDirection().x == 1e-8f; }, false, false},
        {"direction with NaN",
         [nan](CLight& l) {
             // NaN is unequal even to itself, so this row's check has to use isnan; a comparison
             // with == would be false whatever the light held.
             l.SetDirection({nan, 1, 0});
         },
         [](const CLight& l) { return std::isnan(l.GetDirection().x); }, false, false},
        {"direction with infinity",
         [inf](CLight& l) {
             l.SetDirection({0, inf, 0});
         },
         [inf](const CLight& l) { return l.GetDirection().y == inf; }, false, false},
        {"the same direction",
         [](CLight& l) {
             // This is the default direction, so the light holds it either way; what the row tests
             // is that an equal value leaves the flag down.
             l.SetDirection({0, 0, -1});
         },
         [](const CLight& l) { return l.GetDirection() == CVec3<float>(0, 0, -1); }, true, false},
        {"direction (0, 2, 0), not normalised",
         [](CLight& l) {
             // The length of 2 survives, so whoever reads the direction can't count on a unit
             // vector.
             l.SetDirection({0, 2, 0});
         },
         [](const CLight& l) { return l.GetDirection() == CVec3<float>(0, 2, 0); }, true, true},
        {"type", [](CLight& l) { l.SetType(CLight::LT_SPOT); },
         [](const CLight& l) { return l.GetType() == CLight::LT_SPOT; }, true, true},
        {"colour", [](CLight& l) { l.SetDiffuse(CColor::Red); },
         [](const CLight& l) { return l.GetDiffuse() == CColor::Red; }, true, false},
        {"spot angle", [](CLight& l) { l.SetSpotOuterAngle(50); },
         [](const CLight& l) { return l.GetSpotOuterAngle() == 50; }, true, false},
    };
    for (const auto& c : cases) {
        // A new light per row means a refused value is compared with the defaults and not with
        // what an earlier row left. The setters have to work without a scene too.
        CLight light(nullptr, L"l");
        light.ClearShadowDirty();
        c.set(light);
        EXPECT_EQ(c.holdsNewValue(light), c.accepted) << c.what;
        EXPECT_EQ(light.IsShadowDirty(), c.dirties) << c.what;
    }
}

TEST_F(Light, PositionDirtiesTheShadowUnlessDirectional)
{
    CLight point(nullptr, L"p");
    point.ClearShadowDirty();
    point.SetPosition({1, 2, 3});
    EXPECT_TRUE(point.IsShadowDirty());

    CLight directional(nullptr, L"d");
    directional.SetType(CLight::LT_DIRECTIONAL);
    // Must come after SetType, which raises the flag itself; cleared any earlier, the last check
    // would see the type change and not the position.
    directional.ClearShadowDirty();
    directional.SetPosition({1, 2, 3});
    // The position is still stored; only the flag is spared.
    EXPECT_EQ(directional.GetPosition(), CVec3<float>(1, 2, 3));
    EXPECT_FALSE(directional.IsShadowDirty());
}

TEST_F(Light, AsVectorPointsTowardsTheLight)
{
    CLight light(nullptr, L"l");
    light.SetPosition({5, 6, 7});
    light.SetDirection({1, 0, -1});
    // Point and spot lights give their position with w = 1, and the direction plays no part.
    EXPECT_EQ(light.GetAs4DVector(), CVec4<float>(5, 6, 7, 1));
    light.SetType(CLight::LT_SPOT);
    EXPECT_EQ(light.GetAs4DVector(), CVec4<float>(5, 6, 7, 1));
    light.SetType(CLight::LT_DIRECTIONAL);
    // A directional light gives its direction negated with w = 0: (1, 0, -1) becomes (-1, 0, 1,
    // 0). The length stays at the square root of 2, so nothing is normalised on the way.
    EXPECT_EQ(light.GetAs4DVector(), CVec4<float>(-1, 0, 1, 0));
}

TEST_F(Light, ShadowTypeChangesNotifyTheScene)
{
    {
        CLight light(m_scene.get(), L"l");
        // Without this the next check would pass on the flag the light was created with.
        light.ClearShadowDirty();
        light.SetShadowType(2);
        EXPECT_TRUE(light.IsShadowDirty());
        light.SetShadowType(2);
        ASSERT_EQ(m_recorder.events.size(), 1u) << "an equal value notifies nobody";
        // Event 3 carries the light itself as its data.
        EXPECT_EQ(m_recorder.events[0], std::make_pair(3u, static_cast<void*>(&light)));
        // Emptied just before the scope ends, so the single event counted after it can only come
        // from the light's destructor.
        m_recorder.events.clear();
    }
    ASSERT_EQ(m_recorder.events.size(), 1u) << "a light with a shadow switches it off when it goes";
    // Only the event number is compared, since the light behind the data pointer is gone by now.
    EXPECT_EQ(m_recorder.events[0].first, 3u);

    m_recorder.events.clear();
    {
        const CLight quiet(m_scene.get(), L"q");
    }
    EXPECT_TRUE(m_recorder.events.empty()) << "a light without a shadow goes silently";

    // With no scene there is nobody to tell, and switching the shadow on and off must cope with
    // the null pointer.
    CLight alone(nullptr, L"a");
    alone.SetShadowType(1);
    alone.SetShadowType(0);
    EXPECT_TRUE(m_recorder.events.empty());
}

TEST_F(Light, CopyToLightGoesThroughTheTargetsRules)
{
    // The source has no scene, so its own shadow change is not recorded and the one event counted
    // below belongs to the target. Its values differ from the defaults, so a field left out of the
    // copy shows.
    CLight source(nullptr, L"source");
    source.SetType(CLight::LT_SPOT);
    source.SetShadowType(1);
    source.SetDiffuse(CColor::Red);
    source.SetSpecular(CColor::Green);
    source.SetAmbient(CColor::Blue);
    source.SetPosition({1, 2, 3});
    source.SetDirection({0, 1, 0});
    source.SetRange(50);
    source.SetConstantAttenuation(2);
    source.SetLinearAttenuation(3);
    source.SetQuadraticAttenuation(4);
    source.SetSpotExponent(5);
    source.SetSpotInnerAngle(10);
    source.SetSpotOuterAngle(20);
    source.SetIntensity(7);
    source.SetDecay(9);
    source.SetPenumbra(0.5f);

    CLight target(m_scene.get(), L"target");
    target.ClearShadowDirty();
    source.copyToLight(&target);
    // A null target is ignored; the event count below also shows that it notified nobody.
    source.copyToLight(nullptr);
    EXPECT_EQ(target.GetType(), CLight::LT_SPOT);
    EXPECT_EQ(target.GetShadowType(), 1);
    EXPECT_EQ(target.GetDiffuse(), CColor::Red);
    EXPECT_EQ(target.GetSpecular(), CColor::Green);
    EXPECT_EQ(target.GetAmbient(), CColor::Blue);
    EXPECT_EQ(target.GetPosition(), CVec3<float>(1, 2, 3));
    EXPECT_EQ(target.GetDirection(), CVec3<float>(0, 1, 0));
    EXPECT_EQ(target.GetRange(), 50.0f);
    EXPECT_EQ(target.GetConstantAttenuation(), 2.0f);
    EXPECT_EQ(target.GetLinearAttenuation(), 3.0f);
    EXPECT_EQ(target.GetQuadraticAttenuation(), 4.0f);
    EXPECT_EQ(target.GetSpotExponent(), 5.0f);
    EXPECT_EQ(target.GetSpotInnerAngle(), 10.0f);
    EXPECT_EQ(target.GetSpotOuterAngle(), 20.0f);
    EXPECT_EQ(target.GetIntensity(), 7.0f);
    EXPECT_TRUE(target.IsShadowDirty());
    // The source holds decay 9 and penumbra 0.5, so the defaults seen here prove that neither was
    // copied.
    EXPECT_EQ(target.GetDecay(), 1.0f) << "decay, penumbra and name stay the target's";
    EXPECT_EQ(target.GetPenumbra(), 0.05f);
    EXPECT_EQ(target.GetName(), L"target");
    ASSERT_EQ(m_recorder.events.size(), 1u) << "the target's scene hears of the shadow change";
    EXPECT_EQ(m_recorder.events[0].second, &target);
    // Back at type 0, the target has no shadow left to switch off when it is destroyed at the end
    // of the test.
    target.SetShadowType(0);
}

} // namespace
} // namespace kbe
