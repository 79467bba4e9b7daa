/*
 * Checks how UiRect turns anchors, pivot, position and size delta into a box, and how changes of
 * that box reach components, layout controllers and templates. The fixture supplies a 1920x1080
 * screen and, through MakeParent, an 800x600 parent at (100, 50), against which most expected
 * numbers are worked out. Size notifications arrive within the setter call, while requested layout
 * rebuilds wait for the next harness step, so tests of the latter must step before they look.
 */
#include "Platform/ui/UiRect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/core/Services.h"
#include "Platform/host/Application.h"
#include "Platform/scene/ObjectTemplate.h"
#include "Platform/ui/UiCanvas.h"
#include "Platform/ui/UiGraphic.h"
#include "Platform/ui/UiLayout.h"
#include "support/FrameHarness.h"
#include "support/UiChecks.h"

using namespace Platform;
using TestSupport::ExpectBox;
using TestSupport::FrameHarness;
using TestSupport::SizeProbe;

namespace {

class UiRectFixture : public ::testing::Test {
protected:
    void SetUp() override { app.SetScreenSize(1920, 1080); }

    // A canvas on the screen; under it "Parent", an 800x600 box whose lower-left corner is at (100, 50).
    SceneObject& MakeParent() {
        auto& scene = harness.engine.GetScene();
        auto* canvas = scene.CreateObject("Canvas").get();
        canvas->AddComponent<UiCanvas>();
        // Called for its effect: the canvas needs a rectangle of its own for the parent to measure
        // against.
        UiRect::Of(*canvas);
        auto* parent = scene.CreateObject("Parent", canvas).get();
        auto& rect = UiRect::Of(*parent);
        // With anchors and pivot all at zero, the anchored position is directly the box's
        // lower-left corner and the size delta is its size.
        rect.SetAnchorMin({0, 0});
        rect.SetAnchorMax({0, 0});
        rect.SetPivot({0, 0});
        rect.SetAnchoredPosition({100, 50});
        rect.SetSizeDelta({800, 600});
        return *parent;
    }

    Application app{"", nullptr};
    // Declared after app and before harness, so the application is current while the engine is
    // built and until it has been destroyed.
    Platform::ScopedCurrent<Application> useApp{&app};
    FrameHarness harness;
};

struct AnchorCase {
    const char* name = nullptr;
    UiVec2 anchorMin, anchorMax, anchoredPosition, sizeDelta, pivot;
    UiBox expected;  // relative to the parent's lower-left corner
};

TEST_F(UiRectFixture, BoxFollowsAnchorsSizeDeltaPositionAndPivot) {
    const AnchorCase cases[] = {
        {"centred fixed size",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {100, 100},
         {0.5f, 0.5f},
         {350, 250, 100, 100}},
        {"stretched", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}, {0, 0, 800, 600}},
        {"stretched with inset", {0, 0}, {1, 1}, {0, 0}, {-20, -40}, {0.5f, 0.5f}, {10, 20, 780, 560}},
        {"bottom-left corner", {0, 0}, {0, 0}, {10, 20}, {50, 60}, {0, 0}, {10, 20, 50, 60}},
        {"top-right corner", {1, 1}, {1, 1}, {-10, -10}, {100, 50}, {1, 1}, {690, 540, 100, 50}},
        {"pivot at upper-left", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100}, {0, 1}, {400, 200, 100, 100}},
        {"horizontal strip", {0, 0.5f}, {1, 0.5f}, {0, 0}, {0, 30}, {0.5f, 0.5f}, {0, 285, 800, 30}},
        {"span plus size, moved",
         {0.25f, 0.5f},
         {0.75f, 0.5f},
         {5, -5},
         {400, 100},
         {0.5f, 0.5f},
         {5, 245, 800, 100}},
        {"negative size",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {-100, -50},
         {0.5f, 0.5f},
         {450, 325, -100, -50}},
    };
    auto& parent = MakeParent();
    for (const auto& c : cases) {
        auto* child = harness.engine.GetScene().CreateObject(c.name, &parent).get();
        auto& rect = UiRect::Of(*child);
        rect.SetAnchorMin(c.anchorMin);
        rect.SetAnchorMax(c.anchorMax);
        rect.SetPivot(c.pivot);
        rect.SetAnchoredPosition(c.anchoredPosition);
        rect.SetSizeDelta(c.sizeDelta);
        UiBox expected = c.expected;
        // Rect() includes the parent's place on the canvas, so its corner (100, 50) is added to
        // the relative numbers.
        expected.x += 100;
        expected.y += 50;
        ExpectBox(rect.Rect(), expected, c.name);
    }
}

