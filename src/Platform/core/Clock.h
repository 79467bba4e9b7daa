// Clock: local time, Unix seconds and real time since start-up. The programs use the real clock;
// tests install a ManualClock so frames and timeouts move deterministically.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace Platform {

class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    virtual ~Clock() = default;
    // Seconds since the clock started; the main loop's time base.
    virtual double RealtimeSinceStartup() const = 0;
    // The current date and time (UTC-based time point; LocalText shows it in local time).
    virtual TimePoint Now() const = 0;

    // The clock in force (the real clock unless a test installed another).
    static Clock& Current();
    // The slot that ScopedCurrent<Clock> installs into (core/Services.h).
    static std::atomic<Clock*>& CurrentSlot();

    static std::int64_t ToUnixSeconds(TimePoint t);
    static TimePoint FromUnixSeconds(std::int64_t seconds);
    // "yyyy/MM/dd HH:mm:ss" in local time.
    static std::string LocalText(TimePoint t);
};

class RealClock final : public Clock {
public:
    RealClock();
    double RealtimeSinceStartup() const override;
    TimePoint Now() const override { return std::chrono::system_clock::now(); }

private:
    std::chrono::steady_clock::time_point start_;
};

class ManualClock final : public Clock {
public:
    // Starts at 2026-01-01T00:00:00Z with zero seconds since start-up.
    explicit ManualClock(TimePoint now = FromUnixSeconds(1'767'225'600)) : base_(now) {}
    double RealtimeSinceStartup() const override { return elapsed_; }
    TimePoint Now() const override { return base_ + Elapsed(); }
    void Advance(double seconds) { elapsed_ += seconds; }
    // Moves the date and time without touching the time since start-up.
    void SetNow(TimePoint now) { base_ = now - Elapsed(); }

private:
    std::chrono::system_clock::duration Elapsed() const {
        return std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(elapsed_));
    }
    TimePoint base_;
    double elapsed_ = 0;
};

}  // namespace Platform
