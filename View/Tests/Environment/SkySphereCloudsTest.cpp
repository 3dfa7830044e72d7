// The sky sphere's drifting clouds over a real animation manager and a registered custom time
// source: what attaching sets up and shares, how the cloud speed starts and stops the
// animator, the step of 0.03 per applied frame, and what stays sound when the manager, a
// sphere or the animation goes first.

#include "Support/TestBackend.h"

#include <Brannick/GAnimation.h>
#include <Brannick/GAnimationManager.h>
#include <Brannick/GAnimator.h>
#include <Brannick/GBrannickHelper.h>
#include <Brannick/GClock.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GSkyRenderable.h>
#include <Brannick/GSkySphere.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTimeManager.h>
#include <Brannick/GTimeSource.h>
#include <Brannick/GViewport.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kbe {
namespace {

// Runs the cloud animation from attaching a sphere to the offset its shader reads. Attaching
// registers an animation and an animator named CloudAnim with the manager, and a timer with the
// clock timer singleton. A speed then enables the animator, and each ApplySceneAnimations() adds a
// step to the elapseTime uniform of the sphere attached last. The default simulation time source
// has to be registered before attaching, which the constructor sees to. The singletons outlive a
// single test, so the destructor destroys them to keep timers and sources from leaking into the
// next.
class SkySphereClouds : public ::testing::Test
{
protected:
    // Member initialisers run before this body, so m_source already exists here.
    SkySphereClouds() { CTimeSourceManager::GetInstance()->Add(m_source); }
    ~SkySphereClouds() override
    {
        CTimeSourceManager::DestroyInstance();
        CClockTimerManager::DestroyInstance();
    }

    /// A sphere with its resources, so that its uniforms exist.
    CRefPtr<CSkySphere> Sphere() const
    {
        CRefPtr<CSkySphere> sphere = new CSkySphere();
        // Without resources a sphere has no renderable, and the at(0) in Uniform() would throw.
        EXPECT_TRUE(sphere->SetResourceDir(CBrannickHelper::GetResourcesPath() + L"Sky"));
        return sphere;
    }
    static float Uniform(const CSkySphere& sphere, const char* name)
    {
        const CStateSet* states = sphere.GetSkyRenderableArray().at(0)->GetStateSet();
        float value = 0;
        // Copies the first four bytes of the value, so the name must be that of a float uniform.
        // An unknown name makes at() throw, which fails the test.
        std::memcpy(&value, states->GetUniforms(CShader::ST_FRAGMENT).at(name)->GetData(), sizeof value);
        return value;
    }
    static float Offset(const CSkySphere& sphere) { return Uniform(sphere, "elapseTime"); }
    // Looked up by name at each call, since destroying a sphere takes the animator out of the
    // manager.
    CAnimator* Animator() const { return m_manager->GetAnimator(L"CloudAnim"); }

