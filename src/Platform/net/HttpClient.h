// HttpClient: the HTTP client of the main loop, an I/O pump over libcurl's multi interface. No
// thread per request: transfers progress inside Wait, which blocks on their sockets at most until
// the next frame is due, and finished requests signal their completions there, so the loop resumes
// the awaiting routines at once. "file://" and in-package reads also finish inside the next Wait,
// so every request behaves alike; they count as busy until then. All hooks run on the calling
// (main) thread. One client is current per process (the engine's); tests make their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/scene/IoPump.h"

namespace Platform {

class HttpRequest;
struct HttpTransfer;

// What a client has transferred over the network: finished requests and body bytes received.
struct HttpStats {
    std::uint64_t requests = 0;
    std::uint64_t bytes = 0;
};

class HttpClient final : public IoPump {
public:
    HttpClient();
    // Requests still in flight end with a connection error.
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    static HttpClient& Current();
    static HttpClient* CurrentOrNull();
    // A new client becomes current; when the current one is destroyed, the one current before it
    // (if still alive) is current again.
    void MakeCurrent();

    bool Busy() const override;
    void Wait(std::chrono::milliseconds maxWait) override;
    // Requests sent and not yet finished.
    std::size_t ActiveCount() const;
    const HttpStats& Stats() const;

private:
    friend class HttpRequest;
    friend struct HttpTransfer;
    void Start(HttpRequest& request);
    void Release(HttpRequest& request);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform
