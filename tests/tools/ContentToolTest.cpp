// Runs the built content tool on a small input and reads its output back with the standard tools
// (md5sum, openssl, unzip, curl) rather than with the tool's own code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/storage/AppPackage.h"
#include "Platform/storage/AssetArchive.h"
#include "TkSettings.h"
#include "support/Command.h"
#include "support/TempDir.h"

using TestSupport::RunCommand;
using TestSupport::ShellQuote;
using TestSupport::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kTool = TK_CONTENT_TOOL;
constexpr const char* kDate = "2026030412345678";

// md5sum prints 32 lower-case hex digits and then the file name; the cut keeps the digits.
std::string Md5Sum(const fs::path& file) {
    auto r = RunCommand("md5sum " + ShellQuote(file.string()));
    return r.output.substr(0, 32);
}

std::string Upper(std::string s) {
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What the archive key is made of; the build's settings unless a test publishes with others.
struct KeySettings {
    std::string leading = TkSettings::ArchiveKeyLeading;
    std::string trailing = TkSettings::ArchiveKeyTrailing;
    // Must fit in one byte: KeyHex prints each masked byte into a three-char buffer, and a larger
    // result would be cut to its first two hex digits.
    long long mask = TkSettings::ArchiveKeyMask;
};

// The key (from 0) or IV (from 16) the client installs for this date, worked out here.
std::string KeyHex(const std::string& date, std::size_t from, const KeySettings& settings = {}) {
    // The joined text must hold at least 32 bytes, because the key takes bytes 0 to 15 and the IV
    // bytes 16 to 31. Each byte is XORed with the mask and printed as two hex digits: 'o' (0x6f)
    // under mask 7 becomes "68".
    std::string text = settings.leading + date + settings.trailing;
    std::string hex;
    char pair[3];
    for (std::size_t i = from; i < from + 16; ++i) {
        std::snprintf(pair, sizeof pair, "%02x",
                      static_cast<unsigned>(static_cast<unsigned char>(text[i]) ^ settings.mask));
        hex += pair;
    }
    return hex;
}

// The file in dir whose name starts with prefix (the stamped form of one archive).
fs::path FindStamped(const fs::path& dir, const std::string& prefix) {
    // Looks at this folder alone, not below it, so archives under xhotfix are not found from the
    // CDN root. Callers end the prefix with "_" so that it matches the whole archive name before
    // the stamp. No match gives an empty path.
    for (auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with(prefix)) return e.path();
    }
    return {};
}

// Builds the command without running it. -K and -iv pass the raw key and IV, so openssl derives
// nothing from a password. outArg is appended as it is and must start with a space; when it is
// empty, the plain bytes go to standard output and the caller finds them in the command's output.
std::string Decipher(const fs::path& file, const std::string& date, const std::string& outArg = "",
                     const KeySettings& settings = {}) {
    return "openssl enc -d -aes-128-cbc -K " + KeyHex(date, 0, settings) + " -iv " +
           KeyHex(date, 16, settings) + " -in " + ShellQuote(file.string()) + outArg;
}

