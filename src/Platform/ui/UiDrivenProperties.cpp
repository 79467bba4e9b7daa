/*
 * Keeps records on both sides: each rectangle holds its driver entries, while the tracker holds
 * weak references to the rectangles it must clean up.
 */
#include "Platform/ui/UiDrivenProperties.h"

#include <algorithm>

#include "Platform/ui/UiRect.h"

namespace Platform {

UiDrivenProperties::~UiDrivenProperties() {
    Clear();
}

void UiDrivenProperties::Add(const Component* driver, UiRect& rect, UiDrivenProperty properties) {
    rect.drivers_.push_back({this, driver, properties});
    auto weak = rect.weak_from_this();
    // One reference per rectangle is enough, since Clear removes all of this tracker's entries
    // from it at once.
    bool known = std::any_of(rects_.begin(), rects_.end(), [&](auto& r) { return r.lock() == weak.lock(); });
    if (!known) rects_.push_back(std::move(weak));
}

void UiDrivenProperties::Clear() {
    for (auto& weak : rects_) {
        if (auto rect = weak.lock()) {
            auto& drivers = rect->drivers_;
            // Entries of other trackers on the same rectangle stay.
            drivers.erase(
                std::remove_if(drivers.begin(), drivers.end(), [&](auto& d) { return d.tracker == this; }),
                drivers.end());
        }
    }
    rects_.clear();
}

}  // namespace Platform
