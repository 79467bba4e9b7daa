#include "Platform/core/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::Log;
using Platform::LogType;

// A callback may change the list while it is being delivered to, and log again from inside:
// the delivery under way finishes on the list it started with (a listener removed meanwhile
// still gets that message), and every later message goes to the new list only.
TEST(LogTest, CallbacksThatChangeTheListWhileDeliveredTo) {
    Log::MarkMainThread();
    std::vector<std::string> seen;
    int second = 0;
    int first = 0;
    int third = 0;
    first = Log::AddCallback([&](std::string_view message, std::string_view, LogType) {
        seen.push_back("first:" + std::string(message));
        if (message != "go") return;
        Log::RemoveCallback(first);
        Log::RemoveCallback(second);
        // The list changes again from inside a nested delivery.
        third = Log::AddCallback([&](std::string_view inner, std::string_view, LogType) {
            seen.push_back("third:" + std::string(inner));
        });
        Log::Info("nested");
    });
    second = Log::AddCallback([&](std::string_view message, std::string_view, LogType) {
        seen.push_back("second:" + std::string(message));
    });

    Log::Info("go");
    Log::Info("after");

    const std::vector<std::string> expected{"first:go", "third:nested", "second:go", "third:after"};
    EXPECT_EQ(seen, expected);
    Platform::LogCapture capture;  // one more change after all the deliveries ended
    Log::Info("last");
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"last"});
    EXPECT_EQ(seen.back(), "third:last");
    Log::RemoveCallback(third);
}

}  // namespace
