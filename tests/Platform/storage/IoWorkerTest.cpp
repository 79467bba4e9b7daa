#include "Platform/storage/IoWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/storage/FileSystem.h"
#include "Platform/storage/StagedWrites.h"
#include "support/Bytes.h"
#include "support/FrameHarness.h"
#include "support/TempDir.h"

using namespace Platform;
using TestSupport::BytesOf;
using TestSupport::FrameHarness;
using TestSupport::TempDir;

namespace {

Routine AwaitAll(std::vector<std::shared_ptr<IoTask>> tasks, std::vector<std::string>& outcomes) {
    for (auto& task : tasks) {
        try {
            co_await *task;
            outcomes.emplace_back("done");
        } catch (const std::exception& e) {
            outcomes.emplace_back(e.what());
        }
    }
}

}  // namespace

TEST(IoWorker, JobsRunInOrderOffTheMainThreadAndTheirFailuresReachTheAwaitingRoutine) {
    FrameHarness h;
    auto& worker = h.engine.Io();
    EXPECT_EQ(&IoWorker::Current(), &worker);
    const auto mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<int> order;
    bool offMain = true;
    std::vector<std::shared_ptr<IoTask>> tasks;
    tasks.reserve(20);
    for (int i = 0; i < 20; ++i) {
        tasks.push_back(worker.Run([&, i] {
            if (i == 7) throw std::runtime_error("job 7 failed");
            std::lock_guard lock(mutex);
            offMain = offMain && std::this_thread::get_id() != mainThread;
            order.push_back(i);
        }));
    }
    std::vector<std::string> outcomes;
    h.engine.Routines().Start(AwaitAll(tasks, outcomes));
    ASSERT_TRUE(h.RunUntil([&] { return outcomes.size() == 20; }));
    EXPECT_TRUE(offMain);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) {
        if (i != 7) expected.push_back(i);
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(outcomes[7], "job 7 failed");
    EXPECT_EQ(outcomes[8], "done");
    EXPECT_FALSE(worker.Busy());
}

TEST(IoWorker, QueuedJobsStillRunWhenTheWorkerGoes) {
    int ran = 0;
    {
        IoWorker worker;
        for (int i = 0; i < 50; ++i) worker.Run([&] { ++ran; });
    }
    EXPECT_EQ(ran, 50);
}

TEST(IoWorker, AStagedBatchCommittedOnTheWorkerReachesItsNamesOnlyThen) {
    FrameHarness h;
    TempDir dir;
    dir.Write("old.bin", "old");
    FileSystem::StagedWrites staged;
    {
        FileSystem::StagedFile file(dir.Path() / "streamed.bin");
        file.Append(BytesOf("part one, "));
        file.Append(BytesOf("part two"));
        staged.Keep(file);
    }
    {
        // Dropped without being kept: it never reaches a name, and nothing of it stays.
        FileSystem::StagedFile dropped(dir.Path() / "dropped.bin");
        dropped.Append(BytesOf("refused"));
    }
    staged.Write(dir.Path() / "old.bin", BytesOf("new"));
    EXPECT_EQ(staged.PendingBytes(), 21u);
    EXPECT_FALSE(FileSystem::Exists(dir.Path() / "streamed.bin"));
    EXPECT_EQ(dir.Read("old.bin"), "old");

    auto task = staged.CommitOn(h.engine.Io());
    EXPECT_TRUE(staged.Empty());
    EXPECT_EQ(staged.PendingBytes(), 0u);
    ASSERT_TRUE(h.RunUntil([&] { return task->IsDone(); }));
    task->Rethrow();
    EXPECT_EQ(dir.Read("streamed.bin"), "part one, part two");
    EXPECT_EQ(dir.Read("old.bin"), "new");
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.bin", "streamed.bin"}));
}

TEST(IoWorker, ACommitThatFailsOnTheWorkerReachesTheRoutineAndNamesNothing) {
    FrameHarness h;
    TempDir dir;
    FileSystem::StagedWrites staged;
    staged.Write(dir.Path() / "a.bin", BytesOf("alpha"));
    // The staged file vanished (another program, a full clean-up): the commit cannot flush it.
    std::filesystem::remove(dir.Path() / (std::string("a.bin") + FileSystem::StagedWrites::Suffix));
    auto task = staged.CommitOn(h.engine.Io());
    ASSERT_TRUE(h.RunUntil([&] { return task->IsDone(); }));
    EXPECT_THROW(task->Rethrow(), FileSystemError);
    EXPECT_FALSE(FileSystem::Exists(dir.Path() / "a.bin"));
}

// A large staged file starts its flushes on the worker as it grows. They go by name and never
// create anything: one still queued when the file has already been kept and moved to its name
// finds nothing to do, and the file stands whole under its name, with nothing staged left over.
TEST(IoWorker, EarlyFlushesOfAStagedFileThatAlreadyMovedDoNothing) {
    TempDir dir;
    IoWorker worker;
    std::mutex gate;
    std::unique_lock hold(gate);
    auto blocker = worker.Run([&gate] { std::lock_guard wait(gate); });  // the flushes queue behind it
    const auto target = dir.Path() / "big.bin";
    FileSystem::StagedWrites staging;
    {
        FileSystem::StagedFile file(target);
        file.FlushEvery(worker, 4);
        for (const char* piece : {"aaaa", "bbbb", "cc", "cc", "dddd"}) file.Append(BytesOf(piece));
        staging.Keep(file);
    }
    staging.Commit();
    EXPECT_TRUE(worker.Busy());  // the blocker and the early flushes are still queued
    hold.unlock();
    worker.Drain();
    EXPECT_FALSE(worker.Busy());
    EXPECT_EQ(dir.Read("big.bin"), "aaaabbbbccccdddd");
    EXPECT_FALSE(
        FileSystem::Exists(dir.Path() / (std::string("big.bin") + FileSystem::StagedWrites::Suffix)));
}
