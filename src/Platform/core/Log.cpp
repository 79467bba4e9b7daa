// Log lines to standard error ("[severity] message") and to the registered callbacks. The callback
// list is an immutable snapshot that AddCallback and RemoveCallback replace (bumping a version):
// delivery holds the snapshot it started with, so a callback may add or remove callbacks or log
// again. The delivering thread keeps the latest snapshot it saw and takes the lock only when the
// version moved, so a message costs neither a lock nor a copy of the list.
#include "Platform/core/Log.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

namespace Platform {
namespace {

struct Registered {
    int token;
    Log::Callback callback;
};
using CallbackList = std::vector<std::shared_ptr<const Registered>>;

struct LogState {
    std::mutex mutex;
    std::shared_ptr<const CallbackList> callbacks = std::make_shared<const CallbackList>();
    std::atomic<std::uint64_t> version{0};  // of callbacks; moves under the mutex
    int nextToken = 1;
    std::atomic<bool> echo{true};
    std::atomic<std::thread::id> mainThread{};  // none until marked or the first message
};

// The snapshot this thread delivered to last, with its version.
struct SnapshotCache {
    std::uint64_t version = ~std::uint64_t{0};
    std::shared_ptr<const CallbackList> callbacks;
};
thread_local SnapshotCache snapshotCache;

LogState& State() {
    static auto* state = new LogState();  // never destroyed: logging may run during exit
    return *state;
}

}  // namespace

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Error:
            return "error";
        case LogType::Assert:
            return "assert";
        case LogType::Warning:
            return "warning";
        case LogType::Log:
            return "info";
        case LogType::Exception:
            return "exception";
    }
    return "unknown";
}

void Log::MarkMainThread() {
    State().mainThread.store(std::this_thread::get_id());
}

bool Log::IsMainThread() {
    auto& main = State().mainThread;
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id seen = main.load(std::memory_order_acquire);
    // The first thread to ask becomes the main thread.
    if (seen == std::thread::id() && main.compare_exchange_strong(seen, self)) return true;
    return seen == self;
}

void Log::SetEchoToStderr(bool echo) {
    State().echo = echo;
}

void Log::Write(LogType type, std::string_view message, std::string_view stackTrace) {
    auto& s = State();
    if (s.echo) {
        std::string line = "[";
        line += LogTypeName(type);
        line += "] ";
        line += message;
        if (!stackTrace.empty()) {
            line += "\n";
            line += stackTrace;
        }
        line += "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    if (!IsMainThread()) return;
    auto& cache = snapshotCache;
    if (cache.version != s.version.load(std::memory_order_acquire)) {
        std::lock_guard lock(s.mutex);
        cache.callbacks = s.callbacks;
        cache.version = s.version.load(std::memory_order_relaxed);
    }
    if (cache.callbacks->empty()) return;
    // Held here: a callback that changes the list (or logs again) replaces the cached one.
    const std::shared_ptr<const CallbackList> targets = cache.callbacks;
    for (const auto& registered : *targets) {
        registered->callback(message, stackTrace, type);
    }
}

int Log::AddCallback(Callback callback) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    const int token = s.nextToken++;
    auto list = std::make_shared<CallbackList>(*s.callbacks);
    list->push_back(std::make_shared<const Registered>(Registered{token, std::move(callback)}));
    s.callbacks = std::move(list);
    s.version.fetch_add(1, std::memory_order_release);
    return token;
}

void Log::RemoveCallback(int token) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    auto list = std::make_shared<CallbackList>();
    for (const auto& registered : *s.callbacks) {
        if (registered->token != token) list->push_back(registered);
    }
    s.callbacks = std::move(list);
    s.version.fetch_add(1, std::memory_order_release);
}

LogCapture::LogCapture() {
    token_ = Log::AddCallback([this](std::string_view m, std::string_view st, LogType t) {
        std::lock_guard lock(mutex_);
        lines_.push_back({t, std::string(m), std::string(st)});
    });
}

LogCapture::~LogCapture() {
    Log::RemoveCallback(token_);
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::Messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& l : lines_) out.push_back(l.message);
    return out;
}

std::vector<std::string> LogCapture::Messages(LogType type) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& l : lines_) {
        if (l.type == type) out.push_back(l.message);
    }
    return out;
}

int LogCapture::Count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto& l : lines_) {
        if (l.message.find(text) != std::string::npos) ++n;
    }
    return n;
}

void LogCapture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace Platform
