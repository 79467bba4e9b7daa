// GDownloadHandler: a streaming receive handler that writes one download's body, chunk by chunk
// from its one 1 MiB buffer, straight into destination + ".temp", and moves that file into place
// once the transfer completes with about the announced length (within 10 bytes either way). The
// list-based updater makes one per file. Given the listed digest, it hashes the bytes as it
// writes them and moves the file into place only when they match: a bad download never costs the
// good copy it would have replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Platform/crypto/Crypto.h"
#include "Platform/net/ReceiveHandler.h"
#include "Platform/storage/FileSystem.h"

class GDownloadHandler : public Platform::ReceiveHandler {
public:
    static constexpr std::size_t BufferSize = 1048576;
    // Received and announced lengths may differ by this much and still pass.
    static constexpr std::int64_t LengthTolerance = 10;

    // Creates the destination's folder when missing and opens (or continues) the temporary file.
    // Throws Platform::FileSystemError when either cannot be done.
    explicit GDownloadHandler(const std::string& filePath);

    std::int64_t totalFileLen() const { return totalFileLen_; }
    std::int64_t downloadedFileLen() const { return downloadedFileLen_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& dirPath() const { return dirPath_; }
    const std::string& TempFilePath() const { return m_TempFilePath; }

    // The digest the whole file must have (32 hexadecimal digits, either case) before it may
    // replace the destination.
    void ExpectMd5(std::string md5);

    // (the chunk's length, totalFileLen)
    std::function<void(float, float)> OnProgress;
    // The byte count once the file is in place; 0 when it was refused.
    std::function<void(std::int32_t)> OnFinish;

    void OnDispose();
    void ErrorDispose();
    void Dispose() override;

protected:
    bool ReceiveData(std::span<const std::uint8_t> data, int dataLength) override;
    void ReceiveContentLengthHeader(std::uint64_t contentLength) override;
    void CompleteContent() override;

private:
    void Refuse();

    std::string m_SavePath;
    std::string m_TempFilePath;
    std::unique_ptr<Platform::FileSystem::AppendFile> fs;
    std::int64_t totalFileLen_ = 0;
    std::int64_t downloadedFileLen_ = 0;
    std::string fileName_;
    std::string dirPath_;
    std::optional<std::string> expectedMd5_;
    Platform::Md5Stream md5_;
};
