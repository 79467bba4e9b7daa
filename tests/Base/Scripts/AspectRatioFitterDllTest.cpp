/*
 * Exercises the aspect ratio fitter through a live engine scene: what size or child scale each
 * mode produces, what triggers an application, and how stored template fields reach it. The first
 * test runs a table of cases that share one scene, so each case builds its own small object tree,
 * attaches a configured fitter, checks the results and removes the tree again. The others follow
 * one fitter through a sequence of changes in which every expected value depends on the steps
 * before it, check the setters' comparison helper by itself, and instantiate a template that lists
 * the component twice.
 */
#include "Base/Scripts/AspectRatioFitterDll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Platform/engine/Engine.h"
#include "Platform/scene/ObjectTemplate.h"
#include "Platform/scene/SceneObject.h"
#include "Platform/ui/UiRect.h"

using namespace Platform;
using Mode = AspectRatioFitterDll::AspectMode;

namespace {

// NaN is unequal even to itself, so a plain equality check on a value that may hold it fails.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One row of the mode table. The wanted size is the resulting rectangle, not the size delta; the
// two differ once the anchors are stretched over a parent.
struct FitCase {
    std::string name;
    Mode mode;
    float ratio;
    std::optional<UiVec2> parent;  // none: the fitted object is a root
    UiVec2 ownSize;                // its size before the fitter is added
    float previousScale;           // the children's scale before
    UiVec2 wantSize;
    float wantScale;
};

// gtest constructs the fixture anew for each test, so an engine and its scene are shared only by
// the cases inside one test.
class AspectRatioFitterTest : public ::testing::Test {
protected:
    // A parent of the given size (if any), the fitted object of ownSize with two children, and a
    // grandchild that no mode may touch.
    SceneObject& Build(const FitCase& c) {
        SceneObject* parent = nullptr;
        if (c.parent) {
            parent = engine.GetScene().CreateObject("Parent").get();
            UiRect::Of(*parent).SetSizeDelta(*c.parent);
        }
        // A null parent makes this object a root. Its size is set before any fitter exists, so
        // nothing reacts to it yet.
        auto own = engine.GetScene().CreateObject("Own", parent);
        UiRect::Of(*own).SetSizeDelta(c.ownSize);
        for (const char* name : {"A", "B"}) {
            auto child = engine.GetScene().CreateObject(name, own.get());
            // A starting scale other than 1 lets a case tell "left alone" from "reset": with 0.5
            // before, 0.5 must still be there afterwards.
            child->SetLocalScale({c.previousScale, c.previousScale, c.previousScale});
        }
        // Only A gets a grandchild; B stays without children, which the scale check in the loop
        // allows for.
        engine.GetScene().CreateObject("Grandchild", own->FindChild("A"));
        return *own;
    }

