// The test HTTP server over cpp-httplib: one catch-all GET handler that serves the folder and
// applies the scripted faults. Sleeps wait on a condition variable, so stopping cuts them short.
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace TestSupport {
namespace {

struct Fault {
    std::optional<int> status;
    std::chrono::milliseconds delay{0};
    std::optional<std::size_t> truncateAt;
    std::size_t trickleChunk = 0;
    std::chrono::milliseconds trickleBetween{0};
    bool reset = false;
    bool noLength = false;
};

int PortOf(const sockaddr_in& a) {
    return ntohs(a.sin_port);
}

// The accepted socket of the connection that carries `req`: the one whose local and peer ports
// are the request's. It belongs to the worker thread running the handler, so it stays open.
int SocketOf(const httplib::Request& req) {
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET)
            continue;
        len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
        if (PortOf(local) == req.local_port && PortOf(peer) == req.remote_port) return fd;
    }
    return -1;
}

std::optional<std::string> ReadFile(const std::filesystem::path& root, const std::string& path) {
    std::filesystem::path relative = std::filesystem::path(path).relative_path();
    for (auto& part : relative) {
        if (part == "..") return std::nullopt;
    }
    std::filesystem::path full = root / relative;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(full, ec)) return std::nullopt;
    std::ifstream in(full, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

struct TestHttpServer::Impl {
    std::filesystem::path root;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::string, Fault> faults;
    std::vector<RecordedRequest> requests;
    std::atomic<int> aborted{0};

    // False when the server is stopping.
    bool SleepFor(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, d, [&] { return stopping; });
    }
    void Edit(const std::string& path, const std::function<void(Fault&)>& edit) {
        std::lock_guard lock(mutex);
        edit(faults[path]);
    }
    void Handle(const httplib::Request& req, httplib::Response& res);
};

void TestHttpServer::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    const auto q = req.target.find('?');
    RecordedRequest record{req.method, req.target.substr(0, q),
                           q == std::string::npos ? "" : req.target.substr(q + 1)};
    Fault fault;
    {
        std::lock_guard lock(mutex);
        requests.push_back(record);
        if (auto it = faults.find(record.path); it != faults.end()) fault = it->second;
    }
    if (fault.delay.count() > 0 && !SleepFor(fault.delay)) {
        res.status = 503;
        return;
    }
    auto file = ReadFile(root, req.path);
    res.status = fault.status.value_or(file ? 200 : 404);
    auto body = std::make_shared<std::string>(file ? std::move(*file)
                                                   : "status " + std::to_string(res.status) + "\n");
    const char* type = "application/octet-stream";

    if (fault.reset) {
        // With a zero linger, closing the socket sends RST. Putting /dev/null in place of the
        // socket's descriptor closes the socket now while httplib's descriptor number stays taken
        // (no other socket can reuse it); httplib then answers into /dev/null and finishes.
        const int fd = SocketOf(req);
        if (fd >= 0) {
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null >= 0) {
                dup2(null, fd);
                close(null);
            }
        }
        res.set_content("", type);
    } else if (fault.truncateAt) {
        const std::size_t cut = std::min(*fault.truncateAt, body->size());
        res.set_content_provider(body->size(), type,
                                 [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= cut) return false;  // closes the connection mid-body
                                     return sink.write(body->data() + offset, cut - offset);
                                 });
    } else if (fault.trickleChunk > 0) {
        res.set_content_provider(
            body->size(), type,
            [this, body, fault](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset > 0 && !SleepFor(fault.trickleBetween)) return false;
                if (!sink.write(body->data() + offset, std::min(fault.trickleChunk, length))) {
                    ++aborted;
                    return false;
                }
                return true;
            });
    } else if (fault.noLength) {
        res.set_chunked_content_provider(type, [body](std::size_t, httplib::DataSink& sink) {
            if (!body->empty()) sink.write(body->data(), body->size());
            sink.done();
            return true;
        });
    } else {
        res.set_content(*body, type);
    }
}

TestHttpServer::TestHttpServer(std::filesystem::path root) : impl_(std::make_unique<Impl>()) {
    impl_->root = std::move(root);
    auto& server = impl_->server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(2);
    server.Get("(.*)",
               [this](const httplib::Request& req, httplib::Response& res) { impl_->Handle(req, res); });
    impl_->port = server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("test HTTP server: cannot bind 127.0.0.1");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    for (int i = 0; i < 5000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string TestHttpServer::Url(std::string_view pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(pathAndQuery);
}

void TestHttpServer::SetStatus(const std::string& path, int code) {
    impl_->Edit(path, [&](Fault& f) { f.status = code; });
}
void TestHttpServer::SetDelay(const std::string& path, std::chrono::milliseconds delay) {
    impl_->Edit(path, [&](Fault& f) { f.delay = delay; });
}
void TestHttpServer::SetTruncate(const std::string& path, std::size_t bytesToSend) {
    impl_->Edit(path, [&](Fault& f) { f.truncateAt = bytesToSend; });
}
void TestHttpServer::SetTrickle(const std::string& path, std::size_t bytesPerChunk,
                                std::chrono::milliseconds between) {
    impl_->Edit(path, [&](Fault& f) {
        f.trickleChunk = std::max<std::size_t>(bytesPerChunk, 1);
        f.trickleBetween = between;
    });
}
void TestHttpServer::SetReset(const std::string& path) {
    impl_->Edit(path, [&](Fault& f) { f.reset = true; });
}
void TestHttpServer::SetNoLength(const std::string& path) {
    impl_->Edit(path, [&](Fault& f) { f.noLength = true; });
}
void TestHttpServer::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}
void TestHttpServer::ClearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}
int TestHttpServer::AbortedAnswers() const {
    return impl_->aborted.load();
}

int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("ClosedPort: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    if (port == 0) throw std::runtime_error("ClosedPort: cannot bind 127.0.0.1");
    return port;
}

}  // namespace TestSupport
