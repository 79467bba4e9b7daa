// HttpRequest: one GET through the HTTP client, owned by whoever made it. Locations: "http://",
// "https://", "file://" + path and the in-package form "jar:file://" + package + "!/" + entry.
// A request ends with a result code and an error text, never an exception. Releasing the request
// aborts a transfer in flight: no hook or completion of it runs afterwards.
//
//     auto request = HttpRequest::Get(url);
//     request->SetTimeout(5);
//     co_await request->Send();
//     if (request->Result() == HttpResult::Success) Use(request->Text());
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/core/Bytes.h"
#include "Platform/net/ReceiveHandler.h"
#include "Platform/scene/Routine.h"

namespace Platform {

class HttpClient;
struct HttpTransfer;

enum class HttpResult {
    InProgress,
    Success,
    ConnectionError,      // no answer: refused, reset, timed out, cut short, unreadable local file
    ProtocolError,        // the server answered with an HTTP error status (400 and above)
    DataProcessingError,  // the receive handler aborted the transfer or failed
};

const char* HttpResultName(HttpResult result);

class HttpRequest {
public:
    static std::unique_ptr<HttpRequest> Get(std::string url);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    const std::string& Url() const { return url_; }
    // Whole seconds for the whole transfer; 0 or less means none (the default).
    void SetTimeout(int seconds) { timeoutSeconds_ = seconds; }
    int Timeout() const { return timeoutSeconds_; }
    // A body longer than this fails the request (DataProcessingError) as soon as it is announced
    // or has arrived that far, before it is held; 0 means no bound (the default). Local reads too.
    void SetMaxBodyBytes(std::uint64_t bytes) { maxBodyBytes_ = bytes; }
    std::uint64_t MaxBodyBytes() const { return maxBodyBytes_; }
    // A transfer that moves fewer than `bytesPerSecond` for `seconds` in a row fails like a
    // dropped connection (ConnectionError); one that keeps moving is never cut. 0 turns it off
    // (the default).
    void SetLowSpeedLimit(long bytesPerSecond, long seconds) {
        lowSpeedBytes_ = bytesPerSecond;
        lowSpeedSeconds_ = seconds;
    }
    // With a handler the body streams into it and Bytes() stays empty.
    void SetHandler(std::shared_ptr<ReceiveHandler> handler) { handler_ = std::move(handler); }
    ReceiveHandler* Handler() const { return handler_.get(); }
    // The body is received and dropped (a probe only wants the result).
    void DiscardBody() { keepBody_ = false; }

    // Starts the transfer on the current HTTP client (once; a second call only returns the
    // awaiter). Await the result in a routine; the request finishes inside HttpClient::Wait.
    Completion::Awaiter Send();
    Completion::Awaiter Send(HttpClient& client);
    bool Sent() const { return sent_; }

    HttpResult Result() const { return result_; }
    bool IsDone() const { return result_ != HttpResult::InProgress; }
    // The whole response arrived (whatever its status).
    bool BodyComplete() const { return bodyComplete_; }
    // Success with the whole body: what a download may keep.
    bool Succeeded() const { return bodyComplete_ && result_ == HttpResult::Success; }
    // Empty on success; a readable reason otherwise.
    const std::string& Error() const { return error_; }
    // The final HTTP status; 0 before an answer and for "file://" and in-package reads.
    long ResponseCode() const { return responseCode_; }
    // The body, unless a handler took it.
    const Platform::Bytes& Bytes() const { return body_; }
    // Moves the body out (a large archive is not copied).
    Platform::Bytes TakeBytes() { return std::move(body_); }
    // The body as UTF-8 text; invalid sequences become U+FFFD, a byte-order mark is kept.
    std::string Text() const;

private:
    friend class HttpClient;
    explicit HttpRequest(std::string url) : url_(std::move(url)) {}

    std::string url_;
    int timeoutSeconds_ = 0;
    std::uint64_t maxBodyBytes_ = 0;
    long lowSpeedBytes_ = 0;
    long lowSpeedSeconds_ = 0;
    std::shared_ptr<ReceiveHandler> handler_;
    bool keepBody_ = true;
    bool sent_ = false;
    HttpClient* client_ = nullptr;
    HttpTransfer* transfer_ = nullptr;
    HttpResult result_ = HttpResult::InProgress;
    bool bodyComplete_ = false;
    std::string error_;
    long responseCode_ = 0;
    Platform::Bytes body_;
    Completion done_;
};

}  // namespace Platform
