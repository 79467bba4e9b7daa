// HttpClient over libcurl's multi interface (libcurl with OpenSSL; https checks peers against the
// system's CA store). Provides GET on http:// and https:// (redirects followed, to http and https
// only), and "file://" and in-package reads through LocalLocation. Depends on the main loop calling
// Wait while Busy. Limits: GET only; no request headers of the caller's; no retries; hooks must not
// block, since they run inside Wait on the main thread.
#include "Platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/core/ErrorText.h"
#include "Platform/core/Log.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/net/LocalLocation.h"

namespace Platform {

struct HttpTransfer {
    HttpClient::Impl* owner = nullptr;
    HttpRequest* request = nullptr;  // none once the request was released or has finished
    std::shared_ptr<ReceiveHandler> handler;
    std::string url;
    CURL* easy = nullptr;  // none for local reads
    bool queued = true;    // waits for the next Wait to start
    bool dead = false;     // to be cleaned up once no callback is running
    bool started = false;  // the response's head has been seen
    bool discardBody = false;
    bool paused = false;           // held by libcurl until the next Wait: this one's time was used up
    bool deliveredInWait = false;  // a chunk went to the request during the current Wait
    std::uint64_t maxBody = 0;     // 0: no bound
    std::uint64_t received = 0;
    std::size_t filled = 0;  // body bytes in the handler's buffer not handed over yet
    bool aborted = false;
    std::string abortReason;
    std::string statusLine;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

namespace {
// The clients in the order they became current; the last one is current.
std::vector<HttpClient*>& Clients() {
    static std::vector<HttpClient*> clients;
    return clients;
}
// Bodies announced as larger than this are still received, just not reserved up front.
constexpr curl_off_t kMaxReserve = curl_off_t{64} * 1024 * 1024;

void GlobalInit() {
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) throw std::runtime_error(std::string("libcurl: ") + curl_easy_strerror(rc));
}

// Callers join URLs from plain texts (a date with blanks, non-ASCII names); libcurl refuses such
// characters, so they are percent-encoded. A "%" passes unchanged: an escaped URL stays as it is.
std::string EscapeUrl(const std::string& url) {
    static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || kUnsafe.find(static_cast<char>(c)) != std::string_view::npos) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
}  // namespace

struct HttpClient::Impl {
    CURLM* multi = nullptr;
    std::list<std::unique_ptr<HttpTransfer>> transfers;
    int depth = 0;  // > 0 while hooks or libcurl callbacks may run
    HttpStats stats;
    // The end of the current Wait: a body that arrives faster than its handler takes it is held
    // from then on, so the frame is not delayed (each transfer gets one chunk per Wait at least).
    std::chrono::steady_clock::time_point waitEnd{};

    bool CallHook(HttpTransfer& t, const std::function<void()>& hook);
    void Begin(HttpTransfer& t, long status, curl_off_t contentLength);
    bool Deliver(HttpTransfer& t, const std::uint8_t* data, std::size_t size);
    bool HandOver(HttpTransfer& t);
    bool HandOverRest(HttpTransfer& t) { return t.filled == 0 || HandOver(t); }
    void HandOverGathered();
    void Finish(HttpTransfer& t, HttpResult result, bool bodyComplete, std::string error, long status);
    void StartQueued();
    void RunLocal(HttpTransfer& t);
    void StartCurl(HttpTransfer& t);
    void Perform();
    void FinishCurl(HttpTransfer& t, CURLcode rc);
    void Sweep();
    void ResumePaused();

