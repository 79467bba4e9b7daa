#include "support/Command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace TestSupport {

CommandResult RunCommand(const std::string& command, bool mergeStderr) {
    CommandResult result;
    std::string full = mergeStderr ? "(" + command + ") 2>&1" : command;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace TestSupport