TEST_F(UiRectFixture, OffsetsAndSizeOnOneAxis) {
    auto& parent = MakeParent();
    auto* child = harness.engine.GetScene().CreateObject("Child", &parent).get();
    auto& rect = UiRect::Of(*child);
    rect.SetAnchorMin({0, 0});
    rect.SetAnchorMax({1, 1});
    // An off-centre pivot makes a mix-up of pivot and centre show, since the offsets must come out
    // the same wherever the pivot is.
    rect.SetPivot({0.25f, 0.75f});
    rect.SetOffsetMin({10, 20});
    rect.SetOffsetMax({-30, -40});
    // Offsets are measured from the anchored corners: the left edge is 100 + 10 = 110, the width
    // 800 - 10 - 30 = 760, the bottom 50 + 20 = 70 and the height 600 - 20 - 40 = 540.
    ExpectBox(rect.Rect(), {110, 70, 760, 540}, "offsets");
    EXPECT_FLOAT_EQ(rect.OffsetMin().x, 10);
    EXPECT_FLOAT_EQ(rect.OffsetMin().y, 20);
    EXPECT_FLOAT_EQ(rect.OffsetMax().x, -30);
    EXPECT_FLOAT_EQ(rect.OffsetMax().y, -40);

    rect.SetAnchorMin({0.25f, 0});
    rect.SetAnchorMax({0.75f, 1});
    UiVec2 before = rect.SizeDelta();
    rect.SetSizeWithCurrentAnchors(UiAxis::Horizontal, 300);
    // The anchors now span half of 800, so a width of 300 needs a size delta of -100. The other
    // axis must not change.
    EXPECT_FLOAT_EQ(rect.SizeDelta().x, 300 - 400);
    EXPECT_FLOAT_EQ(rect.SizeDelta().y, before.y);
    EXPECT_FLOAT_EQ(rect.Size().x, 300);
}

TEST_F(UiRectFixture, RectWithoutRectParentMeasuresAgainstNothing) {
    auto& scene = harness.engine.GetScene();
    auto* plain = scene.CreateObject("Plain").get();
    auto* child = scene.CreateObject("Child", plain).get();
    auto& rect = UiRect::Of(*child);
    rect.SetAnchorMin({0, 0});
    rect.SetAnchorMax({1, 1});
    rect.SetSizeDelta({10, 20});
    EXPECT_EQ(rect.ParentRect(), nullptr);
    // A parent without a rectangle counts as a zero-sized box at the origin, so full-stretch
    // anchors add nothing and the size is the size delta alone. The untouched pivot is the centre,
    // which puts the corner at minus half the size.
    ExpectBox(rect.Rect(), {-5, -10, 10, 20}, "no parent rect");
}

TEST_F(UiRectFixture, SizeChangeNotifiesOncePerChange) {
    auto& parent = MakeParent();
    auto& scene = harness.engine.GetScene();
    auto* stretched = scene.CreateObject("Stretched", &parent).get();
    auto& stretchedRect = UiRect::Of(*stretched);
    stretchedRect.SetAnchorMin({0, 0});
    stretchedRect.SetAnchorMax({1, 1});
    // A zero size delta with full-stretch anchors makes this box follow the parent's size, so a
    // parent resize has to notify it as well.
    stretchedRect.SetSizeDelta({0, 0});
    // The probes are attached after the rectangles are set up, so that setup is not counted.
    auto stretchedProbe = stretched->AddComponent<SizeProbe>();
    auto* fixed = scene.CreateObject("Fixed", &parent).get();
    auto& fixedRect = UiRect::Of(*fixed);
    auto fixedProbe = fixed->AddComponent<SizeProbe>();
    auto parentProbe = parent.AddComponent<SizeProbe>();

    fixedRect.SetSizeDelta({200, 100});
    EXPECT_EQ(fixedProbe->changes, 1);
    fixedRect.SetSizeDelta({200, 100});       // same value
    fixedRect.SetAnchoredPosition({30, 40});  // moves, same size
    EXPECT_EQ(fixedProbe->changes, 1);

    UiRect::Of(parent).SetSizeDelta({400, 300});
    EXPECT_EQ(parentProbe->changes, 1);
    EXPECT_EQ(stretchedProbe->changes, 1);
    ASSERT_EQ(stretchedProbe->seen.size(), 1u);
    EXPECT_EQ(stretchedProbe->seen[0], (UiVec2{400, 300}));
    EXPECT_EQ(fixedProbe->changes, 1);  // fixed size, only moved with its parent

    // The layout pass with nothing changed is silent.
    harness.Step(3);
    EXPECT_EQ(stretchedProbe->changes, 1);
    EXPECT_EQ(parentProbe->changes, 1);
}

