// The device's render-state cache: what reaches the backend, and when.

#include "Support/LogCapture.h"
#include "Support/TestStateSets.h"

#include <Brannick/GCamera.h>
#include <Brannick/GLargeCoordsGlobalManager.h>
#include <Brannick/GLight.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CSingleton.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace kbe::test {
namespace {

using TS = CTextureState;

class DeviceStates : public StateFixture
{ };

// For every cached setter: a first value that differs from the initial state, a second value
// that differs from the first, and the backend call the first value gives.
TEST_F(DeviceStates, CachedSettersForwardOnlyChanges)
{
    CTexture* red = Texture(L"red");
    CTexture* blue = Texture(L"blue");
    // Two matrices of equal content at different addresses: the setter compares the pointer, so
    // going from one to the other still counts as a change.
    const CMatrix4<float> m1, m2;
    const CRefPtr<CTestShaderProgram> p1 = Program(L"p1"), p2 = Program(L"p2");
    using Setter = std::function<void(CGraphicsDevice&)>;
    // Rows for setters that take pointers leave the expected text null, since an address differs
    // from run to run; a separate test checks them. A setter that can send several calls gets one
    // row per call: each SetDepthBuffer row starts by changing just one of the three arguments
    // from its default, so exactly one call follows.
    const struct
    {
        const char* expected;
        Setter first, second;
    } rows[] = {
        {"SetViewportImpl(0,0,800,600)", [](auto& d) { d.SetViewport(0, 0, 800, 600); },
         [](auto& d) { d.SetViewport(0, 0, 640, 600); }},
        {"SetMultiSampleEnabledImpl(0)", [](auto& d) { d.SetMultiSampleEnabled(false); },
         [](auto& d) { d.SetMultiSampleEnabled(true); }},
        {"SetClipPlaneImpl(2,1,0,0,5)", [](auto& d) { d.SetClipPlane(2, CVec4<double>(1, 0, 0, 5)); },
         [](auto& d) { d.SetClipPlane(2, CVec4<double>(1, 0, 0, 6)); }},
        {"SetPointSizeImpl(2)", [](auto& d) { d.SetPointSize(2.0f); }, [](auto& d) { d.SetPointSize(3.0f); }},
        {"SetLineWidthImpl(2)", [](auto& d) { d.SetLineWidth(2.0f); }, [](auto& d) { d.SetLineWidth(3.0f); }},
        {"SetLineModeImpl(61680,2)", [](auto& d) { d.SetLineMode(0xF0F0, 2); },
         [](auto& d) { d.SetLineMode(0xF0F0, 3); }},
        {"SetLineSmoothingImpl(1)", [](auto& d) { d.SetLineSmoothing(true); },
         [](auto& d) { d.SetLineSmoothing(false); }},
        {"SetPolygonOffsetImpl(1,2)", [](auto& d) { d.SetPolygonOffset(1.0f, 2.0f); },
         [](auto& d) { d.SetPolygonOffset(1.0f, 3.0f); }},
        {"SetFaceModeImpl(1)", [](auto& d) { d.SetFaceMode(FM_BACK); },
         [](auto& d) { d.SetFaceMode(FM_FRONT_AND_BACK); }},
        {"SetPolygonModeImpl(1)", [](auto& d) { d.SetPolygonMode(PM_LINES); },
         [](auto& d) { d.SetPolygonMode(PM_POINTS); }},
        {"SetLightingEnabledImpl(0)", [](auto& d) { d.SetLightingEnabled(false); },
         [](auto& d) { d.SetLightingEnabled(true); }},
        {"SetAmbientLightImpl(ff0000ff)", [](auto& d) { d.SetAmbientLight(CColor::Red); },
         [](auto& d) { d.SetAmbientLight(CColor::Blue); }},
        {"SetLightModelImpl(1)", [](auto& d) { d.SetLightModel(true); }, [](auto& d) { d.SetLightModel(false); }},
        {"SetSurfaceParamsImpl(ffffffff,ff0000ff,000000ff,000000ff,16,0)",
         [](auto& d) { d.SetSurfaceParams(CColor::White, CColor::Red, CColor::Black, CColor::Black, 16.0f, 0); },
         [](auto& d) { d.SetSurfaceParams(CColor::White, CColor::Red, CColor::Black, CColor::Black, 16.5f, 0); }},
        {"SetDepthTestEnabledImpl(0)", [](auto& d) { d.SetDepthBuffer(false, true, FTF_LESS_EQUAL); },
         [](auto& d) { d.SetDepthBuffer(true, true, FTF_LESS_EQUAL); }},
        {"SetDepthWriteEnabledImpl(0)", [](auto& d) { d.SetDepthBuffer(true, false, FTF_LESS_EQUAL); },
         [](auto& d) { d.SetDepthBuffer(true, true, FTF_LESS_EQUAL); }},
        {"SetDepthTestFunctionImpl(4)", [](auto& d) { d.SetDepthBuffer(true, true, FTF_GREATER); },
         [](auto& d) { d.SetDepthBuffer(true, true, FTF_NOT_EQUAL); }},
        {"SetStencilTestEnabledImpl(1)", [](auto& d) { d.SetStencilTestEnabled(true); },
         [](auto& d) { d.SetStencilTestEnabled(false); }},
        {"SetStencilWriteMaskImpl(15)", [](auto& d) { d.SetStencilWriteMask(0x0F); },
         [](auto& d) { d.SetStencilWriteMask(0xF0); }},
        {"SetStencilFunctionImpl(3,1,255)", [](auto& d) { d.SetStencilFunction(FTF_LESS_EQUAL, 1, 0xFF); },
         [](auto& d) { d.SetStencilFunction(FTF_LESS_EQUAL, 1, 0x0F); }},
        {"SetStencilOperationImpl(1,2,3)", [](auto& d) { d.SetStencilOperation(STO_ZERO, STO_REPLACE, STO_INCREMENT); },
         [](auto& d) { d.SetStencilOperation(STO_ZERO, STO_REPLACE, STO_DECREMENT); }},
        {"SetColourBufferWriteEnabledImpl(0)", [](auto& d) { d.SetColourBufferWriteEnabled(false); },
         [](auto& d) { d.SetColourBufferWriteEnabled(true); }},
        {"SetBlendColorImpl(ff0000ff)", [](auto& d) { d.SetBlendColor(CColor::Red); },
         [](auto& d) { d.SetBlendColor(CColor::Blue); }},
        {"SetSceneBlendingImpl(7,5,0)",
         [](auto& d) { d.SetSceneBlending(SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA, SBO_ADD); },
         [](auto& d) { d.SetSceneBlending(SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA, SBO_SUBTRACT); }},
        {"SetAlphaTestSettingsImpl(5,0.5)", [](auto& d) { d.SetAlphaTestSettings(FTF_NOT_EQUAL, 0.5f); },
         [](auto& d) { d.SetAlphaTestSettings(FTF_NOT_EQUAL, 0.25f); }},
        {"SetFogImpl(1,000000ff,0.01,1,100)", [](auto& d) { d.SetFog(FOG_EXP, CColor::Black, 0.01f, 1.0f, 100.0f); },
         [](auto& d) { d.SetFog(FOG_EXP, CColor::Black, 0.01f, 1.0f, 200.0f); }},
        {"SetLogicOperationImpl(1,3)", [](auto& d) { d.SetLogicOperation(LOM_ON, LOC_COPY_INVERTED); },
         [](auto& d) { d.SetLogicOperation(LOM_ON, LOC_NOOP); }},
        {nullptr, [&](auto& d) { d.SetTexture(3, red); }, [&](auto& d) { d.SetTexture(3, blue); }},
        {"SetTextureEnvironmentImpl(3,2,ffffffff)",
         [](auto& d) { d.SetTextureEnvironment(3, TS::EM_DECAL, CColor::White); },
         [](auto& d) { d.SetTextureEnvironment(3, TS::EM_DECAL, CColor::Red); }},
        {"SetTextureWrappingImpl(3,1,2,2)",
         [](auto& d) { d.SetTextureWrapping(3, TS::WM_CLAMP_TO_EDGE, TS::WM_REPEAT, TS::WM_REPEAT); },
         [](auto& d) { d.SetTextureWrapping(3, TS::WM_CLAMP_TO_EDGE, TS::WM_REPEAT, TS::WM_CLAMP_TO_EDGE); }},
        {"SetTextureBorderColourImpl(3,ff0000ff)", [](auto& d) { d.SetTextureBorderColour(3, CColor::Red); },
         [](auto& d) { d.SetTextureBorderColour(3, CColor::Blue); }},
        {nullptr, [&](auto& d) { d.SetTextureMatrix(3, &m1); }, [&](auto& d) { d.SetTextureMatrix(3, &m2); }},
        {"SetTextureCoordSetIndexImpl(3,1)", [](auto& d) { d.SetTextureCoordSetIndex(3, 1); },
         [](auto& d) { d.SetTextureCoordSetIndex(3, 2); }},
        {nullptr, [&](auto& d) { d.SetShaderProgram(p1.get()); }, [&](auto& d) { d.SetShaderProgram(p2.get()); }},
    };
    for (const auto& row : rows) {
        // Every row needs a new device: its cache then holds the initial values, which the first
        // setter must differ from.
        m_device.reset();
        CGraphicsDevice& device = Device();
        row.first(device);
        // An assertion rather than an expectation, because the next line reads the first call. It
        // also shows that the calls made while creating the device are no longer in the log.
        ASSERT_EQ(Log().Calls().size(), 1u) << (row.expected ? row.expected : "");
        const std::string sent = Log().Calls()[0];
        if (row.expected) {
            EXPECT_EQ(sent, row.expected);
        }
        const std::string name = sent.substr(0, sent.find('('));
        Log().Clear();
        row.first(device);
        EXPECT_TRUE(Log().Calls().empty()) << name << " sent an unchanged value again";
        row.second(device);
        EXPECT_EQ(Names(Log().Calls()), std::vector<std::string>{name}) << "a change of " << name;
        Log().Clear();
        // The cache holds one value, the last sent. After the second value the first counts as new
        // again.
        row.first(device);
        EXPECT_EQ(Log().Count(name), 1) << "changing back: " << name;
    }
}

TEST_F(DeviceStates, PointerSettersSendTheirPointer)
{
    CTexture* texture = Texture(L"t");
    const CMatrix4<float> matrix;
    const CRefPtr<CTestShaderProgram> program = Program(L"p");
    Device().SetTexture(1, texture);
    Device().SetTextureMatrix(1, &matrix);
    Device().SetShaderProgram(program.get());
    Device().SetShaderProgram(nullptr);
    EXPECT_EQ(Log().Calls(),
              (std::vector<std::string>{
                  Call("SetTextureImpl", 1ul, static_cast<const void*>(texture)),
                  Call("SetTextureMatrixImpl", 1ul, static_cast<const void*>(&matrix)),
                  Call("SetShaderProgramImpl", static_cast<const void*>(program.get())),
                  "SetShaderProgramImpl(null)",
              }));
}

// Three equal rounds must give three calls, where a cached setter would give one. A light is
// passed by pointer, so an unchanged pointer would not tell whether the light's content had
// changed.
TEST_F(DeviceStates, StippleLightAndFilteringAlwaysReachTheBackend)
{
    CLight light(nullptr, L"l");
    for (int i = 0; i < 3; ++i) {
        Device().SetPolygonStipple(PFP_SOLID, nullptr);
        Device().SetLight(2, &light);
        Device().SetTextureFiltering(0, TS::FM_LINEAR, TS::FM_LINEAR, TS::FM_ANISOTROPIC_2);
    }
    EXPECT_EQ(Log().Count("SetPolygonStippleImpl(0,null)"), 3);
    EXPECT_EQ(Log().Count(Call("SetLightImpl", 2u, static_cast<const void*>(&light))), 3);
    EXPECT_EQ(Log().Count("SetTextureFilteringImpl(0,2,2,8)"), 3);
}

TEST_F(DeviceStates, ValuesAreAdjustedBeforeTheyAreCompared)
{
    CGraphicsDevice& device = Device();
    // Moves the cache off the default 1, without which the clamped width would equal it and
    // nothing would be sent.
    device.SetLineWidth(3.0f);
    Log().Clear();
    device.SetLineWidth(0.5f);
    // 0.5 became 1 and was sent; 0.7 becomes 1 as well and meets 1 in the cache. Comparing before
    // clamping would have sent the line width twice.
    device.SetLineWidth(0.7f);
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetLineWidthImpl(1)"}) << "widths below 1 are 1";

    device.SetLineMode(0xFF, 2);
    Log().Clear();
    // (0, 5), (3, 0) and (3, −2) all turn into pattern −1 with factor 1, so the first is sent and
    // the other two meet it in the cache.
    device.SetLineMode(0, 5);
    device.SetLineMode(3, 0);
    device.SetLineMode(3, -2);
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetLineModeImpl(-1,1)"}) << "no pattern or no factor is solid";

    device.SetAlphaTestSettings(FTF_GREATER, 0.5f);
    Log().Clear();
    device.SetAlphaTestSettings(FTF_GREATER, 0.5f + 1e-8f);
    device.SetPointSize(1.0f + 1e-8f);
    EXPECT_TRUE(Log().Calls().empty()) << "differences below the float epsilon count as none";
    // 2.5e-7 is about twice the float epsilon of 1.19e-7, so it counts as a change from 1.
    device.SetPointSize(1.0f + 2.5e-7f);
    EXPECT_EQ(Log().Count("SetPointSizeImpl"), 1);

    Log().Clear();
    // The three depth settings are compared and sent one by one. Here just the write flag differs
    // from the default.
    device.SetDepthBuffer(true, false, FTF_LESS_EQUAL);
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetDepthWriteEnabledImpl(0)"});
    Log().Clear();
    // Now all three differ from the cache, which fixes their order: test, write, function.
    device.SetDepthBuffer(false, true, FTF_GREATER_EQUAL);
    EXPECT_EQ(Log().Calls(),
              (std::vector<std::string>{"SetDepthTestEnabledImpl(0)", "SetDepthWriteEnabledImpl(1)",
                                        "SetDepthTestFunctionImpl(6)"}));

    Log().Clear();
    device.SetViewport(CBox2<int>(CVec2<int>(10, 20), CVec2<int>(110, 70)));
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetViewportImpl(10,20,100,50)"});
}

TEST_F(DeviceStates, InitCacheStatesSendsTheDefaultsInItsOrder)
{
    // Created directly, so that the log still holds what creation sends.
    std::unique_ptr<CGraphicsDevice> device(CGraphicsDevice::CreateGraphicsDevice(nullptr));
    // The whole list is compared, so an added, dropped or moved default fails the test. Nothing is
    // sent for the viewport, line smoothing, ambient light, blend colour or the texture units. A
    // first value chosen in the change tests must differ from the one listed here.
    const std::vector<std::string> expected = {
        "CreateGraphicsDevice(null)",
        "SetMultiSampleEnabledImpl(1)",
        "SetClipPlaneImpl(0,0,0,0,0)",
        "SetClipPlaneImpl(1,0,0,0,0)",
        "SetClipPlaneImpl(2,0,0,0,0)",
        "SetClipPlaneImpl(3,0,0,0,0)",
        "SetClipPlaneImpl(4,0,0,0,0)",
        "SetClipPlaneImpl(5,0,0,0,0)",
        "SetPointSizeImpl(1)",
        "SetLineWidthImpl(1)",
        "SetLineModeImpl(-1,1)",
        "SetPolygonStippleImpl(0,null)",
        "SetPolygonOffsetImpl(0,0)",
        "SetFaceModeImpl(0)",
        "SetPolygonModeImpl(2)",
        "SetLightingEnabledImpl(1)",
        "SetLightModelImpl(0)",
        "SetSurfaceParamsImpl(ffffffff,ffffffff,000000ff,000000ff,16,0)",
        "SetDepthTestEnabledImpl(1)",
        "SetDepthWriteEnabledImpl(1)",
        "SetDepthTestFunctionImpl(3)",
        "SetColourBufferWriteEnabledImpl(1)",
        "SetStencilTestEnabledImpl(0)",
        "SetStencilWriteMaskImpl(255)",
        "SetStencilFunctionImpl(7,0,255)",
        "SetStencilOperationImpl(0,0,0)",
        "SetSceneBlendingImpl(2,10,0)",
        "SetAlphaTestSettingsImpl(7,0)",
        "SetFogImpl(0,ffffffff,0.001,0,1)",
        "SetLogicOperationImpl(0,2)",
        "SetShaderProgramImpl(null)",
    };
    EXPECT_EQ(Log().Calls(), expected);
}

TEST_F(DeviceStates, TextureUnitsFollowTheCapabilitiesUpToSixteen)
{
    CTexture* texture = Texture(L"t");
    // A report of 4 gives 4 units; 32 is cut to 16. The last valid index is then 3 or 15.
    for (const std::uint16_t reported : {std::uint16_t(4), std::uint16_t(32)}) {
        m_backend.Capabilities().SetNumTextureUnits(reported);
        m_device.reset();
        const std::size_t units = std::min<std::size_t>(reported, 16);
        CLogCapture log;
        Device().SetTexture(units - 1, texture);
        EXPECT_EQ(Log().Count("SetTextureImpl(" + std::to_string(units - 1)), 1) << reported;
        // One past the last unit: the texture is dropped with an error in the log instead of an
        // exception.
        Device().SetTexture(units, texture);
        CTextureState state(nullptr);
        state.SetTexture(texture);
        // The same index through a whole texture state must stop at the same error, which makes
        // the second log entry, and send none of the state's other settings.
        Device().ApplyTextureState(units, &state);
        EXPECT_EQ(Log().Calls().size(), 1u) << "nothing reaches the backend beyond the units";
        EXPECT_EQ(log.Count(L"纹理数目超过最大支持的纹理数", LL_FAILED_OPERATION), 2) << reported;
        EXPECT_THROW(Device().SetTextureBorderColour(units, CColor::Red), std::out_of_range);
    }
}

TEST_F(DeviceStates, ApplyTextureStateSendsTheStateInItsOrder)
{
    CTexture* texture = Texture(L"t");
    const CMatrix4<float> transform;
    // The matrix comes from the texture, not from the texture state, yet it is sent with the rest.
    texture->SetUseTranform(&transform);
    CTextureState state(nullptr);
    // Three different numbers show the order of the wrap modes: the third is handed to the device
    // first, so 5, 6, 7 arrives as 7, 5, 6.
    state.SetTexture(texture)
        ->SetWrap(static_cast<TS::EnWrapMode>(5), static_cast<TS::EnWrapMode>(6), static_cast<TS::EnWrapMode>(7))
        ->SetEnvironmentMode(TS::EM_MODULATE)
        ->SetEnvironmentColor(CColor::Red)
        ->SetTextureBorderColour(CColor::Blue)
        ->SetTextureCoordSet(2);
    state.SetFilter(TS::FP_MIN, TS::FM_NEAREST_MIPMAP_LINEAR);
    Device().ApplyTextureState(1, &state);
    EXPECT_EQ(Log().Calls(),
              (std::vector<std::string>{
                  Call("SetTextureImpl", 1ul, static_cast<const void*>(texture)),
                  "SetTextureFilteringImpl(1,4,2,8)",
                  "SetTextureWrappingImpl(1,7,5,6)",
                  "SetTextureEnvironmentImpl(1,3,ff0000ff)",
                  "SetTextureBorderColourImpl(1,0000ffff)",
                  Call("SetTextureMatrixImpl", 1ul, static_cast<const void*>(&transform)),
                  "SetTextureCoordSetIndexImpl(1,2)",
              }));

    Log().Clear();
    // Unchanged values stop at the cache, so what remains is the filtering, which is sent without
    // comparison.
    Device().ApplyTextureState(1, &state);
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetTextureFilteringImpl(1,4,2,8)"});

    Log().Clear();
    CTextureState empty(nullptr);
    // A state without a texture unbinds the unit and stops there: its filtering, wrapping,
    // environment and other settings are not sent.
    Device().ApplyTextureState(1, &empty);
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetTextureImpl(1,null)"}) << "no texture: only unbound";
}

TEST_F(DeviceStates, DisableTextureFromUnbindsTheUnitsNoLongerUsed)
{
    CStateSet five;
    for (int i = 0; i < 5; ++i)
        five.CreateTextureState(Texture(L"t" + std::to_wstring(i)), 0);
    Device().ApplyStateSet(&five, nullptr);
    EXPECT_EQ(Log().Count("SetTextureImpl"), 5);

    Log().Clear();
    // The device remembers how many units are in use. From 2 onwards it unbinds 2, 3 and 4 and
    // lowers the count to 2, so the later call from 0 unbinds just 0 and 1 instead of the first
    // five again.
    Device().DisableTextureFrom(2);
    EXPECT_EQ(Log().Calls(),
              (std::vector<std::string>{"SetTextureImpl(2,null)", "SetTextureImpl(3,null)", "SetTextureImpl(4,null)"}));
    Log().Clear();
    Device().DisableTextureFrom(0);
    EXPECT_EQ(Log().Calls(), (std::vector<std::string>{"SetTextureImpl(0,null)", "SetTextureImpl(1,null)"}))
        << "only the units in use since the last call";
}

TEST_F(DeviceStates, ApplyingTheSameSetAgainOnlyFinishesTheUpdate)
{
    const CRefPtr<CTestShaderProgram> program = Program(L"p");
    CStateSet set;
    set.SetShaderProgram(program.get());
    set.AddUniform(CShader::ST_VERTEX, new CShaderUniform("own", 1.0f));
    // Named like the switch that the end of an application uploads, so the log shows that upload
    // in two roles: as the set's own uniform and as the finishing step.
    set.AddUniform(CShader::ST_FRAGMENT, new CShaderUniform("enableNormal", true));
    set.EnableNormal(true);
    Device();
    ShaderLog().Clear();

    Device().ApplyStateSet(&set, nullptr);
    // Stipple is sent without comparison, so its call count tells how often the set was really
    // applied, even when the cached settings are equal.
    EXPECT_EQ(Log().Count("SetPolygonStippleImpl"), 1) << "applied: the stipple always reaches the backend";
    EXPECT_EQ(ShaderLog().Count("ApplyUniformData(p_vs,own"), 1);
    EXPECT_EQ(ShaderLog().Count("ApplyUniformData(p_fs,enableNormal"), 2) << "own uniform, then the finish";
    EXPECT_EQ(Device().GetLastStateSet(), &set);

    Log().Clear();
    ShaderLog().Clear();
    // The device recognises the set as the last one applied and skips both its states and its
    // unchanged own uniforms; the finishing upload of enableNormal is still made.
    Device().ApplyStateSet(&set, nullptr);
    EXPECT_TRUE(Log().Calls().empty());
    EXPECT_EQ(ShaderLog().Calls(), std::vector<std::string>{"ApplyUniformData(p_fs,enableNormal,p)"});

    // Applying null clears the last set, so the next call cannot take the short path. Setting the
    // last set to null does the same; the log is not cleared between those two, hence 1 and then
    // 2.
    Device().ApplyStateSet(nullptr, nullptr);
    EXPECT_EQ(Device().GetLastStateSet(), nullptr);
    Log().Clear();
    Device().ApplyStateSet(&set, nullptr);
    EXPECT_EQ(Log().Count("SetPolygonStippleImpl"), 1) << "after null the set is applied again";
    Device().SetLastStateSet(nullptr);
    Device().ApplyStateSet(&set, nullptr);
    EXPECT_EQ(Log().Count("SetPolygonStippleImpl"), 2) << "and after SetLastStateSet(null)";
}

// The short path for a repeated set must still notice uniforms that changed after the last send.
// Rows build on one another: each starts from the set and values the row before left, with
// everything already sent.
TEST_F(DeviceStates, ApplyingTheSameSetAgainSendsTheOwnUniformsChangedSince)
{
    const CRefPtr<CTestShaderProgram> program = Program(L"p");
    CStateSet set;
    set.SetShaderProgram(program.get());
    const CRefPtr<CShaderUniform> exposure = new CShaderUniform("exposure", 1.0f);
    const CRefPtr<CShaderUniform> tint = new CShaderUniform("tint", CColor::Red);
    set.AddUniform(CShader::ST_VERTEX, exposure.get());
    set.AddUniform(CShader::ST_FRAGMENT, tint.get());
    // Made before the first application but added later, so its own age gives no sign of being
    // newer than the last send. The addition to the set has to be noticed instead, and the set's
    // three own uniforms are then sent again.
    const CRefPtr<CShaderUniform> older = new CShaderUniform("older", 5.0f);
    Device().ApplyStateSet(&set, nullptr);

    const struct
    {
        const char* label;
        // Changes go through the uniform or the set, not the device, which must find them itself
        // at the next application. Changing the type alone counts, as does a new value.
        std::function<void()> change;
        std::vector<std::string> expected; // sorted
    } rows[] = {
        {"nothing changed", [] {}, {}},
        {"a vertex value", [&] { exposure->SetData(2.0f); }, {"ApplyUniformData(p_vs,exposure,p)"}},
        {"a fragment value", [&] { tint->SetData(CColor::Blue); }, {"ApplyUniformData(p_fs,tint,p)"}},
        {"a value type",
         [&] { exposure->SetDataType(CShaderParameter::DT_INT); },
         {"ApplyUniformData(p_vs,exposure,p)"}},
        {"both",
         [&] {
             exposure->SetData(3);
             tint->SetData(CColor::Green);
         },
         {"ApplyUniformData(p_fs,tint,p)", "ApplyUniformData(p_vs,exposure,p)"}},
        {"a uniform made before the last send, added",
         [&] { set.AddUniform(CShader::ST_FRAGMENT, older.get()); },
         {"ApplyUniformData(p_fs,older,p)", "ApplyUniformData(p_fs,tint,p)", "ApplyUniformData(p_vs,exposure,p)"}},
    };
    for (const auto& row : rows) {
        row.change();
        Log().Clear();
        ShaderLog().Clear();
        Device().ApplyStateSet(&set, nullptr);
        EXPECT_TRUE(Log().Calls().empty()) << row.label << ": the set is not applied again";
        std::vector<std::string> sent = ShaderLog().Calls();
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, row.expected) << row.label;
    }
}