// A final newline adds no empty last line, and empty text gives no lines. A '\r' would stay at the
// end of its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each test gets its own input folder, output folder and description. It may change the
// description or the input files first, then calls Publish and reads the results under out.
class ContentToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Modules, metadata and the texture are placeholder bytes, since the tool only packs them.
        // The templates have to be real JSON, because publishing refuses an object file that does
        // not parse.
        input.Write("modules/yframework.so", "framework module bytes");
        input.Write("modules/game.so", "game module bytes");
        input.Write("aot/mscorlib.dll.bytes", "metadata image");
        input.Write("templates/Game.mould", R"({"name":"GameRoot","components":[]})");
        input.Write("templates/Bg", R"({"name":"Bg","components":[{"type":"StartImage","fields":{}}]})");
        input.Write("textures/bg.png", "\x89PNG fake");
        // Published through cdnFiles instead of being built from an archive entry, so it appears
        // in the manifest and the CDN directory as a finished file.
        input.Write("extra/lua.assetpak", "lua archive bytes");
        // nlohmann turns a braced list into an object when every element is a two-element list
        // starting with a string, and into an array otherwise. So {"text", {"modules/game.so"}}
        // inside an archive becomes "text": ["modules/game.so"]. Keep the inner braces even around
        // a single file.
        description = {
            {"version", {{"ProductID", "tk"}, {"BaseVersion", "10000007"}, {"VersionCode", "1.2.3"}}},
            {"server", {{"cdn", "http://cdn.invalid/cdn"}, {"resver", "20000001"}, {"date", kDate}}},
            {"archives",
             {{"aot.assetpak", {{"text", {"aot/mscorlib.dll.bytes"}}}},
              {"tkframework.assetpak", {{"text", {"modules/yframework.so"}}}},
              {"tkgame.assetpak", {{"text", {"modules/game.so"}}}},
              {"xhotfix/base.assetpak", {{"object", {"templates/Game.mould"}}}},
              {"xhotfix/updateres.assetpak",
               {{"object", {"templates/Bg"}}, {"texture", {"textures/bg.png"}}}}}},
            {"cdnFiles", {"extra/lua.assetpak"}},
        };
    }

    // Writes content.json anew on each call, so changes to the description take effect at the next
    // Publish. The extra text goes into the shell command unquoted: it may hold several options,
    // and the caller quotes any path in it. The output folder is not emptied between calls.
    TestSupport::CommandResult Publish(const std::string& extra = "") {
        input.Write("content.json", description.dump(2));
        return RunCommand(kTool + " publish --input " + ShellQuote(input.Str()) + " --out " +
                              ShellQuote(out.Str()) + " " + extra,
                          true);
    }

    // The folder name repeats the resver that SetUp puts in the description; change both together.
    fs::path CdnDir() const { return out.Path() / "cdn/public/20000001/android"; }

    TempDir input;
    TempDir out;
    // The ordered variant dumps keys in the order they were inserted, so content.json lists the
    // archives as SetUp wrote them, which is also the order the manifest test expects.
    nlohmann::ordered_json description;
};

// Follows the chain of names: serverinfo.txt gives codemd5, codemd5 gives the manifest's file
// name, and each manifest line gives a stamped file and its digest. At every link the digest is
// worked out again with md5sum.
TEST_F(ContentToolTest, StampedFilesMatchTheirDigestsAndTheManifest) {
    auto run = Publish();
    ASSERT_EQ(run.status, 0) << run.output;

    auto serverInfo = nlohmann::json::parse(out.Read("version/10000007/android/serverinfo.txt"));
    std::string codemd5 = serverInfo.at("codemd5");
    EXPECT_EQ(serverInfo.at("cdn"), "http://cdn.invalid/cdn");
    EXPECT_EQ(serverInfo.at("resver"), "20000001");
    EXPECT_EQ(serverInfo.at("date"), kDate);

    fs::path manifestPath = CdnDir() / ("dllfiles_" + codemd5 + ".txt");
    ASSERT_TRUE(fs::exists(manifestPath));
    // The manifest's own digest is in upper case, in serverinfo.txt and in the file name alike,
    // while the digests inside the manifest are compared with md5sum's lower-case output as they
    // are.
    EXPECT_EQ(codemd5, Upper(Md5Sum(manifestPath)));
    std::string manifest = out.Read(fs::relative(manifestPath, out.Path()).string());
    EXPECT_EQ(manifest.find('\r'), std::string::npos);

    std::vector<std::string> names;
    for (auto& line : Lines(manifest)) {
        // Three characters is the shortest possible form, "{,}"; the check also keeps front() and
        // back() off an empty line.
        ASSERT_GE(line.size(), 3u);
        ASSERT_EQ(line.front(), '{');
        ASSERT_EQ(line.back(), '}');
        auto inner = line.substr(1, line.size() - 2);
        // The first comma ends the name, which works because publishing refuses names with a comma
        // in them.
        auto comma = inner.find(',');
        std::string name = inner.substr(0, comma);
        std::string digest = inner.substr(comma + 1);
        auto dot = name.rfind('.');
        // The stamp goes before the last dot and the folder stays: "{xhotfix/base.assetpak,D}"
        // names the file xhotfix/base_D.assetpak.
        fs::path stamped = CdnDir() / (name.substr(0, dot) + "_" + digest + name.substr(dot));
        ASSERT_TRUE(fs::exists(stamped)) << stamped;
        EXPECT_EQ(Md5Sum(stamped), digest) << name;
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"aot.assetpak", "tkframework.assetpak", "tkgame.assetpak",
                                               "xhotfix/base.assetpak", "xhotfix/updateres.assetpak",
                                               "extra/lua.assetpak"}));
    // Nothing else sits in the CDN directory.
    int files = 0;
    for (auto& e : fs::recursive_directory_iterator(CdnDir())) files += e.is_regular_file();
    // The six files the manifest lists, plus the manifest itself. Folders add 0 to the count.
    EXPECT_EQ(files, 7);
}

