#include "Publisher.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <span>

#include <nlohmann/json.hpp>

#include "Base/ArchiveKey.h"
#include "Base/StampedName.h"
#include "Platform/crypto/Crypto.h"
#include "Platform/scene/ObjectTemplate.h"
#include "Platform/storage/FileSystem.h"
#include "Platform/storage/ZipWriter.h"
#include "TkSettings.h"

namespace TkContent {

namespace {

namespace fs = std::filesystem;
namespace FileSystem = Platform::FileSystem;
using Json = nlohmann::ordered_json;

struct ArchiveSpec {
    const char* name;
    bool enciphered;
};
// The client fetches and reads these by name; the first three travel enciphered.
constexpr ArchiveSpec kArchives[] = {
    {"aot.assetpak", true},           {"tkframework.assetpak", true},        {"tkgame.assetpak", true},
    {"xhotfix/base.assetpak", false}, {"xhotfix/updateres.assetpak", false},
};
constexpr const char* kKinds[] = {"text", "object", "texture"};
constexpr const char* kPlatform = "android";
constexpr const char* kManifestName = "dllfiles.txt";
constexpr const char* kDescriptionName = "content.json";

using Bytes = std::vector<std::uint8_t>;

// The archive key's texts and mask from a settings file read at run time; without one the
// client's own compiled-in key is used.
struct KeySettings {
    std::string leading = TkSettings::ArchiveKeyLeading;
    std::string trailing = TkSettings::ArchiveKeyTrailing;
    long long mask = TkSettings::ArchiveKeyMask;
    std::string date = TkSettings::Date;
};

struct Published {
    std::string name;  // the plain relative name the manifest lists
    Bytes bytes;       // as served: enciphered where the archive is
    std::string md5;
    std::string Stamped() const { return DigestStampedName(name, md5); }
};

Bytes ReadFile(const fs::path& path) {
    if (!FileSystem::Exists(path)) throw PublishError("no file " + path.string());
    return FileSystem::ReadAllBytes(path);
}

void WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes, PublishResult& result) {
    FileSystem::CreateDirectory(path.parent_path());
    FileSystem::WriteAllBytes(path, bytes);
    result.written.push_back(path);
}

void WriteText(const fs::path& path, const std::string& text, PublishResult& result) {
    WriteFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), result);
}

// Names from the description become paths below the input and output folders: keep them there,
// by the client's own rule for names from outside, and no "." segment either.
void CheckRelative(const std::string& path, const std::string& what) {
    bool bad = !FileSystem::IsSafeRelativeName(path);
    for (auto& part : fs::path(path)) bad = bad || part == ".";
    if (bad) throw PublishError(what + " \"" + path + R"(" must be a relative path without "." or "..")");
}

void CheckFolderName(const std::string& name, const std::string& what) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
        throw PublishError(what + " \"" + name + "\" must be a plain folder name");
    }
}

// The manifest line "{name,digest}" cannot carry these.
void CheckManifestName(const std::string& name) {
    if (name.find_first_of(",{}\r\n") != std::string::npos) {
        throw PublishError("\"" + name +
                           R"(" cannot be listed in the code manifest (",", braces or line breaks))");
    }
}

std::string StringField(const Json& object, const char* key, const std::string& fallback,
                        const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_string()) throw PublishError(where + "." + key + " must be a string");
    return it->get<std::string>();
}

const Json& ObjectField(const Json& object, const char* key, const Json& empty) {
    auto it = object.find(key);
    if (it == object.end()) return empty;
    if (!it->is_object()) throw PublishError(std::string("\"") + key + "\" must be a JSON object");
    return *it;
}

KeySettings LoadKeySettings(const std::optional<fs::path>& path) {
    KeySettings s;
    if (!path) return s;
    auto bytes = ReadFile(*path);
    Json j = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw PublishError(path->string() + " is not a JSON object");
    s.leading = StringField(j, "ArchiveKeyLeading", s.leading, "settings");
    s.trailing = StringField(j, "ArchiveKeyTrailing", s.trailing, "settings");
    s.date = StringField(j, "Date", s.date, "settings");
    if (auto it = j.find("ArchiveKeyMask"); it != j.end()) {
        if (!it->is_number_integer()) throw PublishError("settings.ArchiveKeyMask must be an integer");
        s.mask = it->get<long long>();
    }
    return s;
}

