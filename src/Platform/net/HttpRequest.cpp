#include "Platform/net/HttpRequest.h"

#include "Platform/core/Utf8.h"
#include "Platform/net/HttpClient.h"

namespace Platform {

const char* HttpResultName(HttpResult result) {
    switch (result) {
        case HttpResult::InProgress:
            return "in progress";
        case HttpResult::Success:
            return "success";
        case HttpResult::ConnectionError:
            return "connection error";
        case HttpResult::ProtocolError:
            return "protocol error";
        case HttpResult::DataProcessingError:
            return "data processing error";
    }
    return "unknown";
}

std::unique_ptr<HttpRequest> HttpRequest::Get(std::string url) {
    return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(url)));
}

HttpRequest::~HttpRequest() {
    if (client_) client_->Release(*this);
}

Completion::Awaiter HttpRequest::Send() {
    return Send(HttpClient::Current());
}

Completion::Awaiter HttpRequest::Send(HttpClient& client) {
    if (!sent_) {
        sent_ = true;
        client.Start(*this);
    }
    return Completion::Awaiter(done_);
}

std::string HttpRequest::Text() const {
    std::string text(body_.begin(), body_.end());
    if (IsValidUtf8(text)) return text;
    return DecodeUtf8(body_);
}

}  // namespace Platform
