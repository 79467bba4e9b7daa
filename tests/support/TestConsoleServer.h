// TestConsoleServer: a console server on 127.0.0.1 at a free port for the console link's tests.
// It accepts every connection, records the bytes each one sent, and writes raw bytes (whole
// frames, parts of frames, several frames at once) to the newest one. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace TestSupport {

// Waits in real time, generously bounded, until the condition holds (it is checked every few ms).
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// A frame: the payload's length as 16-bit little-endian, then the payload.
std::string ConsoleFrame(std::string_view payload);
// The payloads of the whole frames in a byte stream, in order.
std::vector<std::string> ConsoleFrames(std::string_view bytes);

class TestConsoleServer {
public:
    TestConsoleServer();
    ~TestConsoleServer();
    TestConsoleServer(const TestConsoleServer&) = delete;
    TestConsoleServer& operator=(const TestConsoleServer&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:PORT", the text of an endpoint file.
    std::string Endpoint() const;

    int Connections() const;
    // The bytes connection `index` (0 the first) has sent so far.
    std::string Received(std::size_t index) const;
    std::size_t ReceivedSize(std::size_t index) const;
    // Waits (real time, generously) until the condition on the recorded state holds.
    bool WaitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // Writes the bytes to the newest connection.
    void Write(std::string_view bytes);
    // Closes the newest connection (the client reads the end of the stream; later sends fail).
    void CloseNewest();

private:
    void Run();

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::string> received_;
    std::vector<std::size_t> closing_;
    std::thread thread_;
};

}  // namespace TestSupport
