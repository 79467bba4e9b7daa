// ReceiveHandler: the streaming receive side of an HTTP request. The client copies the body into
// the handler's preallocated buffer and calls the hooks on the main thread, one at a time and in
// this order: the announced content length (at most once, before the first chunk, only when the
// response announces one), each chunk (never larger than the buffer; returning false aborts the
// transfer), and completion (once, only when the whole body arrived with a success status). The
// pieces that arrive during one Wait are gathered into the buffer and handed over as one chunk
// when it is full, at the end of the Wait and before the transfer ends.
// A response with an HTTP error status is not fed to the handler: its body is no file content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Platform {

class HttpClient;

class ReceiveHandler {
public:
    // The buffer is left uninitialised: each chunk is copied in before the handler sees it, and a
    // large buffer costs no page until a chunk reaches it.
    explicit ReceiveHandler(std::size_t bufferSize)
        : buffer_(bufferSize > 0 ? new std::uint8_t[bufferSize] : nullptr), bufferSize_(bufferSize) {}
    virtual ~ReceiveHandler() = default;
    ReceiveHandler(const ReceiveHandler&) = delete;
    ReceiveHandler& operator=(const ReceiveHandler&) = delete;

    // The chunk buffer; empty once disposed.
    std::span<const std::uint8_t> Buffer() const { return {buffer_.get(), bufferSize_}; }
    // The announced length; 0 until the response announces one.
    std::uint64_t ContentLength() const { return contentLength_; }

    // Frees the buffer; the owner calls it when it is done with the handler. A transfer that is
    // still running then aborts with a data-processing error.
    virtual void Dispose() {
        buffer_.reset();
        bufferSize_ = 0;
    }

protected:
    // `buffer` is the whole chunk buffer; its first `dataLength` bytes are the chunk.
    virtual bool ReceiveData(std::span<const std::uint8_t> buffer, int dataLength) {
        (void)buffer;
        (void)dataLength;
        return true;
    }
    virtual void ReceiveContentLengthHeader(std::uint64_t contentLength) { contentLength_ = contentLength; }
    virtual void CompleteContent() {}

private:
    friend class HttpClient;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t bufferSize_ = 0;
    std::uint64_t contentLength_ = 0;
};

}  // namespace Platform
