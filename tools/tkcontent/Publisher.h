// Publishing: from a folder of built content and its description file "content.json", the
// archives, the CDN directory with the code manifest, the server configuration and the app
// package (docs/content-tool.md describes the input and the output).
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TkContent {

class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PublishOptions {
    std::filesystem::path input;
    std::filesystem::path out;
    // A settings file read at run time for the archive key's texts and mask (and the default
    // date); keys it lacks keep the values compiled in from the build's settings.
    std::optional<std::filesystem::path> settings;
    std::optional<std::string> codemd5;  // instead of the manifest's own digest
    std::optional<std::string> cdn;      // instead of the description's "server.cdn"
    // The one server that serves the output folder: the version servers become URL + "/version"
    // and the CDN URL (unless cdn is given) URL + "/cdn".
    std::optional<std::string> server;
};

struct PublishResult {
    std::string codemd5;
    std::vector<std::filesystem::path> written;  // every file written, in order
};

// Throws PublishError (bad description, missing input file) or std::runtime_error (I/O).
PublishResult Publish(const PublishOptions& options);

}  // namespace TkContent
