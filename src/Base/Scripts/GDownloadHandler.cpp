#include "Base/Scripts/GDownloadHandler.h"

#include <cstdlib>
#include <limits>

#include "Platform/core/Log.h"

using Platform::Log;
namespace FileSystem = Platform::FileSystem;

GDownloadHandler::GDownloadHandler(const std::string& filePath) : ReceiveHandler(BufferSize) {
    m_SavePath = filePath;
    for (char& c : m_SavePath) {
        if (c == '\\') c = '/';
    }
    const auto slash = m_SavePath.rfind('/');
    fileName_ = slash == std::string::npos ? m_SavePath : m_SavePath.substr(slash + 1);
    dirPath_ = slash == std::string::npos ? std::string() : m_SavePath.substr(0, slash);
    m_TempFilePath = dirPath_ + "/" + fileName_ + ".temp";
    if (!dirPath_.empty() && !FileSystem::DirectoryExists(dirPath_)) FileSystem::CreateDirectory(dirPath_);
    fs = std::make_unique<FileSystem::AppendFile>(m_TempFilePath);
    downloadedFileLen_ = fs->Length();
    Log::Info("Write " + m_TempFilePath + " to " + dirPath_ + "  curSize:" + std::to_string(fs->Length()));
}

void GDownloadHandler::ExpectMd5(std::string md5) {
    // A continued file is hashed from its first byte: its earlier part is read once, here.
    if (!expectedMd5_ && downloadedFileLen_ > 0) md5_.Update(FileSystem::ReadAllBytes(m_TempFilePath));
    expectedMd5_ = std::move(md5);
}

void GDownloadHandler::ReceiveContentLengthHeader(std::uint64_t contentLength) {
    ReceiveHandler::ReceiveContentLengthHeader(contentLength);
    totalFileLen_ = static_cast<std::int64_t>(contentLength) + downloadedFileLen_;
    Log::Info("cl: " + std::to_string(contentLength) + "   dl:" + std::to_string(downloadedFileLen_));
}

bool GDownloadHandler::ReceiveData(std::span<const std::uint8_t> data, int dataLength) {
    if (data.empty()) {
        Log::Info("【下载中】 下载文件" + fileName_ + "中，没有获取到数据，下载终止");
        return false;
    }
    const auto chunk = data.first(static_cast<std::size_t>(dataLength));
    auto write = [&] {
        if (fs && fs->IsOpen()) fs->Write(chunk);
    };
    if (expectedMd5_) {
        md5_.UpdateAlongside(chunk, write);
    } else {
        write();
    }
    downloadedFileLen_ += dataLength;
    if (OnProgress) OnProgress(static_cast<float>(dataLength), static_cast<float>(totalFileLen_));
    return true;
}

void GDownloadHandler::Refuse() {
    FileSystem::Delete(m_TempFilePath);
    if (OnFinish) OnFinish(0);
}

void GDownloadHandler::CompleteContent() {
    OnDispose();
    if (totalFileLen_ > 0 && std::llabs(totalFileLen_ - downloadedFileLen_) > LengthTolerance) {
        Refuse();
        Log::Info("【下载失败】 下载文件" + m_TempFilePath + " 时失败  total:" +
                  std::to_string(totalFileLen_) + "  download:" + std::to_string(downloadedFileLen_));
        return;
    }
    // The count is reported as a 32-bit number: a larger file cannot be reported, so it is not kept.
    if (downloadedFileLen_ > std::numeric_limits<std::int32_t>::max()) {
        Refuse();
        Log::Error("download too large to report: " + m_TempFilePath + " " +
                   std::to_string(downloadedFileLen_));
        return;
    }
    if (expectedMd5_) {
        const std::string received = md5_.FinalHex();
        if (!Platform::HexEquals(received, *expectedMd5_)) {
            Refuse();
            Log::Error("digest mismatch, " + m_SavePath + " kept as it was: received " + received +
                       " listed " + *expectedMd5_);
            return;
        }
    }
    Log::Info("Copy " + m_TempFilePath + " to " + m_SavePath + " ");
    // Move replaces the destination in one rename: it is never absent in between.
    FileSystem::Move(m_TempFilePath, m_SavePath);
    if (OnFinish) OnFinish(static_cast<std::int32_t>(downloadedFileLen_));
}

void GDownloadHandler::OnDispose() {
    if (fs) {
        fs->Close();
        fs.reset();
    }
}

void GDownloadHandler::ErrorDispose() {
    OnDispose();
    FileSystem::Delete(m_TempFilePath);
    Dispose();
}

void GDownloadHandler::Dispose() {
    OnProgress = nullptr;
    OnFinish = nullptr;
    ReceiveHandler::Dispose();
}
