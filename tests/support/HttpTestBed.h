// HttpTestBed: a temporary folder served by a test HTTP server, an HTTP client and a routine
// scheduler, with a one-call fetch that pumps like the main loop until the request is done.
// The client is declared after the server so that it closes its connections first.
#pragma once

#include <memory>
#include <string>

#include "Platform/net/HttpClient.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/scene/Routine.h"
#include "support/PumpUntil.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace TestSupport {

struct HttpTestBed {
    TempDir dir;
    TestHttpServer server{dir.Path()};
    Platform::HttpClient client;
    Platform::Scheduler scheduler;

    std::unique_ptr<Platform::HttpRequest> Fetch(const std::string& url,
                                                 std::shared_ptr<Platform::ReceiveHandler> handler = nullptr,
                                                 int timeoutSeconds = 0, double maxSeconds = 5) {
        auto request = Platform::HttpRequest::Get(url);
        request->SetHandler(std::move(handler));
        request->SetTimeout(timeoutSeconds);
        request->Send(client);
        PumpUntil(
            client, scheduler, [&] { return request->IsDone(); }, maxSeconds);
        return request;
    }
    std::string FileUrl(const std::string& relative) const {
        return "file://" + (dir.Path() / relative).string();
    }
};

}  // namespace TestSupport
