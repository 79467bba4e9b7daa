// Log lines to standard error ("[severity] message") and to the registered callbacks. The callback
// list is an immutable snapshot that AddCallback and RemoveCallback replace: delivery holds the
// snapshot it started with, so a callback may add or remove callbacks or log again, and a message
// costs no copy of the list.
#include "Platform/core/Log.h"

#include <atomic>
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
    int nextToken = 1;
    std::atomic<bool> echo{true};
    std::atomic<bool> mainSet{false};
    std::thread::id mainThread;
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
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.mainThread = std::this_thread::get_id();
    s.mainSet = true;
}

namespace {

// Under the state's mutex: the first thread to ask becomes the main thread.
bool IsMainThreadLocked(LogState& s) {
    if (!s.mainSet) {
        s.mainThread = std::this_thread::get_id();
        s.mainSet = true;
    }
    return s.mainThread == std::this_thread::get_id();
}

}  // namespace

bool Log::IsMainThread() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return IsMainThreadLocked(s);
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
    std::shared_ptr<const CallbackList> targets;
    {
        std::lock_guard lock(s.mutex);
        if (!IsMainThreadLocked(s) || s.callbacks->empty()) return;
        targets = s.callbacks;
    }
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
