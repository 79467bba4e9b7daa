// The host program as a developer runs it: its exit statuses, the summary line with the failed
// count, the progress lines on standard output, and its command line. Each case runs the built
// launcher against the sample game served by the test server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/Command.h"
#include "support/LauncherBed.h"
#include "support/SampleContent.h"

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

const std::string kLauncher = TK_BINARY_DIR "/bin/launcher";

CommandResult RunLauncher(const LauncherBed& bed, const std::string& extra, const std::string& data = "") {
    return RunCommand(ShellQuote(kLauncher) + " --package " + ShellQuote(bed.PackageDir().string()) +
                          " --data " + ShellQuote(data.empty() ? bed.DataDir().string() : data) + " " + extra,
                      true);
}

struct ExitCase {
    const char* what;
    std::function<void(LauncherBed&)> prepare;
    int status;
    const char* summary;  // a piece of the summary line
    const char* line;     // a line that must be in the output
    int maxSeconds = 60;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.what;
}

class LauncherExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(LauncherExit, EndsWithItsOwnStatus) {
    const auto& c = GetParam();
    LauncherBed bed;
    c.prepare(bed);
    auto run = RunLauncher(bed, "--max-seconds " + std::to_string(c.maxSeconds) + " --exit-on-handover");
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.summary), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
}

const std::string kUnknownRoot = R"({"name":"GameRoot","components":[{"type":"NoSuchPart","fields":{}}]})";

INSTANTIATE_TEST_SUITE_P(
    Statuses, LauncherExit,
    ::testing::Values(
        ExitCase{"every file arrives", [](LauncherBed& bed) { SampleContent::Publish(bed); }, 0,
                 "handed-over=yes", "failed=0"},
        ExitCase{"a listed file is missing on the server",
                 [](LauncherBed& bed) {
                     auto p = SampleContent::Publish(bed);
                     fs::remove(p.CdnFile("xhotfix/updateres.assetpak"));
                 },
                 3, "handed-over=yes", "failed=1"},
        ExitCase{"no version record in the package",
                 [](LauncherBed& bed) {
                     SampleContent::Publish(bed);
                     fs::remove(bed.PackageDir() / "res" / "GameVersion.json");
                 },
                 4, "handed-over=no", "no version record in the package"},
        ExitCase{"the game start ends by an error",
                 [](LauncherBed& bed) {
                     SampleContent::Publish(bed, {.archives = {{"tkgame.assetpak", nullptr}}});
                 },
                 5, "handed-over=no", "in a top-level routine"},
        ExitCase{"the root template names an unknown component type",
                 [](LauncherBed& bed) {
                     SampleContent::Publish(bed, {.files = {{"templates/Game.mould", kUnknownRoot}}});
                 },
                 6, "handed-over=no", "unknown component type \"NoSuchPart\""},
        ExitCase{"the version server never answers",
                 [](LauncherBed& bed) {
                     SampleContent::Publish(bed);
                     auto record = ReadFileToString(bed.PackageDir() / "res" / "GameVersion.json");
                     const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
                     for (auto at = record.find(bed.ServerUrl()); at != std::string::npos;
                          at = record.find(bed.ServerUrl()))
                         record.replace(at, bed.ServerUrl().size(), closed);
                     bed.WritePackageFile("res/GameVersion.json", record);
                 },
                 1, "handed-over=no", "launcher: dialog open: \"Network Error\"", 8}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(LauncherProgram, ProgressLinesUnlessQuiet) {
    LauncherBed bed;
    SampleContent::Publish(bed);
    auto run = RunLauncher(bed, "--max-seconds=60 --exit-on-handover");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("launcher: progress 0%"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("file 5 of 5 listed"), std::string::npos) << run.output;

    fs::remove_all(bed.DataDir());
    auto quiet = RunLauncher(bed, "--max-seconds 60 --exit-on-handover --quiet");
    ASSERT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_EQ(quiet.output.find("launcher: progress"), std::string::npos) << quiet.output;
    EXPECT_NE(quiet.output.find("launcher: handed-over=yes"), std::string::npos) << quiet.output;
}

TEST(LauncherProgram, DataFolderItCannotWriteIsRefusedAtStart) {
    LauncherBed bed;
    SampleContent::Publish(bed);
    bed.dir.Write("plain-file", "x");
    const std::string file = (bed.dir.Path() / "plain-file").string();
    // /sys takes no new files, not even from root.
    for (const std::string& data : {file, file + "/below", std::string("/sys")}) {
        auto run = RunLauncher(bed, "--max-seconds 5 --exit-on-handover", data);
        EXPECT_EQ(run.status, 2) << data << ": " << run.output;
        EXPECT_NE(run.output.find("launcher: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(data), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("handed-over"), std::string::npos) << run.output;
    }
}

TEST(LauncherProgram, HelpVersionAndBadArguments) {
    struct Case {
        std::string args;
        int status;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{"--help", 0, "--exit-on-handover"},
                                           {"-h", 0, "--quiet"},
                                           {"--version", 0, "."},
                                           {"", 2, "--package is required"},
                                           {"--package p --data d --fps=0", 2, "--fps"},
                                           {"--package p --data d --screen 12", 2, "WxH"},
                                           {"--package p --data d --bogus", 2, "--bogus"}}) {
        auto run = RunCommand(ShellQuote(kLauncher) + " " + c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << c.args << ": " << run.output;
    }
}

}  // namespace