TEST_F(ContentToolTest, EncipheredArchivesOpenWithOpensslUnderTheArchiveKey) {
    ASSERT_EQ(Publish().status, 0);
    // Inside an archive an asset sits in a folder named after its kind, and its source folder is
    // dropped: modules/game.so, listed under "text", becomes text/game.so.
    std::map<std::string, std::string> expected = {{"tkgame", "text/game.so"},
                                                   {"tkframework", "text/yframework.so"},
                                                   {"aot", "text/mscorlib.dll.bytes"}};
    for (auto& [archive, entry] : expected) {
        fs::path enciphered = FindStamped(CdnDir(), archive + "_");
        ASSERT_FALSE(enciphered.empty()) << archive;
        // Enciphered: no zip tool reads it as it is.
        EXPECT_NE(RunCommand("unzip -l " + ShellQuote(enciphered.string()), true).status, 0) << archive;
        fs::path plain = out.Path() / (archive + ".zip");
        auto dec = RunCommand(Decipher(enciphered, kDate, " -out " + ShellQuote(plain.string())), true);
        ASSERT_EQ(dec.status, 0) << dec.output;
        auto list = RunCommand("unzip -l " + ShellQuote(plain.string()), true);
        EXPECT_EQ(list.status, 0) << list.output;
        EXPECT_NE(list.output.find(entry), std::string::npos) << list.output;
    }
    // The deciphered framework archive is one our runtime reads.
    auto bytes = RunCommand(Decipher(FindStamped(CdnDir(), "tkframework_"), kDate));
    ASSERT_EQ(bytes.status, 0);
    auto archive = Platform::AssetArchive::OpenMemory(
        std::make_shared<const Platform::Bytes>(bytes.output.begin(), bytes.output.end()));
    ASSERT_TRUE(archive);
    auto texts = archive->LoadAllTextAssets();
    ASSERT_EQ(texts.size(), 1u);
    // The runtime's loader gives the name without the "text/" folder that unzip shows.
    EXPECT_EQ(texts[0].name, "yframework.so");
    EXPECT_EQ(std::string(texts[0].bytes->begin(), texts[0].bytes->end()), "framework module bytes");
}

// Unlike the three archives above, those under xhotfix are published as plain zips, so unzip reads
// the stamped files without any deciphering.
TEST_F(ContentToolTest, PlainArchivesListTheirAssetsWithUnzip) {
    ASSERT_EQ(Publish().status, 0);
    std::map<std::string, std::vector<std::string>> expected = {
        {"base_", {"object/Game.mould"}}, {"updateres_", {"object/Bg", "texture/bg.png"}}};
    for (auto& [prefix, entries] : expected) {
        for (auto& e : fs::directory_iterator(CdnDir() / "xhotfix")) {
            if (!e.path().filename().string().starts_with(prefix)) continue;
            auto list = RunCommand("unzip -l " + ShellQuote(e.path().string()), true);
            ASSERT_EQ(list.status, 0) << list.output;
            for (auto& entry : entries) EXPECT_NE(list.output.find(entry), std::string::npos) << list.output;
        }
    }
}

