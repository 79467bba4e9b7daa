// The configuration fetch of the launch sequence against a real server (version server, its
// backup, the copy built into the package), the previous configuration, and the accessors that
// the game code reads.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "ExternFunc/TKBaseData.h"
#include "support/LauncherBed.h"
#include "support/LauncherSteps.h"
#include "support/LoadDllTestAccess.h"

using namespace TestSupport;
using Access = LoadDllTestAccess;
using Platform::LogType;

namespace {

// The primary answers 404, so its probe fails too: the user presses "ok" during the second
// attempt's wait, and the sequence goes on to the configuration fetch with the primary failing.
void PassGateByHand(LauncherBed& bed) {
    // A failed ASSERT leaves only this helper, not the calling test, which would then run on into
    // its own wait.
    ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Count("Connect ServerInfo Failed : ") == 2; }));
    ASSERT_TRUE(ClickOk(bed));
}

// The sequence has published a configuration or given up for lack of one.
bool FetchSettled(const LauncherBed& bed) {
    // Both endings count, so a case that expects no configuration also settles instead of waiting
    // until RunUntil gives up.
    return bed.log.Contains("ServerConfig : ") || bed.log.Contains("no server configuration");
}

// One combination of answering sources and the CDN that should win. builtIn has three states:
// nullopt writes no file, an empty string writes an empty file, and any other text writes a full
// configuration. An expectedCdn of nullopt means that no configuration may be published.
struct ChainCase {
    const char* name;
    bool primaryAnswers;
    bool backupAnswers;
    std::optional<std::string> builtIn;      // res/serverinfo.txt; "cdn" stands for the built-in copy's CDN
    std::optional<std::string> expectedCdn;  // a folder of the bed's server
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChainCase. Failures then show the case name instead of raw bytes.
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigurationChain : public ::testing::TestWithParam<ChainCase> {};

}  // namespace

TEST_P(ConfigurationChain, TakesTheFirstSourceThatAnswers) {
    const auto& c = GetParam();
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    if (c.primaryAnswers) {
        bed.WriteServerFile("version/10000000/android/serverinfo.txt",
                            ServerConfigJson(bed.ServerUrl("/primary")));
    } else {
        bed.server.SetStatus(kConfigPath, 404);
    }
    if (c.backupAnswers)
        bed.WriteServerFile("backup/10000000/android/serverinfo.txt",
                            ServerConfigJson(bed.ServerUrl("/backup")));
    if (c.builtIn)
        bed.WritePackageFile("res/serverinfo.txt",
                             c.builtIn->empty() ? "" : ServerConfigJson(bed.ServerUrl("/builtin")));
    bed.Start();
    if (!c.primaryAnswers) PassGateByHand(bed);
    ASSERT_TRUE(bed.RunUntil([&] { return FetchSettled(bed); }));

    const std::string backupFailed = "GetVersionInfo " + bed.ServerUrl(kBackupPath) + " failed";
    // The sources are asked in turn, so the backup sees a request exactly when the primary failed.
    // In the "Primary" case it could answer too, but must not be asked.
    const bool backupAsked = !c.primaryAnswers;
    EXPECT_EQ(RequestsTo(bed, kBackupPath), backupAsked ? 1 : 0);
    // Only the backup's failure is logged, once; the primary's failure is silent.
    const bool builtInTaken = !c.primaryAnswers && !c.backupAnswers;
    EXPECT_EQ(Lines(bed, LogType::Error, backupFailed), builtInTaken ? 1 : 0);
    EXPECT_EQ(bed.log.Count("GetVersionInfo " + bed.ServerUrl(kConfigPath)), 0);
    if (c.primaryAnswers) {
        EXPECT_TRUE(bed.log.Messages(LogType::Error).empty());
    }

    const auto& config = Access::ServerConfig();
    if (c.expectedCdn) {
        const std::string cdn = bed.ServerUrl(*c.expectedCdn);
        // Stops here if nothing was published, since the next line dereferences the configuration.
        ASSERT_TRUE(config);
        EXPECT_EQ(config->cdn, cdn);
        // The game code reads its configuration from TKBaseData, so the launch has to publish the
        // same one there.
        EXPECT_EQ(TKBase::TKBaseData::mServerConfig, config);
        EXPECT_EQ(Lines(bed, LogType::Log, "GetVersionInfo (" + cdn + ") finish"), 1);
        // The address is built from the CDN, "/public/", the resource version and the platform.
        // The version here is the configuration's 10000002, not the base version 10000000.
        EXPECT_EQ(LoadDll::GetUpdateServer().value_or(""), cdn + "/public/10000002/android/");
    } else {
        // Nothing to publish: the sequence ends with the base-version folder and no CDN directory,
        // and the display holds at the version check's ceiling.
        EXPECT_FALSE(config);
        EXPECT_FALSE(TKBase::TKBaseData::mServerConfig);
        // With no configuration there is no resource version to use, so the folder falls back to
        // the base version.
        EXPECT_EQ(Access::UpdatePath().value_or(""), bed.DataDir().string() + "/10000000/");
        EXPECT_FALSE(LoadDll::GetUpdateServer());
        EXPECT_FALSE(bed.log.Contains("ServerConfig : "));
        // Runs on for many more steps, so that a display still climbing would pass 10 and be
        // noticed.
        bed.harness.Step(150);
        EXPECT_EQ(Access::Progress(*bed.launcher), 10.0f);
        EXPECT_EQ(bed.tip->Text(), "10%");
        EXPECT_EQ(Access::Step(*bed.launcher), 0);
    }
}

