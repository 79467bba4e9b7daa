#include "Scripts/ArtToolTest/CoroutineRunner.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "ExternFunc/IosHelper.h"
#include "ExternFunc/WindowsHelper.h"
#include "Platform/scene/ObjectTemplate.h"
#include "Platform/scene/SceneObject.h"
#include "support/FrameHarness.h"

static_assert(std::is_empty_v<IosHelper> && std::is_default_constructible_v<IosHelper>);
static_assert(std::is_empty_v<WindowsHelper> && std::is_default_constructible_v<WindowsHelper>);

namespace {

Platform::Routine CountSeconds(int& seconds) {
    for (;;) {
        co_await Platform::WaitSeconds(1);
        ++seconds;
    }
}

TEST(CoroutineRunnerTest, PlacedByATemplateItRunsRoutinesUntilItsObjectGoes) {
    TestSupport::FrameHarness harness(0.25);
    auto runnerTemplate = Platform::ObjectTemplate::Parse(
        R"({"name": "Runner", "components": [{"type": "CoroutineRunner"}]})", "Runner.mould");
    auto object = Platform::Instantiate(*runnerTemplate);
    auto runner = object->GetComponent<CoroutineRunner>();
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->TypeName(), "CoroutineRunner");

    int seconds = 0;
    runner->StartRoutine(CountSeconds(seconds));
    harness.Step(9);  // 2.25 s
    EXPECT_EQ(seconds, 2);

    harness.engine.GetScene().Destroy(object.get());
    harness.Step(8);
    EXPECT_EQ(seconds, 2);
}

}  // namespace