TEST_F(ContentToolTest, PackageHoldsTheBuildsOwnDigestAndResources) {
    ASSERT_EQ(Publish().status, 0);
    std::string codemd5 =
        nlohmann::json::parse(out.Read("version/10000007/android/serverinfo.txt")).at("codemd5");
    // The package comes out in two forms, an unpacked folder and a zip. AppPackage opens either
    // one, and both must give the same answers.
    for (const std::string& path : {(out.Path() / "package").string(), (out.Path() / "app.zip").string()}) {
        auto package = Platform::AppPackage::Open(path);
        ASSERT_TRUE(package) << path;
        auto updatever = package->ReadEntry("assets/updatever.txt");
        ASSERT_TRUE(updatever) << path;
        EXPECT_EQ(std::string(updatever->begin(), updatever->end()), codemd5);  // whole text, no line end
        EXPECT_TRUE(package->HasEntry("assets/dllfiles_" + codemd5 + ".txt"));
        EXPECT_TRUE(package->HasEntry("assets/aot.assetpak"));
        // Resources are asked for without folder or extension; in the package this one is
        // res/GameVersion.json.
        auto version = package->TextResource("GameVersion");
        ASSERT_TRUE(version);
        EXPECT_EQ(nlohmann::json::parse(*version).at("BaseVersion"), "10000007");
        auto builtIn = package->TextResource("serverinfo");
        ASSERT_TRUE(builtIn);
        EXPECT_EQ(nlohmann::json::parse(*builtIn).at("codemd5"), codemd5);
    }
    // Every archive of the manifest is packaged under its stamped name; the plain aot copy is the same bytes.
    for (auto& e : fs::recursive_directory_iterator(CdnDir())) {
        // Skips the manifest, which is no archive, and the lua file, which came in through
        // cdnFiles and is not expected in the package.
        if (!e.is_regular_file() || e.path().extension() != ".assetpak" ||
            e.path().filename().string().starts_with("lua_")) {
            continue;
        }
        // The relative path keeps the xhotfix folder, so the package's assets must repeat the CDN
        // directory's layout.
        auto rel = fs::relative(e.path(), CdnDir());
        EXPECT_TRUE(fs::exists(out.Path() / "package/assets" / rel)) << rel;
        if (rel.string().starts_with("aot_")) {
            EXPECT_EQ(Md5Sum(out.Path() / "package/assets/aot.assetpak"), Md5Sum(e.path()));
        }
    }
    auto list = RunCommand("unzip -l " + ShellQuote((out.Path() / "app.zip").string()), true);
    EXPECT_NE(list.output.find("res/GameVersion.json"), std::string::npos) << list.output;
}

// Comparing serverinfo.txt is enough to cover every published file: it holds the manifest's
// digest, and the manifest holds the digest of each file, so one changed byte in any archive would
// show here. The date in it comes from the description, not from the clock.
TEST_F(ContentToolTest, SameContentGivesTheSameDigests) {
    ASSERT_EQ(Publish().status, 0);
    std::string first = out.Read("version/10000007/android/serverinfo.txt");
    std::this_thread::sleep_for(
        std::chrono::seconds(2));  // zip entries carry times (2-second steps); later must not change a byte
    ASSERT_EQ(Publish().status, 0);
    EXPECT_EQ(out.Read("version/10000007/android/serverinfo.txt"), first);
}

