#include "Platform/core/Clock.h"

#include <atomic>
#include <ctime>

namespace Platform {
namespace {
std::atomic<Clock*> g_current{nullptr};

RealClock& Real() {
    static RealClock clock;
    return clock;
}
}  // namespace

RealClock::RealClock() : start_(std::chrono::steady_clock::now()) {}

double RealClock::RealtimeSinceStartup() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

Clock& Clock::Current() {
    Clock* c = g_current.load();
    return c ? *c : Real();
}

std::atomic<Clock*>& Clock::CurrentSlot() {
    return g_current;
}

std::int64_t Clock::ToUnixSeconds(TimePoint t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

Clock::TimePoint Clock::FromUnixSeconds(std::int64_t seconds) {
    return TimePoint(std::chrono::seconds(seconds));
}

std::string Clock::LocalText(TimePoint t) {
    auto tt = static_cast<std::time_t>(ToUnixSeconds(t));
    std::tm local{};
    localtime_r(&tt, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
    return buf;
}

}  // namespace Platform