// The bytes the client installs for this date.
Bytes ArchiveKeyFor(const KeySettings& s, const std::string& date) {
    if (s.mask < 0 || s.mask > 255) throw PublishError("ArchiveKeyMask must be a byte (0-255)");
    Bytes key = MakeArchiveKey(s.leading, date, s.trailing, static_cast<std::uint8_t>(s.mask));
    if (key.size() != 32) {
        throw PublishError("the archive key needs a 16-byte date and 8-byte texts; date \"" + date +
                           "\" gives " + std::to_string(key.size()) + " bytes");
    }
    return key;
}

Bytes BuildArchive(const fs::path& input, const Json& spec, const std::string& archiveName,
                   const fs::path& scratch) {
    if (!spec.is_object()) throw PublishError("archive \"" + archiveName + "\" must be an object of kinds");
    Platform::ZipWriter zip(scratch.string());
    std::set<std::string> entries;
    for (auto& [kind, files] : spec.items()) {
        if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds)) {
            throw PublishError("archive \"" + archiveName + "\": unknown asset kind \"" + kind + "\"");
        }
        if (!files.is_array())
            throw PublishError("archive \"" + archiveName + "\"." + kind + " must be a list");
        for (auto& file : files) {
            if (!file.is_string())
                throw PublishError("archive \"" + archiveName + "\": file names are strings");
            std::string rel = file.get<std::string>();
            CheckRelative(rel, "input file");
            std::string entry = kind + "/" + fs::path(rel).filename().string();
            if (!entries.insert(entry).second) {
                throw PublishError("archive \"" + archiveName + "\" would hold \"" + entry + "\" twice");
            }
            Bytes bytes = ReadFile(input / rel);
            if (kind == std::string("object")) {
                try {
                    Platform::ObjectTemplate::Parse(
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), rel);
                } catch (const Platform::TemplateError& e) {
                    throw PublishError(e.what());
                }
            }
            zip.Add(entry, std::move(bytes));
        }
    }
    // A zip without entries is no file at all; an archive must hold something.
    if (entries.empty()) throw PublishError("archive \"" + archiveName + "\" lists no assets");
    zip.Close();
    Bytes bytes = ReadFile(scratch);
    fs::remove(scratch);
    return bytes;
}