    test::CTestBackend m_backend;
    // No test moves this source forward, so the offsets seen below come from applying the
    // animations and not from time passing.
    CRefPtr<CCustomTimeSource> m_source = new CCustomTimeSource("KBE_DEFAULT_SIMULATION_TIME_SOURCE");
    // Held by pointer so that a test can destroy the manager while a sphere is still attached to
    // it.
    std::unique_ptr<CAnimationManager> m_manager = std::make_unique<CAnimationManager>();
};

TEST_F(SkySphereClouds, TheSpeedMovesTheCloudsOnlyOnceAttached)
{
    const CRefPtr<CSkySphere> sphere = Sphere();
    // The speed is dropped, not kept for later: after attaching, the animator is still disabled.
    sphere->SetCloudSpeed(5.0f);
    EXPECT_EQ(sphere->GetCloudSpeed(), 0.0f) << "before attaching";
    EXPECT_EQ(Uniform(*sphere, "CloudSpeed"), 0.0f);

    // A null manager is accepted and does nothing.
    sphere->AttachAnimationManager(nullptr);
    EXPECT_FALSE(m_manager->HasAnimation(L"CloudAnim"));
    sphere->AttachAnimationManager(m_manager.get());
    ASSERT_TRUE(m_manager->HasAnimation(L"CloudAnim"));
    EXPECT_FLOAT_EQ(m_manager->GetAnimation(L"CloudAnim")->GetLength(), 2.0f);
    ASSERT_NE(Animator(), nullptr);
    EXPECT_TRUE(Animator()->GetLoop());
    EXPECT_FALSE(Animator()->GetEnabled()) << "still without speed";
    EXPECT_NE(CClockTimerManager::GetInstance()->Find("cloudAnimClockTimer"), nullptr);
    // Applying with the animator disabled must leave the offset where it was.
    m_manager->ApplySceneAnimations();
    EXPECT_EQ(Offset(*sphere), 0.0f);

    sphere->SetCloudSpeed(5.0f);
    EXPECT_EQ(sphere->GetCloudSpeed(), 5.0f);
    EXPECT_EQ(Uniform(*sphere, "CloudSpeed"), 5.0f);
    EXPECT_TRUE(Animator()->GetEnabled());
    // The speed is 5, yet the step is 0.03: four frames give 0.12. The speed reaches the shader
    // through its own uniform.
    for (int frame = 1; frame <= 4; ++frame) {
        m_manager->ApplySceneAnimations();
        EXPECT_FLOAT_EQ(Offset(*sphere), 0.03f * float(frame)) << "0.03 an applied frame";
    }

    // The rows run in order and build on each other. 0.0005 counts as zero and stops the animator,
    // -3 starts it again, 250 is out of range and so leaves the -3 of the row before with the
    // animator running, and -200 is still accepted.
    const struct
    {
        float speed;
        float stored;
        bool enabled;
    } table[] = {{0.0005f, 0.0f, false}, {-3.0f, -3.0f, true}, {250.0f, -3.0f, true}, {-200.0f, -200.0f, true}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.speed);
        sphere->SetCloudSpeed(row.speed);
        EXPECT_EQ(sphere->GetCloudSpeed(), row.stored);
        EXPECT_EQ(Uniform(*sphere, "CloudSpeed"), row.stored);
        EXPECT_EQ(Animator()->GetEnabled(), row.enabled);
    }
    // The offset grows by the same 0.03 at a speed of -200. Only the CloudSpeed uniform carries
    // the sign.
    const float before = Offset(*sphere);
    m_manager->ApplySceneAnimations();
    EXPECT_FLOAT_EQ(Offset(*sphere), before + 0.03f) << "a negative speed moves the clouds the other way";

    sphere->ResetSetting();
    EXPECT_EQ(sphere->GetCloudSpeed(), 0.0f);
    EXPECT_FALSE(Animator()->GetEnabled());

    // Attaching again changes nothing.
    CAnimator* animator = Animator();
    sphere->AttachAnimationManager(m_manager.get());
    EXPECT_EQ(Animator(), animator);
}

TEST_F(SkySphereClouds, WithoutTheTimeSourceAttachingWaitsForIt)
{
    // Undoes the constructor's registration. The fixture's own reference keeps m_source alive, so
    // it can be added to the new instance below.
    CTimeSourceManager::DestroyInstance();
    const CRefPtr<CSkySphere> sphere = Sphere();
    sphere->AttachAnimationManager(m_manager.get());
    EXPECT_FALSE(m_manager->HasAnimation(L"CloudAnim"));
    EXPECT_FALSE(m_manager->HasAnimator(L"CloudAnim"));
    CTimeSourceManager::GetInstance()->Add(m_source);
    // Nothing attaches by itself once the source appears: the caller has to ask again. The first
    // attempt left neither animation nor animator behind.
    sphere->AttachAnimationManager(m_manager.get());
    EXPECT_TRUE(m_manager->HasAnimator(L"CloudAnim"));
}

TEST_F(SkySphereClouds, SpheresShareTheAnimationAndTheLastAttachedMovesItsClouds)
{
    CRefPtr<CSkySphere> first = Sphere();
    const CRefPtr<CSkySphere> second = Sphere();
    first->AttachAnimationManager(m_manager.get());
    first->SetCloudSpeed(10.0f);
    m_manager->ApplySceneAnimations();
    const CRefPtr<CClockTimer> timer = CClockTimerManager::GetInstance()->Find("cloudAnimClockTimer");
    CAnimation* animation = m_manager->GetAnimation(L"CloudAnim");
    CAnimator* animator = Animator();
    // A scale other than 1, so that the reset by the second attachment can be seen.
    timer->SetScale(3.0f);

    second->AttachAnimationManager(m_manager.get());
    EXPECT_EQ(m_manager->GetAnimation(L"CloudAnim"), animation);
    EXPECT_EQ(Animator(), animator);
    EXPECT_EQ(CClockTimerManager::GetInstance()->Find("cloudAnimClockTimer"), timer);
    EXPECT_EQ(timer->GetScale(), 1.0f) << "the shared timer is reset";
    EXPECT_FALSE(animator->GetEnabled()) << "and the shared animator disabled";
    // Needed because attaching has just disabled the shared animator. Of the two applied frames
    // the first moved one sphere and the second the other, so both offsets end at 0.03.
    second->SetCloudSpeed(10.0f);
    m_manager->ApplySceneAnimations();
    EXPECT_FLOAT_EQ(Offset(*first), 0.03f) << "the first no longer moves";
    EXPECT_FLOAT_EQ(Offset(*second), 0.03f);

    // Destroying either removes the shared animator and animation.
    first = nullptr;
    EXPECT_FALSE(m_manager->HasAnimator(L"CloudAnim"));
    EXPECT_FALSE(m_manager->HasAnimation(L"CloudAnim"));
    EXPECT_NE(CClockTimerManager::GetInstance()->Find("cloudAnimClockTimer"), nullptr) << "the timer stays";
    second->SetCloudSpeed(3.0f);
    EXPECT_EQ(second->GetCloudSpeed(), 10.0f) << "its animator is gone from the manager";
}

