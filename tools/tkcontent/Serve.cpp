// Development file server over cpp-httplib. It binds the loopback address only; paths that would
// leave the root ("..") are refused by httplib's mount point, which also reads an empty segment
// ("a//b", what a version-server base URL ending in "/" produces) as a plain separator.
#include "Serve.h"

#include <httplib.h>

#include <iostream>

namespace TkContent {

int Serve(const std::filesystem::path& root, int port) {
    if (!std::filesystem::is_directory(root)) {
        std::cerr << "tkcontent serve: " << root.string() << " is not a folder\n";
        return 1;
    }
    httplib::Server server;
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
        std::cerr << "tkcontent serve: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::cout << "serving " << root.string() << " on http://127.0.0.1:" << bound << "/" << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}

}  // namespace TkContent
