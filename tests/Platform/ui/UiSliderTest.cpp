#include "Platform/ui/UiSlider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/FrameHarness.h"

using namespace Platform;

TEST(UiSliderTest, ValueIsHeldBetweenZeroAndOne) {
    TestSupport::FrameHarness harness;
    auto* object = harness.engine.GetScene().CreateObject("Bar").get();
    auto slider = object->AddComponent<UiSlider>();
    EXPECT_NE(object->GetComponent<UiRect>(), nullptr);
    EXPECT_EQ(slider->Value(), 0);

    const struct {
        float in;
        float out;
    } cases[] = {{0.5f, 0.5f}, {1.5f, 1}, {-0.25f, 0}, {1, 1}, {std::numeric_limits<float>::infinity(), 1}};
    for (auto c : cases) {
        slider->SetValue(c.in);
        EXPECT_EQ(slider->Value(), c.out) << c.in;
    }
    slider->SetValue(0.75f);
    slider->SetValue(std::nanf(""));
    EXPECT_EQ(slider->Value(), 0.75f);
}
