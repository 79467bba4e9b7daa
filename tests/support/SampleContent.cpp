#include "support/SampleContent.h"

#include <regex>
#include <stdexcept>

#include "Base/AES.h"
#include "Base/Scripts/BaseSdkTool.h"
#include "ExternFunc/TKBaseData.h"
#include "Platform/crypto/Crypto.h"
#include "Platform/storage/FileSystem.h"
#include "Platform/storage/ZipWriter.h"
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

// The manifest lines "{name,digest}" with a line per name dropped or its digest replaced.
std::string EditManifest(const std::string& manifest, const std::vector<std::string>& dropped,
                         const std::map<std::string, std::string>& digests) {
    std::string kept;
    for (std::size_t start = 0; start <= manifest.size();) {
        auto end = manifest.find('\n', start);
        if (end == std::string::npos) end = manifest.size();
        std::string piece = manifest.substr(start, end - start);
        start = end + 1;
        const std::string name =
            piece.substr(1, piece.find(',') == std::string::npos ? 0 : piece.find(',') - 1);
        if (std::find(dropped.begin(), dropped.end(), name) != dropped.end()) continue;
        if (auto it = digests.find(name); it != digests.end()) piece = "{" + name + "," + it->second + "}";
        kept += (kept.empty() ? "" : "\n") + piece;
    }
    return kept;
}

// A plain archive as the content tool writes it: "<kind>/<file name>" entries.
std::string PlainArchive(const fs::path& input, const nlohmann::json& spec, const fs::path& scratch) {
    {
        Platform::ZipWriter zip(scratch.string());
        for (auto& [kind, files] : spec.items()) {
            for (auto& file : files) {
                const fs::path rel = file.get<std::string>();
                const std::string bytes = ReadFileToString(input / rel);
                zip.Add(kind + "/" + rel.filename().string(),
                        std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            }
        }
        zip.Close();
    }
    std::string bytes = ReadFileToString(scratch);
    fs::remove(scratch);
    return bytes;
}

bool HasRootTemplate(const nlohmann::json& archive) {
    for (auto& file : archive.value("object", nlohmann::json::array())) {
        if (fs::path(file.get<std::string>()).filename() == "Game.mould") return true;
    }
    return false;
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
    ReplaceAll(description, "modules/extras.so", "modules/" + options.extras + ".so");
    auto json = nlohmann::json::parse(description);
    // The tool refuses content the client cannot start (an archive missing, a base archive
    // without the root template): such a server is made from the sample's publication by
    // dropping the archive's manifest line or swapping the base archive afterwards.
    std::vector<std::string> dropped;
    std::optional<nlohmann::json> rootlessBase;
    for (auto& [name, archive] : options.archives.items()) {
        if (archive.is_null()) {
            dropped.push_back(name);
        } else if (name == "xhotfix/base.assetpak" && !HasRootTemplate(archive)) {
            rootlessBase = archive;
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
                          " --out " + ShellQuote(out.string()) + " --server " + ShellQuote(bed.ServerUrl());
    auto run = RunCommand(command, true);
    if (run.status != 0) throw std::runtime_error("content tool failed: " + run.output);

    SamplePublication p;
    auto config =
        nlohmann::json::parse(ReadFileToString(out / "version" / "10000000" / "android" / "serverinfo.txt"));
    p.codemd5 = config.at("codemd5").get<std::string>();
    p.resver = config.at("resver").get<std::string>();
    p.cdnUrlPath = "/cdn/public/" + p.resver + "/android/";
    p.cdnDir = bed.ServerRoot() / "cdn" / "public" / p.resver / "android";
    if (!dropped.empty() || rootlessBase) {
        const fs::path outCdn = out / "cdn" / "public" / p.resver / "android";
        std::map<std::string, std::string> digests;
        if (rootlessBase) {
            const std::string bytes = PlainArchive(input, *rootlessBase, work / "base.zip");
            const std::string digest = Platform::Md5Hex(std::string_view(bytes));
            digests["xhotfix/base.assetpak"] = digest;
            for (const fs::path& dir : {outCdn, out / "package" / "assets"})
                WriteFile(dir / ("xhotfix/base_" + digest + ".assetpak"), bytes);
        }
        for (const fs::path& dir : {outCdn, out / "package" / "assets"}) {
            const fs::path manifest = dir / p.ManifestName();
            WriteFile(manifest, EditManifest(ReadFileToString(manifest), dropped, digests));
        }
    }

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
