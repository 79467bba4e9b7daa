// File fetch routines shared by the updaters: the digest-stamped name rule, a whole-file
// download into the update directory, a read through the HTTP client, and the archive location.
#include <filesystem>

#include "Base/LoadDll.h"
#include "Base/StampedName.h"
#include "Platform/core/Log.h"
#include "Platform/crypto/Crypto.h"
#include "Platform/host/Application.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/storage/FileSystem.h"
#include "Platform/storage/StagedWrites.h"
#include "TkSettings.h"

using Platform::Log;
namespace FileSystem = Platform::FileSystem;

namespace {
// A name from a server as it may go into the log: control characters are shown, not written.
std::string Shown(const std::string& name) {
    std::string shown;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            static const char* hex = "0123456789abcdef";
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 15];
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

bool IsHexDigest(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}
}  // namespace

std::string LoadDll::GetFileMd5Name(const std::string& filename, const std::string& md5) {
    return DigestStampedName(filename, md5);
}

Platform::Routine LoadDll::DownloadFile(std::string downloadServer, std::string fileName,
                                        std::function<void(std::int32_t)> onFinish) {
    co_await DownloadFile(std::move(downloadServer), std::move(fileName), std::move(onFinish), nullptr);
}

Platform::Routine LoadDll::DownloadFile(std::string downloadServer, std::string fileName,
                                        std::function<void(std::int32_t)> onFinish, ListedFile* listed) {
    if (listed) listed->accepted = false;
    const std::string downfileUrl = downloadServer + fileName;
    if (RefuseOutside(fileName)) {
        onFinish(0);
        co_return;
    }
    auto request =
        BoundedGet(downfileUrl, listed ? TkSettings::HttpMaxFileBytes : TkSettings::ManifestMaxBytes);
    co_await request->Send();
    if (!request->Succeeded()) {
        m_sLog = "网络异常请重试";
        Log::Error("网络异常请重试 Data = null " + downfileUrl);
        onFinish(0);
        co_return;
    }
    const std::string target = UpdatePath.value_or("") + fileName;
    const auto folder = std::filesystem::path(target).parent_path();
    if (!folder.empty()) FileSystem::CreateDirectory(folder);
    const auto& body = request->Bytes();
    // A file reaches its name only whole, and a listed file only when it matches its digest, so
    // a file stored under a digest-stamped name always matches, even after a crash.
    if (!listed) {
        // The one unlisted file is the code manifest, kept for later starts: a copy that does not
        // match the server's digest (a cut body, an error page) serves this start only.
        const auto config = TKBase::TKBaseData::mServerConfig;
        const std::string codemd5 = config ? config->codemd5.value_or("") : "";
        if (IsHexDigest(codemd5) && !Platform::HexEquals(Platform::Md5Hex(body), codemd5)) {
            Log::Error("manifest " + Shown(fileName) + " does not match codemd5 " + codemd5 +
                       ": not stored, used for this start only");
        } else {
            FileSystem::WriteAllBytesAtomic(target, body);
        }
    } else if (Platform::HexEquals(Platform::Md5Hex(body), listed->md5)) {
        // The plain copy is renamed into place first: a kill between the two renames leaves the
        // stamped file missing, so the next start fetches both again.
        if (listed->plainCopy) listed->staging->Write(*listed->plainCopy, body);
        listed->staging->Write(target, body);
        listed->accepted = true;
    }
    onFinish(static_cast<std::int32_t>(body.size()));
}

Platform::Routine LoadDll::GetFileData(std::string fullpath,
                                       std::function<void(Platform::HttpRequest*)> onFinish) {
    auto request = BoundedGet(fullpath, TkSettings::ManifestMaxBytes);
    co_await request->Send();
    if (request->Succeeded()) {
        onFinish(request.get());
    } else {
        Log::Info("GetFileData m_sUpdatePath not exist " + fullpath);
        onFinish(nullptr);
    }
}

std::string LoadDll::GetWebRequestPath(const std::string& asset) {
    std::string path = UpdatePath.value_or("") + asset;
    if (!FileSystem::Exists(path)) path = Platform::Application::Current().PackagedFilesPath() + "/" + asset;
    return AsClientLocation(path);
}

bool LoadDll::RefuseOutside(const std::string& name) {
    if (FileSystem::ResolveInside(UpdatePath.value_or(""), name)) return false;
    Log::Error("refused file name outside the update directory: " + Shown(name));
    return true;
}

bool LoadDll::RefuseSegment(const std::string& field, const std::string& value) {
    if (value.empty() || FileSystem::IsSafeSegment(value)) return false;
    Log::Error("refused " + field + " \"" + Shown(value) +
               "\": not one safe folder name; the launch cannot go on");
    return true;
}

std::unique_ptr<Platform::HttpRequest> LoadDll::BoundedGet(std::string url, std::uint64_t maxBodyBytes) {
    auto request = Platform::HttpRequest::Get(std::move(url));
    request->SetMaxBodyBytes(maxBodyBytes);
    request->SetLowSpeedLimit(TkSettings::LowSpeedBytesPerSecond, TkSettings::LowSpeedSeconds);
    return request;
}

std::string LoadDll::AsClientLocation(const std::string& path) {
    return path.find("://") == std::string::npos ? "file://" + path : path;
}
