// What a viewport draws around the scene: its overlay and below-lay lists (order, lookup,
// removal, drawing, event relay), the below-lay imposter, display layers and the background.

#include <Brannick/GViewport.h>

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"

#include <Brannick/GBelowlayImposter.h>
#include <Brannick/GDisplayLayer.h>
#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GOverlayElement.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GRenderTargetManager.h>
#include <Brannick/GSkyAtmosphere.h>
#include <Brannick/GSkyDome.h>
#include <Brannick/GSkyImposter.h>
#include <Brannick/GSkySphere.h>
#include <Brannick/GSkybox.h>

#include <Orvell/CRefPtr.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kbe {

// The host's event record: the engine only hands the pointer on.
class CEventArgs
{ };

namespace {

using Order = CLayerElement::EnRenderOrder;

// What the elements were asked to do, in order, as "Operation(name)".
using Journal = std::vector<std::string>;

// Each wchar_t is converted to char by itself, with no encoding step, so a name survives only if
// its characters fit in a char. The names in these tests are plain ASCII.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A layer element of either list that records its calls; while it renders it draws one
// operation and notes the device viewport it was given.
template <class Base>
class CRecordingElement : public Base
{
public:
    // The journal is held by reference and must outlive any call recorded here. Name and render
    // order are set before a viewport or layer can see the element, so the journal entries carry
    // the right name and the element is sorted by its real order when it is added.
    CRecordingElement(Journal& journal, const std::wstring& name, Order order = CLayerElement::RO_NORMAL)
        : Base(CLayerElement::MM_PIXELS), m_journal(journal)
    {
        this->SetName(name);
        this->SetRenderOrder(order);
    }

    // The list check comes before the base call, so it shows the state at the moment the viewport
    // hands itself over. A null viewport counts as not listed.
    void SetViewport(CViewport* viewport) override
    {
        m_journal.push_back("SetViewport(" + Narrow(this->GetName()) + ")");
        listedWhenGivenViewport = viewport && (viewport->HasOverlayElement(this) || IsBelowlayOf(*viewport));
        Base::SetViewport(viewport);
        given = viewport;
    }

    // The viewport is read back from the device rather than from the element, so a test sees the
    // rectangle that was really set for drawing. The one operation drawn here is what the tests
    // look for in the device's draw count.
    void Render(CGraphicsDevice* device) override
    {
        m_journal.push_back("Render(" + Narrow(this->GetName()) + ")");
        device->GetViewport(deviceViewport);
        device->DrawRenderOperation(CRenderOperation());
    }

    // The callback runs after the call is recorded and may remove this element from its list. The
    // members are read again afterwards, so the caller of the test must still hold a reference to
    // the element at that point.
    bool HandleEvent(const CEventArgs* args) override
    {
        m_journal.push_back("HandleEvent(" + Narrow(this->GetName()) + ")");
        seen = args;
        if (onEvent)
            onEvent();
        return handles;
    }

    CViewport* given = nullptr;
    // Overwritten on each SetViewport call, so it describes the latest one.
    bool listedWhenGivenViewport = false;
    CBox2<int> deviceViewport;
    const CEventArgs* seen = nullptr;
    bool handles = false;
    std::function<void()> onEvent;

private:
    // For an overlay base the lookup must not even be compiled, because a COverlayElement pointer
    // does not convert to the CBelowlayElement pointer it takes. The constexpr branch drops it
    // there and the answer is false.
    bool IsBelowlayOf(const CViewport& viewport) const
    {
        if constexpr (std::is_base_of_v<CBelowlayElement, Base>)
            return viewport.HasBelowlayElement(this);
        return false;
    }

    Journal& m_journal;
};

using CTestOverlay = CRecordingElement<COverlayElement>;
using CTestBelowlay = CRecordingElement<CBelowlayElement>;

// Works on either list, since it needs no more than pointer-like elements with GetName. The names
// come back in list order, which lets a test check order and membership with one comparison.
template <class List>
std::vector<std::wstring> NamesOf(const List& list)
{
    std::vector<std::wstring> names;
    for (const auto& element : list)
        names.push_back(element->GetName());
    return names;
}

// Gives each test a device that draws through the test backend and a viewport smaller than its 800
// × 600 target. Because the viewport starts at (100, 50) and not at the origin, a drawing call
// that set the whole target instead would show up in the recorded rectangle.
class ViewportElements : public ::testing::Test
{
protected:
    ViewportElements()
        : m_target(
              new COffscreenBufferTarget(CRenderTargetDesc(800, 600, PF_R8G8B8A8, DF_DEFAULT, false, 0, SF_DEFAULT))),
          m_device(CGraphicsDevice::CreateGraphicsDevice(&m_window))
    {
        m_viewport.SetRenderTarget(m_target.get());
        // Counting has to be running before a test draws. Otherwise a draw count of 0 would say
        // nothing about whether overlays are kept out of the statistics.
        m_device->StartStats();
    }

