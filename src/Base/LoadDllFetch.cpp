// File fetch routines shared by the updaters: the digest-stamped name rule, a whole-file
// download into the update directory, a read through the HTTP client, and the archive location.
#include <exception>
#include <filesystem>
#include <memory>

#include "Base/LoadDll.h"
#include "Base/StampedName.h"
#include "Platform/core/Log.h"
#include "Platform/crypto/Crypto.h"
#include "Platform/host/Application.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/net/ReceiveHandler.h"
#include "Platform/storage/FileSystem.h"
#include "Platform/storage/IoWorker.h"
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

// A listed file's body goes into its staged file (and its plain copy) and into its digest piece by
// piece as it arrives: no whole body in memory, no digest of it in one frame at the end. A write
// failure stops the transfer and is rethrown by the download, as a failed write always was.
class ListedFileReceiver final : public Platform::ReceiveHandler {
public:
    static constexpr std::size_t kChunk = std::size_t{256} << 10;
    // A large body starts on its way to disk while it still arrives.
    static constexpr std::uint64_t kFlushStep = std::uint64_t{8} << 20;

    // The digest, the plain copy and the hook are the listed file's, which outlives the transfer.
    ListedFileReceiver(std::string target, const std::string& md5,
                       const std::optional<std::string>& plainCopy, const std::function<void()>& onChunk)
        : ReceiveHandler(kChunk),
          target_(std::move(target)),
          md5Expected_(md5),
          plainCopy_(plainCopy),
          onChunk_(onChunk) {}

    // Creates the staged files; an empty body has no chunk that would.
    void Open() {
        if (file_) return;
        const auto folder = std::filesystem::path(target_).parent_path();
        if (!folder.empty()) FileSystem::CreateDirectory(folder);
        file_ = std::make_unique<FileSystem::StagedFile>(target_);
        if (plainCopy_) copy_ = std::make_unique<FileSystem::StagedFile>(*plainCopy_);
        if (auto* worker = Platform::IoWorker::CurrentOrNull()) {
            file_->FlushEvery(*worker, kFlushStep);
            if (copy_) copy_->FlushEvery(*worker, kFlushStep);
        }
    }
    void RethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }
    bool Matches() { return Platform::HexEquals(md5_.FinalHex(), md5Expected_); }
    // The plain copy is renamed into place first: a kill between the two renames leaves the
    // stamped file missing, so the next start fetches both again.
    void KeepIn(FileSystem::StagedWrites& staging) {
        if (copy_) staging.Keep(*copy_);
        staging.Keep(*file_);
    }
    std::uint64_t Received() const { return received_; }

protected:
    bool ReceiveData(std::span<const std::uint8_t> buffer, int dataLength) override {
        try {
            const auto chunk = buffer.first(static_cast<std::size_t>(dataLength));
            Open();
            md5_.UpdateAlongside(chunk, [&] {
                file_->Append(chunk);
                if (copy_) copy_->Append(chunk);
            });
            received_ += chunk.size();
            if (onChunk_) onChunk_();
            return true;
        } catch (...) {
            failure_ = std::current_exception();
            return false;
        }
    }

private:
    std::string target_;
    const std::string& md5Expected_;
    const std::optional<std::string>& plainCopy_;
    const std::function<void()>& onChunk_;
    Platform::Md5Stream md5_;
    std::unique_ptr<FileSystem::StagedFile> file_;
    std::unique_ptr<FileSystem::StagedFile> copy_;
    std::uint64_t received_ = 0;
    std::exception_ptr failure_;
};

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
    const std::string target = UpdatePath.value_or("") + fileName;
    auto request =
        BoundedGet(downfileUrl, listed ? TkSettings::HttpMaxFileBytes : TkSettings::ManifestMaxBytes);
    std::shared_ptr<ListedFileReceiver> receiver;
    if (listed) {
        receiver =
            std::make_shared<ListedFileReceiver>(target, listed->md5, listed->plainCopy, listed->onChunk);
        request->SetHandler(receiver);
    }
    co_await request->Send();
    if (receiver) receiver->RethrowFailure();
    if (!request->Succeeded()) {
        m_sLog = "网络异常请重试";
        Log::Error("网络异常请重试 Data = null " + downfileUrl);
        onFinish(0);
        co_return;
    }
    // A file reaches its name only whole, and a listed file only when it matches its digest, so
    // a file stored under a digest-stamped name always matches, even after a crash.
    std::int32_t count = 0;
    if (!listed) {
        const auto folder = std::filesystem::path(target).parent_path();
        if (!folder.empty()) FileSystem::CreateDirectory(folder);
        auto body = std::make_shared<const Platform::Bytes>(request->TakeBytes());
        count = static_cast<std::int32_t>(body->size());
        // The code manifest is kept for later starts only when it matches the server's digest: a
        // copy that does not (a cut body, an error page) serves this start only. The list-based
        // updater's version file and list have no digest to check against.
        const auto config = TKBase::TKBaseData::mServerConfig;
        const std::string codemd5 = config ? config->codemd5.value_or("") : "";
        const bool isCodeManifest = fileName == GetFileMd5Name(ServerListName, codemd5);
        if (isCodeManifest && IsHexDigest(codemd5) &&
            !Platform::HexEquals(Platform::Md5Hex(*body), codemd5)) {
            Log::Error("manifest " + Shown(fileName) + " does not match codemd5 " + codemd5 +
                       ": not stored, used for this start only");
        } else {
            // The flush and rename run on the I/O worker; the frames go on meanwhile.
            auto written = Platform::IoWorker::Current().Run(
                [target, body] { FileSystem::WriteAllBytesAtomic(target, *body); });
            co_await *written;
        }
    } else {
        receiver->Open();
        count = static_cast<std::int32_t>(receiver->Received());
        if (receiver->Matches()) {
            receiver->KeepIn(*listed->staging);
            listed->accepted = true;
        }
    }
    onFinish(count);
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