// "NoneAtAll" and "EmptyBuiltIn" expect the same result: an empty built-in file is worth no more
// than a missing one. The lambda turns each name into part of the test name, so names must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(LoadDllConfig, ConfigurationChain,
                         ::testing::Values(ChainCase{"Primary", true, true, "cdn", "/primary"},
                                           ChainCase{"BackupAfterPrimary", false, true, "cdn", "/backup"},
                                           ChainCase{"BuiltInAfterBoth", false, false, "cdn", "/builtin"},
                                           ChainCase{"NoneAtAll", false, false, std::nullopt, std::nullopt},
                                           ChainCase{"EmptyBuiltIn", false, false, "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadDllConfig, BackupFollowsThePrimaryAtOnce) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    bed.server.SetStatus(kConfigPath, 404);
    bed.WriteServerFile("backup/10000000/android/serverinfo.txt", ServerConfigJson(bed.ServerUrl("/backup")));
    bed.Start();
    PassGateByHand(bed);
    ASSERT_TRUE(bed.RunUntil([&] { return FetchSettled(bed); }));
    auto seen = bed.server.Requests();
    // Guards the fixed indexes below. Requests are listed in order of arrival, with the probes at
    // 0 and 1.
    ASSERT_GE(seen.size(), 4u);
    // Two probes, the primary, the backup; nothing in between.
    EXPECT_EQ(seen[2].path, kConfigPath);
    EXPECT_EQ(seen[3].path, kBackupPath);
}

// An answer that holds no configuration (nothing, a portal's HTML page with status 200, a cut
// text) is a failed source: the backup is tried, then the built-in copy.
TEST(LoadDllConfig, UnreadableAnswersFallBackToTheNextSource) {
    // primary is the body served with status 200, and used is the folder whose CDN must end up in
    // the configuration.
    struct Case {
        const char* primary;
        bool backupReadable;
        const char* used;
    };
    // The third body breaks off inside a key, so it starts as valid JSON and fails only at its
    // end. In the last case the backup is unreadable as well, which leaves the built-in copy.
    for (const Case& c : {Case{"", true, "/backup"}, Case{"<html>not json</html>", true, "/backup"},
                          Case{R"({"cdn":"http://x", "resv)", true, "/backup"},
                          Case{"<html>portal</html>", false, "/builtin"}}) {
        SCOPED_TRACE(std::string("primary: ") + c.primary);
        LauncherBed bed;
        bed.WriteDefaultGameVersion();
        bed.WriteServerFile("version/10000000/android/serverinfo.txt", c.primary);
        bed.WriteServerFile("backup/10000000/android/serverinfo.txt",
                            c.backupReadable ? ServerConfigJson(bed.ServerUrl("/backup")) : "<html/>");
        bed.WritePackageFile("res/serverinfo.txt", ServerConfigJson(bed.ServerUrl("/builtin")));
        // No click is needed here: the primary answers with status 200, so the probe succeeds
        // whatever the body holds.
        bed.Start();
        ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Contains("ServerConfig : "); }));
        ASSERT_TRUE(Access::ServerConfig());
        EXPECT_EQ(Access::ServerConfig()->cdn.value_or(""), bed.ServerUrl(c.used));
        // The backup is asked once even when its own answer cannot be read; it is not retried
        // before moving on.
        EXPECT_EQ(RequestsTo(bed, kBackupPath), 1);
        EXPECT_TRUE(bed.log.Messages(LogType::Exception).empty());
    }
}

TEST(LoadDllConfig, VersionServerIsJoinedAsWritten) {
    LauncherBed bed;
    // The server address already ends in "/" and the path adds its own, so "/version/" gives
    // "/version//10000000/...". The doubled slash must survive as it is.
    bed.WriteGameVersion(R"({"VersionServer":")" + bed.ServerUrl("/version/") +
                         R"(","BaseVersion":"10000000"})");
    bed.WriteServerFile("version/10000000/android/serverinfo.txt",
                        ServerConfigJson(bed.ServerUrl("/primary")));
    bed.Start();
    // The same path is requested twice, first by the probe and then by the fetch. The total of 2
    // below shows that no tidied form of the address was tried as well.
    ASSERT_TRUE(
        bed.RunUntil([&] { return RequestsTo(bed, "/version//10000000/android/serverinfo.txt") == 2; }));
    EXPECT_EQ(bed.server.Requests().size(), 2u);
}

