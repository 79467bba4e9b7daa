#include "support/TestConsoleServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace TestSupport {

std::string ConsoleFrame(std::string_view payload) {
    std::string frame;
    frame.push_back(static_cast<char>(payload.size() & 0xFF));
    frame.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
    frame.append(payload);
    return frame;
}

std::vector<std::string> ConsoleFrames(std::string_view bytes) {
    std::vector<std::string> frames;
    while (bytes.size() >= 2) {
        const std::size_t length = static_cast<unsigned char>(bytes[0]) |
                                   (static_cast<std::size_t>(static_cast<unsigned char>(bytes[1])) << 8);
        if (bytes.size() < 2 + length) break;
        frames.emplace_back(bytes.substr(2, length));
        bytes.remove_prefix(2 + length);
    }
    return frames;
}

TestConsoleServer::TestConsoleServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe(wakeFds_) != 0) {
        throw std::runtime_error("test console server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

TestConsoleServer::~TestConsoleServer() {
    (void)!::write(wakeFds_[1], "x", 1);
    thread_.join();
    for (int fd : clients_) {
        if (fd >= 0) ::close(fd);
    }
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
}

std::string TestConsoleServer::Endpoint() const {
    return "127.0.0.1:" + std::to_string(port_);
}

int TestConsoleServer::Connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(clients_.size());
}

std::string TestConsoleServer::Received(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < received_.size() ? received_[index] : std::string();
}

std::size_t TestConsoleServer::ReceivedSize(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < received_.size() ? received_[index].size() : 0;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool TestConsoleServer::WaitFor(const std::function<bool()>& condition,
                                std::chrono::milliseconds limit) const {
    return WaitUntil(condition, limit);
}

void TestConsoleServer::Write(std::string_view bytes) {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (!clients_.empty()) fd = clients_.back();
    }
    if (fd < 0) throw std::runtime_error("test console server: no open connection");
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("test console server: send failed");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TestConsoleServer::CloseNewest() {
    std::lock_guard lock(mutex_);
    if (clients_.empty()) return;
    closing_.push_back(clients_.size() - 1);
    (void)!::write(wakeFds_[1], "r", 1);  // only the poll loop closes, so no descriptor is reused under it
}

void TestConsoleServer::Run() {
    std::vector<char> buffer(65536);
    while (true) {
        std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            for (std::size_t index : closing_) {
                if (clients_[index] >= 0) ::close(std::exchange(clients_[index], -1));
            }
            closing_.clear();
            for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents != 0) {
            char signal = 0;
            if (::read(wakeFds_[0], &signal, 1) != 1 || signal == 'x') return;
            continue;
        }
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                std::lock_guard lock(mutex_);
                clients_.push_back(client);
                received_.emplace_back();
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            std::lock_guard lock(mutex_);
            if (n > 0) {
                received_[i - 2].append(buffer.data(), static_cast<std::size_t>(n));
            } else {
                clients_[i - 2] = -1;  // closed by the client; kept for Received()
                ::close(fds[i].fd);
            }
        }
    }
}

}  // namespace TestSupport
