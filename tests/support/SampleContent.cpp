#include "support/SampleContent.h"

#include <regex>
#include <stdexcept>

#include "Base/AES.h"
#include "Base/Scripts/BaseSdkTool.h"
#include "ExternFunc/TKBaseData.h"
#include "Platform/crypto/Crypto.h"
#include "Platform/storage/FileSystem.h"
#include "support/Bytes.h"
#include "support/Command.h"

namespace fs = std::filesystem;

namespace TestSupport {

namespace {

void WriteFile(const fs::path& path, const std::string& bytes) {
    Platform::FileSystem::CreateDirectory(path.parent_path());
    Platform::FileSystem::WriteAllText(path, bytes);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void CopyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace

std::string SamplePublication::Digest(const std::string& name) const {
    for (auto& [n, d] : entries) {
        if (n == name) return d;
    }
    throw std::out_of_range("the manifest does not list " + name);
}

std::string SamplePublication::Stamped(const std::string& name) const {
    const std::string digest = Digest(name);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return name + "_" + digest;
    return name.substr(0, dot) + "_" + digest + name.substr(dot);
}

fs::path SampleContent::Module(const std::string& fileName) {
    return fs::path(TK_BINARY_DIR) / "examples" / "content" / "modules" / fileName;
}

SamplePublication SampleContent::Publish(LauncherBed& bed, const SampleOptions& options) {
    static int serial = 0;
    const fs::path work = bed.dir.Path() / ("publish-" + std::to_string(++serial));
    const fs::path input = work / "in";
    const fs::path out = work / "out";
    CopyTree(fs::path(TK_BINARY_DIR) / "examples" / "content", input);

    std::string description = ReadFileToString(input / "content.json");
    ReplaceAll(description, "@SERVER@", bed.ServerUrl());
    ReplaceAll(description, "@EXTRAS@", options.extras);
    auto json = nlohmann::json::parse(description);
    for (auto& [name, archive] : options.archives.items()) {
        if (archive.is_null()) {
            json["archives"].erase(name);
        } else {
            json["archives"][name] = archive;
        }
    }
    WriteFile(input / "content.json", json.dump(2));
    for (auto& [path, bytes] : options.files) WriteFile(input / path, bytes);
    for (auto& [path, source] : options.copies) {
        fs::create_directories((input / path).parent_path());
        fs::copy_file(source, input / path, fs::copy_options::overwrite_existing);
    }

    std::string command = ShellQuote(TK_CONTENT_TOOL) + " publish --input " + ShellQuote(input.string()) +
                          " --out " + ShellQuote(out.string());
    auto run = RunCommand(command, true);
    if (run.status != 0) throw std::runtime_error("content tool failed: " + run.output);

    SamplePublication p;
    auto config =
        nlohmann::json::parse(ReadFileToString(out / "version" / "10000000" / "android" / "serverinfo.txt"));
    p.codemd5 = config.at("codemd5").get<std::string>();
    p.resver = config.at("resver").get<std::string>();
    p.cdnUrlPath = "/cdn/public/" + p.resver + "/android/";
    p.cdnDir = bed.ServerRoot() / "cdn" / "public" / p.resver / "android";

    CopyTree(out / "version", bed.ServerRoot() / "version");
    CopyTree(out / "cdn", bed.ServerRoot() / "cdn");
    if (options.layOutPackage) {
        fs::remove_all(bed.PackageDir());
        CopyTree(out / "package", bed.PackageDir());
        if (options.olderPackage) WriteFile(bed.PackageDir() / "assets" / "updatever.txt", "OLDER-BUILD");
    }

    static const std::regex line(R"(^\{([^,]*),([^,}]*)\}$)");
    std::string manifest = ReadManifest(p);
    std::size_t start = 0;
    while (start <= manifest.size()) {
        auto end = manifest.find('\n', start);
        if (end == std::string::npos) end = manifest.size();
        std::smatch m;
        const std::string piece = manifest.substr(start, end - start);
        if (std::regex_match(piece, m, line)) p.entries.emplace_back(m[1], m[2]);
        start = end + 1;
    }
    return p;
}

void SampleContent::WriteManifest(const SamplePublication& p, const std::string& text) {
    WriteFile(p.cdnDir / p.ManifestName(), text);
}

std::string SampleContent::ReadManifest(const SamplePublication& p) {
    return ReadFileToString(p.cdnDir / p.ManifestName());
}

std::vector<std::pair<fs::path, bool>> StampedFiles(const fs::path& dir) {
    static const std::regex stamped(R"(.*_([0-9A-Fa-f]{32})(\.[^.]*)?$)");
    std::vector<std::pair<fs::path, bool>> found;
    if (!fs::exists(dir)) return found;
    for (auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::smatch m;
        const std::string name = entry.path().filename().string();
        // The manifest is named by the code digest, which need not be its own MD5.
        if (name.starts_with("dllfiles_") || !std::regex_match(name, m, stamped)) continue;
        found.emplace_back(entry.path(),
                           Platform::HexEquals(Platform::Md5Hex(ReadFileToString(entry.path())), m[1].str()));
    }
    return found;
}

}  // namespace TestSupport