// Keeps its height at half its width whenever its size changes, as a layout fitter would.
class HalfHeight : public Component {
public:
    int applied = 0;

protected:
    // Setting the height is itself a size change and leads to a second call. At 300x10 the first
    // call sets the height to 150; the second sets 150 again, which changes nothing and ends the
    // chain. A handler whose result kept changing would not settle.
    void OnRectSizeChanged() override {
        ++applied;
        auto& rect = *Object().GetComponent<UiRect>();
        rect.SetSizeWithCurrentAnchors(UiAxis::Vertical, rect.Size().x / 2);
    }
};

TEST_F(UiRectFixture, ListenerThatResizesItsOwnRectSettles) {
    auto& parent = MakeParent();
    auto* child = harness.engine.GetScene().CreateObject("Child", &parent).get();
    auto& rect = UiRect::Of(*child);
    auto fitter = child->AddComponent<HalfHeight>();
    rect.SetSizeDelta({300, 10});
    EXPECT_EQ(rect.Size(), (UiVec2{300, 150}));
    EXPECT_EQ(fitter->applied, 2);  // the width change, then its own height change
    harness.Step(2);
    EXPECT_EQ(fitter->applied, 2);
}

// Logs each layout call with the object's name and axis, so a test can check both the number of
// calls and their order.
class CountingController : public Component, public UiLayoutController {
public:
    std::vector<std::string> calls;
    void SetLayoutHorizontal() override { calls.push_back(Object().Name() + ":h"); }
    void SetLayoutVertical() override { calls.push_back(Object().Name() + ":v"); }
};

TEST_F(UiRectFixture, RebuildRequestRunsControllersOnceInTheNextPass) {
    auto& parent = MakeParent();
    auto& scene = harness.engine.GetScene();
    auto* child = scene.CreateObject("Child", &parent).get();
    UiRect::Of(*child);
    auto parentController = parent.AddComponent<CountingController>();
    auto childController = child->AddComponent<CountingController>();
    harness.Step();
    // A step without a request must leave the controllers alone.
    EXPECT_TRUE(parentController->calls.empty());

    // The request only marks the rectangle as pending; the work is done in the next step. Made on
    // the parent, it covers the child's controllers too.
    UiLayout::RequestRebuild(UiRect::Of(parent));
    EXPECT_TRUE(UiRect::Of(parent).RebuildPending());
    EXPECT_TRUE(parentController->calls.empty());
    harness.Step();
    EXPECT_FALSE(UiRect::Of(parent).RebuildPending());
    // The horizontal pass comes before the vertical one. Each controller keeps its own list, so
    // the order between parent and child is not tested here.
    EXPECT_EQ(parentController->calls, (std::vector<std::string>{"Parent:h", "Parent:v"}));
    EXPECT_EQ(childController->calls, (std::vector<std::string>{"Child:h", "Child:v"}));
    harness.Step();
    // Still two calls: the request was used up by the pass that served it.
    EXPECT_EQ(parentController->calls.size(), 2u);
}

TEST_F(UiRectFixture, DrivenPropertiesAreRecordedAndCleared) {
    auto& parent = MakeParent();
    auto& rect = UiRect::Of(parent);
    auto driver = parent.AddComponent<SizeProbe>();
    {
        UiDrivenProperties tracker;
        tracker.Add(driver.get(), rect, UiDrivenProperty::SizeDeltaY);
        tracker.Add(driver.get(), rect, UiDrivenProperty::Anchors);
        EXPECT_EQ(rect.DrivenProperties(), UiDrivenProperty::SizeDeltaY | UiDrivenProperty::Anchors);
        UiDrivenProperties other;
        other.Add(driver.get(), rect, UiDrivenProperty::PivotX);
        // Clear removes only the records this tracker added, so the PivotX record held by the
        // other tracker stays.
        tracker.Clear();
        EXPECT_TRUE(tracker.Empty());
        EXPECT_EQ(rect.DrivenProperties(), UiDrivenProperty::PivotX);
    }
    // A tracker going away forgets its records.
    EXPECT_EQ(rect.DrivenProperties(), UiDrivenProperty::None);

    // A tracker outliving its rectangle clears without touching it.
    UiDrivenProperties tracker;
    // The driver sits on the parent and survives; only the tracked rectangle goes away.
    auto* gone = harness.engine.GetScene().CreateObject("Gone", &parent).get();
    tracker.Add(driver.get(), UiRect::Of(*gone), UiDrivenProperty::SizeDelta);
    harness.engine.GetScene().Destroy(gone);
    harness.Step();
    tracker.Clear();
    EXPECT_TRUE(tracker.Empty());
}

