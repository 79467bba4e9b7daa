#include <gtest/gtest.h>

#include "support/LauncherBed.h"
#include "support/LoadDllTestAccess.h"

using TestSupport::LauncherBed;
using Access = LoadDllTestAccess;

TEST(LoadDllStart, PassesTheGateAndChoosesTheDirectories) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    bed.WriteServerFile("version/10000000/android/serverinfo.txt",
                        R"({"cdn":"http://127.0.0.1:9/c","resver":"10000002","codemd5":"X"})");
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Contains("ServerConfig : "); }));
    EXPECT_EQ(Access::UpdateServer().value_or(""), "http://127.0.0.1:9/c/public/10000002/android/");
    EXPECT_EQ(Access::UpdatePath().value_or(""), bed.DataDir().string() + "/10000002/");
    EXPECT_FALSE(Access::Dialog(*bed.launcher));
    EXPECT_EQ(LoadDll::GetRelativePath(), "10000002/android");
}
