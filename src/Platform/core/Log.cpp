// Log lines to standard error ("[severity] message") and to the registered callbacks. The callback
// list is copied before delivery, so a callback may add or remove callbacks or log again.
#include "Platform/core/Log.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace Platform {
namespace {

struct LogState {
    std::mutex mutex;
    std::map<int, std::shared_ptr<Log::Callback>> callbacks;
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

bool Log::IsMainThread() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.mainSet) {
        s.mainThread = std::this_thread::get_id();
        s.mainSet = true;
    }
    return s.mainThread == std::this_thread::get_id();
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
    if (!IsMainThread()) {
        return;
    }
    std::vector<std::shared_ptr<Callback>> targets;
    {
        std::lock_guard lock(s.mutex);
        for (auto& [token, cb] : s.callbacks) {
            targets.push_back(cb);
        }
    }
    const std::string msg(message);
    const std::string stack(stackTrace);
    for (auto& cb : targets) {
        (*cb)(msg, stack, type);
    }
}

int Log::AddCallback(Callback callback) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    int token = s.nextToken++;
    s.callbacks.emplace(token, std::make_shared<Callback>(std::move(callback)));
    return token;
}

void Log::RemoveCallback(int token) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.callbacks.erase(token);
}

LogCapture::LogCapture() {
    token_ = Log::AddCallback([this](const std::string& m, const std::string& st, LogType t) {
        std::lock_guard lock(mutex_);
        lines_.push_back({t, m, st});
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