// A given code digest replaces the computed one everywhere it is used: in serverinfo.txt, in the
// manifest's file name and in the package's updatever.txt. The manifest's real MD5 no longer
// matches its name then.
TEST_F(ContentToolTest, CommandLineOverridesCdnAndCodeDigest) {
    // A value follows its option as the next word or after "=".
    for (std::string args : {"--cdn http://127.0.0.1:9999/cdn --codemd5 0123456789ABCDEF0123456789ABCDEF",
                             "--cdn=http://127.0.0.1:9999/cdn --codemd5=0123456789ABCDEF0123456789ABCDEF"}) {
        auto run = Publish(args);
        ASSERT_EQ(run.status, 0) << args << ": " << run.output;
        auto serverInfo = nlohmann::json::parse(out.Read("version/10000007/android/serverinfo.txt"));
        EXPECT_EQ(serverInfo.at("cdn"), "http://127.0.0.1:9999/cdn") << args;
        EXPECT_EQ(serverInfo.at("codemd5"), "0123456789ABCDEF0123456789ABCDEF") << args;
        EXPECT_TRUE(fs::exists(CdnDir() / "dllfiles_0123456789ABCDEF0123456789ABCDEF.txt")) << args;
        EXPECT_EQ(out.Read("package/assets/updatever.txt"), "0123456789ABCDEF0123456789ABCDEF") << args;
    }
}

TEST_F(ContentToolTest, SettingsFileChangesTheArchiveKey) {
    TempDir settings;
    settings.Write("settings.json",
                   R"({"ArchiveKeyLeading":"otherLd1","ArchiveKeyTrailing":"otherTr1","ArchiveKeyMask":7})");
    auto run = Publish("--settings " + ShellQuote((settings.Path() / "settings.json").string()));
    ASSERT_EQ(run.status, 0) << run.output;
    // Must equal the values written to settings.json above. With the 16-character date they make
    // exactly 32 bytes (8 + 16 + 8): the key covers "otherLd1" and the date's first half, the IV
    // the second half and "otherTr1".
    const KeySettings other{.leading = "otherLd1", .trailing = "otherTr1", .mask = 7};
    for (auto& e : fs::directory_iterator(CdnDir())) {
        if (!e.path().filename().string().starts_with("tkgame_")) continue;
        auto dec =
            RunCommand(Decipher(e.path(), kDate, " -out " + ShellQuote(out.Str() + "/g.zip"), other), true);
        EXPECT_EQ(dec.status, 0) << dec.output;
        // With a wrong key openssl usually stops at the padding check, but about one time in 256
        // the padding looks right by chance; listing the zip catches that case.
        EXPECT_EQ(RunCommand("unzip -l " + ShellQuote(out.Str() + "/g.zip")).status, 0);
    }
}