TEST_F(SkySphereClouds, TheManagerMayGoBeforeTheSphere)
{
    CRefPtr<CSkySphere> sphere = Sphere();
    sphere->AttachAnimationManager(m_manager.get());
    sphere->SetCloudSpeed(5.0f);
    m_manager.reset();
    // The sphere is still alive and was attached, so this call must notice that the manager is
    // gone; 7 is not taken.
    sphere->SetCloudSpeed(7.0f);
    EXPECT_EQ(sphere->GetCloudSpeed(), 5.0f) << "no manager: the speed stays";
    sphere = nullptr; // reaches no manager (AddressSanitizer watches)

    // A new manager may be attached once the old one is gone.
    m_manager = std::make_unique<CAnimationManager>();
    CRefPtr<CSkySphere> again = Sphere();
    again->AttachAnimationManager(m_manager.get());
    EXPECT_TRUE(m_manager->HasAnimator(L"CloudAnim"));
}

TEST_F(SkySphereClouds, AnAnimationThatOutlivesItsSphereMovesNothing)
{
    CRefPtr<CSkySphere> sphere = Sphere();
    sphere->AttachAnimationManager(m_manager.get());
    sphere->SetCloudSpeed(5.0f);
    // The host plays the animation under another animator too, which keeps it alive.
    CAnimator* other =
        m_manager->CreateAnimator(L"other", CRefPtr<CAnimation>(m_manager->GetAnimation(L"CloudAnim")),
                                  CClockTimerManager::GetInstance()->Find("cloudAnimClockTimer"), nullptr);
    ASSERT_NE(other, nullptr);
    // Enabled so that the frame applied below really plays the animation and reaches its callback.
    other->SetEnabled(true);
    // Destroys the sphere and takes CloudAnim out of the manager by name, while the other animator
    // still holds the animation itself.
    sphere = nullptr;
    EXPECT_FALSE(m_manager->HasAnimation(L"CloudAnim"));
    m_manager->ApplySceneAnimations(); // the callback has no sphere left (AddressSanitizer watches)
}

TEST_F(SkySphereClouds, MovingCloudsAskForAnotherFrame)
{
    int window = 0;
    // Declared before the chain, which is given a raw pointer to the device, so the chain is
    // destroyed first.
    const std::unique_ptr<CGraphicsDevice> device(CGraphicsDevice::CreateGraphicsDevice(&window));
    CRenderPassChain chain(device.get());
    const CRefPtr<CScene> scene = new CScene();
    chain.SetDefaultScene(scene.get());
    CRenderScenePass* pass = chain.CreateRenderScenePass(L"kbe_main_pass", CRenderPass::RPG_FIRST);
    pass->GetViewport()->SetBackgroundType(CViewport::BT_SKY_SPHERE);
    auto* sphere = dynamic_cast<CSkySphere*>(pass->GetViewport()->GetSky());
    ASSERT_TRUE(sphere->SetResourceDir(CBrannickHelper::GetResourcesPath() + L"Sky"));
    sphere->AttachAnimationManager(m_manager.get());
    sphere->SetCloudSpeed(1.0f);
    // Comes after the whole set-up, so that a dirty flag seen at the end can only stem from
    // applying the animation.
    pass->GetScene()->ClearDirty();
    m_manager->ApplySceneAnimations();
    EXPECT_TRUE(pass->GetScene()->IsDirty());
}

} // namespace
} // namespace kbe
