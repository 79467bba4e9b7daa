/*
 * Writes each frame's line late, since its duration is known only when the next frame starts or
 * Finish is called. One frame at a time is held pending in between.
 */
#include "Platform/engine/FrameTimeLog.h"

#include <cerrno>
#include <system_error>

#include "Platform/storage/FileSystem.h"

namespace Platform {

FrameTimeLog::FrameTimeLog(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "w")) {
    if (!file_) throw FileSystemError("cannot write", path, std::generic_category().message(errno));
}

FrameTimeLog::~FrameTimeLog() {
    if (file_) std::fclose(file_);
}

void FrameTimeLog::WritePending(double endSeconds) {
    if (!pending_ || !file_) return;
    // With first_ 2.000, start_ 2.016 and an end at 2.050, frame 2 is written as "2 16.000
    // 34.000".
    std::fprintf(file_, "%llu %.3f %.3f\n", static_cast<unsigned long long>(index_), (start_ - first_) * 1000,
                 (endSeconds - start_) * 1000);
    // Cleared so that a second Finish does not write the same frame again.
    pending_ = false;
}

void FrameTimeLog::FrameStarted(std::uint64_t index, double seconds) {
    WritePending(seconds);
    if (!started_) first_ = seconds;
    started_ = true;
    pending_ = true;
    index_ = index;
    start_ = seconds;
}

void FrameTimeLog::Finish(double seconds) {
    WritePending(seconds);
    if (file_ && std::fflush(file_) != 0) {
        throw FileSystemError("cannot write", path_, std::generic_category().message(errno));
    }
}

}  // namespace Platform
