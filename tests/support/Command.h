// Runs a shell command for tests that check our output with the standard tools (zip, md5sum,
// openssl, unzip, curl), and quotes paths for it.
#pragma once

#include <string>
#include <string_view>

namespace TestSupport {

struct CommandResult {
    int status = -1;     // the exit status, -1 when the command did not exit normally
    std::string output;  // standard output (and standard error when merged)
};

// Runs `command` with /bin/sh; mergeStderr adds "2>&1".
CommandResult RunCommand(const std::string& command, bool mergeStderr = false);
// 'text' with every ' escaped, safe as one shell word.
std::string ShellQuote(std::string_view text);

}  // namespace TestSupport