TEST_F(ContentToolTest, BadDescriptionFailsBeforeWritingAnything) {
    // One broken input: how to spoil the description, the text the error must contain, and extra
    // command-line options. Cases that leave the last member out get an empty string, so they
    // publish without options.
    struct Case {
        const char* what;
        std::function<void(nlohmann::ordered_json&)> change;
        const char* message;
        std::string arguments;
    };
    auto without = [](const char* archive) {
        // Captures the pointer by value, because the parameter is gone once the outer lambda
        // returns. The string literals passed in outlive every case.
        return [archive](nlohmann::ordered_json& d) { d["archives"].erase(archive); };
    };
    // Each case breaks one thing and leaves the rest valid, so the expected message can be tied to
    // its cause. The limits are tested closely: a digest of 16 digits, one of 32 ending in "G",
    // and a date of 15 digits where 16 are needed.
    std::vector<Case> cases = {
        // What the client cannot start with.
        {"no aot archive", without("aot.assetpak"), "\"aot.assetpak\""},
        {"no framework archive", without("tkframework.assetpak"), "\"tkframework.assetpak\""},
        {"no game archive", without("tkgame.assetpak"), "\"tkgame.assetpak\""},
        {"no base archive", without("xhotfix/base.assetpak"), "Game.mould"},
        {"base archive without the root template",
         [](auto& d) {
             // The archive is still there and its template is valid; only the root template is
             // missing from it.
             d["archives"]["xhotfix/base.assetpak"] = {{"object", {"templates/Bg"}}};
         },
         "Game.mould"},
        {"short code digest", [](auto&) {}, "32 hexadecimal", "--codemd5 0123456789ABCDEF"},
        {"code digest that is no hex", [](auto&) {}, "32 hexadecimal",
         "--codemd5=0123456789ABCDEF0123456789ABCDEG"},
        // What is wrong in itself.
        {"short date", [](auto& d) { d["server"]["date"] = "202603041234567"; }, "date"},
        {"unknown archive",
         [](auto& d) {
             // The file it lists exists, so the archive's name is the only thing to refuse.
             d["archives"]["other.assetpak"] = {{"text", {"aot/mscorlib.dll.bytes"}}};
         },
         "other.assetpak"},
        {"unknown kind",
         [](auto& d) {
             d["archives"]["tkgame.assetpak"] = {{"code", {"modules/game.so"}}};
         },
         "code"},
        {"missing file",
         [](auto& d) {
             d["archives"]["tkgame.assetpak"] = {{"text", {"modules/none.so"}}};
         },
         "none.so"},
        {"path leaving the input", [](auto& d) { d["cdnFiles"] = {"../outside.txt"}; }, "../outside.txt"},
        {"comma in a listed name", [&](auto& d) { d["cdnFiles"] = {"extra/a,b.txt"}; }, "a,b.txt"},
        {"folder in resver", [](auto& d) { d["server"]["resver"] = "../up"; }, "resver"},
        {"template that is no JSON",
         [](auto& d) {
             // Game.mould stays in the list so that the check for the root template passes and the
             // error comes from the file that is not JSON.
             d["archives"]["xhotfix/base.assetpak"] = {
                 {"object", {"templates/Game.mould", "modules/game.so"}}};
         },
         "game.so"},
        {"no cdn", [](auto& d) { d["server"].erase("cdn"); }, "cdn"},
    };
    // The file has to exist, or the comma case would fail as a missing file and not for its name.
    input.Write("extra/a,b.txt", "x");
    auto original = description;
    for (auto& c : cases) {
        // Starts each case from the untouched description, so earlier changes do not add up.
        description = original;
        c.change(description);
        auto run = Publish(c.arguments);
        // A malformed digest value also gives 1 here, while the command lines in
        // BadArgumentsExitWithTwo give 2.
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
        // All cases share one output folder, so a file left by one case makes the later ones fail
        // here too; look at the first failure.
        EXPECT_TRUE(fs::is_empty(out.Path())) << c.what;
    }
}

TEST_F(ContentToolTest, HelpAndVersionExitWithZero) {
    for (std::string args : {"--help", "-h", "publish --help", "publish -h", "serve --help", "--version"}) {
        auto run = RunCommand(kTool + " " + args, true);
        EXPECT_EQ(run.status, 0) << args << ": " << run.output;
        EXPECT_FALSE(run.output.empty()) << args;
    }
    EXPECT_NE(RunCommand(kTool + " publish --help").output.find("--server"), std::string::npos);
    EXPECT_NE(RunCommand(kTool + " serve --help").output.find("--port"), std::string::npos);
}

// One server for everything: the package's version record and the configuration point at it.
TEST_F(ContentToolTest, ServerOptionPointsTheVersionRecordAndTheCdnAtOneServer) {
    auto run = Publish("--server http://127.0.0.1:9999/");
    ASSERT_EQ(run.status, 0) << run.output;
    auto record = nlohmann::json::parse(out.Read("package/res/GameVersion.json"));
    EXPECT_EQ(record.at("VersionServer"), "http://127.0.0.1:9999/version");
    EXPECT_EQ(record.at("VersionServer_backup"), "http://127.0.0.1:9999/version");
    // The option adds the server addresses to the record and must leave the description's own
    // fields in place.
    EXPECT_EQ(record.at("ProductID"), "tk");
    auto serverInfo = nlohmann::json::parse(out.Read("version/10000007/android/serverinfo.txt"));
    EXPECT_EQ(serverInfo.at("cdn"), "http://127.0.0.1:9999/cdn");
}

