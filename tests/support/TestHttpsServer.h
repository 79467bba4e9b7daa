// TestHttpsServer: an HTTPS server on 127.0.0.1 with a self-signed certificate made for the run,
// answering every GET with a small body. No trust store holds its certificate, so a client that
// checks its peer must refuse it.
#pragma once

#include <memory>
#include <string>

#include "support/TempDir.h"

namespace TestSupport {

class TestHttpsServer {
public:
    TestHttpsServer();
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    // "https://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;
    // How many requests reached the server's handler (a refused handshake never does).
    int Answered() const;

private:
    struct Impl;
    TempDir dir_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace TestSupport
