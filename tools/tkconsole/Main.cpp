// tkconsole --port N: a console server on 127.0.0.1 (N = 0 picks a free port). Its first line on
// standard output is "tkconsole listening on 127.0.0.1:PORT". Then every frame a client sends is
// printed as one line, "[client] payload", with "\\", "\r", "\n" and bytes below 0x20 escaped
// ("\\", "\r", "\n", "\xNN"), so one line is one frame. Each line read from standard input is
// sent, without its line ending, as one frame to every connected client. Ends on SIGTERM/SIGINT.
// Frames: a 16-bit little-endian payload length, then the payload.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Client {
    int fd = -1;
    int number = 0;
    std::string pending;
};

std::string Escape(const std::string& payload) {
    std::string out;
    for (unsigned char c : payload) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

void PrintFrames(Client& client) {
    while (client.pending.size() >= 2) {
        const std::size_t length =
            static_cast<unsigned char>(client.pending[0]) |
            (static_cast<std::size_t>(static_cast<unsigned char>(client.pending[1])) << 8);
        if (client.pending.size() < 2 + length) return;
        std::printf("[%d] %s\n", client.number, Escape(client.pending.substr(2, length)).c_str());
        client.pending.erase(0, 2 + length);
    }
    std::fflush(stdout);
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

int Usage() {
    std::fprintf(stderr, "usage: tkconsole --port N\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--port") != 0) return Usage();
    char* end = nullptr;
    const long port = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || port < 0 || port > 65535) return Usage();

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("tkconsole: cannot listen on 127.0.0.1");
        return 1;
    }
    std::printf("tkconsole listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    std::vector<Client> clients;
    int nextNumber = 1;
    bool stdinOpen = true;
    std::string input;
    std::vector<char> buffer(65536);
    while (true) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        for (auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) clients.push_back({fd, nextNumber++, {}});
        }
        if (fds[1].revents != 0) {
            const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n <= 0) {
                stdinOpen = false;  // keep serving the clients
            } else {
                input.append(buffer.data(), static_cast<std::size_t>(n));
                std::size_t newline = 0;
                while ((newline = input.find('\n')) != std::string::npos) {
                    std::string line = input.substr(0, newline);
                    input.erase(0, newline + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (line.size() > 0xFFFF) line.resize(0xFFFF);
                    std::string frame{static_cast<char>(line.size() & 0xFF),
                                      static_cast<char>(line.size() >> 8)};
                    frame += line;
                    for (auto& c : clients) SendAll(c.fd, frame);
                }
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Client& client = clients[i - 2];
            const ssize_t n = ::recv(client.fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                std::printf("[%d] closed\n", client.number);
                std::fflush(stdout);
                ::close(client.fd);
                client.fd = -1;
                continue;
            }
            client.pending.append(buffer.data(), static_cast<std::size_t>(n));
            PrintFrames(client);
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }
}