TEST_F(ContentToolTest, BadArgumentsExitWithTwo) {
    // In turn: no command, a missing --out, an unknown option, an unknown command and a port that
    // is no number.
    for (std::string args : {"", "publish --input x", "publish --input a --out b --bogus c", "frobnicate",
                             "serve --root . --port notaport"}) {
        auto run = RunCommand(kTool + " " + args, true);
        EXPECT_EQ(run.status, 2) << args << ": " << run.output;
    }
}

// The tool's server on a free port, stopped at the end of the test.
class ServeProcess {
public:
    // Blocks until the tool prints its first line, which carries the port the system chose for
    // "--port 0". If the pipe, the fork or the exec fails, firstLine stays empty and the tests
    // stop at their search for the URL.
    explicit ServeProcess(const std::string& root) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            if (int devNull = open("/dev/null", O_WRONLY); devNull >= 0) dup2(devNull, STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            execl(kTool.c_str(), kTool.c_str(), "serve", "--root", root.c_str(), "--port", "0", nullptr);
            // Reached only when exec fails; _exit ends the child without running the test
            // program's exit handlers or flushing its copied buffers.
            _exit(127);
        }
        // The parent must drop its write end, or fgets would wait forever when the child exits
        // without printing a line.
        close(fds[1]);
        FILE* in = fdopen(fds[0], "r");
        char line[512] = {};
        if (in && fgets(line, sizeof line, in)) firstLine = line;
        if (in) fclose(in);
    }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;
    ~ServeProcess() {
        // pid_ is -1 when nothing was started, and kill with -1 would signal every process the
        // user may signal. Waiting afterwards reaps the child, so the server is gone when the
        // destructor returns.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string firstLine;

private:
    pid_t pid_ = -1;
};

TEST_F(ContentToolTest, ServesTheOutputOnLoopback) {
    ASSERT_EQ(Publish().status, 0);
    ServeProcess server(out.Str());
    auto at = server.firstLine.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << server.firstLine;
    std::string base = server.firstLine.substr(at, server.firstLine.find('/', at + 17) - at);

    auto get = [&](const std::string& path) {
        // -w appends a newline and the status code to the body, which is why the checks look at
        // the end of the output. --path-as-is stops curl from resolving "/../" itself, so the
        // server receives the path as written.
        return RunCommand("curl -s --path-as-is -w '\\n%{http_code}' " + ShellQuote(base + path));
    };
    // A version-server base URL ending in "/" gives "//": it names the same file.
    for (std::string path :
         {"/version/10000007/android/serverinfo.txt", "/version//10000007/android/serverinfo.txt"}) {
        auto r = get(path);
        EXPECT_TRUE(r.output.ends_with("\n200")) << path << ": " << r.output;
        EXPECT_NE(r.output.find("\"codemd5\""), std::string::npos) << path;
    }
    EXPECT_TRUE(get("/missing.txt").output.ends_with("\n404"));
    // Aims at the content.json that Publish wrote to the input folder, outside the served root.
    // Any answer but 200 will do.
    auto escape = get("/../" + input.Path().filename().string() + "/content.json");
    EXPECT_FALSE(escape.output.ends_with("\n200")) << escape.output;
}

// A second server on a port in use fails with the cause instead of sharing the port's requests.
TEST_F(ContentToolTest, BusyPortIsAnErrorThatSaysSo) {
    // Stays alive to the end of the test, so the port is still taken when the second server tries
    // it. Nothing is published: the server starts on an empty folder as well.
    ServeProcess first(out.Str());
    auto at = first.firstLine.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << first.firstLine;
    const std::string port = first.firstLine.substr(at + 17, first.firstLine.find('/', at + 17) - at - 17);
    // Bounded in case it wrongly starts and serves.
    auto second = RunCommand(
        "timeout 20 " + kTool + " serve --root " + ShellQuote(out.Str()) + " --port " + port, true);
    // timeout exits with 124 when it has to stop the command, so a second server that kept running
    // would not pass as a status of 1.
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_NE(second.output.find("127.0.0.1:" + port + ": Address already in use"), std::string::npos)
        << second.output;
}

}  // namespace