TEST_F(UiRectFixture, ScalerFactorShrinksCanvasUnits) {
    auto& scene = harness.engine.GetScene();
    auto* canvas = scene.CreateObject("Canvas").get();
    canvas->AddComponent<UiCanvas>();
    canvas->AddComponent<UiCanvasScaler>()->SetScaleFactor(2);
    // The canvas size is the screen divided by the factor: 1920 / 2 by 1080 / 2. A factor of zero
    // is refused with an exception.
    ExpectBox(UiRect::Of(*canvas).Rect(), {0, 0, 960, 540}, "scaled canvas");
    EXPECT_THROW(canvas->GetComponent<UiCanvasScaler>()->SetScaleFactor(0), std::invalid_argument);
    const Platform::ScopedCurrent<Application> none(nullptr);
    // The same canvas now reports an empty box, so its size follows the current Application at the
    // time of the call.
    ExpectBox(UiRect::Of(*canvas).Rect(), {0, 0, 0, 0}, "no application, no screen");
}

}  // namespace

// A template places its elements with the rectangle's fields; the element's own rectangle is the
// one listed, and a second one listed is dropped.
TEST_F(UiRectFixture, TemplateSetsRectFields) {
    auto& parent = MakeParent();
    struct Case {
        const char* components = nullptr;
        UiBox expected;  // relative to the parent's lower-left corner
    };
    // Without a listed UiRect the element gets a centred 100x100 box: (800 - 100) / 2 = 350 and
    // (600 - 100) / 2 = 250. In the last case the first UiRect spans the right half and lower
    // half, 400x300; had the second one's size delta been applied, the box would be 401x301.
    const Case cases[] = {
        {R"([{"type": "UiRawImage"}])", {350, 250, 100, 100}},
        {R"([{"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
             {"type": "UiRawImage"}])",
         {0, 0, 800, 600}},
        {R"([{"type": "UiRawImage"}, {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0],
             "pivot": [0, 0], "anchoredPosition": [10, 20], "sizeDelta": [30, 40]}}])",
         {10, 20, 30, 40}},
        {R"([{"type": "UiRect", "fields": {"anchorMin": [0.5, 0], "anchorMax": [1, 0.5], "sizeDelta": [0, 0]}},
             {"type": "UiRect", "fields": {"sizeDelta": [1, 1]}}])",
         {400, 0, 400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.components);
        auto t =
            ObjectTemplate::Parse(std::string(R"({"name": "Bg", "components": )") + c.components + "}", "Bg");
        auto bg = Instantiate(*t, &parent);
        harness.Step();
        int rects = 0;
        // Counts by dynamic_cast, each hit adding one, to prove that the listed rectangle and the
        // element's own are the same component.
        for (auto& component : bg->Components()) rects += dynamic_cast<UiRect*>(component.get()) != nullptr;
        EXPECT_EQ(rects, 1);
        const UiBox box = UiRect::Of(*bg).Rect();
        ExpectBox(UiBox{box.x - 100, box.y - 50, box.width, box.height}, c.expected, c.components);
        harness.engine.GetScene().Destroy(bg.get());
        harness.Step();
    }
}

TEST_F(UiRectFixture, TemplateWithMalformedRectFieldFailsWithItsName) {
    auto& parent = MakeParent();
    // The malformed values are an array that is too short, text in place of an array, text in
    // place of a number, and a number beyond the range of float.
    for (const char* fields : {R"({"sizeDelta": [1]})", R"({"pivot": "middle"})",
                               R"({"anchorMin": [0, "1"]})", R"({"anchoredPosition": [1e300, 0]})"}) {
        SCOPED_TRACE(fields);
        // Parsing stays outside the try block: malformed fields are accepted here and must be
        // reported only by Instantiate.
        auto t = ObjectTemplate::Parse(
            std::string(R"({"name": "Bg", "components": [{"type": "UiRect", "fields": )") + fields + "}]}",
            "Bg");
        try {
            Instantiate(*t, &parent);
            // Records the failure without returning, unlike FAIL, so the remaining cases still
            // run.
            ADD_FAILURE() << "instantiated";
        } catch (const TemplateError& e) {
            // Each text has a single key, so the first one is the name the error must quote.
            const std::string key = nlohmann::json::parse(fields).begin().key();
            EXPECT_NE(std::string(e.what()).find("\"" + key + "\""), std::string::npos) << e.what();
        }
        EXPECT_TRUE(parent.Children().empty()) << "nothing left behind";
    }
}
