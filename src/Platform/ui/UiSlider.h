// UiSlider: a bar whose value runs from 0 to 1.
#pragma once

#include <string>

#include "Platform/scene/Component.h"
#include "Platform/ui/UiRect.h"

namespace Platform {

class UiSlider : public Component {
public:
    std::string TypeName() const override { return "UiSlider"; }

    float Value() const { return value_; }
    // Held to [0, 1]; NaN is refused and the value stays as it was.
    void SetValue(float value);

protected:
    // Every UI element lives in a rectangle.
    void OnCreated() override { UiRect::Of(Object()); }

private:
    float value_ = 0;
};

}  // namespace Platform
