// ListContent: content for the list-based updater as a publisher lays it out: files below a
// content-server folder, its "updatever.txt" and its resource list "dllfiles.txt".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/crypto/Crypto.h"
#include "support/TempDir.h"

namespace TestSupport {

struct ListedContent {
    std::string path;
    std::string bytes;
};

// "{'path','digest','size'}"
inline std::string ResLine(const std::string& path, const std::string& md5, std::size_t size) {
    return "{'" + path + "','" + md5 + "','" + std::to_string(size) + "'}";
}

inline std::string ResList(const std::vector<ListedContent>& files, const std::string& lineEnd = "\n") {
    std::string text;
    for (auto& f : files) text += ResLine(f.path, Platform::Md5Hex(f.bytes), f.bytes.size()) + lineEnd;
    return text;
}

// Writes every file, the version file and the list below folder (relative to dir).
inline void PublishList(const TempDir& dir, const std::string& folder, const std::string& version,
                        const std::vector<ListedContent>& files, const std::string& lineEnd = "\n") {
    for (auto& f : files) dir.Write(folder + "/" + f.path, f.bytes);
    dir.Write(folder + "/updatever.txt", version + lineEnd);
    dir.Write(folder + "/dllfiles.txt", ResList(files, lineEnd));
}

}  // namespace TestSupport
