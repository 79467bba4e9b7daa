// Development file server over cpp-httplib. It binds the loopback address only; paths that would
// leave the root ("..") are refused by httplib's mount point, which also reads an empty segment
// ("a//b", what a version-server base URL ending in "/" produces) as a plain separator.
#include "Serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <system_error>

namespace TkContent {

namespace {

// httplib's default sets SO_REUSEPORT, with which a second server on a busy port starts anyway and
// the two split the requests. SO_REUSEADDR alone still allows a restart over TIME_WAIT.
void ExclusiveSocketOptions(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string ErrnoText() {
    return std::error_code(errno, std::generic_category()).message();
}

// httplib reports a failed bind without its cause: the same bind, tried here, tells why.
std::string BindFailure(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return ErrnoText();
    ExclusiveSocketOptions(sock);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string why;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        why = ErrnoText();
        if (errno == EADDRINUSE) why += " (another program listens there; choose another port, or 0 for any)";
    } else if (::listen(sock, 1) != 0) {
        why = ErrnoText();
    } else {
        why = "the server could not open its socket";
    }
    ::close(sock);
    return why;
}

}  // namespace

int Serve(const std::filesystem::path& root, int port) {
    if (!std::filesystem::is_directory(root)) {
        std::cerr << "tkcontent serve: " << root.string() << " is not a folder\n";
        return 1;
    }
    httplib::Server server;
    server.set_socket_options(ExclusiveSocketOptions);
    // A response goes out as headers and body in two writes; with Nagle's algorithm the body of
    // a small file would wait for the client's delayed acknowledgement (about 40 ms a file).
    server.set_tcp_nodelay(true);
    if (!server.set_mount_point("/", root.string())) {
        std::cerr << "tkcontent serve: cannot serve " << root.string() << "\n";
        return 1;
    }
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::cerr << req.method << " " << req.path << " " << res.status << "\n";
    });
    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                          : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "tkcontent serve: cannot listen on 127.0.0.1:" << port << ": " << BindFailure(port)
                  << "\n";
        return 1;
    }
    std::cout << "serving " << root.string() << " on http://127.0.0.1:" << bound << "/" << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}

}  // namespace TkContent
