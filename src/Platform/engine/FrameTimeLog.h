// FrameTimeLog: one line per frame, "index start duration" (milliseconds since the first frame,
// three decimals), so smoothness can be measured from outside without instrumenting the process.
// A frame lasts from its start to the next frame's start: a stall anywhere between (a step, a
// routine resumed by I/O, the loop's own wait) lengthens the frame it falls in. The last frame
// ends at Finish. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Platform {

class FrameTimeLog {
public:
    // Throws FileSystemError when the file cannot be created.
    explicit FrameTimeLog(const std::string& path);
    ~FrameTimeLog();
    FrameTimeLog(const FrameTimeLog&) = delete;
    FrameTimeLog& operator=(const FrameTimeLog&) = delete;

    // A frame starts at `seconds` (the loop's clock); the previous one ends there.
    void FrameStarted(std::uint64_t index, double seconds);
    // Ends the last frame and writes out what is buffered.
    void Finish(double seconds);

private:
    void WritePending(double endSeconds);

    std::string path_;
    std::FILE* file_ = nullptr;
    bool started_ = false;
    bool pending_ = false;
    std::uint64_t index_ = 0;
    double first_ = 0;
    double start_ = 0;
};

}  // namespace Platform
