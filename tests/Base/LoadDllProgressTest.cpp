// The launcher's progress display in its start scene, frame by frame: the percentage text and the
// bar. Without a version record the launch stops before any request, so nothing but the frames
// moves the display.
#include <gtest/gtest.h>

#include <string>

#include "support/LauncherBed.h"
#include "support/LoadDllTestAccess.h"

using TestSupport::LauncherBed;
using Access = LoadDllTestAccess;

namespace {
// Passed to the launcher as plain numbers, so they have to agree with its own steps. As the tests
// below show, step 1 lets the value climb to 20, and step 3 lets it stand at 100.
constexpr int kListDown = 1;
constexpr int kLoadAsb = 3;
}  // namespace

TEST(LoadDllProgress, ClimbsATenthPerFrameToTheVersionCheckCeiling) {
    LauncherBed bed;
    bed.Start();  // frame 1
    EXPECT_EQ(bed.tip->Text(), "0%");
    EXPECT_FLOAT_EQ(Access::Progress(*bed.launcher), 0.1f);
    // 99 frames of 0.1 give 9.9, and the text cuts the fraction off instead of rounding, hence 9%.
    bed.harness.Step(98);  // frame 99
    EXPECT_EQ(bed.tip->Text(), "9%");
    bed.harness.Step();  // frame 100
    EXPECT_EQ(bed.tip->Text(), "10%");
    EXPECT_EQ(Access::Progress(*bed.launcher), 10.0f);
    bed.harness.Step(200);
    // Compared exactly, because the value is held at the ceiling itself and does not hover around
    // it.
    EXPECT_EQ(Access::Progress(*bed.launcher), 10.0f);
    EXPECT_EQ(bed.tip->Text(), "10%");
}

TEST(LoadDllProgress, ANewStepRaisesTheCeilingFromWhereTheValueStands) {
    LauncherBed bed;
    bed.Start();
    // More than the 100 frames needed, so the value rests at the ceiling before the step changes.
    bed.harness.Step(120);
    ASSERT_EQ(Access::Progress(*bed.launcher), 10.0f);
    Access::SetStep(*bed.launcher, kListDown);
    bed.harness.Step();
    EXPECT_NEAR(Access::Progress(*bed.launcher), 10.1f, 1e-4);
    EXPECT_EQ(bed.tip->Text(), "10%");
    // 99 frames since the step changed: 10 + 9.9 = 19.9, shown as 19%.
    bed.harness.Step(98);
    EXPECT_EQ(bed.tip->Text(), "19%");
    bed.harness.Step(50);
    EXPECT_EQ(Access::Progress(*bed.launcher), 20.0f);
    EXPECT_EQ(bed.tip->Text(), "20%");
}

TEST(LoadDllProgress, BarClosesHalfItsDistanceEachFrame) {
    LauncherBed bed;
    bed.Start();
    Access::SetStep(*bed.launcher, kLoadAsb);
    Access::SetProgress(*bed.launcher, 100);
    bed.bar->SetValue(0);
    // The bar runs from 0 to 1, so 100 percent aims at 1 and the rest halves each time: 1, 0.5,
    // 0.25, 0.125. The text follows at once.
    for (float expected : {0.5f, 0.75f, 0.875f}) {
        bed.harness.Step();
        EXPECT_FLOAT_EQ(bed.bar->Value(), expected);
        EXPECT_EQ(bed.tip->Text(), "100%");
    }
    EXPECT_EQ(Access::Progress(*bed.launcher), 100.0f);
}

TEST(LoadDllProgress, AMissingElementIsSkippedAndTheOtherMoves) {
    for (bool withText : {false, true}) {
        SCOPED_TRACE(withText ? "without the bar" : "without the text");
        LauncherBed bed;
        bed.Start();
        bed.tip->SetText("untouched");
        bed.bar->SetValue(0);
        // Only the launcher's pointer is cleared; the bed still holds the element, so the test can
        // check that it stayed untouched.
        if (withText) {
            bed.launcher->ProgressBar = nullptr;
        } else {
            bed.launcher->UpdateTip = nullptr;
        }
        Access::SetProgress(*bed.launcher, 5);
        bed.harness.Step();
        EXPECT_EQ(bed.tip->Text(), withText ? "5%" : "untouched");
        if (withText) {
            EXPECT_EQ(bed.bar->Value(), 0.0f);
        } else {
            // The frame first raises the value to 5.1, so the bar aims at 0.051 and covers half of
            // that from 0.
            EXPECT_NEAR(bed.bar->Value(), 0.0255f, 1e-5);
        }
    }
}

TEST(LoadDllProgress, HandedOverKeepsTheLastState) {
    LauncherBed bed;
    bed.Start();
    // About 31 frames in, the value is near 3.1, well below the ceiling of 10. Without the close,
    // both the value and the bar would go on moving, so standing still proves something.
    bed.harness.Step(30);
    const std::string text = bed.tip->Text();
    const float bar = bed.bar->Value();
    const float value = Access::Progress(*bed.launcher);
    Access::SetClose(*bed.launcher);
    bed.harness.Step(30);
    EXPECT_EQ(bed.tip->Text(), text);
    EXPECT_EQ(bed.bar->Value(), bar);
    EXPECT_EQ(Access::Progress(*bed.launcher), value);
}
