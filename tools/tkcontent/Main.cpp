// tkcontent: the content tool.
//   tkcontent publish --input DIR --out DIR [--settings FILE] [--codemd5 HEX] [--cdn URL]
//   tkcontent serve --root DIR --port N
// Exit status: 0 done, 1 failed, 2 bad arguments.
#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "Publisher.h"
#include "Serve.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  tkcontent publish --input DIR --out DIR [--settings FILE] [--codemd5 HEX] [--cdn URL]\n"
    "  tkcontent serve --root DIR --port N\n";

int BadArguments(const std::string& why) {
    std::cerr << "tkcontent: " << why << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return BadArguments("no command");
    std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    std::map<std::string, std::string> args;
    for (int i = 2; i < argc; i += 2) {
        std::string flag = argv[i];
        if (!flag.starts_with("--") || i + 1 >= argc)
            return BadArguments("expected --name value, got " + flag);
        if (!args.emplace(flag.substr(2), argv[i + 1]).second) return BadArguments(flag + " given twice");
    }
    auto take = [&](const std::string& name) -> std::optional<std::string> {
        auto it = args.find(name);
        if (it == args.end()) return std::nullopt;
        std::string value = it->second;
        args.erase(it);
        return value;
    };

    if (command == "publish") {
        TkContent::PublishOptions options;
        auto input = take("input");
        auto out = take("out");
        if (!input || !out) return BadArguments("publish needs --input and --out");
        options.input = *input;
        options.out = *out;
        if (auto s = take("settings")) options.settings = *s;
        options.codemd5 = take("codemd5");
        options.cdn = take("cdn");
        if (!args.empty()) return BadArguments("unknown option --" + args.begin()->first);
        try {
            auto result = TkContent::Publish(options);
            for (auto& path : result.written) std::cout << "wrote " << path.string() << "\n";
            std::cout << "codemd5 " << result.codemd5 << "\n";
            return 0;
        } catch (const std::exception& e) {
            std::cerr << "tkcontent publish: " << e.what() << "\n";
            return 1;
        }
    }
    if (command == "serve") {
        auto root = take("root");
        auto port = take("port");
        if (!root || !port) return BadArguments("serve needs --root and --port");
        if (!args.empty()) return BadArguments("unknown option --" + args.begin()->first);
        int portNumber = -1;
        try {
            std::size_t used = 0;
            portNumber = std::stoi(*port, &used);
            if (used != port->size()) portNumber = -1;
        } catch (const std::exception&) {
        }
        if (portNumber < 0 || portNumber > 65535) return BadArguments("bad port " + *port);
        return TkContent::Serve(*root, portNumber);
    }
    return BadArguments("unknown command " + command);
}
