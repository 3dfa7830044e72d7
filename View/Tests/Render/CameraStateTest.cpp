// The camera's state: defaults, checked setters, lazy matrices, change events, the switch
// between projections, copying and the host lock.

#include <Brannick/GCamera.h>

#include "Support/LogCapture.h"

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace kbe {
namespace {

constexpr double c_pi = 3.14159265358979323846;

// What data holds depends on the code: change flags packed into the pointer for CE_CHANGED, the
// camera itself for CE_DIRTY. The tests only decode or compare it and never follow it.
struct Event
{
    unsigned int code;
    void* data;
};

class EventRecorder : public IObserver
{
public:
    void Update(unsigned int event, void* data) override { events.push_back({event, data}); }
    std::vector<Event> events;
};

// A new camera with a recorder attached and its changed flag cleared.
class Camera : public ::testing::Test
{
protected:
    // A new camera starts out dirty, so the flag is cleared here; otherwise no test could tell
    // that a call left it alone.
    Camera() : m_camera(new CCamera)
    {
        m_camera->Attach(&m_recorder);
        m_camera->ClearDirty();
    }
    // Members are destroyed in reverse order, so the recorder goes before the camera's reference
    // is released. Detaching first keeps the camera from holding a pointer to a dead observer.
    ~Camera() override { m_camera->Detach(&m_recorder); }

    // The change kinds of the recorded events, all of which must be CE_CHANGED.
    std::vector<int> ChangeFlags() const
    {
        // The tests below expect 2 for a change of the projection and 3 for view and projection
        // together. One entry per event also shows whether a call announced itself more than once.
        std::vector<int> flags;
        for (const Event& e : m_recorder.events) {
            EXPECT_EQ(e.code, unsigned(CCamera::CE_CHANGED));
            flags.push_back(CCamera::EventFlags(e.data));
        }
        return flags;
    }

    CRefPtr<CCamera> m_camera;
    EventRecorder m_recorder;
};

using Flags = std::vector<int>;

TEST(CameraDefaults, NewCameraStandsAtTheOriginLookingAlongY)
{
    const CRefPtr<CCamera> camera(new CCamera);
    EXPECT_EQ(camera->Type(), CCamera::CT_PERSPECTIVE);
    EXPECT_FALSE(camera->IsOrtho());
    EXPECT_EQ(camera->Positiond(), CVec3<double>(0, 0, 0));
    EXPECT_EQ(camera->Direction(), CVec3<float>(0, 1, 0));
    EXPECT_EQ(camera->UpDirection(), CVec3<float>(0, 0, 1));
    EXPECT_EQ(camera->AspectRatio(), 1.333333f);
    EXPECT_EQ(camera->Near(), 1.0f);
    EXPECT_EQ(camera->Far(), 10000.0f);
    EXPECT_EQ(camera->FieldOfView(), float(c_pi / 6));
    EXPECT_EQ(camera->GetOrthoWindowHeight(), 1000.0f);
    // The width is not a setting of its own but height times aspect, 1000 * 1.333333, multiplied
    // in double and rounded to float once.
    EXPECT_EQ(camera->GetOrthoWindowWidth(), float(1000.0 * 1.333333));
    EXPECT_EQ(camera->GetFixedNear(), 1.0);
    EXPECT_EQ(camera->GetFixedFar(), 10000.0);
    EXPECT_FALSE(camera->GetNearFarFixed());
    EXPECT_EQ(camera->GetRefPos(), CVec3<double>(0, 0, 0));
    EXPECT_TRUE(camera->IsDirty());
    EXPECT_EQ(camera->GetRefCount(), 1);
}

TEST_F(Camera, EachProjectionParameterAnnouncesAChangeOnce)
{
    // The getter need not belong to the setter: the width case reads the height, because that is
    // where a width ends up.
    struct Case
    {
        const char* name;
        std::function<void(CCamera&)> set;
        std::function<float(const CCamera&)> get;
        float expected;
    };
    // The cases share one camera, so their order matters. "near and far" needs the -3 stored by
    // the first case, and the width case needs the default aspect, which is why the aspect case
    // comes last. The -3 also shows that a negative near is accepted.
    const Case cases[] = {
        {"near", [](CCamera& c) { c.SetNear(-3.0f); }, [](const CCamera& c) { return c.Near(); }, -3.0f},
        {"far", [](CCamera& c) { c.SetFar(500.0f); }, [](const CCamera& c) { return c.Far(); }, 500.0f},
        {"field of view", [](CCamera& c) { c.SetFieldOfView(1.0f); }, [](const CCamera& c) { return c.FieldOfView(); },
         1.0f},
        {"ortho height", [](CCamera& c) { c.SetOrthoWindowHeight(40.0f); },
         [](const CCamera& c) { return c.GetOrthoWindowHeight(); }, 40.0f},
        // Width 50 at aspect 1.333333 is height 50 / 1.333333.
        {"ortho width", [](CCamera& c) { c.SetOrthoWindowWidth(50.0f); },
         [](const CCamera& c) { return c.GetOrthoWindowHeight(); }, float(50.0 / 1.333333)},
        // Near as stored, far new.
        {"near and far", [](CCamera& c) { c.SetNearFarDist(-3.0f, 20000.0f, true); },
         [](const CCamera& c) { return c.Far(); }, 20000.0f},
        {"aspect", [](CCamera& c) { c.SetAspectRatio(2.0f); }, [](const CCamera& c) { return c.AspectRatio(); }, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the events and the flag are cleared before each call, so that what is seen
        // afterwards comes from that call alone.
        m_recorder.events.clear();
        m_camera->ClearDirty();
        c.set(*m_camera);
        EXPECT_EQ(c.get(*m_camera), c.expected);
        EXPECT_EQ(ChangeFlags(), Flags{2});
        EXPECT_TRUE(m_camera->IsDirty());

        m_recorder.events.clear();
        m_camera->ClearDirty();
        c.set(*m_camera);
        EXPECT_TRUE(m_recorder.events.empty()) << "the same value again is no change";
        EXPECT_FALSE(m_camera->IsDirty());
    }
}

TEST_F(Camera, RefusedInputChangesNothing)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Near and far are refused only when not finite, while the aspect must also not be zero or
    // tiny, and the field of view and window sizes given here fail for being zero or negative.
    // SetNearFarDist takes both values or neither: with (2, nan) near must stay 1.
    const std::function<void(CCamera&)> refused[] = {
        [](CCamera& c) { c.SetAspectRatio(0.0f); },
        [](CCamera& c) { c.SetAspectRatio(1e-8f); },
        [](CCamera& c) { c.SetAspectRatio(nan); },
        [](CCamera& c) { c.SetAspectRatio(inf); },
        [](CCamera& c) { c.SetFieldOfView(-1.0f); },
        [](CCamera& c) { c.SetFieldOfView(nan); },
        [](CCamera& c) { c.SetNear(nan); },
        [](CCamera& c) { c.SetNear(-inf); },
        [](CCamera& c) { c.SetFar(inf); },
        [](CCamera& c) { c.SetOrthoWindowHeight(0.0f); },
        [](CCamera& c) { c.SetOrthoWindowHeight(inf); },
        [](CCamera& c) { c.SetOrthoWindowWidth(-5.0f); },
        [](CCamera& c) { c.SetNearFarDist(2.0f, nan, true); },
        [](CCamera& c) { c.SetNearFarDist(inf, 20.0f, false); },
    };
    // A copy, not a reference: a reference would follow the camera's own matrix and compare equal
    // to itself whatever happened.
    const CMatrix4<double> projection = m_camera->GetProjectionMatrix4d();
    for (const auto& set : refused)
        set(*m_camera);
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_FALSE(m_camera->IsDirty());
    EXPECT_EQ(m_camera->AspectRatio(), 1.333333f);
    EXPECT_EQ(m_camera->FieldOfView(), float(c_pi / 6));
    EXPECT_EQ(m_camera->Near(), 1.0f);
    EXPECT_EQ(m_camera->Far(), 10000.0f);
    EXPECT_EQ(m_camera->GetOrthoWindowHeight(), 1000.0f);
    EXPECT_EQ(m_camera->GetProjectionMatrix4d(), projection);
}

TEST_F(Camera, MatricesAreRebuiltOnlyWhenAskedFor)
{
    // These references look straight into the camera's stored matrices, so reading through them
    // triggers no rebuild. The copies below keep the old values for comparison.
    const CMatrix4<float>& projection = m_camera->GetProjectionMatrix();
    const CMatrix4<float>& view = m_camera->GetViewMatrix();
    const CMatrix4<float> oldProjection = projection;
    const CMatrix4<float> oldView = view;

    m_camera->SetNear(2.0f);
    m_camera->SetFar(50.0f);
    m_camera->SetAspectRatio(1.0f);
    EXPECT_EQ(projection, oldProjection) << "setters only mark the projection";
    EXPECT_EQ(ChangeFlags(), (Flags{2, 2, 2}));

    // The getter rebuilds the matrix in place, so from here on the reference taken at the start
    // shows the new values as well.
    EXPECT_NE(m_camera->GetProjectionMatrix(), oldProjection);
    EXPECT_EQ(projection[0], projection[5]) << "aspect 1";
    // Element 14 is 2 * far * near / (near - far), here 200 / -48, about -4.167.
    EXPECT_NEAR(projection[14], 2.0 * 50 * 2 / (2 - 50.0), 1e-6);
    EXPECT_EQ(m_camera->GetViewMatrix(), oldView) << "a projection change leaves the view";
}

TEST_F(Camera, SilentNearFarStillReachesTheProjection)
{
    // A fit stores near and far without announcing them; the projection must follow anyway,
    // also when the next fit stores the same values again.
    const CRefPtr<CCamera> fitted(new CCamera);
    // This camera takes the same distances by the announced route and serves as the model for the
    // silent one.
    fitted->SetNearFarDist(2.0f, 500.0f, true);
    (void)m_camera->GetProjectionMatrix();

    // The projection was asked for just before and is therefore up to date, so this call itself
    // has to mark it. With false as the last argument neither an event nor the changed flag
    // reports that, and a caller who needs observers to know must tell them separately.
    m_camera->SetNearFarDist(2.0f, 500.0f, false);
    EXPECT_EQ(m_camera->Near(), 2.0f);
    EXPECT_EQ(m_camera->Far(), 500.0f);
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_FALSE(m_camera->IsDirty());
    EXPECT_EQ(m_camera->GetProjectionMatrix(), fitted->GetProjectionMatrix());
    EXPECT_EQ(m_camera->GetViewProjectionMatrix(), fitted->GetViewProjectionMatrix());

    m_camera->SetNearFarDist(2.0f, 500.0f, false);
    EXPECT_EQ(m_camera->GetProjectionMatrix(), fitted->GetProjectionMatrix());
}

TEST_F(Camera, SetDirtySendsTheCamera)
{
    m_camera->SetDirty();
    // The count is asserted because the next lines index the first event. ChangeFlags does not fit
    // here: this event carries the camera, not flags.
    ASSERT_EQ(m_recorder.events.size(), 1u);
    EXPECT_EQ(m_recorder.events[0].code, unsigned(CCamera::CE_DIRTY));
    EXPECT_EQ(m_recorder.events[0].data, m_camera.get());
    EXPECT_TRUE(m_camera->IsDirty());
}

TEST_F(Camera, AllParamsWaitForInvalidate)
{
    // Asking for both matrices first brings them up to date; otherwise the getter below would
    // rebuild from the new values and hide that they were stored unmarked.
    const CMatrix4<double> view = m_camera->GetViewMatrix4d();
    const CMatrix4<double> projection = m_camera->GetProjectionMatrix4d();
    m_camera->SetAllParamsf(CCamera::CT_ORTHOGRAPHIC, {1, 2, 3}, {0, 0, -1}, {0, 1, 0}, 2.0f, 0.5f, 80.0f, 1.0f, 30.0f);
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_FALSE(m_camera->IsDirty());
    EXPECT_EQ(m_camera->GetViewMatrix4d(), view) << "stored unmarked";

    CCamera::EnCameraType type;
    CVec3<double> eye, direction, up;
    double aspect, nearDist, farDist, fov, height;
    // The stored parameters are readable at once, although the matrices still show the old camera.
    m_camera->GetAllParamsd(type, eye, direction, up, aspect, nearDist, farDist, fov, height);
    EXPECT_EQ(type, CCamera::CT_ORTHOGRAPHIC);
    EXPECT_EQ(eye, CVec3<double>(1, 2, 3));
    EXPECT_EQ(direction, CVec3<double>(0, 0, -1));
    EXPECT_EQ(up, CVec3<double>(0, 1, 0));
    EXPECT_EQ(aspect, 2.0);
    EXPECT_EQ(nearDist, 0.5);
    EXPECT_EQ(farDist, 80.0);
    EXPECT_EQ(fov, 1.0);
    EXPECT_EQ(height, 30.0);

    m_camera->Invalidate(false, false, true);
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_FALSE(m_camera->IsDirty()) << "naming nothing does nothing";

    // The arguments are view, projection and whether to send the event. The changed flag is set
    // even when the event is held back.
    m_camera->Invalidate(true, false, false);
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_TRUE(m_camera->IsDirty());
    // Looking along -Z with +Y up needs no rotation, so the translation is simply the negated eye.
    EXPECT_EQ(m_camera->GetViewMatrix4d().GetTranslation(), CVec3<double>(-1, -2, -3));
    // The type is already orthographic, yet the old perspective matrix is still returned until the
    // projection is named too.
    EXPECT_EQ(m_camera->GetProjectionMatrix4d(), projection) << "only the view was named";

    m_camera->Invalidate(true, true, true);
    EXPECT_EQ(ChangeFlags(), Flags{3});
    EXPECT_EQ(m_camera->GetProjectionMatrix4d()[0], 1.0 / 30) << "height 30 and aspect 2: half width 30";

    CCamera::EnCameraType typef;
    CVec3<float> eyef, directionf, upf;
    float aspectf, nearf, farf, fovf, heightf;
    m_camera->GetAllParamsf(typef, eyef, directionf, upf, aspectf, nearf, farf, fovf, heightf);
    EXPECT_EQ(typef, CCamera::CT_ORTHOGRAPHIC);
    EXPECT_EQ(eyef, CVec3<float>(1, 2, 3));
    EXPECT_EQ(directionf, CVec3<float>(0, 0, -1));
    EXPECT_EQ(upf, CVec3<float>(0, 1, 0));
    EXPECT_EQ(aspectf, 2.0f);
    EXPECT_EQ(nearf, 0.5f);
    EXPECT_EQ(farf, 80.0f);
    EXPECT_EQ(fovf, 1.0f);
    EXPECT_EQ(heightf, 30.0f);
}

TEST_F(Camera, OrthoByMovingTheEyeAndBack)
{
    // The orthographic window takes the height that the perspective picture has at the middle
    // distance: 2 * tan(15 degrees) * 5000.5, about 2679.76.
    const double height = 2.0 * std::tan(c_pi / 12) * (1 + 10000) / 2;
    m_camera->SetOrtho(true, CCamera::CSM_MOVE_EYE);
    EXPECT_TRUE(m_camera->IsOrtho());
    // The eye moves forward by the old near distance of 1, so near becomes 0 and far 9999. Both
    // planes keep their place in the world, at y 1 and y 10000.
    EXPECT_EQ(m_camera->Near(), 0.0f);
    EXPECT_EQ(m_camera->Far(), 9999.0f);
    EXPECT_EQ(m_camera->Positiond(), CVec3<double>(0, 1, 0));
    EXPECT_NEAR(m_camera->GetOrthoWindowHeight(), height, 1e-3);
    // Eye and projection both change, but observers get a single event that names the two
    // together.
    EXPECT_EQ(ChangeFlags(), Flags{3});
    EXPECT_EQ(m_camera->GetProjectionMatrix4d()[11], 0.0) << "built as orthographic";

    // Back: the eye steps back to where the picture at the middle distance keeps its size.
    m_recorder.events.clear();
    m_camera->SetOrtho(false, CCamera::CSM_MOVE_EYE);
    EXPECT_FALSE(m_camera->IsOrtho());
    // The middle plane is at y = 1 + 9999 / 2 = 5000.5. A height of 2679.76 fills 30 degrees at a
    // distance of 5000.5, so the eye returns to 0 and near and far to 1 and 10000, apart from
    // rounding.
    EXPECT_NEAR(m_camera->Positiond().y, 0, 1e-9);
    EXPECT_NEAR(m_camera->Near(), 1, 1e-9);
    EXPECT_NEAR(m_camera->Far(), 10000, 1e-9);
    EXPECT_EQ(ChangeFlags(), Flags{3});

    m_recorder.events.clear();
    m_camera->SetOrtho(false, CCamera::CSM_MOVE_EYE);
    EXPECT_TRUE(m_recorder.events.empty()) << "the same type changes nothing";
}

TEST_F(Camera, OrthoKeepingTheEyeAndBack)
{
    m_camera->SetType(CCamera::CT_ORTHOGRAPHIC, CCamera::CSM_KEEP_EYE);
    // The height is matched at the middle distance as when moving the eye, but the eye, near and
    // far stay, so only the projection is announced.
    EXPECT_NEAR(m_camera->GetOrthoWindowHeight(), 2.0 * std::tan(c_pi / 12) * 5000.5, 1e-3);
    EXPECT_EQ(m_camera->Positiond(), CVec3<double>(0, 0, 0));
    EXPECT_EQ(m_camera->Near(), 1.0f);
    EXPECT_EQ(ChangeFlags(), Flags{2});

    m_recorder.events.clear();
    m_camera->SetType(CCamera::CT_PERSPECTIVE, CCamera::CSM_KEEP_EYE);
    // With the eye fixed, the angle that fits the window at the middle distance is 2 *
    // atan(1339.88 / 5000.5), which is again 30 degrees.
    EXPECT_NEAR(m_camera->FieldOfView(), c_pi / 6, 1e-7);
    EXPECT_EQ(ChangeFlags(), Flags{2});
}

TEST_F(Camera, OrthoWithoutSyncRebuildsTheProjectionOnly)
{
    m_camera->SetOrtho(true, CCamera::CSM_NONE);
    EXPECT_EQ(ChangeFlags(), Flags{2});
    // Without a sync method the stored height of 1000 is used as it is, so the vertical scale is
    // 1/500 and the picture may change size at the switch.
    EXPECT_EQ(m_camera->GetOrthoWindowHeight(), 1000.0f);
    EXPECT_EQ(m_camera->Positiond(), CVec3<double>(0, 0, 0));
    EXPECT_EQ(m_camera->GetProjectionMatrix4d()[5], 1.0 / 500);
}

TEST_F(Camera, BadTypeOrMethodShowsTheLocalisedMessage)
{
    // Both texts must match the logged ones character for character, including the spelling and
    // the full-width comma, so change them only together with the message itself.
    const std::wstring badMode = L"Error: Invaild camera mode\uFF0Cnot Perspective or Orthographic.";
    const std::wstring badSync = L"Error: Unknown camera sync mode, please see EnCameraSyncMethod.";
    test::CLogCapture log;

    // CSM_KEEP_EYE still announces the projection, and a type beyond the list is drawn as
    // orthographic.
    m_camera->SetType(static_cast<CCamera::EnCameraType>(5), CCamera::CSM_KEEP_EYE);
    EXPECT_EQ(m_camera->Type(), static_cast<CCamera::EnCameraType>(5));
    // IsOrtho asks for exactly CT_ORTHOGRAPHIC, so it says false here even though the matrix
    // checked below is an orthographic one.
    EXPECT_FALSE(m_camera->IsOrtho());
    EXPECT_EQ(log.Count(badMode, LL_FAILED_OPERATION), 1);
    EXPECT_EQ(ChangeFlags(), Flags{2});
    EXPECT_EQ(m_camera->GetOrthoWindowHeight(), 1000.0f);
    EXPECT_EQ(m_camera->FieldOfView(), float(c_pi / 6));
    EXPECT_EQ(m_camera->GetProjectionMatrix4d()[11], 0.0);
    // Height 1000 and aspect 1.333333 give a half width of 500 * 1.333333, and the horizontal
    // scale is its inverse.
    EXPECT_EQ(m_camera->GetProjectionMatrix4d()[0], 1.0 / (500 * 1.333333));

    // Method 1 and unknown methods change nothing but the stored type.
    m_recorder.events.clear();
    // A value other than the stored 5 is needed, as setting the same type again does nothing and
    // would log no message.
    m_camera->SetType(static_cast<CCamera::EnCameraType>(6), CCamera::CSM_MOVE_EYE);
    EXPECT_EQ(log.Count(badMode, LL_FAILED_OPERATION), 2);
    // The type is valid this time, so only the method is reported. The type is stored all the
    // same, without an event.
    m_camera->SetType(CCamera::CT_ORTHOGRAPHIC, static_cast<CCamera::EnCameraSyncMethod>(7));
    EXPECT_EQ(log.Count(badSync, LL_FAILED_OPERATION), 1);
    EXPECT_EQ(m_camera->Type(), CCamera::CT_ORTHOGRAPHIC);
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_EQ(m_camera->Positiond(), CVec3<double>(0, 0, 0));
    EXPECT_EQ(m_camera->Near(), 1.0f);
    EXPECT_EQ(m_camera->GetOrthoWindowHeight(), 1000.0f);
    // Two messages about the mode and one about the method; the total shows that nothing else was
    // logged.
    EXPECT_EQ(log.Entries().size(), 3u);
}

// A camera whose every copied field differs from the defaults, with settings that copies
// must not take.
CRefPtr<CCamera> MakeChangedCamera(EventRecorder& recorder)
{
    CRefPtr<CCamera> camera(new CCamera);
    camera->SetAllParamsd(CCamera::CT_ORTHOGRAPHIC, {5, 6, 7}, {1, 0, 0}, {0, 0, 1}, 2, 3, 300, 1, 40);
    camera->Invalidate(true, true, false); // matrices left dirty: copies must rebuild them
    camera->SetRefPos({1, 1, 1});
    // 3 and 333 differ from the defaults 1 and 10000, so a copy that wrongly took them would be
    // noticed.
    camera->SetNearFarConst(3.0f, 333.0f);
    camera->SetFixedNearFar(true);
    // The camera now points to the caller's recorder, so each caller detaches it before the test
    // ends.
    camera->Attach(&recorder);
    camera->CreateLock();
    return camera;
}

void ExpectCopiedPart(const CCamera& copy, const CCamera& from)
{
    // The expected numbers are those set in MakeChangedCamera; change the two functions together.
    CCamera::EnCameraType type;
    CVec3<double> eye, direction, up;
    double aspect, nearDist, farDist, fov, height;
    copy.GetAllParamsd(type, eye, direction, up, aspect, nearDist, farDist, fov, height);
    EXPECT_EQ(type, CCamera::CT_ORTHOGRAPHIC);
    EXPECT_EQ(eye, CVec3<double>(5, 6, 7));
    EXPECT_EQ(direction, CVec3<double>(1, 0, 0));
    EXPECT_EQ(aspect, 2.0);
    EXPECT_EQ(farDist, 300.0);
    EXPECT_EQ(height, 40.0);
    EXPECT_EQ(copy.GetRefPos(), CVec3<double>(1, 1, 1));
    // The copy is asked first, while the source has not yet rebuilt its matrices, so it must build
    // its own from the copied values rather than return whatever was stored.
    EXPECT_EQ(copy.GetViewProjectionMatrix4d(), from.GetViewProjectionMatrix4d());
    EXPECT_EQ(copy.GetRefViewMatrix4d(), from.GetRefViewMatrix4d());
}

TEST(CameraCopy, NewCopiesTakeTheCopiedPartOnly)
{
    EventRecorder recorder;
    const CRefPtr<CCamera> from = MakeChangedCamera(recorder);
    // Copying by reference, by pointer and through Clone must give the same result, and each new
    // camera has the CRefPtr as its only owner.
    const CRefPtr<CCamera> copies[] = {CRefPtr<CCamera>(new CCamera(*from)), CRefPtr<CCamera>(new CCamera(from.get())),
                                       CRefPtr<CCamera>(from->Clone())};
    for (const CRefPtr<CCamera>& copy : copies) {
        EXPECT_EQ(copy->GetRefCount(), 1);
        EXPECT_EQ(copy->GetObserverCount(), 0u);
        EXPECT_EQ(copy->GetFixedNear(), 1.0);
        EXPECT_EQ(copy->GetFixedFar(), 10000.0);
        EXPECT_FALSE(copy->GetNearFarFixed());
        EXPECT_THROW(copy->Lock(), CErrorException) << "the lock is not copied";
        ExpectCopiedPart(*copy, *from);
    }
    from->Detach(&recorder);
}

TEST(CameraCopy, AssignmentKeepsTheTargetsOwnSettings)
{
    EventRecorder fromRecorder;
    EventRecorder toRecorder;
    const CRefPtr<CCamera> from = MakeChangedCamera(fromRecorder);
    const CRefPtr<CCamera> to(new CCamera);
    // 5 and 50 match neither the defaults nor the source's 3 and 333, so the checks below can tell
    // kept values from reset or copied ones.
    to->SetNearFarConst(5.0f, 50.0f);
    to->Attach(&toRecorder);
    to->ClearDirty();
    (void)to->GetViewProjectionMatrix4d(); // clean matrices that must not survive the copy
    (void)to->GetRefViewMatrix4d();

    *to = *from;
    ExpectCopiedPart(*to, *from);
    EXPECT_EQ(to->GetFixedNear(), 5.0);
    EXPECT_EQ(to->GetFixedFar(), 50.0);
    EXPECT_FALSE(to->GetNearFarFixed());
    // The source is dirty from its Invalidate, yet the target stays clean and sends no event. Code
    // that assigns a camera and wants observers to react has to announce it itself.
    EXPECT_FALSE(to->IsDirty());
    EXPECT_TRUE(to->Exist(&toRecorder));
    EXPECT_FALSE(to->Exist(&fromRecorder));
    EXPECT_TRUE(toRecorder.events.empty());
    from->Detach(&fromRecorder);
    to->Detach(&toRecorder);
}

TEST(CameraLock, ReentrantBetweenCreateAndDelete)
{
    const CRefPtr<CCamera> camera(new CCamera);
    // Without CreateLock there is no lock to take, and both calls throw instead of silently doing
    // nothing.
    EXPECT_THROW(camera->Lock(), CErrorException);
    EXPECT_THROW(camera->Unlock(), CErrorException);

    camera->CreateLock();
    // The same thread may lock again while holding the lock, but it must unlock as often as it
    // locked.
    camera->Lock();
    camera->Lock();
    camera->Unlock();
    camera->Unlock();

    std::atomic<bool> taken{false};
    // A second thread can get in only if the two unlocks above really released the lock. If they
    // had not, the join would hang rather than an expectation fail.
    std::thread other([&] {
        camera->Lock();
        taken = true;
        camera->Unlock();
    });
    other.join();
    EXPECT_TRUE(taken);

    // The lock is free again at this point, and deleting it returns the camera to its first state,
    // where locking throws.
    camera->DeleteLock();
    EXPECT_THROW(camera->Lock(), CErrorException);
}

} // namespace
} // namespace kbe
