// The launcher's file fetch routines against a real server and real folders: the digest-stamped
// name rule, the whole-file download into the update directory, the read through the HTTP
// client, and where an archive is read from.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Platform/core/Services.h"
#include "Platform/host/Application.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/storage/AppPackage.h"
#include "Platform/storage/ZipWriter.h"
#include "support/LauncherBed.h"
#include "support/LauncherSteps.h"
#include "support/LoadDllTestAccess.h"

using namespace TestSupport;
using Access = LoadDllTestAccess;
using Platform::LogType;

TEST(LoadDllFetch, DigestStampedNames) {
    struct Case {
        const char* filename;
        const char* md5;
        const char* stamped;
    };
    for (auto c : {Case{"dllfiles.txt", "0A1B", "dllfiles_0A1B.txt"},
                   Case{"xhotfix/base.assetpak", "0A1B", "xhotfix/base_0A1B.assetpak"},
                   Case{"a.b.c", "0A1B", "a.b_0A1B.c"}, Case{"README", "0A1B", "README_0A1B"},
                   // The last "." of the whole name, even inside a folder name.
                   Case{"ver1.2/data", "0A1B", "ver1_0A1B.2/data"}, Case{"a.txt", "", "a_.txt"},
                   Case{"a.txt", "ab/Cd", "a_ab/Cd.txt"}}) {
        EXPECT_EQ(Access::FileMd5Name(c.filename, c.md5), c.stamped) << c.filename << " " << c.md5;
    }
}

namespace {

// A launcher whose own launch stops before any request (no version record), with the update
// directory at <tmp>/upd/, which does not exist yet.
class LoadDllFetchRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        bed.Start();
        Access::SetUpdatePath(UpdateDir());
    }
    std::string UpdateDir() const { return (bed.dir.Path() / "upd").string() + "/"; }
    std::filesystem::path Target(const std::string& name) const { return bed.dir.Path() / "upd" / name; }
    std::string ReadTarget(const std::string& name) const { return bed.dir.Read("upd/" + name); }

    // Runs one download to its end; the count it reported (exactly one report).
    int Download(const std::string& server, const std::string& name) {
        int reports = 0;
        int count = -1;
        Access::StartDownload(*bed.launcher, server, name, [&](std::int32_t n) {
            ++reports;
            count = n;
        });
        EXPECT_TRUE(bed.RunUntil([&] { return reports > 0; }));
        bed.harness.Step(2);
        EXPECT_EQ(reports, 1);
        return count;
    }

    // Runs one read to its end; what the action saw (none when it was called with nothing).
    std::optional<std::string> Read(const std::string& path) {
        int calls = 0;
        std::optional<std::string> text;
        Access::StartGetFileData(*bed.launcher, path, [&](Platform::HttpRequest* request) {
            ++calls;
            if (request) text = request->Text();
        });
        EXPECT_TRUE(bed.RunUntil([&] { return calls > 0; }));
        bed.harness.Step(2);
        EXPECT_EQ(calls, 1);
        return text;
    }

    LauncherBed bed;
};

}  // namespace

TEST_F(LoadDllFetchRoutines, DownloadCreatesMissingFolders) {
    bed.WriteServerFile("cdn/xhotfix/base.assetpak", "archive bytes");
    EXPECT_EQ(Download(bed.ServerUrl("/cdn/"), "xhotfix/base.assetpak"), 13);
    EXPECT_EQ(ReadTarget("xhotfix/base.assetpak"), "archive bytes");
    EXPECT_EQ(RequestsTo(bed, "/cdn/xhotfix/base.assetpak"), 1);
    EXPECT_FALSE(LoadDll::m_sLog);
}

TEST_F(LoadDllFetchRoutines, DownloadReplacesAnEarlierFile) {
    bed.dir.Write("upd/dllfiles.txt", "an older and longer manifest");
    bed.WriteServerFile("cdn/dllfiles.txt", "new");
    EXPECT_EQ(Download(bed.ServerUrl("/cdn/"), "dllfiles.txt"), 3);
    EXPECT_EQ(ReadTarget("dllfiles.txt"), "new");
}

// The directory and the name are joined as given: no separator is added.
TEST_F(LoadDllFetchRoutines, DownloadJoinsServerAndNameDirectly) {
    bed.WriteServerFile("cdnx.txt", "joined");
    EXPECT_EQ(Download(bed.ServerUrl("/cdn"), "x.txt"), 6);
    EXPECT_EQ(RequestsTo(bed, "/cdnx.txt"), 1);
    EXPECT_EQ(ReadTarget("x.txt"), "joined");
}

// A body of no bytes is stored, and its count of 0 reads as a failure to the caller.
TEST_F(LoadDllFetchRoutines, EmptyBodyStoresAnEmptyFile) {
    bed.dir.Write("upd/empty.txt", "old");
    bed.WriteServerFile("cdn/empty.txt", "");
    EXPECT_EQ(Download(bed.ServerUrl("/cdn/"), "empty.txt"), 0);
    ASSERT_TRUE(std::filesystem::exists(Target("empty.txt")));
    EXPECT_EQ(std::filesystem::file_size(Target("empty.txt")), 0u);
    EXPECT_FALSE(LoadDll::m_sLog);
}

