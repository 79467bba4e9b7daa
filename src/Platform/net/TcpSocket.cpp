// TcpSocket over standalone asio. One io_context with one thread serves every socket of the
// process: receive completions (and the handshake of bounded connects) run there. The socket
// object is touched under its mutex by every operation except the blocking send, which only the
// owner's thread makes; a connect that outlives its wait is cancelled by closing the socket, so it
// can never complete into a connection nobody announced. The worker and the io_context live for
// the whole process: receive completions may still run while static objects are destroyed.
#include "Platform/net/TcpSocket.h"

#include <asio.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace Platform {
namespace {

class NetworkWorker {
public:
    NetworkWorker() : guard_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
    asio::io_context& Io() { return io_; }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

NetworkWorker& Worker() {
    static auto* worker = new NetworkWorker();  // never destroyed, see above
    return *worker;
}

asio::ip::address_v4 ParseAddress(const std::string& address) {
    std::error_code error;
    auto parsed = asio::ip::make_address_v4(address, error);
    if (error) throw TcpError("'" + address + "' is not a numeric IPv4 address");
    return parsed;
}

}  // namespace

struct TcpSocket::Impl {
    explicit Impl(asio::io_context& io) : socket(io) {}

    std::mutex mutex;
    asio::ip::tcp::socket socket;
    std::atomic<bool> connected{false};
    bool closed = false;
    // The bounded connect: the waiting thread and the completion agree under the mutex.
    std::condition_variable connectDone;
    bool connectPending = false;
};

TcpSocket::TcpSocket() : impl_(std::make_shared<Impl>(Worker().Io())) {
    std::error_code error;
    impl_->socket.open(asio::ip::tcp::v4(), error);
    if (error) throw TcpError("cannot open a TCP socket: " + error.message());
}

TcpSocket::~TcpSocket() {
    Close();
}

void TcpSocket::CheckAddress(const std::string& address) {
    (void)ParseAddress(address);
}

void TcpSocket::Connect(const std::string& address, std::uint16_t port, std::chrono::milliseconds wait) {
    const asio::ip::tcp::endpoint endpoint(ParseAddress(address), port);
    std::unique_lock lock(impl_->mutex);
    if (impl_->closed) throw TcpError("the socket is closed");
    if (impl_->connected || impl_->connectPending) throw TcpError("the socket is already connected");
    impl_->connectPending = true;
    impl_->socket.async_connect(endpoint, [impl = impl_](const std::error_code& error) {
        std::lock_guard done(impl->mutex);
        if (!impl->connectPending) return;  // given up by the waiting thread
        impl->connectPending = false;
        if (!error) impl->connected = true;
        impl->connectDone.notify_all();
    });
    if (impl_->connectDone.wait_for(lock, wait, [&] { return !impl_->connectPending; })) return;
    // Too late: cancel the connect so it cannot finish into an unannounced link.
    impl_->connectPending = false;
    impl_->closed = true;
    std::error_code ignored;
    impl_->socket.close(ignored);
}

bool TcpSocket::Connected() const {
    return impl_->connected;
}

void TcpSocket::Send(std::span<const std::uint8_t> bytes) {
    if (!impl_->connected) throw TcpError("the socket is not connected");
    std::error_code error;
    asio::write(impl_->socket, asio::buffer(bytes.data(), bytes.size()), error);
    if (error) {
        impl_->connected = false;
        throw TcpError("send failed: " + error.message());
    }
}

void TcpSocket::ReceiveAsync(std::size_t size, ReceiveHandler handler) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->connected || impl_->closed) return;
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(size);
    impl_->socket.async_read_some(asio::buffer(*buffer),
                                  [impl = impl_, buffer, handler = std::move(handler)](
                                      const std::error_code& error, std::size_t count) {
                                      // An orderly close keeps the link up until a send fails; an error takes
                                      // it down once the handler has seen it, as a platform socket reports it
                                      // after the receive ends.
                                      const bool orderly = error == asio::error::eof;
                                      handler(Received{buffer, count, orderly ? std::error_code() : error});
                                      if (error && !orderly) impl->connected = false;
                                  });
}

void TcpSocket::Fail() {
    std::lock_guard lock(impl_->mutex);
    impl_->connected = false;
    std::error_code ignored;
    impl_->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

void TcpSocket::Close() {
    std::lock_guard lock(impl_->mutex);
    impl_->closed = true;
    impl_->connected = false;
    impl_->connectPending = false;
    std::error_code ignored;
    impl_->socket.close(ignored);
}

std::string TcpSocket::ErrorName(const std::error_code& error) {
    return error ? error.message() : std::error_code().message();
}

}  // namespace Platform
