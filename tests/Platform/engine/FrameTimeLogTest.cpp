#include "Platform/engine/FrameTimeLog.h"

#include <gtest/gtest.h>

#include "Platform/storage/FileSystem.h"
#include "support/TempDir.h"

using TestSupport::TempDir;

TEST(FrameTimeLog, EachFrameLastsUntilTheNextOneStartsAndTheLastUntilFinish) {
    TempDir dir;
    const auto path = (dir.Path() / "frames.txt").string();
    {
        Platform::FrameTimeLog log(path);
        // Times on the loop's clock, which does not start at zero.
        log.FrameStarted(1, 2.0);
        log.FrameStarted(2, 2.016);
        log.FrameStarted(3, 2.116);  // frame 2 stalled for 100 ms
        log.Finish(2.125);
    }
    EXPECT_EQ(dir.Read("frames.txt"), "1 0.000 16.000\n2 16.000 100.000\n3 116.000 9.000\n");
}

TEST(FrameTimeLog, AFileThatCannotBeCreatedIsAnError) {
    TempDir dir;
    EXPECT_THROW(Platform::FrameTimeLog((dir.Path() / "missing/frames.txt").string()),
                 Platform::FileSystemError);
}
