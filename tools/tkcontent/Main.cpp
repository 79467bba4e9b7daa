// tkcontent: the content tool.
//   tkcontent publish --input DIR --out DIR [--server URL] [--cdn URL] [--codemd5 HEX] [--settings FILE]
//   tkcontent serve --root DIR --port N
// Exit status: 0 done (and for --help, --version), 1 failed, 2 bad arguments.
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "Publisher.h"
#include "Serve.h"

namespace {

struct ServeOptions {
    std::string root;
    int port = -1;
};

// Every option of both commands, one line each.
void AddOptions(CLI::App& app, TkContent::PublishOptions& publish, ServeOptions& serve) {
    app.set_version_flag("--version", TK_VERSION);
    app.require_subcommand(1);
    auto* p = app.add_subcommand("publish",
                                 "Publish the archives, the CDN directory, the server configuration "
                                 "and the app package from a folder of built content");
    p->add_option("--input", publish.input, "folder with content.json and the files it names")->required();
    p->add_option("--out", publish.out, "output folder")->required();
    p->add_option("--server", publish.server,
                  "base URL of the server that will serve --out (version servers and CDN)");
    p->add_option("--cdn", publish.cdn, "CDN base URL, instead of the description's server.cdn");
    p->add_option("--codemd5", publish.codemd5,
                  "code digest (32 hexadecimal digits) instead of the manifest's own");
    p->add_option("--settings", publish.settings,
                  "settings file with the archive key's texts, mask and date");
    auto* s = app.add_subcommand("serve", "Serve a folder over HTTP on 127.0.0.1 for development");
    s->add_option("--root", serve.root, "folder to serve")->required();
    s->add_option("--port", serve.port, "port, 0 for any free one (the chosen port is printed)")
        ->required()
        ->check(CLI::Range(0, 65535));
}

int Run(int argc, char** argv) {
    CLI::App app{"The content tool: publishes what the servers and the app package hold, and serves it.",
                 "tkcontent"};
    TkContent::PublishOptions publish;
    ServeOptions serve;
    AddOptions(app, publish, serve);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        std::cerr << "tkcontent: " << e.what() << "\n"
                  << "run \"tkcontent --help\" for the commands and options\n";
        return 2;
    }

    if (app.got_subcommand("publish")) {
        try {
            auto result = TkContent::Publish(publish);
            for (auto& path : result.written) std::cout << "wrote " << path.string() << "\n";
            std::cout << "codemd5 " << result.codemd5 << "\n";
            return 0;
        } catch (const std::exception& e) {
            std::cerr << "tkcontent publish: " << e.what() << "\n";
            return 1;
        }
    }
    return TkContent::Serve(serve.root, serve.port);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "tkcontent: " << e.what() << "\n";
        return 1;
    }
}
