// TestHttpServer: a real HTTP server on 127.0.0.1 at a free port, serving a folder, with scripted
// faults per path (the path without its query): any status, a delay before the answer, a body
// cut short of its Content-Length with the connection closed, a slow trickle, a connection reset,
// a body without Content-Length. It records every request it saw. Thread-safe; the destructor
// stops it promptly even while a delayed or trickling answer is in progress.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

struct RecordedRequest {
    std::string method;
    std::string path;   // as sent, not decoded
    std::string query;  // the text after "?", as sent
};

class TestHttpServer {
public:
    explicit TestHttpServer(std::filesystem::path root);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // "http://127.0.0.1:PORT" + pathAndQuery.
    std::string Url(std::string_view pathAndQuery = "/") const;

    // Answers with this status (the file's bytes when it exists, else a short text).
    void SetStatus(const std::string& path, int code);
    void SetDelay(const std::string& path, std::chrono::milliseconds delay);
    // Announces the whole length, sends only the first bytes, then closes the connection.
    void SetTruncate(const std::string& path, std::size_t bytesToSend);
    void SetTrickle(const std::string& path, std::size_t bytesPerChunk, std::chrono::milliseconds between);
    // Sends the head, then resets the connection (RST).
    void SetReset(const std::string& path);
    // Sends the body chunked, without a Content-Length.
    void SetNoLength(const std::string& path);
    void ClearFaults();

    std::vector<RecordedRequest> Requests() const;
    void ClearRequests();
    // Answers that the client cut off while they were being sent (trickles only).
    int AbortedAnswers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 where nothing listens: connecting to it is refused.
int ClosedPort();

}  // namespace TestSupport
