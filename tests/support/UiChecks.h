// Checks shared by the UI model's tests: box comparison and a component that records the sizes
// its rectangle's change notifications saw.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/scene/Component.h"
#include "Platform/scene/SceneObject.h"
#include "Platform/ui/UiGeometry.h"
#include "Platform/ui/UiRect.h"

namespace TestSupport {

inline void ExpectBox(const Platform::UiBox& actual, const Platform::UiBox& expected,
                      const std::string& what) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.width, expected.width) << what;
    EXPECT_FLOAT_EQ(actual.height, expected.height) << what;
}

class SizeProbe : public Platform::Component {
public:
    int changes = 0;
    std::vector<Platform::UiVec2> seen;

protected:
    void OnRectSizeChanged() override {
        ++changes;
        seen.push_back(Object().GetComponent<Platform::UiRect>()->Size());
    }
};

}  // namespace TestSupport
