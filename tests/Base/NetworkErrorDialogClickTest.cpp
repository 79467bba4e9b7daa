#include "Platform/ui/UiHitTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/NetworkErrorDialog.h"
#include "Platform/core/Log.h"
#include "Platform/core/Services.h"
#include "Platform/host/Application.h"
#include "Platform/ui/UiButton.h"
#include "Platform/ui/UiCanvas.h"
#include "Platform/ui/UiGraphic.h"
#include "Platform/ui/UiRect.h"
#include "support/FrameHarness.h"

using namespace Platform;
using TestSupport::FrameHarness;

namespace {

class UiHitTestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app.SetScreenSize(1920, 1080);
        tree = NetworkErrorDialog::Build(Scene(), "Network Error");
        tree.Button().AddClickListener([this] { ++presses; });
    }

    Platform::Scene& Scene() { return harness.engine.GetScene(); }
    // The button's centre: half the width, 0.375 of the height up from the bottom.
    bool ClickOk() { return UiHitTest::Click(Scene(), 960, 0.375f * 1080); }

    // Another canvas root with one full-screen element; later roots are drawn over earlier ones.
    SceneObject& AddCanvas(const char* name) {
        auto* root = Scene().CreateObject(name).get();
        root->AddComponent<UiCanvas>();
        root->AddComponent<UiRaycaster>();
        auto* element = Scene().CreateObject("Cover", root).get();
        auto& rect = UiRect::Of(*element);
        rect.SetAnchorMin({0, 0});
        rect.SetAnchorMax({1, 1});
        rect.SetSizeDelta({0, 0});
        return *element;
    }

    Application app{"", nullptr};
    Platform::ScopedCurrent<Application> useApp{&app};
    FrameHarness harness;
    NetworkErrorDialog tree;
    int presses = 0;
};

TEST_F(UiHitTestFixture, ClickOnTheButtonPressesIt) {
    EXPECT_TRUE(ClickOk());
    EXPECT_EQ(presses, 1);
    // On its label and near its edges as well (box 292 x 104 around (960, 405)).
    EXPECT_TRUE(UiHitTest::Click(Scene(), 960 - 145, 405 + 51));
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(UiHitTest::Find(Scene(), 960, 405), &tree.Button());
}

TEST_F(UiHitTestFixture, ClickElsewhereReachesNoButton) {
    const UiVec2 misses[] = {
        {100, 100},         // on the panel
        {960, 1080 - 405},  // where the button would be if y grew downwards
        {960 - 150, 405},   // just left of it
        {960, 405 + 60},    // just above it
        {-10, 405},         // off the screen
    };
    for (auto p : misses) EXPECT_FALSE(UiHitTest::Click(Scene(), p.x, p.y)) << p.x << "," << p.y;
    EXPECT_EQ(presses, 0);
}

TEST_F(UiHitTestFixture, InactiveOrDisabledPartsTakeNoClick) {
    struct Case {
        const char* name;
        std::function<void(bool)> toggle;
    };
    const Case cases[] = {
        {"dialog inactive", [&](bool on) { tree.root->SetActive(on); }},
        {"button object inactive", [&](bool on) { tree.button->SetActive(on); }},
        {"button component disabled", [&](bool on) { tree.Button().SetEnabled(on); }},
        {"canvas disabled", [&](bool on) { tree.root->GetComponent<UiCanvas>()->SetEnabled(on); }},
        {"raycaster disabled", [&](bool on) { tree.root->GetComponent<UiRaycaster>()->SetEnabled(on); }},
    };
    for (const auto& c : cases) {
        c.toggle(false);
        EXPECT_FALSE(ClickOk()) << c.name;
        c.toggle(true);
        EXPECT_TRUE(ClickOk()) << c.name;
    }
    EXPECT_EQ(presses, 5);
}

TEST_F(UiHitTestFixture, TopmostElementTakesTheClick) {
    // A later sibling over the button, as a button of its own.
    auto* over = Scene().CreateObject("Over", tree.panel).get();
    int overPresses = 0;
    over->AddComponent<UiButton>()->AddClickListener([&] { ++overPresses; });
    auto& rect = UiRect::Of(*over);
    rect.SetAnchorMin({0.5f, 0.375f});
    rect.SetAnchorMax({0.5f, 0.375f});
    rect.SetSizeDelta({20, 20});
    EXPECT_TRUE(ClickOk());
    EXPECT_EQ(overPresses, 1);
    EXPECT_TRUE(UiHitTest::Click(Scene(), 960 - 100, 405));  // the part of "ok" not covered
    EXPECT_EQ(presses, 1);

    // A child button over its parent button.
    over->SetParent(tree.button);
    rect.SetAnchorMin({0.5f, 0.5f});
    rect.SetAnchorMax({0.5f, 0.5f});
    EXPECT_TRUE(ClickOk());
    EXPECT_EQ(overPresses, 2);
    EXPECT_EQ(presses, 1);
}

TEST_F(UiHitTestFixture, CoveringElementShieldsTheButton) {
    // A raycast-target image on a later canvas covers the dialog.
    auto& cover = AddCanvas("Overlay");
    auto image = cover.AddComponent<UiImage>();
    EXPECT_FALSE(ClickOk());
    // An image that lets clicks through does not.
    image->SetRaycastTarget(false);
    EXPECT_TRUE(ClickOk());
    EXPECT_EQ(presses, 1);
}

TEST_F(UiHitTestFixture, PanelShieldsButtonsOfEarlierCanvases) {
    auto& behind = AddCanvas("Game");
    int behindPresses = 0;
    behind.AddComponent<UiButton>()->AddClickListener([&] { ++behindPresses; });
    // The game canvas was added after the dialog; moving the dialog back to the roots puts it last.
    tree.root->SetParent(behind.Parent());
    tree.root->SetParent(nullptr);
    ASSERT_EQ(Scene().Roots().back().get(), tree.root);
    EXPECT_FALSE(UiHitTest::Click(Scene(), 100, 100));
    EXPECT_EQ(behindPresses, 0);
    tree.root->SetActive(false);
    EXPECT_TRUE(UiHitTest::Click(Scene(), 100, 100));
    EXPECT_EQ(behindPresses, 1);
}

TEST_F(UiHitTestFixture, ListenerMayDestroyTheDialog) {
    auto& scene = Scene();
    tree.Button().AddClickListener([&] { scene.Destroy(tree.root); });
    tree.Button().AddClickListener([] { throw std::runtime_error("listener failed"); });
    int after = 0;
    tree.Button().AddClickListener([&] { ++after; });
    LogCapture log;
    EXPECT_TRUE(ClickOk());
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(log.Messages(LogType::Exception), (std::vector<std::string>{"listener failed"}));
    harness.Step();
    EXPECT_EQ(scene.Find("NetworkErrorDialog"), nullptr);
    EXPECT_FALSE(ClickOk());
}

}  // namespace
