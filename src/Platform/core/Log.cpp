// Log lines to standard error ("[severity] message") and to the registered callbacks. The callback
// list is an immutable snapshot that AddCallback and RemoveCallback replace (bumping a version):
// delivery holds the snapshot it started with, so a callback may add or remove callbacks or log
// again. The delivering thread keeps the latest snapshot it saw and takes the lock only when the
// version moved, so a message costs neither a lock nor a copy of the list (nor a count on it:
// while deliveries run on the thread, a snapshot that the cache lets go is parked until the
// outermost one ends).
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

// The snapshot this thread delivered to last, with its version; the snapshots replaced while a
// delivery of the thread was under way, kept alive for it; and how deep deliveries are nested.
struct SnapshotCache {
    std::uint64_t version = ~std::uint64_t{0};
    std::shared_ptr<const CallbackList> callbacks;
    std::vector<std::shared_ptr<const CallbackList>> parked;
    int depth = 0;
};
// The runtime library is loaded with the program, never opened later, so its thread-local state
// can sit in the static block: reaching it costs no call.
[[gnu::tls_model("initial-exec")]] thread_local SnapshotCache snapshotCache;

// Counts a delivery in and out; the outermost one lets the parked snapshots go.
class Delivery {
public:
    explicit Delivery(SnapshotCache& cache) : cache_(cache) { ++cache_.depth; }
    ~Delivery() {
        if (--cache_.depth == 0 && !cache_.parked.empty()) cache_.parked.clear();
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

private:
    SnapshotCache& cache_;
};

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
        if (cache.depth > 0 && cache.callbacks) cache.parked.push_back(std::move(cache.callbacks));
        cache.callbacks = s.callbacks;
        cache.version = s.version.load(std::memory_order_relaxed);
    }
    if (cache.callbacks->empty()) return;
    // A callback that changes the list (or logs again) may replace the cached snapshot: the one
    // delivered here is parked, not freed, until this delivery is over.
    const CallbackList& targets = *cache.callbacks;
    const Delivery delivery(cache);
    for (const auto& registered : targets) {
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