    // The returned pointer holds the sole reference, so a count of 1 later means that nobody but
    // the test holds the element, and 2 means that one list holds it as well.
    template <class Element>
    CRefPtr<Element> Make(const std::wstring& name, Order order = CLayerElement::RO_NORMAL)
    {
        return CRefPtr<Element>(new Element(m_journal, name, order));
    }

    // Declared first so that it is constructed before the target and the device and destroyed
    // after both.
    test::CTestBackend m_backend;
    int m_window = 0;
    CRefPtr<CRenderTarget> m_target;
    std::unique_ptr<CGraphicsDevice> m_device;
    // The four numbers are pixels: x, y, width and height. The device rectangle is therefore (100,
    // 50) to (300, 150).
    CViewport m_viewport{nullptr, 100, 50, 200, 100};
    Journal m_journal;
};

// Render order 1 first, order 2 last, the others between, each group in order of addition.
TEST_F(ViewportElements, ListsKeepTheRenderOrder)
{
    // Elements are named after their position in the sequence of additions. In the first case e0
    // is last, e1 normal, e2 first and e3 normal, which lists as e2, then e1 and e3 in order of
    // addition, then e0.
    const struct
    {
        const char* name;
        std::vector<Order> added;
        std::vector<std::wstring> listed;
    } cases[] = {
        {"2, 0, 1, 0", {Order(2), Order(0), Order(1), Order(0)}, {L"e2", L"e1", L"e3", L"e0"}},
        {"0, 2, 1, 0, 1", {Order(0), Order(2), Order(1), Order(0), Order(1)}, {L"e2", L"e4", L"e0", L"e3", L"e1"}},
        {"only last ones, then a normal one", {Order(2), Order(2), Order(0)}, {L"e2", L"e0", L"e1"}},
        {"an unnamed order counts as normal", {Order(2), Order(7), Order(1)}, {L"e2", L"e1", L"e0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh viewport for each case, so nothing is left over from the one before. It needs no
        // render target because nothing is drawn.
        CViewport viewport(nullptr, 0, 0, 1, 1);
        std::vector<CRefPtr<CTestOverlay>> overlays;
        std::vector<CRefPtr<CTestBelowlay>> belowlays;
        for (std::size_t i = 0; i < c.added.size(); ++i) {
            const std::wstring name = L"e" + std::to_wstring(i);
            // Both lists get separate elements with the same names and orders, so one expected
            // sequence checks the two of them.
            overlays.push_back(Make<CTestOverlay>(name, c.added[i]));
            belowlays.push_back(Make<CTestBelowlay>(name, c.added[i]));
            viewport.AddOverlayElement(overlays.back().get());
            viewport.AddBelowlayElement(belowlays.back().get());
        }
        EXPECT_EQ(NamesOf(viewport.GetOverlayElementList()), c.listed);
        EXPECT_EQ(NamesOf(viewport.GetBelowlayElementList()), c.listed);
    }
}

TEST_F(ViewportElements, AddingGivesTheViewportAndTakesOneReference)
{
    const CRefPtr<CTestOverlay> overlay = Make<CTestOverlay>(L"o");
    m_viewport.AddOverlayElement(overlay.get());
    EXPECT_EQ(overlay->given, &m_viewport);
    EXPECT_FALSE(overlay->listedWhenGivenViewport) << "the viewport is given before the element is listed";
    EXPECT_EQ(overlay->GetRefCount(), 2);

    // The second call must stop before it hands over the viewport: the journal still has a single
    // SetViewport entry, and the count stays at 2, one reference for the test and one for the
    // list.
    m_viewport.AddOverlayElement(overlay.get());
    EXPECT_EQ(m_viewport.GetOverlayElementList().size(), 1u) << "an element is listed once";
    EXPECT_EQ(overlay->GetRefCount(), 2);
    EXPECT_EQ(m_journal, (Journal{"SetViewport(o)"}));

    m_viewport.AddOverlayElement(nullptr);
    // A null below-lay must be turned away before the imposter is made, which is why the imposter
    // is checked too.
    m_viewport.AddBelowlayElement(nullptr);
    EXPECT_EQ(m_viewport.GetOverlayElementList().size(), 1u);
    EXPECT_TRUE(m_viewport.GetBelowlayElementList().empty());
    EXPECT_EQ(m_viewport.GetBelowlayImposter(), nullptr);

    m_viewport.RemoveOverlayElement(overlay.get());
    EXPECT_TRUE(m_viewport.GetOverlayElementList().empty());
    EXPECT_EQ(overlay->GetRefCount(), 1) << "removing releases the list's reference";
    EXPECT_EQ(overlay->given, &m_viewport) << "the element keeps its viewport";
    // Removing an element that is no longer listed, or null, has nothing to assert. The calls just
    // have to return without touching the count or the list.
    m_viewport.RemoveOverlayElement(overlay.get());
    m_viewport.RemoveOverlayElement(nullptr);
}

TEST_F(ViewportElements, LookupByNameAndPointer)
{
    const CRefPtr<CTestOverlay> first = Make<CTestOverlay>(L"twin");
    // Added second but sorted ahead of its namesake by its render order, so the lookup by name
    // must return this one. A search in order of addition would return the other.
    const CRefPtr<CTestOverlay> second = Make<CTestOverlay>(L"twin", CLayerElement::RO_FIRST);
    // An element with an empty name is really in the list. The failed lookup of the empty name
    // below therefore shows that such a name is refused, not merely that nothing matched.
    const CRefPtr<CTestOverlay> unnamed = Make<CTestOverlay>(L"");
    const CRefPtr<CTestOverlay> absent = Make<CTestOverlay>(L"absent");
    for (CTestOverlay* overlay : {first.get(), second.get(), unnamed.get()})
        m_viewport.AddOverlayElement(overlay);
    EXPECT_EQ(m_viewport.GetOverlayElement(L"twin"), second.get()) << "the first in list order";
    EXPECT_EQ(m_viewport.GetOverlayElement(L"twi"), nullptr) << "names compare exactly";
    EXPECT_EQ(m_viewport.GetOverlayElement(L""), nullptr) << "the empty name finds nothing";
    EXPECT_TRUE(m_viewport.HasOverlayElement(L"twin"));
    EXPECT_FALSE(m_viewport.HasOverlayElement(L"absent"));
    EXPECT_TRUE(m_viewport.HasOverlayElement(unnamed.get()));
    EXPECT_FALSE(m_viewport.HasOverlayElement(absent.get()));
    // The cast selects the overload that takes a pointer rather than a name.
    EXPECT_FALSE(m_viewport.HasOverlayElement(static_cast<const COverlayElement*>(nullptr)));

    const CRefPtr<CTestBelowlay> below = Make<CTestBelowlay>(L"below");
    m_viewport.AddBelowlayElement(below.get());
    EXPECT_EQ(m_viewport.GetBelowlayElement(L"below"), below.get());
    EXPECT_EQ(m_viewport.GetBelowlayElement(L""), nullptr);
    EXPECT_TRUE(m_viewport.HasBelowlayElement(L"below"));
    EXPECT_TRUE(m_viewport.HasBelowlayElement(below.get()));
    EXPECT_FALSE(m_viewport.HasBelowlayElement(static_cast<const CBelowlayElement*>(nullptr)));
    // A below-lay can be passed where an overlay is expected, so this compiles, and the answer
    // depends on which list it was added to.
    EXPECT_FALSE(m_viewport.HasOverlayElement(below.get())) << "the lists are apart";
}

TEST_F(ViewportElements, RemoveAllOverlaysSparesInternalOnesOnRequest)
{
    const CRefPtr<CTestOverlay> a = Make<CTestOverlay>(L"a");
    const CRefPtr<CTestOverlay> internal = Make<CTestOverlay>(L"internal");
    const CRefPtr<CTestOverlay> b = Make<CTestOverlay>(L"b");
    // Set through the overlay's accessor and read back through the layer element's, before the
    // viewport relies on it.
    internal->SetIsInternalOverlayElement(true);
    EXPECT_TRUE(internal->GetIsInternalLayerElement()) << "one flag under two names";
    for (CTestOverlay* overlay : {a.get(), internal.get(), b.get()})
        m_viewport.AddOverlayElement(overlay);

    // With false the internal element stays although it stands between two that go, so the removal
    // must cope with gaps in the list. With true nothing is spared.
    m_viewport.RemoveAllOverlayElements(false);
    EXPECT_EQ(NamesOf(m_viewport.GetOverlayElementList()), std::vector<std::wstring>{L"internal"});
    EXPECT_EQ(a->GetRefCount(), 1);
    m_viewport.RemoveAllOverlayElements(true);
    EXPECT_TRUE(m_viewport.GetOverlayElementList().empty());
    EXPECT_EQ(internal->GetRefCount(), 1);
}

TEST_F(ViewportElements, BelowlayImposterLivesWithTheBelowlays)
{
    const CRefPtr<CTestBelowlay> a = Make<CTestBelowlay>(L"a");
    const CRefPtr<CTestBelowlay> b = Make<CTestBelowlay>(L"b");
    EXPECT_EQ(m_viewport.GetBelowlayImposter(), nullptr);
    m_viewport.AddBelowlayElement(a.get());
    CBelowlayImposter* imposter = m_viewport.GetBelowlayImposter();
    ASSERT_NE(imposter, nullptr);
    m_viewport.AddBelowlayElement(b.get());
    // Adding a listed element again must leave the imposter alone as well as the list.
    m_viewport.AddBelowlayElement(a.get());
    EXPECT_EQ(m_viewport.GetBelowlayImposter(), imposter) << "made once";

    m_viewport.RemoveBelowlayElement(a.get());
    m_viewport.RemoveBelowlayElement(b.get());
    EXPECT_TRUE(m_viewport.GetBelowlayElementList().empty());
    EXPECT_EQ(m_viewport.GetBelowlayImposter(), imposter) << "removing one by one keeps it";

    m_viewport.AddBelowlayElement(a.get());
    // This second reference keeps the imposter alive past the removal, so its count can still be
    // read. A count of 1 afterwards is this reference alone.
    const CRefPtr<CBelowlayImposter> held(m_viewport.GetBelowlayImposter());
    m_viewport.RemoveAllBelowlayElements();
    EXPECT_TRUE(m_viewport.GetBelowlayElementList().empty());
    EXPECT_EQ(m_viewport.GetBelowlayImposter(), nullptr);
    EXPECT_EQ(held->GetRefCount(), 1) << "the viewport let the imposter go";
    EXPECT_EQ(a->GetRefCount(), 1);
}

// The small viewport (100, 50, 200, 100) of the 800 × 600 target.
TEST_F(ViewportElements, DrawingInsideTheRectangleOutsideTheStatistics)
{
    // Added in the reverse of the drawing order, so the journal can match only if the list was
    // sorted.
    const CRefPtr<CTestOverlay> last = Make<CTestOverlay>(L"last", CLayerElement::RO_LAST);
    const CRefPtr<CTestOverlay> first = Make<CTestOverlay>(L"first", CLayerElement::RO_FIRST);
    // A below-lay added as an overlay is drawn with the overlays, in the normal group between the
    // first and the last.
    const CRefPtr<CTestBelowlay> belowAsOverlay = Make<CTestBelowlay>(L"below-as-overlay");
    const CRefPtr<CTestBelowlay> below = Make<CTestBelowlay>(L"below");
    m_viewport.AddOverlayElement(last.get());
    m_viewport.AddOverlayElement(first.get());
    m_viewport.AddOverlayElement(belowAsOverlay.get());
    m_viewport.AddBelowlayElement(below.get());
    // Adding the elements wrote SetViewport entries. They are cleared so that the comparison below
    // sees drawing alone.
    m_journal.clear();

    m_viewport.DrawOverlay(m_device.get());
    EXPECT_EQ(m_journal, (Journal{"Render(first)", "Render(below-as-overlay)", "Render(last)"}));
    // The corner opposite (100, 50) is found by adding the size: 100 + 200 = 300 and 50 + 100 =
    // 150.
    EXPECT_EQ(first->deviceViewport, CBox2<int>({100, 50}, {300, 150}));
    EXPECT_EQ(m_device->GetStats().draws, 0u) << "overlay draws are not counted";
    // Three operations went through the device during DrawOverlay without being counted. One drawn
    // directly must bring the count to 1, which shows that counting was suspended and not stopped.
    m_device->DrawRenderOperation(CRenderOperation());
    EXPECT_EQ(m_device->GetStats().draws, 1u) << "the statistics go on afterwards";

    m_journal.clear();
    m_viewport.SetOverlaysEnable(false);
    EXPECT_FALSE(m_viewport.GetOverlaysEnable());
    m_viewport.DrawOverlay(m_device.get());
    EXPECT_TRUE(m_journal.empty()) << "overlays disabled";
    m_viewport.DrawBelowlay(m_device.get());
    EXPECT_EQ(m_journal, (Journal{"Render(below)"})) << "below-lays are drawn whatever the switch";
    EXPECT_EQ(below->deviceViewport, CBox2<int>({100, 50}, {300, 150}));
    // Still 1: the below-lay drew an operation too, and it was not counted either.
    EXPECT_EQ(m_device->GetStats().draws, 1u);
}

TEST_F(ViewportElements, EveryElementSeesEveryEvent)
{
    const CEventArgs args;
    EXPECT_FALSE(m_viewport.RelayEventToOverlayElements(&args)) << "an empty list uses nothing";
    EXPECT_FALSE(m_viewport.RelayEventToBelowlayElements(&args));

    const CRefPtr<CTestOverlay> a = Make<CTestOverlay>(L"a");
    const CRefPtr<CTestOverlay> b = Make<CTestOverlay>(L"b");
    const CRefPtr<CTestOverlay> c = Make<CTestOverlay>(L"c");
    for (CTestOverlay* overlay : {a.get(), b.get(), c.get()})
        m_viewport.AddOverlayElement(overlay);
    m_journal.clear();
    EXPECT_FALSE(m_viewport.RelayEventToOverlayElements(&args));
    EXPECT_EQ(m_journal, (Journal{"HandleEvent(a)", "HandleEvent(b)", "HandleEvent(c)"}));
    EXPECT_EQ(c->seen, &args);

    m_journal.clear();
    // The first element in the list is the one that reports the event as used, so a relay that
    // stopped at the first success would miss both of the others.
    a->handles = true;
    EXPECT_TRUE(m_viewport.RelayEventToOverlayElements(&args));
    EXPECT_EQ(m_journal, (Journal{"HandleEvent(a)", "HandleEvent(b)", "HandleEvent(c)"}))
        << "a used event still reaches the others";

    // An element that closes itself and another one while handling the event.
    m_journal.clear();
    // The list shrinks from three elements to one in the middle of the relay, yet c must still get
    // the event after it has been removed. The relay therefore cannot walk the live list. The
    // test's own references keep b and c alive throughout, and the result is true because a still
    // handles the event.
    b->onEvent = [this, &b, &c] {
        m_viewport.RemoveOverlayElement(b.get());
        m_viewport.RemoveOverlayElement(c.get());
    };
    EXPECT_TRUE(m_viewport.RelayEventToOverlayElements(&args));
    EXPECT_EQ(m_journal, (Journal{"HandleEvent(a)", "HandleEvent(b)", "HandleEvent(c)"}));
    EXPECT_EQ(NamesOf(m_viewport.GetOverlayElementList()), std::vector<std::wstring>{L"a"});

    const CRefPtr<CTestBelowlay> below = Make<CTestBelowlay>(L"below");
    below->handles = true;
    m_viewport.AddBelowlayElement(below.get());
    m_journal.clear();
    EXPECT_TRUE(m_viewport.RelayEventToBelowlayElements(&args));
    EXPECT_EQ(m_journal, (Journal{"HandleEvent(below)"}));
}

TEST_F(ViewportElements, DisplayLayersByName)
{
    const CRefPtr<CDisplayLayer> grid(new CDisplayLayer(L"grid", &m_viewport));
    // A different object with a name already in use, to tell comparison by name from comparison by
    // pointer.
    const CRefPtr<CDisplayLayer> sameName(new CDisplayLayer(L"grid", &m_viewport));
    const CRefPtr<CDisplayLayer> marks(new CDisplayLayer(L"marks", &m_viewport));
    EXPECT_TRUE(m_viewport.AddLayer(grid.get()));
    EXPECT_FALSE(m_viewport.AddLayer(sameName.get())) << "a second layer of a name present";
    EXPECT_FALSE(m_viewport.AddLayer(grid.get()));
    EXPECT_FALSE(m_viewport.AddLayer(nullptr));
    EXPECT_TRUE(m_viewport.AddLayer(marks.get()));
    // The refused second addition of the same layer took no extra reference, and the refused
    // namesake gained none.
    EXPECT_EQ(grid->GetRefCount(), 2);
    EXPECT_EQ(sameName->GetRefCount(), 1);

    EXPECT_EQ(m_viewport.GetLayer(L"grid"), grid.get());
    EXPECT_EQ(m_viewport.GetLayer(L""), nullptr);
    EXPECT_TRUE(m_viewport.HasLayer(L"marks"));
    EXPECT_FALSE(m_viewport.HasLayer(L"mark"));
    // Adding layers does not turn one of them into the default layer.
    EXPECT_EQ(m_viewport.GetDefaultLayer(), nullptr);

    // Removal by pointer goes by identity: a layer of this name is present, but it is another
    // object, so nothing is removed.
    EXPECT_FALSE(m_viewport.RemoveLayer(sameName.get()));
    EXPECT_FALSE(m_viewport.RemoveLayer(static_cast<CDisplayLayer*>(nullptr)));
    EXPECT_FALSE(m_viewport.RemoveLayer(L"absent"));
    EXPECT_TRUE(m_viewport.RemoveLayer(L"grid"));
    EXPECT_EQ(grid->GetRefCount(), 1);
    EXPECT_TRUE(m_viewport.RemoveLayer(marks.get()));
    EXPECT_FALSE(m_viewport.HasLayer(L"marks"));
}

TEST_F(ViewportElements, DrawLayerSkipsHiddenAndAbsentLayers)
{
    const CRefPtr<CDisplayLayer> layer(new CDisplayLayer(L"hud", &m_viewport));
    const CRefPtr<CTestOverlay> last = Make<CTestOverlay>(L"last", CLayerElement::RO_LAST);
    const CRefPtr<CTestOverlay> normal = Make<CTestOverlay>(L"normal");
    const CRefPtr<CTestOverlay> first = Make<CTestOverlay>(L"first", CLayerElement::RO_FIRST);
    // The layer sorts its elements by render order as the viewport's lists do. Adding them as
    // last, normal, first makes the sorting visible.
    EXPECT_TRUE(layer->AddLayerElement(last.get()));
    EXPECT_TRUE(layer->AddLayerElement(normal.get()));
    EXPECT_TRUE(layer->AddLayerElement(first.get()));
    EXPECT_FALSE(layer->AddLayerElement(first.get()));
    EXPECT_FALSE(layer->AddLayerElement(nullptr));
    EXPECT_EQ(first->given, &m_viewport) << "the layer hands on its viewport";
    ASSERT_TRUE(m_viewport.AddLayer(layer.get()));
    m_journal.clear();

    m_viewport.DrawLayer(L"hud", m_device.get());
    EXPECT_EQ(m_journal, (Journal{"Render(first)", "Render(normal)", "Render(last)"}));
    EXPECT_EQ(normal->deviceViewport, CBox2<int>({100, 50}, {300, 150}));
    EXPECT_EQ(m_device->GetStats().draws, 0u) << "layer draws are not counted";

    m_journal.clear();
    // Neither call may reach an element: the first names no layer, the second names a hidden one.
    // The journal is checked once for both.
    m_viewport.DrawLayer(L"absent", m_device.get());
    layer->SetHide(true);
    m_viewport.DrawLayer(L"hud", m_device.get());
    EXPECT_TRUE(m_journal.empty());
    // The hidden state is tested by DrawLayer and not by the layer's own Render, so a direct call
    // draws all three elements.
    layer->Render(m_device.get());
    EXPECT_EQ(m_journal.size(), 3u) << "a hidden layer still draws when asked itself";
}

TEST_F(ViewportElements, TheViewportReleasesWhatItHolds)
{
    const CRefPtr<CTestOverlay> overlay = Make<CTestOverlay>(L"o");
    const CRefPtr<CTestBelowlay> below = Make<CTestBelowlay>(L"b");
    // These pointers are declared outside the block so that they outlive the viewport. Each object
    // then survives its destruction, and a count of 1 proves that the viewport's own reference is
    // gone.
    CRefPtr<CDisplayLayer> layer;
    CRefPtr<CSky> sky;
    CRefPtr<CBelowlayImposter> imposter;
    {
        CViewport viewport(nullptr, 0, 0, 1, 1);
        layer = new CDisplayLayer(L"layer", &viewport);
        viewport.AddOverlayElement(overlay.get());
        viewport.AddBelowlayElement(below.get());
        viewport.AddLayer(layer.get());
        viewport.SetBackgroundType(CViewport::BT_DOME);
        sky = viewport.GetSky();
        imposter = viewport.GetBelowlayImposter();
    }
    EXPECT_EQ(overlay->GetRefCount(), 1);
    EXPECT_EQ(below->GetRefCount(), 1);
    EXPECT_EQ(layer->GetRefCount(), 1);
    EXPECT_EQ(sky->GetRefCount(), 1);
    EXPECT_EQ(imposter->GetRefCount(), 1);
}

TEST(ViewportBackground, EachTypeMakesItsSky)
{
    const struct
    {
        CViewport::EnBackgroundType type;
        // Tests the dynamic type of the sky, since GetSky returns the common base. The lambdas
        // capture nothing, so they convert to a plain function pointer.
        bool (*isKind)(CSky*);
    } cases[] = {
        {CViewport::BT_IMPOSTER, [](CSky* sky) { return dynamic_cast<CSkyImposter*>(sky) != nullptr; }},
        {CViewport::BT_SKYBOX, [](CSky* sky) { return dynamic_cast<CSkybox*>(sky) != nullptr; }},
        {CViewport::BT_DOME, [](CSky* sky) { return dynamic_cast<CSkyDome*>(sky) != nullptr; }},
        {CViewport::BT_ATMOSPHERE, [](CSky* sky) { return dynamic_cast<CSkyAtmosphere*>(sky) != nullptr; }},
        {CViewport::BT_SKY_SPHERE, [](CSky* sky) { return dynamic_cast<CSkySphere*>(sky) != nullptr; }},
    };
    // One viewport goes through all the cases, so each step also tests the change from the sky of
    // the step before.
    CViewport viewport(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(viewport.GetBackgroundType(), CViewport::BT_COLOR);
    EXPECT_EQ(viewport.GetSky(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        // Holds the outgoing sky so that its count can be read after the change. It is null on the
        // first pass, because the colour background has no sky.
        const CRefPtr<CSky> previous(viewport.GetSky());
        viewport.SetBackgroundType(c.type);
        EXPECT_EQ(viewport.GetBackgroundType(), c.type);
        ASSERT_NE(viewport.GetSky(), nullptr);
        EXPECT_TRUE(c.isKind(viewport.GetSky()));
        if (previous) {
            EXPECT_EQ(previous->GetRefCount(), 1) << "the previous sky was released";
        }

        CSky* sky = viewport.GetSky();
        viewport.SetBackgroundType(c.type);
        EXPECT_EQ(viewport.GetSky(), sky) << "the same type again makes nothing";
    }
    const CRefPtr<CSky> last(viewport.GetSky());
    viewport.SetBackgroundType(CViewport::BT_COLOR);
    EXPECT_EQ(viewport.GetSky(), nullptr);
    EXPECT_EQ(last->GetRefCount(), 1);
}

TEST(ViewportBackground, UnknownTypesKeepTheSky)
{
    const std::wstring message = L"Unknown background type passed to CViewport::SetBackgroundType";
    test::CLogCapture log;
    CViewport viewport(nullptr, 0, 0, 1, 1);
    viewport.SetBackgroundType(CViewport::BT_SKYBOX);
    CSky* skybox = viewport.GetSky();

    // The value 9 matches no sky. The stored type and the existing sky then disagree: the type
    // reads 9 while the sky box remains.
    viewport.SetBackgroundType(static_cast<CViewport::EnBackgroundType>(9));
    EXPECT_EQ(log.Count(message, LL_INVALID_ARGUMENT), 1);
    EXPECT_EQ(viewport.GetBackgroundType(), static_cast<CViewport::EnBackgroundType>(9)) << "stored";
    EXPECT_EQ(viewport.GetSky(), skybox) << "the sky box stays";
    // The type stored by the call before makes this one a repeat, so it returns before the message
    // is logged again.
    viewport.SetBackgroundType(static_cast<CViewport::EnBackgroundType>(9));
    EXPECT_EQ(log.Count(message), 1) << "the same type again does nothing";
    // The stored type is 9, so this counts as a change although a sky box is already there. The
    // checks ask for some sky box and leave open whether it is the same object.
    viewport.SetBackgroundType(CViewport::BT_SKYBOX);
    EXPECT_NE(viewport.GetSky(), nullptr);
    EXPECT_NE(dynamic_cast<CSkybox*>(viewport.GetSky()), nullptr);

    // Without a sky to keep, a type other than 0 would stand for a sky that is not there.
    log.Clear();
    viewport.SetBackgroundType(CViewport::BT_COLOR);
    viewport.SetBackgroundType(static_cast<CViewport::EnBackgroundType>(9));
    // The type is back to colour and there is no sky, so both unknown values are logged and
    // neither is stored. That gives two messages since the log was cleared.
    viewport.SetBackgroundType(CViewport::EnBackgroundType(-1));
    EXPECT_EQ(log.Count(message, LL_INVALID_ARGUMENT), 2);
    EXPECT_EQ(viewport.GetBackgroundType(), CViewport::BT_COLOR);
    EXPECT_EQ(viewport.GetSky(), nullptr);
}

TEST(ViewportBackground, SkyBoxAndImposterColours)
{
    CViewport viewport(nullptr, 0, 0, 1, 1);
    const std::wstring images[6] = {L"a", L"b", L"c", L"d", L"e", L"f"};
    viewport.SetSkyBox(false, images, nullptr);
    EXPECT_EQ(viewport.GetBackgroundType(), CViewport::BT_COLOR) << "disabled: nothing";
    EXPECT_EQ(viewport.GetSky(), nullptr);

    // Starting from a dome makes SetSkyBox replace a sky of another type and not merely fill an
    // empty place.
    viewport.SetBackgroundType(CViewport::BT_DOME);
    viewport.SetSkyBox(true, images, nullptr);
    EXPECT_EQ(viewport.GetBackgroundType(), CViewport::BT_SKYBOX);
    const CSkybox* skybox = dynamic_cast<CSkybox*>(viewport.GetSky());
    ASSERT_NE(skybox, nullptr);
    // The name is the six image names in array order joined by question marks, which makes it a
    // handy way to see which images the sky box received.
    EXPECT_EQ(skybox->GetName(), L"a?b?c?d?e?f") << "the images reached the sky box";
    const std::wstring others[6] = {L"u", L"v", L"w", L"x", L"y", L"z"};
    viewport.SetSkyBox(true, others, nullptr);
    EXPECT_EQ(viewport.GetSky(), skybox) << "an existing sky box is reused";
    EXPECT_EQ(skybox->GetName(), L"u?v?w?x?y?z");
    // Disabled means that the call is ignored, not that the sky box is switched off: it keeps the
    // images set before.
    viewport.SetSkyBox(false, images, nullptr);
    EXPECT_EQ(skybox->GetName(), L"u?v?w?x?y?z");

    // The setter takes top left, top right, bottom left, bottom right, while the getter below
    // returns bottom left, bottom right, top right, top left. Four different colours expose any
    // mix-up: red goes in first and comes out last.
    viewport.SetBackgroundImposterColor(CColor::Red, CColor::Green, CColor::Blue, CColor::White);
    EXPECT_EQ(viewport.GetBackgroundType(), CViewport::BT_IMPOSTER);
    const CSkyImposter* imposter = dynamic_cast<CSkyImposter*>(viewport.GetSky());
    ASSERT_NE(imposter, nullptr) << "the sky box was replaced";
    CColor bottomLeft, bottomRight, topRight, topLeft;
    imposter->GetBackgroundColors(bottomLeft, bottomRight, topRight, topLeft);
    EXPECT_EQ(topLeft, CColor::Red);
    EXPECT_EQ(topRight, CColor::Green);
    EXPECT_EQ(bottomLeft, CColor::Blue);
    EXPECT_EQ(bottomRight, CColor::White);
    // Only the fourth colour differs, so reading grey at the bottom right shows both that the
    // reused imposter was updated and that the corner is the right one.
    viewport.SetBackgroundImposterColor(CColor::Black, CColor::Black, CColor::Black, CColor::Gray);
    EXPECT_EQ(viewport.GetSky(), imposter) << "an existing imposter is reused";
    imposter->GetBackgroundColors(bottomLeft, bottomRight, topRight, topLeft);
    EXPECT_EQ(bottomRight, CColor::Gray);
}

} // namespace
} // namespace kbe
