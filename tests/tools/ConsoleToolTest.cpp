// The console server tool as a program: the console connects to it on 127.0.0.1, the tool prints
// the hello and the mirrored lines, and a line on its standard input reaches the console.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/ConsoleBed.h"
#include "support/TestConsoleServer.h"

using namespace TestSupport;
using Console = TKBase::LoadDllConsole;

namespace {

// tkconsole on a free port with pipes to its standard input and output.
class ConsoleTool {
public:
    // When a pipe cannot be made, pid_ stays -1 and both streams stay null; ReadLine then gives an
    // empty string and the test stops at its first ASSERT.
    ConsoleTool() {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        // The child drops its copy of in[1], or it would hold its own input open and never see its
        // end. _exit skips the test program's exit handlers when exec fails.
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(TK_CONSOLE_TOOL, TK_CONSOLE_TOOL, "--port", "0", nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = ::fdopen(in[1], "w");
        output_ = ::fdopen(out[0], "r");
    }
    ~ConsoleTool() {
        // The guard matters: kill with -1 would signal every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (input_) std::fclose(input_);
        if (output_) std::fclose(output_);
    }
    ConsoleTool(const ConsoleTool&) = delete;
    ConsoleTool& operator=(const ConsoleTool&) = delete;

    // End of output, a missing stream and a blank line all give an empty string.
    std::string ReadLine() {
        char line[4096] = {};
        if (!output_ || !std::fgets(line, sizeof line, output_)) return {};
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    void WriteLine(const std::string& line) {
        std::fputs((line + "\n").c_str(), input_);
        // A stream on a pipe is fully buffered, so without the flush the line would stay here.
        std::fflush(input_);
    }

private:
    pid_t pid_ = -1;
    FILE* input_ = nullptr;
    FILE* output_ = nullptr;
};

}  // namespace

TEST(ConsoleTool, PrintsTheFramesItGetsAndSendsItsInputBack) {
    ConsoleTool tool;
    const std::string first = tool.ReadLine();
    const std::string prefix = "tkconsole listening on 127.0.0.1:";
    ASSERT_EQ(first.rfind(prefix, 0), 0U) << first;

    ConsoleBed bed;
    bed.WriteEndpoint(first.substr(prefix.size() - 10));  // "127.0.0.1:PORT"
    auto console = bed.Place();
    Console::OpenConsoleServer();
    // The tool writes control characters as escapes, which keeps each frame on one line for
    // ReadLine.
    EXPECT_EQ(tool.ReadLine(), "[1] $set~^client$test-host_01234567,x\\r\\n");
    EXPECT_EQ(tool.ReadLine(), "[1] ConnectConsoleServer" + first.substr(prefix.size() - 10) + " OK!\\n");
    Platform::Log::Warning("tab\there");
    EXPECT_EQ(tool.ReadLine(), "[1] Warning: tab\\x09here\\n");

    tool.WriteLine("print('hi')");
    EXPECT_TRUE(WaitUntil([] { return Console::LuaScript() == "print('hi')"; }));
}