// The previous configuration lives in the base-version folder, not in the resource-version one.
TEST(LoadDllConfig, PreviousConfigurationFromTheBaseVersionFolder) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion("20240101");
    bed.WriteServerFile("version/20240101/android/serverinfo.txt",
                        ServerConfigJson(bed.ServerUrl("/primary"), "20240202"));
    // Both folders hold an earlier configuration with a different codemd5, so the value read back
    // tells which one was used: "OLD" from the base version's folder, "WRONG" from the resource
    // version's.
    bed.dir.Write("data/20240101/serverinfo.txt", R"({"codemd5":"OLD","resver":"20240100"})");
    bed.dir.Write("data/20240202/serverinfo.txt", R"({"codemd5":"WRONG"})");
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return FetchSettled(bed); }));
    ASSERT_TRUE(Access::OldServerConfig());
    EXPECT_EQ(Access::OldServerConfig()->codemd5, "OLD");
    // The fetched configuration keeps its own value; the previous one is held beside it and not
    // merged in.
    EXPECT_EQ(Access::ServerConfig()->codemd5, "X");
    // From here on the resource version names the folder, although the previous configuration came
    // from the base version's.
    EXPECT_EQ(Access::UpdatePath().value_or(""), bed.DataDir().string() + "/20240202/");
    EXPECT_EQ(LoadDll::GetRelativePath(), "20240202/android");
}

TEST(LoadDllConfig, NoPreviousConfigurationLeavesItNone) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    bed.WriteServerFile("version/10000000/android/serverinfo.txt",
                        ServerConfigJson(bed.ServerUrl("/primary")));
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return FetchSettled(bed); }));
    // A missing earlier file is a normal first launch: the new configuration is published all the
    // same.
    EXPECT_TRUE(Access::ServerConfig());
    EXPECT_FALSE(Access::OldServerConfig());
}

TEST(LoadDllConfig, AccessorsWithoutAVersionRecord) {
    LauncherBed bed;
    // No game version file was written, so the launch has no version record and the accessors fall
    // back to their defaults.
    bed.Start();
    EXPECT_FALSE(Access::LocalVersion());
    // The record decides, not the resource version.
    Access::SetGameResVersion("20240202");
    EXPECT_EQ(LoadDll::GetBaseVersion(), "10000000");
    EXPECT_EQ(LoadDll::GetGameResVersion(), "10000000");
    EXPECT_EQ(LoadDll::GetRelativePath(), "10000000/android");
    EXPECT_EQ(LoadDll::GetPlatform(), "android");
    // These two report none instead of an address or path built from default versions, so callers
    // must handle an empty result.
    EXPECT_FALSE(LoadDll::GetUpdateServer());
    EXPECT_FALSE(LoadDll::GetUpdatePath());
}

TEST(LoadDllConfig, AccessorsBeforeTheDirectoriesAreChosen) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion("20240101");
    // The failing probe holds the sequence after the version record is read but before any
    // configuration arrives.
    bed.server.SetStatus("/version/20240101/android/serverinfo.txt", 404);
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Contains("Connect ServerInfo Failed : "); }));
    EXPECT_EQ(LoadDll::GetBaseVersion(), "20240101");
    // The base version already comes from the record, while the resource version is still the
    // default 10000000 and not the record's 20240101.
    EXPECT_EQ(LoadDll::GetGameResVersion(), "10000000");
    EXPECT_FALSE(LoadDll::GetUpdateServer());
    EXPECT_FALSE(LoadDll::GetUpdatePath());
}

TEST(LoadDllConfig, CodeModuleListsAreTheListsThemselves) {
    LauncherBed bed;
    // Binding by reference matters: a copy would hide whether later changes reach the launcher's
    // own list. The check below also needs a list that no earlier test has left changed.
    auto& names = LoadDll::GameAssemblyNames();
    EXPECT_EQ(names, std::vector<std::string>{"base.assetpak"});
    EXPECT_EQ(&names, &LoadDll::GameAssemblyNames());
    names.emplace_back("extra.assetpak");
    EXPECT_EQ(LoadDll::GameAssemblyNames().back(), "extra.assetpak");
    // The second list starts empty and is shared in the same way, so an added entry shows up in
    // the next call.
    auto& metadata = LoadDll::AOTMetaAssemblyNames();
    EXPECT_TRUE(metadata.empty());
    metadata.emplace_back("meta.assetpak");
    EXPECT_EQ(LoadDll::AOTMetaAssemblyNames(), std::vector<std::string>{"meta.assetpak"});
}