    Engine engine;
};

TEST_F(AspectRatioFitterTest, ModesGiveTheFormulasResults) {
    // With ratio 2 and a 400 x 100 parent, fitting keeps the height and takes 100 * 2 = 200 as
    // width, while enveloping keeps the width and takes 400 / 2 = 200 as height. Child scale is
    // height over ratio: 540 / 1080 = 0.5. The scale-in mode writes it only while the height is
    // below the ratio, so 1080 and 2160 keep the earlier scale, and a ratio of -1 is never above a
    // height of 50.
    const std::vector<FitCase> cases = {
        {"fresh None changes nothing", Mode::None, 1, UiVec2{400, 100}, {30, 40}, 1, {30, 40}, 1},
        {"width controls height", Mode::WidthControlsHeight, 2, std::nullopt, {200, 7}, 1, {200, 100}, 1},
        {"height controls width", Mode::HeightControlsWidth, 2, std::nullopt, {7, 100}, 1, {200, 100}, 1},
        {"negative ratio enters unchanged",
         Mode::WidthControlsHeight,
         -2,
         std::nullopt,
         {200, 7},
         1,
         {200, -100},
         1},
        {"fit, wider parent", Mode::FitInParent, 2, UiVec2{400, 100}, {10, 10}, 1, {200, 100}, 1},
        {"fit, taller parent", Mode::FitInParent, 2, UiVec2{100, 400}, {10, 10}, 1, {100, 50}, 1},
        {"envelope, wider parent", Mode::EnvelopeParent, 2, UiVec2{400, 100}, {10, 10}, 1, {400, 200}, 1},
        {"envelope, taller parent", Mode::EnvelopeParent, 2, UiVec2{100, 400}, {10, 10}, 1, {800, 400}, 1},
        {"fit, parent of the ratio", Mode::FitInParent, 2, UiVec2{200, 100}, {10, 10}, 1, {200, 100}, 1},
        {"envelope, parent of the ratio",
         Mode::EnvelopeParent,
         2,
         UiVec2{200, 100},
         {10, 10},
         1,
         {200, 100},
         1},
        {"fit, no parent", Mode::FitInParent, 2, std::nullopt, {10, 10}, 1, {0, 0}, 1},
        {"envelope, no parent", Mode::EnvelopeParent, 2, std::nullopt, {10, 10}, 1, {0, 0}, 1},
        {"envelope, parent of size 0", Mode::EnvelopeParent, 2, UiVec2{0, 0}, {10, 10}, 1, {0, 0}, 1},
        {"scale with height 540",
         Mode::ScaleChildrenWithHeight,
         1080,
         std::nullopt,
         {10, 540},
         1,
         {10, 540},
         0.5f},
        {"scale with height 2160",
         Mode::ScaleChildrenWithHeight,
         1080,
         std::nullopt,
         {10, 2160},
         1,
         {10, 2160},
         2},
        {"scale-in at 540",
         Mode::ScaleChildrenWithHeightIn,
         1080,
         std::nullopt,
         {10, 540},
         1,
         {10, 540},
         0.5f},
        {"scale-in at 1080 keeps the last",
         Mode::ScaleChildrenWithHeightIn,
         1080,
         std::nullopt,
         {10, 1080},
         0.5f,
         {10, 1080},
         0.5f},
        {"scale-in at 2160 keeps the last",
         Mode::ScaleChildrenWithHeightIn,
         1080,
         std::nullopt,
         {10, 2160},
         0.5f,
         {10, 2160},
         0.5f},
        {"scale-in, negative ratio never scales",
         Mode::ScaleChildrenWithHeightIn,
         -1,
         std::nullopt,
         {10, 50},
         1,
         {10, 50},
         1},
        // A ratio of 0 or NaN would make the result infinite or NaN: the application is skipped.
        {"ratio 0, width controls height",
         Mode::WidthControlsHeight,
         0,
         std::nullopt,
         {200, 7},
         1,
         {200, 7},
         1},
        {"ratio 0, envelope", Mode::EnvelopeParent, 0, UiVec2{400, 100}, {10, 10}, 1, {10, 10}, 1},
        {"ratio 0, fit in a parent of width 0",
         Mode::FitInParent,
         0,
         UiVec2{0, 100},
         {10, 10},
         1,
         {10, 10},
         1},
        {"ratio 0, scale with height",
         Mode::ScaleChildrenWithHeight,
         0,
         std::nullopt,
         {10, 540},
         1,
         {10, 540},
         1},
        {"NaN ratio, height controls width",
         Mode::HeightControlsWidth,
         kNaN,
         std::nullopt,
         {7, 100},
         1,
         {7, 100},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject& own = Build(c);
        auto fitter = std::make_shared<AspectRatioFitterDll>();
        // Ratio and mode are set while the fitter has no object, so both are in place when
        // attaching enables it.
        fitter->aspectRatio(c.ratio);
        fitter->aspectMode(c.mode);
        own.Attach(fitter);  // enabled on attach: one application
        auto& rect = *own.GetComponent<UiRect>();
        EXPECT_FLOAT_EQ(rect.Size().x, c.wantSize.x);
        EXPECT_FLOAT_EQ(rect.Size().y, c.wantSize.y);
        // The delta is checked as well as the size because it is the stored value. For the 400 x
        // 100 parent fitted to 200 x 100 under stretched anchors it is 200 - 400 = -200 wide and 0
        // high.
        EXPECT_TRUE(std::isfinite(rect.SizeDelta().x) && std::isfinite(rect.SizeDelta().y));
        for (auto& child : own.Children()) {
            EXPECT_EQ(child->LocalScale(), (Scale3{c.wantScale, c.wantScale, c.wantScale})) << child->Name();
            // The grandchild must keep the default scale, since scaling applies to direct children
            // only. For a childless object the default is compared with itself and passes.
            EXPECT_EQ(child->Children().empty() ? Scale3{} : child->Children()[0]->LocalScale(), Scale3{});
        }
        if (c.mode == Mode::FitInParent || c.mode == Mode::EnvelopeParent) {
            // A usable ratio makes these two modes take over anchors, position and size, with or
            // without a parent. A skipped application must not mark anything as driven.
            if (std::isfinite(c.ratio) && c.ratio != 0) {
                EXPECT_EQ(rect.AnchorMin(), (UiVec2{0, 0}));
                EXPECT_EQ(rect.AnchorMax(), (UiVec2{1, 1}));
                EXPECT_EQ(rect.AnchoredPosition(), (UiVec2{0, 0}));
                EXPECT_EQ(rect.DrivenProperties(), UiDrivenProperty::Anchors |
                                                       UiDrivenProperty::AnchoredPosition |
                                                       UiDrivenProperty::SizeDelta);
            } else {
                EXPECT_EQ(rect.DrivenProperties(), UiDrivenProperty::None);
            }
        }
        // Removes the case from its topmost object. No frame runs in this loop, so the destruction
        // is flushed by hand before the next case.
        engine.GetScene().Destroy(own.Parent() ? own.Parent() : &own);
        engine.GetScene().FlushDestroyed();
    }
}

// The result tells whether a new value was stored. Two NaNs count as equal here, unlike with ==,
// and so do 0 and -0.
TEST(AspectRatioFitterSetStruct, ComparesByValue) {
    struct Row {
        float current, next;
        bool stores;
    };
    for (auto [current, next, stores] : std::vector<Row>{{1.0f, 1.0f, false},
                                                         {0.0f, -0.0f, false},
                                                         {kNaN, kNaN, false},
                                                         {1.0f, 2.0f, true},
                                                         {kNaN, 1.0f, true}}) {
        // Works on a copy, since the call writes through its argument and the failure message
        // still prints the old value.
        float value = current;
        EXPECT_EQ(AspectRatioFitterDll::SetStruct(value, next), stores) << current << " <- " << next;
        // Skipped for unchanged rows, because NaN against NaN would fail this comparison.
        if (stores) {
            EXPECT_EQ(value, next);
        }
    }
    Mode mode = Mode::FitInParent;
    EXPECT_FALSE(AspectRatioFitterDll::SetStruct(mode, Mode::FitInParent));
    EXPECT_TRUE(AspectRatioFitterDll::SetStruct(mode, Mode::None));
    EXPECT_EQ(mode, Mode::None);
}

// What starts an application and what does not: same-value writes, rectangle size changes,
// disabling, the delayed flag, and switching to None.
TEST_F(AspectRatioFitterTest, AppliesOnChangesOnlyWhileActive) {
    auto own = engine.GetScene().CreateObject("Own");
    auto fitter = own->AddComponent<AspectRatioFitterDll>();
    auto& rect = *own->GetComponent<UiRect>();
    rect.SetSizeDelta({200, 7});
    fitter->aspectRatio(2);
    fitter->aspectMode(Mode::WidthControlsHeight);
    EXPECT_FLOAT_EQ(rect.Size().y, 100);

    // A size change re-applies at once.
    rect.SetSizeDelta({rect.SizeDelta().x, 5});
    // The width is still 200, so the height returns from 5 to 200 / 2 = 100.
    EXPECT_FLOAT_EQ(rect.Size().y, 100);
    // Disabling gives up the driven properties and leaves a layout rebuild pending.
    fitter->SetEnabled(false);
    EXPECT_TRUE(rect.RebuildPending());
    EXPECT_EQ(rect.DrivenProperties(), UiDrivenProperty::None);
    rect.SetSizeDelta({400, 5});
    fitter->aspectRatio(4);  // stored, not applied
    EXPECT_FLOAT_EQ(rect.Size().y, 5);
    EXPECT_FLOAT_EQ(fitter->aspectRatio(), 4);
    fitter->SetEnabled(true);
    // Enabling uses both changes made while disabled: 400 / 4 = 100.
    EXPECT_FLOAT_EQ(rect.Size().y, 100);
    EXPECT_EQ(rect.DrivenProperties(), UiDrivenProperty::SizeDeltaY);

    // The delayed flag: one application in the next frame's step, the flag cleared first.
    fitter->aspectMode(Mode::HeightControlsWidth);
    // The height of 100 from the previous mode is now the input: 100 * 4 = 400.
    EXPECT_FLOAT_EQ(rect.Size().x, 400);
    fitter->aspectRatio(1.0f);  // 100 x 100 now
    EXPECT_FLOAT_EQ(rect.Size().x, 100);
    // Same value written again, or a move without a size change: no application, so a width
    // set by hand stays until the delayed flag re-applies in the next frame.
    rect.SetAnchoredPosition({3, 3});
    fitter->aspectRatio(1.0f);
    fitter->aspectMode(Mode::HeightControlsWidth);
    EXPECT_FLOAT_EQ(rect.Size().x, 100);
    // While disabled, the fitter lets a width of 60 stand; enabling then computes 100 * 1 = 100
    // again.
    fitter->SetEnabled(false);
    rect.SetSizeDelta({60, 100});
    fitter->SetEnabled(true);  // re-applied on enable
    EXPECT_FLOAT_EQ(rect.Size().x, 100);
    fitter->SetDelayedSetDirty(true);
    engine.RunFrame();
    EXPECT_FALSE(fitter->DelayedSetDirty());
    EXPECT_FLOAT_EQ(rect.Size().x, 100);

    // None releases the rectangle but keeps the last computed size.
    fitter->aspectMode(Mode::None);
    EXPECT_EQ(rect.DrivenProperties(), UiDrivenProperty::None);
    EXPECT_FLOAT_EQ(rect.Size().x, 100);
}

// Of two fitters in one template the first wins with its own fields, and the second must not
// remain on the object.
TEST_F(AspectRatioFitterTest, TemplatePlacesItWithItsStoredFieldsOncePerObject) {
    auto tmpl = ObjectTemplate::Parse(
        R"({"name": "Panel", "components": [
              {"type": "AspectRatioFitterDll", "fields": {"m_AspectMode": 2, "m_AspectRatio": 1.5}},
              {"type": "AspectRatioFitterDll", "fields": {"m_AspectMode": 1, "m_AspectRatio": 9}}]})",
        "Panel");
    auto object = Instantiate(*tmpl);
    auto fitter = object->GetComponent<AspectRatioFitterDll>();
    ASSERT_NE(fitter, nullptr);
    EXPECT_EQ(fitter->aspectMode(), Mode::HeightControlsWidth);
    EXPECT_FLOAT_EQ(fitter->aspectRatio(), 1.5f);
    ASSERT_NE(object->GetComponent<UiRect>(), nullptr);
    EXPECT_FLOAT_EQ(object->GetComponent<UiRect>()->Size().x, 150);  // the default 100 high
    engine.GetScene().FlushDestroyed();
    int fitters = 0;
    // Counted after the flush, so a component still waiting for destruction would not be included.
    for (auto& c : object->Components()) fitters += dynamic_cast<AspectRatioFitterDll*>(c.get()) != nullptr;
    EXPECT_EQ(fitters, 1);
}

}  // namespace