    size_t Receive(HttpTransfer& t, char* data, size_t bytes);
    static size_t OnWrite(char* data, size_t size, size_t count, void* user);
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
};

bool HttpClient::Impl::CallHook(HttpTransfer& t, const std::function<void()>& hook) {
    try {
        hook();
        return true;
    } catch (...) {
        const std::string what = ErrorText(std::current_exception());
        Log::Exception(what, "in a receive handler");
        t.abortReason = "Receive handler failed: " + what;
    }
    t.aborted = true;
    return false;
}

void HttpClient::Impl::Begin(HttpTransfer& t, long status, curl_off_t contentLength) {
    t.started = true;
    if (status >= 400) {
        // An error page is no content: a handler would store it as the file.
        t.discardBody = t.handler != nullptr;
        return;
    }
    if (contentLength < 0) return;
    if (t.maxBody > 0 && static_cast<std::uint64_t>(contentLength) > t.maxBody) {
        t.aborted = true;
        t.abortReason = BodyTooLarge(t.maxBody);
        return;
    }
    if (t.handler) {
        CallHook(t,
                 [&] { t.handler->ReceiveContentLengthHeader(static_cast<std::uint64_t>(contentLength)); });
    } else if (t.request && t.request->keepBody_) {
        t.request->body_.reserve(static_cast<std::size_t>(std::min(contentLength, kMaxReserve)));
    }
}

bool HttpClient::Impl::Deliver(HttpTransfer& t, const std::uint8_t* data, std::size_t size) {
    stats.bytes += size;
    if (!t.request || t.aborted) return false;
    if (t.discardBody) return true;
    t.received += size;
    if (t.maxBody > 0 && t.received > t.maxBody) {
        t.aborted = true;
        t.abortReason = BodyTooLarge(t.maxBody);
        return false;
    }
    if (!t.handler) {
        if (!t.request->keepBody_) return true;
        t.request->body_.insert(t.request->body_.end(), data, data + size);
        return true;
    }
    // Pieces are gathered in the handler's buffer and handed over when it is full, at the end of
    // the Wait and before completion: libcurl hands the body over 16 KiB at a time, and a handler
    // that writes a file and hashes it does better with fewer, larger chunks.
    while (size > 0) {
        // Read again each time: a hook may have disposed of the handler's buffer.
        const std::span<std::uint8_t> buffer(t.handler->buffer_.get(), t.handler->bufferSize_);
        if (buffer.empty()) return HandOver(t);
        const std::size_t room = std::min<std::size_t>(buffer.size(), INT_MAX);
        const std::size_t n = std::min(size, room - t.filled);
        std::memcpy(buffer.data() + t.filled, data, n);
        t.filled += n;
        data += n;
        size -= n;
        if (t.filled == room && !HandOver(t)) return false;
    }
    return true;
}

bool HttpClient::Impl::HandOver(HttpTransfer& t) {
    const std::span<std::uint8_t> buffer(t.handler->buffer_.get(), t.handler->bufferSize_);
    if (buffer.empty()) {
        // Nothing can be handed over without a buffer; the handler is told once, then the
        // transfer ends whatever it answers.
        t.filled = 0;
        CallHook(t, [&] { t.handler->ReceiveData({}, 0); });
        if (!t.aborted) t.abortReason = "The receive handler has no buffer";
        t.aborted = true;
        return false;
    }
    const int n = static_cast<int>(std::min(t.filled, buffer.size()));  // gathered up to INT_MAX
    t.filled = 0;
    bool goOn = true;
    if (!CallHook(t, [&] { goOn = t.handler->ReceiveData(buffer, n); })) return false;
    if (!t.request) return false;  // released by its own hook
    if (!goOn) {
        t.aborted = true;
        t.abortReason = "Transfer aborted by the receive handler";
        return false;
    }
    return true;
}

// At the end of a Wait every transfer hands over what it gathered, so a slow body still reaches
// its handler (and its progress) frame by frame.
void HttpClient::Impl::HandOverGathered() {
    for (auto& t : transfers) {
        if (t->dead || !t->request || t->aborted || HandOverRest(*t) || t->dead) continue;
        long status = 0;
        if (t->easy) curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        Finish(*t, HttpResult::DataProcessingError, false, t->abortReason, status);
    }
}

void HttpClient::Impl::Finish(HttpTransfer& t, HttpResult result, bool bodyComplete, std::string error,
                              long status) {
    t.dead = true;
    if (t.easy) ++stats.requests;  // network transfers only
    if (!t.request) return;
    if (result == HttpResult::Success && t.handler && !t.discardBody) {
        if (!CallHook(t, [&] { t.handler->CompleteContent(); })) {
            result = HttpResult::DataProcessingError;
            error = t.abortReason;
        }
        if (!t.request) return;
    }
    HttpRequest& r = *t.request;
    t.request = nullptr;
    r.transfer_ = nullptr;
    r.client_ = nullptr;
    r.result_ = result;
    r.bodyComplete_ = bodyComplete;
    r.error_ = std::move(error);
    r.responseCode_ = status;
    r.done_.Set();
}

void HttpClient::Impl::StartQueued() {
    std::vector<HttpTransfer*> queued;
    for (auto& t : transfers) {
        if (t->queued && !t->dead) queued.push_back(t.get());
    }
    for (HttpTransfer* t : queued) {
        if (t->dead) continue;  // released by an earlier hook
        t->queued = false;
        if (t->easy) {
            StartCurl(*t);
        } else {
            RunLocal(*t);
        }
    }
}

void HttpClient::Impl::RunLocal(HttpTransfer& t) {
    if (!LocalLocation::Is(t.url)) {
        Finish(t, HttpResult::ConnectionError, false, "Unsupported URL " + t.url, 0);
        return;
    }
    LocalRead read = LocalLocation::Read(t.url, t.maxBody);
    if (!read.ok) {
        Finish(t, HttpResult::ConnectionError, false, std::move(read.error), 0);
        return;
    }
    if (!t.handler) {
        t.started = true;
        t.request->body_ = std::move(read.bytes);
        Finish(t, HttpResult::Success, true, {}, 0);
        return;
    }
    Begin(t, 0, static_cast<curl_off_t>(read.bytes.size()));
    if (read.bytes.empty() || (Deliver(t, read.bytes.data(), read.bytes.size()) && HandOverRest(t))) {
        if (!t.aborted) {
            Finish(t, HttpResult::Success, true, {}, 0);
            return;
        }
    }
    Finish(t, HttpResult::DataProcessingError, false, t.abortReason, 0);
}

void HttpClient::Impl::StartCurl(HttpTransfer& t) {
    CURLMcode rc = curl_multi_add_handle(multi, t.easy);
    if (rc != CURLM_OK) {
        curl_easy_cleanup(t.easy);
        t.easy = nullptr;
        Finish(t, HttpResult::ConnectionError, false, curl_multi_strerror(rc), 0);
    }
}

size_t HttpClient::Impl::OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<HttpTransfer*>(user);
    // Nothing may unwind through libcurl: a failure here (memory running out) fails the request.
    try {
        return t.owner->Receive(t, data, size * count);
    } catch (...) {
        t.aborted = true;
        t.abortReason = "Cannot hold the body: " + ErrorText(std::current_exception());
        return CURL_WRITEFUNC_ERROR;
    }
}