class ClipPlanes : public StateFixture
{
protected:
    // The registry is a singleton shared with other tests, and it is given a bare pointer to a
    // camera that belongs to one test body. Both settings are therefore undone here.
    void TearDown() override
    {
        auto& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
        registry.EnableLargeCoordsFix(false);
        registry.SetCurrentCamera(nullptr);
    }

    // With null the correction stays switched on but has no camera to take an origin from, a case
    // of its own for the tests.
    void FixTo(CCamera* camera)
    {
        auto& registry = CSingleton<CLargeCoordsGlobalManager>::GetInstance();
        registry.EnableLargeCoordsFix(true);
        registry.SetCurrentCamera(camera);
    }
};

TEST_F(ClipPlanes, ArriveRelativeToTheReferenceOriginAndFollowIt)
{
    const CRefPtr<CCamera> camera = new CCamera;
    camera->SetRefPos(CVec3<double>(1000, 0, 0));
    FixTo(camera.get());
    // The plane x = 1000. Relative to an origin at r the constant becomes d + n · r, here −1000 +
    // 1000 = 0, while the normal stays as it is.
    const CVec4<double> plane(1, 0, 0, -1000);

    Device().SetClipPlane(0, plane);
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetClipPlaneImpl(0,1,0,0,0)"});
    Log().Clear();
    Device().SetClipPlane(0, plane);
    EXPECT_TRUE(Log().Calls().empty()) << "the cache holds the plane as given";
    Device().SetClipPlane(0, CVec4<double>(1, 0, 0, 0));
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetClipPlaneImpl(0,1,0,0,1000)"});

    Log().Clear();
    Device().SetClipPlane(0, plane);
    // The argument below is the same as in the last call, but the origin has moved: −1000 + 2500 =
    // 1500. A comparison of the given planes alone would skip the call and leave the backend with
    // a plane for the old origin.
    camera->SetRefPos(CVec3<double>(2500, 0, 0));
    Device().SetClipPlane(0, plane);
    EXPECT_EQ(Log().Calls(),
              (std::vector<std::string>{"SetClipPlaneImpl(0,1,0,0,0)", "SetClipPlaneImpl(0,1,0,0,1500)"}))
        << "a moved origin moves the plane the backend holds";

    Log().Clear();
    // The move is 40 along y, and the normal has no y part, so n · r is still 2500 and the shifted
    // plane is unchanged.
    camera->SetRefPos(CVec3<double>(2500, 40, 0));
    Device().SetClipPlane(0, plane);
    EXPECT_TRUE(Log().Calls().empty()) << "a move along the plane leaves it where it is";

    FixTo(nullptr);
    Device().SetClipPlane(0, plane);
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetClipPlaneImpl(0,1,0,0,-1000)"})
        << "without a camera the plane is sent as given";
}

