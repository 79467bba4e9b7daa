/*
 * Makes a throwaway certificate with the openssl command line, starts an httplib TLS server with
 * it on a port the system picks, and answers GETs from a background thread. The constructor runs
 * these steps in order and throws when the certificate or the server cannot be set up; the
 * destructor stops the server and joins the thread. Handlers run on the server's threads, so the
 * counter the tests read is atomic.
 */
#include "support/TestHttpsServer.h"

#include <httplib.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "support/Command.h"

namespace TestSupport {

struct TestHttpsServer::Impl {
    Impl(const std::string& cert, const std::string& key) : server(cert.c_str(), key.c_str()) {}
    httplib::SSLServer server;
    std::thread thread;
    int port = 0;
    std::atomic<int> answered{0};
};

TestHttpsServer::TestHttpsServer() {
    const std::string cert = (dir_.Path() / "cert.pem").string();
    const std::string key = (dir_.Path() / "key.pem").string();
    const auto made =
        RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                       ShellQuote(key) + " -out " + ShellQuote(cert),
                   true);
    if (made.status != 0) throw std::runtime_error("cannot make a test certificate: " + made.output);
    // Both PEM files must exist by now, since the SSL server loads them in its constructor.
    impl_ = std::make_unique<Impl>(cert, key);
    if (!impl_->server.is_valid()) throw std::runtime_error("cannot start the test HTTPS server");
    impl_->server.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
        ++impl_->answered;
        response.set_content("secret", "text/plain");
    });
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    // The socket listens from the bind on, so a client may connect before the thread accepts.
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

TestHttpsServer::~TestHttpsServer() {
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string TestHttpsServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

int TestHttpsServer::Answered() const {
    return impl_->answered;
}

}  // namespace TestSupport