size_t HttpClient::Impl::Receive(HttpTransfer& t, char* data, size_t bytes) {
    if (!t.request) return CURL_WRITEFUNC_ERROR;
    // libcurl keeps the chunk and hands it over again once the transfer is resumed.
    if (t.deliveredInWait && std::chrono::steady_clock::now() >= t.owner->waitEnd) {
        t.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t.deliveredInWait = true;
    if (!t.started) {
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t.owner->Begin(t, status, length);
        if (!t.request || t.aborted) return CURL_WRITEFUNC_ERROR;
    }
    if (!t.owner->Deliver(t, reinterpret_cast<const std::uint8_t*>(data), bytes)) {
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

size_t HttpClient::Impl::OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<HttpTransfer*>(user);
    const size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        try {
            t.statusLine.assign(line);
        } catch (...) {
            return 0;  // fails the transfer; nothing may unwind through libcurl
        }
    }
    return bytes;
}

void HttpClient::Impl::Perform() {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        HttpTransfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        if (t && !t->dead) FinishCurl(*t, msg->data.result);
    }
}

void HttpClient::Impl::FinishCurl(HttpTransfer& t, CURLcode rc) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK && !t.started && t.request) {
        curl_off_t length = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        Begin(t, status, length);
    }
    // What arrived is handed over before the end is reported, whatever the end.
    // (A request its own hook released is only marked done by Finish.)
    if (t.request && !t.aborted) HandOverRest(t);
    if (t.aborted) {
        Finish(t, HttpResult::DataProcessingError, false, t.abortReason, status);
    } else if (rc == CURLE_OK && status >= 400) {
        std::string error = t.statusLine.empty() ? "HTTP error " + std::to_string(status) : t.statusLine;
        Finish(t, HttpResult::ProtocolError, true, std::move(error), status);
    } else if (rc == CURLE_OK) {
        Finish(t, HttpResult::Success, true, {}, status);
    } else {
        std::string error = t.errorBuffer[0] ? std::string(t.errorBuffer) : curl_easy_strerror(rc);
        const bool dataError = rc == CURLE_WRITE_ERROR || rc == CURLE_BAD_CONTENT_ENCODING;
        Finish(t, dataError ? HttpResult::DataProcessingError : HttpResult::ConnectionError, false,
               std::move(error), status);
    }
}

void HttpClient::Impl::Sweep() {
    if (depth > 0) return;
    for (auto it = transfers.begin(); it != transfers.end();) {
        HttpTransfer& t = **it;
        if (!t.dead) {
            ++it;
            continue;
        }
        if (t.easy) {
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
        }
        it = transfers.erase(it);
    }
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
    GlobalInit();
    impl_->multi = curl_multi_init();
    if (!impl_->multi) throw std::runtime_error("libcurl: cannot create a multi handle");
    MakeCurrent();
}

