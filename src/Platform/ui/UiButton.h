// UiButton: a clickable element. A press (from UiHitTest, or from code) runs its click listeners in
// the order they were added.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Platform/scene/Component.h"
#include "Platform/ui/UiRect.h"

namespace Platform {

class UiButton : public Component {
public:
    std::string TypeName() const override { return "UiButton"; }

    void AddClickListener(std::function<void()> listener);
    std::size_t ClickListenerCount() const { return listeners_.size(); }
    // Runs the listeners added before the press. A listener that throws is logged as an exception
    // and the others still run: a click must not tear down the main loop.
    void Press();

protected:
    // Every UI element lives in a rectangle.
    void OnCreated() override { UiRect::Of(Object()); }

private:
    std::vector<std::function<void()>> listeners_;
};

}  // namespace Platform
