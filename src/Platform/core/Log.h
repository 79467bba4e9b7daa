// Log: the host log with its five severities, one line per message to standard error, and the
// log-message callbacks that the console listens on. Callbacks are delivered only for messages
// logged on the main thread (the thread that called MarkMainThread, by default the first to log).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType type);

class Log {
public:
    // The texts are the caller's: valid for the call only, copied by a callback that keeps them.
    using Callback = std::function<void(std::string_view message, std::string_view stackTrace, LogType type)>;

    static void Info(std::string_view message) { Write(LogType::Log, message); }
    static void Warning(std::string_view message) { Write(LogType::Warning, message); }
    static void Error(std::string_view message) { Write(LogType::Error, message); }
    static void Exception(std::string_view message, std::string_view stackTrace = {}) {
        Write(LogType::Exception, message, stackTrace);
    }
    static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

    // Returns a token for RemoveCallback.
    static int AddCallback(Callback callback);
    static void RemoveCallback(int token);

    // Lines go to standard error unless quiet (tests capture them through callbacks instead).
    static void SetEchoToStderr(bool echo);
    static void MarkMainThread();
    static bool IsMainThread();
};

// Collects every main-thread message while it lives; tests assert on it.
class LogCapture {
public:
    struct Line {
        LogType type;
        std::string message;
        std::string stackTrace;
    };
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const;
    std::vector<std::string> Messages() const;
    // Messages of one severity.
    std::vector<std::string> Messages(LogType type) const;
    // How many messages contain the text.
    int Count(std::string_view text) const;
    bool Contains(std::string_view text) const { return Count(text) > 0; }
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    int token_;
};

}  // namespace Platform