HttpClient::~HttpClient() {
    for (auto& t : impl_->transfers) {
        impl_->Finish(*t, HttpResult::ConnectionError, false, "The HTTP client was shut down", 0);
    }
    impl_->depth = 0;
    impl_->Sweep();
    curl_multi_cleanup(impl_->multi);
    std::erase(Clients(), this);
}

HttpClient& HttpClient::Current() {
    if (Clients().empty()) throw std::logic_error("no HTTP client");
    return *Clients().back();
}

HttpClient* HttpClient::CurrentOrNull() {
    return Clients().empty() ? nullptr : Clients().back();
}

void HttpClient::MakeCurrent() {
    std::erase(Clients(), this);
    Clients().push_back(this);
}

bool HttpClient::Busy() const {
    return ActiveCount() > 0;
}

std::size_t HttpClient::ActiveCount() const {
    return static_cast<std::size_t>(std::count_if(impl_->transfers.begin(), impl_->transfers.end(),
                                                  [](const auto& t) { return t->request != nullptr; }));
}

void HttpClient::Impl::ResumePaused() {
    for (auto& t : transfers) {
        t->deliveredInWait = false;
        if (!t->paused || !t->easy || t->dead) continue;
        t->paused = false;
        curl_easy_pause(t->easy, CURLPAUSE_CONT);  // may hand the held chunk over right here
    }
}

void HttpClient::Wait(std::chrono::milliseconds maxWait) {
    using SteadyClock = std::chrono::steady_clock;
    auto finished = [this] {
        return std::any_of(impl_->transfers.begin(), impl_->transfers.end(),
                           [](const auto& t) { return t->dead; });
    };
    ++impl_->depth;
    impl_->waitEnd = SteadyClock::now() + maxWait;
    impl_->ResumePaused();
    impl_->StartQueued();
    impl_->Perform();
    bool anyCurl = std::any_of(impl_->transfers.begin(), impl_->transfers.end(),
                               [](const auto& t) { return t->easy && !t->dead; });
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(impl_->waitEnd - SteadyClock::now());
    if (!finished() && anyCurl && left.count() > 0) {
        curl_multi_poll(impl_->multi, nullptr, 0,
                        static_cast<int>(std::min<long long>(left.count(), INT_MAX)), nullptr);
        impl_->Perform();
    }
    impl_->HandOverGathered();
    --impl_->depth;
    impl_->Sweep();
}

void HttpClient::Start(HttpRequest& request) {
    auto t = std::make_unique<HttpTransfer>();
    t->owner = impl_.get();
    t->request = &request;
    t->handler = request.handler_;
    t->url = request.url_;
    t->maxBody = request.maxBodyBytes_;
    if (StartsWithNoCase(request.url_, "http://") || StartsWithNoCase(request.url_, "https://")) {
        CURL* easy = curl_easy_init();
        if (!easy) throw std::runtime_error("libcurl: cannot create an easy handle");
        const std::string url = EscapeUrl(request.url_);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // An https request stays on https: a redirect to plain http would give away what the
        // peer check protects.
        const bool secure = StartsWithNoCase(request.url_, "https://");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 32L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        if (t->handler) {
            // Chunks as large as the handler takes, within libcurl's limit: fewer, larger writes.
            const std::size_t chunk = std::min<std::size_t>(t->handler->bufferSize_, CURL_MAX_READ_SIZE);
            if (chunk > CURL_MAX_WRITE_SIZE)
                curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(chunk));
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        if (request.lowSpeedBytes_ > 0 && request.lowSpeedSeconds_ > 0) {
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytes_);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, request.lowSpeedSeconds_);
        }
        if (request.timeoutSeconds_ > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT, long{request.timeoutSeconds_});
        t->easy = easy;
    }
    request.client_ = this;
    request.transfer_ = t.get();
    impl_->transfers.push_back(std::move(t));
}

void HttpClient::Release(HttpRequest& request) {
    HttpTransfer* t = request.transfer_;
    request.transfer_ = nullptr;
    request.client_ = nullptr;
    if (!t) return;
    t->request = nullptr;
    t->dead = true;
    // Inside a callback libcurl must not lose the handle; the sweep after it does the rest.
    impl_->Sweep();
}

}  // namespace Platform

namespace Platform {
const HttpStats& HttpClient::Stats() const {
    return impl_->stats;
}
}  // namespace Platform
