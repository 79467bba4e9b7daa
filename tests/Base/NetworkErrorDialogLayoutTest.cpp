// The network-error dialog's layout in the UI model: where its parts sit on two screens, and a
// screen resize reaching its stretched parts.
#include <gtest/gtest.h>

#include <string>

#include "Base/NetworkErrorDialog.h"
#include "Platform/core/Services.h"
#include "Platform/host/Application.h"
#include "Platform/ui/UiRect.h"
#include "support/FrameHarness.h"
#include "support/UiChecks.h"

using namespace Platform;
using TestSupport::ExpectBox;
using TestSupport::FrameHarness;
using TestSupport::SizeProbe;

namespace {

class NetworkErrorDialogLayout : public ::testing::Test {
protected:
    void SetUp() override { app.SetScreenSize(1920, 1080); }

    Application app{"", nullptr};
    Platform::ScopedCurrent<Application> useApp{&app};
    FrameHarness harness;
};

TEST_F(NetworkErrorDialogLayout, DialogElementsOnTwoScreens) {
    auto tree = NetworkErrorDialog::Build(harness.engine.GetScene(), "Network Error");
    // Boxes are computed on demand, so a new screen size shows at once.
    for (UiVec2 screen : {UiVec2{1920, 1080}, UiVec2{1280, 720}}) {
        app.SetScreenSize(int(screen.x), int(screen.y));
        const float w = screen.x;
        const float h = screen.y;
        std::string where = std::to_string(int(w)) + "x" + std::to_string(int(h));

        ExpectBox(UiRect::Of(*tree.root).Rect(), {0, 0, w, h}, "canvas " + where);
        ExpectBox(UiRect::Of(*tree.panel).Rect(), {0, 0, w, h}, "panel " + where);

        UiBox text = UiRect::Of(*tree.text).Rect();
        EXPECT_FLOAT_EQ(text.width, w / 2 + 400) << where;
        EXPECT_FLOAT_EQ(text.height, 100) << where;
        EXPECT_FLOAT_EQ(text.Center().x, w / 2) << where;
        EXPECT_FLOAT_EQ(text.Center().y, h / 2) << where;

        UiBox button = UiRect::Of(*tree.button).Rect();
        EXPECT_FLOAT_EQ(button.width, w / 10 + 100) << where;
        EXPECT_FLOAT_EQ(button.height, h / 20 + 50) << where;
        EXPECT_FLOAT_EQ(button.Center().x, w / 2) << where;
        // y grows upwards: the button sits below the middle of the screen.
        EXPECT_FLOAT_EQ(button.Center().y, 0.375f * h) << where;

        ExpectBox(UiRect::Of(*tree.buttonText).Rect(), button, "button text " + where);
    }
}

TEST_F(NetworkErrorDialogLayout, ScreenResizeReachesStretchedRectsInTheNextFrame) {
    auto& scene = harness.engine.GetScene();
    auto tree = NetworkErrorDialog::Build(scene, "Network Error");
    auto panelProbe = tree.panel->AddComponent<SizeProbe>();
    auto buttonProbe = tree.button->AddComponent<SizeProbe>();
    harness.Step();
    EXPECT_EQ(panelProbe->changes, 0);

    app.SetScreenSize(1280, 720);
    EXPECT_EQ(panelProbe->changes, 0);  // seen by the canvas's layout pass, not before
    harness.Step();
    EXPECT_EQ(panelProbe->changes, 1);
    EXPECT_EQ(buttonProbe->changes, 1);
    ExpectBox(UiRect::Of(*tree.panel).Rect(), {0, 0, 1280, 720}, "panel after resize");
    harness.Step(2);
    EXPECT_EQ(panelProbe->changes, 1);
}

}  // namespace