TEST_F(ClipPlanes, EnableSendsTheGlobalPlanesOrZeroPlanes)
{
    CGraphicsDevice& device = Device();
    device.SetClipPlaneEnable(false);
    EXPECT_TRUE(Log().Calls().empty());

    // Indexes outside 0 to 5 in a map are skipped, so plane 9 gives no call.
    device.SetGlobalClipPlane({{1, CVec4<double>(0, 1, 0, 2)}, {9, CVec4<double>(0, 0, 1, 3)}});
    device.SetClipPlaneEnable(true);
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetClipPlaneImpl(1,0,1,0,2)"});
    Log().Clear();
    // Switching off means sending a zero plane in place of the one in use.
    device.SetClipPlaneEnable(false);
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetClipPlaneImpl(1,0,0,0,0)"});

    Log().Clear();
    // The last argument decides whether the local planes are sent; index 6 in the second call is
    // skipped like 9 above.
    device.SetLocalClipPlane({{0, CVec4<double>(1, 0, 0, 1)}}, false);
    EXPECT_TRUE(Log().Calls().empty());
    device.SetLocalClipPlane({{0, CVec4<double>(1, 0, 0, 1)}, {6, CVec4<double>(1, 0, 0, 1)}}, true);
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetClipPlaneImpl(0,1,0,0,1)"});

    Log().Clear();
    // The local plane 0 is cleared first and the global plane 1 sent after it, so local planes do
    // not stay in force beside the global ones.
    device.SetClipPlaneEnable(true);
    EXPECT_EQ(Log().Calls(), (std::vector<std::string>{"SetClipPlaneImpl(0,0,0,0,0)", "SetClipPlaneImpl(1,0,1,0,2)"}));
    Log().Clear();
    // Unlike SetClipPlaneEnable(false), this also forgets the stored planes, so a later enable
    // would have nothing to send.
    device.DisableGlobalClipPlane();
    EXPECT_EQ(Log().Calls(), std::vector<std::string>{"SetClipPlaneImpl(1,0,0,0,0)"});
    EXPECT_TRUE(device.GetGlobalClipPlane().empty());
    // A direct call with an index past 5 throws, where the maps above skip it.
    EXPECT_THROW(device.SetClipPlane(6, CVec4<double>(1, 0, 0, 0)), std::out_of_range);
}

} // namespace
} // namespace kbe::test