bool IsDigest(const std::string& text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// What the client needs to start at all: without it the launcher idles and never hands over.
void CheckLaunchable(const Json& archives, const std::optional<std::string>& codemd5) {
    std::string missing;
    for (const char* name : {"aot.assetpak", "tkframework.assetpak", "tkgame.assetpak"}) {
        if (!archives.contains(name))
            missing += std::string(missing.empty() ? "" : ", ") + "\"" + name + "\"";
    }
    if (!missing.empty())
        throw PublishError("the description lists no " + missing + " archive: the client cannot start");
    bool hasRoot = false;
    if (auto base = archives.find("xhotfix/base.assetpak"); base != archives.end() && base->is_object()) {
        if (auto objects = base->find("object"); objects != base->end() && objects->is_array()) {
            for (auto& file : *objects) {
                hasRoot = hasRoot ||
                          (file.is_string() && fs::path(file.get<std::string>()).filename() == "Game.mould");
            }
        }
    }
    if (!hasRoot) {
        throw PublishError(
            R"(no "Game.mould" among the objects of "xhotfix/base.assetpak": the client has no root template to start)");
    }
    if (codemd5 && !IsDigest(*codemd5)) {
        throw PublishError("codemd5 \"" + *codemd5 + "\" must be 32 hexadecimal digits");
    }
}

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

PublishResult Publish(const PublishOptions& options) {
    PublishResult result;
    auto descriptionBytes = ReadFile(options.input / kDescriptionName);
    Json description = Json::parse(descriptionBytes.begin(), descriptionBytes.end(), nullptr, false);
    if (description.is_discarded() || !description.is_object()) {
        throw PublishError((options.input / kDescriptionName).string() + " is not a JSON object");
    }
    const Json empty = Json::object();
    Json version = ObjectField(description, "version", empty);
    Json server = ObjectField(description, "server", empty);
    const Json& archives = ObjectField(description, "archives", empty);
    KeySettings keySettings = LoadKeySettings(options.settings);

    std::string baseVersion = StringField(version, "BaseVersion", "10000000", "version");
    std::string resver = StringField(server, "resver", "10000000", "server");
    std::string date = StringField(server, "date", keySettings.date, "server");
    std::string cdn = StringField(server, "cdn", "", "server");
    if (options.server) {
        std::string base = *options.server;
        while (base.ends_with('/')) base.pop_back();
        if (base.empty()) throw PublishError("--server needs a URL such as http://127.0.0.1:8081");
        version["VersionServer"] = base + "/version";
        version["VersionServer_backup"] = base + "/version";
        cdn = base + "/cdn";
    }
    if (options.cdn) cdn = *options.cdn;
    CheckFolderName(baseVersion, "version.BaseVersion");
    CheckFolderName(resver, "server.resver");
    if (cdn.empty()) throw PublishError("no CDN URL: give server.cdn in the description or --cdn");
    const Bytes key = ArchiveKeyFor(keySettings, date);

    for (const auto& item : archives.items()) {
        const std::string& name = item.key();
        auto known = std::find_if(std::begin(kArchives), std::end(kArchives),
                                  [&](const ArchiveSpec& a) { return name == a.name; });
        if (known == std::end(kArchives)) throw PublishError("unknown archive \"" + name + "\"");
    }
    CheckLaunchable(archives, options.codemd5);
    fs::create_directories(options.out);
    const fs::path scratch = options.out / (".tkcontent-" + std::to_string(::getpid()) + ".zip");
    std::vector<Published> files;
    for (auto& archive : kArchives) {
        auto it = archives.find(archive.name);
        if (it == archives.end()) continue;
        Bytes bytes = BuildArchive(options.input, *it, archive.name, scratch);
        if (archive.enciphered) {
            bytes = Platform::Aes128CbcEncrypt(bytes, std::span(key).first(16), std::span(key).subspan(16));
        }
        files.push_back({archive.name, std::move(bytes), ""});
    }
    const std::size_t archiveCount = files.size();
    if (auto it = description.find("cdnFiles"); it != description.end()) {
        if (!it->is_array()) throw PublishError("\"cdnFiles\" must be a list of relative paths");
        for (auto& file : *it) {
            if (!file.is_string()) throw PublishError("\"cdnFiles\" must be a list of relative paths");
            std::string rel = file.get<std::string>();
            CheckRelative(rel, "CDN file");
            for (auto& f : files) {
                if (f.name == rel) throw PublishError("\"" + rel + "\" is listed twice");
            }
            files.push_back({rel, ReadFile(options.input / rel), ""});
        }
    }

    std::string manifest;
    for (auto& f : files) {
        CheckManifestName(f.name);
        f.md5 = Platform::Md5Hex(f.bytes);
        if (!manifest.empty()) manifest += "\n";
        manifest += "{" + f.name + "," + f.md5 + "}";
    }
    std::string codemd5 =
        options.codemd5 ? *options.codemd5 : Upper(Platform::Md5Hex(std::string_view(manifest)));
    CheckFolderName(codemd5, "codemd5");
    const std::string manifestName = DigestStampedName(kManifestName, codemd5);

    server["cdn"] = cdn;
    server["resver"] = resver;
    server["codemd5"] = codemd5;
    server["date"] = date;
    const std::string serverInfo = server.dump(2) + "\n";
    WriteText(options.out / "version" / baseVersion / kPlatform / "serverinfo.txt", serverInfo, result);

    const fs::path cdnDir = options.out / "cdn" / "public" / resver / kPlatform;
    for (auto& f : files) WriteFile(cdnDir / f.Stamped(), f.bytes, result);
    WriteText(cdnDir / manifestName, manifest, result);

    // The package is the build of this very publish: its own digest equals codemd5.
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> packageEntries;
    auto asBytes = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    const std::string gameVersion = version.dump(2) + "\n";
    packageEntries.emplace_back("assets/updatever.txt", asBytes(codemd5));
    packageEntries.emplace_back("assets/" + manifestName, asBytes(manifest));
    for (std::size_t i = 0; i < archiveCount; ++i) {
        packageEntries.emplace_back("assets/" + files[i].Stamped(), files[i].bytes);
        if (files[i].name == "aot.assetpak")
            packageEntries.emplace_back("assets/aot.assetpak", files[i].bytes);
    }
    packageEntries.emplace_back("res/GameVersion.json", asBytes(gameVersion));
    packageEntries.emplace_back("res/serverinfo.txt", asBytes(serverInfo));

    const fs::path packageDir = options.out / "package";
    fs::remove_all(packageDir);
    for (auto& [entry, bytes] : packageEntries) WriteFile(packageDir / entry, bytes, result);
    Platform::ZipWriter zip((options.out / "app.zip").string());
    for (auto& [entry, bytes] : packageEntries) zip.Add(entry, Bytes(bytes.begin(), bytes.end()));
    zip.Close();
    result.written.push_back(options.out / "app.zip");
    result.codemd5 = codemd5;
    return result;
}

}  // namespace TkContent
