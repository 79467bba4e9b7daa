/*
 * Clamps new slider values; NaN goes first because std::clamp would pass it through.
 */
#include "Platform/ui/UiSlider.h"

#include <algorithm>
#include <cmath>

namespace Platform {

void UiSlider::SetValue(float value) {
    if (std::isnan(value)) return;
    value_ = std::clamp(value, 0.0f, 1.0f);
}

}  // namespace Platform
