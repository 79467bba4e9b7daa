// TcpSocket: an IPv4 TCP client socket for links that send from the main thread and receive on
// the runtime's one network worker thread. Connects are bounded: the caller waits at most the
// given time, and a connect still under way then is cancelled and the socket closed, so a link
// never comes up behind its owner's back. Sends block the calling thread until every byte is out.
// Receives complete on the worker, one at a time and in the order they were posted; the worker is
// a single thread, so completions never overlap. Only TcpSocket.cpp includes asio.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace Platform {

class TcpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TcpSocket {
public:
    // One finished receive: the buffer it was posted with, the bytes received (0 when the peer
    // closed the connection in order or on an error) and the error (none for an orderly close).
    struct Received {
        std::shared_ptr<std::vector<std::uint8_t>> buffer;
        std::size_t count = 0;
        std::error_code error;
    };
    using ReceiveHandler = std::function<void(const Received&)>;

    // A new, open IPv4 stream socket; not connected.
    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Parses a numeric IPv4 address; throws TcpError naming the text otherwise.
    static void CheckAddress(const std::string& address);

    // Begins a connect and waits for it at most `wait`. Throws TcpError for an address that is not
    // numeric IPv4; a refused, failed or late connect only leaves the socket not connected.
    void Connect(const std::string& address, std::uint16_t port, std::chrono::milliseconds wait);

    // False once a connect has not completed, a send or receive has failed, or after Close.
    bool Connected() const;

    // Blocks until all bytes are sent. Throws TcpError when the link is not connected or the send
    // fails; after a failure the socket reports itself not connected.
    void Send(std::span<const std::uint8_t> bytes);

    // Posts one receive of up to `size` bytes into a fresh buffer; `handler` runs on the worker
    // thread. Nothing is posted when the socket is not connected.
    void ReceiveAsync(std::size_t size, ReceiveHandler handler);

    // Marks the socket not connected and shuts the connection down; outstanding receives end.
    // Safe from the worker thread (a receive completion may give the link up).
    void Fail();

    // Closes the socket; outstanding receives end with an error. Idempotent.
    void Close();

    // The operating system's name for an error code ("Success" for none).
    static std::string ErrorName(const std::error_code& error);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace Platform
