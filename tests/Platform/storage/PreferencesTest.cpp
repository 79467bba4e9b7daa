/*
 * Exercises Preferences against a fresh temporary folder per test, covering defaults, persistence,
 * damaged stores, failed writes and the installed current instance. Persistence is checked by
 * opening a second instance on the same folder, so its values can only come from the store file.
 * LogCapture counts the warnings, which are the only sign of a damaged store or a failed write,
 * since neither throws.
 */
#include "Platform/storage/Preferences.h"

#include <gtest/gtest.h>

#include "Platform/core/Log.h"
#include "Platform/core/Services.h"
#include "support/TempDir.h"

using namespace Platform;
using TestSupport::TempDir;

TEST(PreferencesTest, MissingKeyReadsZeroOrTheDefault) {
    TempDir dir;
    Preferences prefs(dir.Path());
    EXPECT_FALSE(prefs.HasKey("GameLauncher"));
    EXPECT_EQ(prefs.GetInt("GameLauncher"), 0);
    EXPECT_EQ(prefs.GetInt("GameLauncher", 5), 5);
    // Lookups alone must not create the store file.
    EXPECT_FALSE(std::filesystem::exists(prefs.StorePath()));
}

TEST(PreferencesTest, ValuesAreSeenAtOnceAndKeptAcrossRestart) {
    TempDir dir;
    {
        Preferences prefs(dir.Path());
        prefs.SetInt("GameLauncher", 0);
        EXPECT_TRUE(prefs.HasKey("GameLauncher"));
        prefs.SetInt("GameLauncher", 1);
        EXPECT_EQ(prefs.GetInt("GameLauncher"), 1);
        prefs.SetInt("ConsoleLastExecuteTime", 2147483647);
        // The lowest int is spelled as a subtraction because 2147483648 does not fit an int
        // literal.
        prefs.SetInt("负数 \"key\"", -2147483647 - 1);
    }
    LogCapture log;
    Preferences again(dir.Path());
    EXPECT_EQ(again.GetInt("GameLauncher"), 1);
    EXPECT_EQ(again.GetInt("ConsoleLastExecuteTime"), 2147483647);
    EXPECT_EQ(again.GetInt("负数 \"key\""), -2147483647 - 1);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(PreferencesTest, DamagedStoreReadsEmptyWithOneWarning) {
    // The last number, 2147483648, is one above the largest int and must be refused, not wrapped.
    const char* stores[] = {"", "{", "[1]", R"({"a":"x"})", "{\"a\":1.5}", "{\"a\":2147483648}", "\xff\xfe"};
    for (const char* content : stores) {
        TempDir dir;
        dir.Write(Preferences::FileName, content);
        LogCapture log;
        Preferences prefs(dir.Path());
        EXPECT_FALSE(prefs.HasKey("a")) << content;
        ASSERT_EQ(log.Lines().size(), 1u) << content;
        EXPECT_EQ(log.Lines()[0].type, LogType::Warning);
        EXPECT_TRUE(log.Contains("damaged store"));
        // The store works again after the next change.
        prefs.SetInt("a", 3);
        EXPECT_EQ(Preferences(dir.Path()).GetInt("a"), 3);
    }
}

TEST(PreferencesTest, FailedWriteWarnsAndKeepsTheValue) {
    TempDir dir;
    auto blocker = dir.Write("file", "not a folder");
    // The parent of "data" is a regular file, so the folder cannot be created and the write has to
    // fail.
    Preferences prefs(blocker / "data");
    LogCapture log;
    prefs.SetInt("GameLauncher", 1);
    EXPECT_EQ(prefs.GetInt("GameLauncher"), 1);
    EXPECT_EQ(log.Messages(LogType::Warning).size(), 1u);
}

TEST(PreferencesTest, CurrentIsWhatWasInstalled) {
    TempDir dir;
    auto* before = Preferences::CurrentOrNull();
    Preferences prefs(dir.Path());
    {
        // The guards nest and unwind in reverse order, which brings back the instance that was
        // current before.
        const Platform::ScopedCurrent<Preferences> none(nullptr);
        EXPECT_THROW(Preferences::Current(), std::logic_error);
        const Platform::ScopedCurrent<Preferences> use(&prefs);
        Preferences::Current().SetInt("k", 2);
        EXPECT_EQ(prefs.GetInt("k"), 2);
    }
    EXPECT_EQ(Preferences::CurrentOrNull(), before);
}
