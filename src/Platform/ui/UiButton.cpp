#include "Platform/ui/UiButton.h"

namespace Platform {

void UiButton::AddClickListener(std::function<void()> listener) {
    if (listener) listeners_.push_back(std::move(listener));
}

void UiButton::Press() {
    // A listener may destroy the button or add listeners; run what was there when pressed.
    auto listeners = listeners_;
    for (auto& listener : listeners) Notify("click", listener);
}

}  // namespace Platform
