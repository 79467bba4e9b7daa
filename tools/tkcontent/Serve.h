// A static file server for development: GET of a path below the root folder, on 127.0.0.1 only.
#pragma once

#include <filesystem>

namespace TkContent {

// Blocks while serving. Port 0 picks a free port. The chosen port is printed on standard output
// as "serving ROOT on http://127.0.0.1:PORT/". Returns non-zero when the server cannot start.
int Serve(const std::filesystem::path& root, int port);

}  // namespace TkContent