TEST_F(LoadDllFetchRoutines, FailedDownloadLeavesTheEarlierFile) {
    struct Case {
        const char* name;
        std::function<std::string(LauncherBed&)> server;  // arranges the failure, gives the directory
    };
    const Case cases[] = {
        {"not found", [](LauncherBed& b) { return b.ServerUrl("/cdn/"); }},
        {"server error",
         [](LauncherBed& b) {
             b.WriteServerFile("cdn/base.assetpak", "would replace");
             b.server.SetStatus("/cdn/base.assetpak", 500);
             return b.ServerUrl("/cdn/");
         }},
        {"cut short",
         [](LauncherBed& b) {
             b.WriteServerFile("cdn/base.assetpak", "would replace");
             b.server.SetTruncate("/cdn/base.assetpak", 4);
             return b.ServerUrl("/cdn/");
         }},
        {"refused",
         [](LauncherBed&) { return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/cdn/"; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadDll::m_sLog.reset();
        bed.log.Clear();
        bed.dir.Write("upd/base.assetpak", "earlier");
        const std::string server = c.server(bed);
        EXPECT_EQ(Download(server, "base.assetpak"), 0);
        EXPECT_EQ(ReadTarget("base.assetpak"), "earlier");
        EXPECT_EQ(LoadDll::m_sLog, "网络异常请重试");
        EXPECT_EQ(Lines(bed, LogType::Error, "网络异常请重试 Data = null " + server + "base.assetpak"), 1);
        bed.server.ClearFaults();
    }
}

// A name from a server never reaches outside the update directory (docs/decisions.md).
TEST_F(LoadDllFetchRoutines, DownloadRefusesNamesOutsideTheUpdateDirectory) {
    bed.WriteServerFile("outside.txt", "escaped");
    EXPECT_EQ(Download(bed.ServerUrl("/cdn/"), "../outside.txt"), 0);
    EXPECT_FALSE(std::filesystem::exists(bed.dir.Path() / "outside.txt"));
    EXPECT_TRUE(bed.server.Requests().empty());
}

TEST_F(LoadDllFetchRoutines, GetFileDataHandsOverTheFinishedRequest) {
    const auto file = bed.dir.Write("local/list.txt", "listed");
    bed.WriteServerFile("cdn/list.txt", "served");
    EXPECT_EQ(Read("file://" + file.string()), "listed");
    EXPECT_EQ(Read(bed.ServerUrl("/cdn/list.txt")), "served");
    EXPECT_FALSE(bed.log.Contains("GetFileData"));
}

// Every failure looks the same: the information line and a call with nothing. The location is
// used as given, so a plain path is not read as a file.
TEST_F(LoadDllFetchRoutines, GetFileDataFailuresCallWithNothing) {
    const auto file = bed.dir.Write("local/list.txt", "listed");
    for (const std::string& path :
         {file.string(), "file://" + (bed.dir.Path() / "local/missing.txt").string(),
          bed.ServerUrl("/cdn/missing.txt")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Read(path), std::nullopt);
        EXPECT_EQ(Lines(bed, LogType::Log, "GetFileData m_sUpdatePath not exist " + path), 1);
    }
}

TEST_F(LoadDllFetchRoutines, WebRequestPathPrefersTheUpdateDirectory) {
    bed.dir.Write("upd/xhotfix/game.assetpak", "updated");
    EXPECT_EQ(Access::WebRequestPath(*bed.launcher, "xhotfix/game.assetpak"),
              "file://" + UpdateDir() + "xhotfix/game.assetpak");
    // Not there: the packaged-files folder, untested; a folder path gets "file://".
    EXPECT_EQ(Access::WebRequestPath(*bed.launcher, "xhotfix/base.assetpak"),
              "file://" + Platform::Application::Current().PackagedFilesPath() + "/xhotfix/base.assetpak");
}

TEST_F(LoadDllFetchRoutines, WebRequestPathInAZipPackageStaysAnInPackageUrl) {
    const std::string zipPath = (bed.dir.Path() / "app.zip").string();
    Platform::ZipWriter zip(zipPath);
    zip.Add("assets/xhotfix/base.assetpak", "packaged");
    zip.Close();
    Platform::Application zipApp(bed.DataDir().string(), Platform::AppPackage::Open(zipPath));
    std::string path;
    {
        const Platform::ScopedCurrent<Platform::Application> useZip(&zipApp);
        path = Access::WebRequestPath(*bed.launcher, "xhotfix/base.assetpak");
    }
    EXPECT_EQ(path, "jar:file://" + zipPath + "!/assets/xhotfix/base.assetpak");
}
