#include "Platform/scene/Routine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/core/Log.h"
#include "support/LiveCount.h"

using namespace Platform;

namespace {

using Counted = TestSupport::LiveCount;

struct Frames {
    Scheduler scheduler;
    std::uint64_t frame = 0;
    double now = 0;
    void Step(double dt = 0.1) {
        ++frame;
        now += dt;
        scheduler.BeginFrame(frame, now);
        scheduler.ResumeFrameWaits();
        scheduler.ResumeEndOfFrame();
    }
};

Routine Child(std::vector<std::string>& trace, int frames) {
    trace.emplace_back("child begin");
    for (int i = 0; i < frames; ++i) co_await NextFrame();
    trace.emplace_back("child end");
}

Routine Parent(std::vector<std::string>& trace) {
    trace.emplace_back("parent begin");
    co_await Child(trace, 2);
    trace.emplace_back("parent end");
}

Routine Thrower(int frames) {
    for (int i = 0; i < frames; ++i) co_await NextFrame();
    throw std::runtime_error("boom");
}

Routine Catcher(std::string& caught) {
    try {
        co_await Thrower(1);
    } catch (const std::runtime_error& e) {
        caught = e.what();
    }
}

Routine HoldsCounted(Completion& never) {
    Counted c;
    co_await never;
}

Routine NestedHolds(Completion& never) {
    Counted c;
    co_await HoldsCounted(never);
}

}  // namespace

TEST(Routine, FirstStepRunsAtStartAndNestingResumesParent) {
    Frames f;
    std::vector<std::string> trace;
    auto id = f.scheduler.Start(Parent(trace));
    EXPECT_EQ(trace, (std::vector<std::string>{"parent begin", "child begin"}));
    EXPECT_TRUE(f.scheduler.IsRunning(id));
    f.Step();
    EXPECT_EQ(trace.size(), 2u);
    f.Step();
    EXPECT_EQ(trace, (std::vector<std::string>{"parent begin", "child begin", "child end", "parent end"}));
    EXPECT_FALSE(f.scheduler.IsRunning(id));
}

TEST(Routine, WaitSecondsUsesLoopTime) {
    Frames f;
    bool done = false;
    f.scheduler.Start([](bool& d) -> Routine {
        co_await WaitSeconds(1.0);
        d = true;
    }(done));
    for (int i = 0; i < 9; ++i) f.Step(0.1);
    EXPECT_FALSE(done);
    f.Step(0.15);
    EXPECT_TRUE(done);
}

TEST(Routine, EndOfFrameResumesOncePerFrame) {
    Frames f;
    int count = 0;
    f.scheduler.Start([](int& c) -> Routine {
        EndOfFrame wait;
        for (;;) {
            co_await wait;
            ++c;
        }
    }(count));
    f.Step();
    f.Step();
    f.Step();
    EXPECT_EQ(count, 3);
}

TEST(Routine, ExceptionIsRethrownInTheAwaitingRoutine) {
    Frames f;
    std::string caught;
    f.scheduler.Start(Catcher(caught));
    f.Step();
    EXPECT_EQ(caught, "boom");
}

TEST(Routine, TopLevelExceptionIsLoggedWithExceptionSeverity) {
    Frames f;
    LogCapture log;
    auto id = f.scheduler.Start(Thrower(0));
    EXPECT_FALSE(f.scheduler.IsRunning(id));
    auto lines = log.Messages(LogType::Exception);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "boom");
}

TEST(Routine, StoppingTheOwnerFreesSuspendedFrames) {
    Frames f;
    Completion never;
    int owner = 0;
    f.scheduler.Start(NestedHolds(never), &owner);
    f.scheduler.Start(HoldsCounted(never), &owner);
    EXPECT_EQ(Counted::live, 3);
    f.scheduler.StopAll(&owner);
    EXPECT_EQ(Counted::live, 0);
    never.Set();  // no waiter is left to resume
    f.Step();
    EXPECT_EQ(f.scheduler.RunningCount(), 0u);
}

TEST(Routine, CompletionResumesThroughTheReadyList) {
    Frames f;
    Completion done;
    bool resumed = false;
    f.scheduler.Start([](Completion& c, bool& r) -> Routine {
        co_await c;
        r = true;
    }(done, resumed));
    done.Set();
    EXPECT_FALSE(resumed);  // resumption waits for the loop
    f.scheduler.ResumeReady();
    EXPECT_TRUE(resumed);
}

TEST(Routine, NextFrameRegisteredDuringAFrameWaitsForTheNextOne) {
    Frames f;
    std::vector<std::uint64_t> frames;
    f.scheduler.Start([](Frames& fr, std::vector<std::uint64_t>& out) -> Routine {
        for (int i = 0; i < 3; ++i) {
            co_await NextFrame();
            out.push_back(fr.frame);
        }
    }(f, frames));
    f.Step();
    f.Step();
    f.Step();
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{1, 2, 3}));
}
