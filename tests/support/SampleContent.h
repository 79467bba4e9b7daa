// SampleContent: publishes the sample game with the real content tool into a LauncherBed: the
// version server's configuration and the CDN directory below the bed's server root, the app
// package into the bed's package folder. Options swap archives, add input files (modules under
// other asset names) and make the package an older build, so that the launcher updates.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/LauncherBed.h"

namespace TestSupport {

struct SampleOptions {
    // Which build of the game's extras module goes into "tkgame.assetpak": "extras" or "extras_v2".
    std::string extras = "extras";
    // Archive descriptions that replace the sample's, e.g. {"tkgame.assetpak": {"text": [...]}}.
    nlohmann::json archives = nlohmann::json::object();
    // Files added to the input folder: path below it -> bytes.
    std::map<std::string, std::string> files;
    // Files copied into the input folder: path below it -> source file.
    std::map<std::string, std::filesystem::path> copies;
    // The package's own code digest is an older build's, so the server's configuration differs.
    bool olderPackage = true;
    // Replace the bed's package with this publish's.
    bool layOutPackage = true;
};

struct SamplePublication {
    std::string codemd5;
    std::string resver;
    // The manifest's entries (plain name, digest) in its order.
    std::vector<std::pair<std::string, std::string>> entries;
    std::filesystem::path cdnDir;  // below the bed's server root
    std::string cdnUrlPath;        // "/cdn/public/<resver>/android/"

    std::string ManifestName() const { return "dllfiles_" + codemd5 + ".txt"; }
    std::string Digest(const std::string& name) const;
    // The digest-stamped name of a listed file.
    std::string Stamped(const std::string& name) const;
    std::filesystem::path CdnFile(const std::string& name) const { return cdnDir / Stamped(name); }
    // The URL path the launcher requests a listed file by.
    std::string CdnPath(const std::string& name) const { return cdnUrlPath + Stamped(name); }
};

class SampleContent {
public:
    // Throws std::runtime_error (with the tool's output) when the tool fails.
    static SamplePublication Publish(LauncherBed& bed, const SampleOptions& options = {});
    // The sample's modules as built (TK_BINARY_DIR/examples/content/modules/<name>).
    static std::filesystem::path Module(const std::string& fileName);
    // The launcher's update directory for a publication.
    static std::filesystem::path UpdateDir(const LauncherBed& bed, const SamplePublication& p) {
        return bed.DataDir() / p.resver;
    }
    // Rewrites the CDN copy of the manifest (its name, the code digest, stays).
    static void WriteManifest(const SamplePublication& p, const std::string& text);
    static std::string ReadManifest(const SamplePublication& p);
};

// Every file below dir whose name carries a digest stamp ("_" + 32 hex digits before the last
// ".", or at the end) paired with whether its bytes have that digest.
std::vector<std::pair<std::filesystem::path, bool>> StampedFiles(const std::filesystem::path& dir);

}  // namespace TestSupport
