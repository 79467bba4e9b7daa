// A misbehaving server ends a bounded request with an error, never with unbounded memory or a
// transfer that holds forever: a body over its bound (announced or not, local or remote), a stall,
// a trickle, a cut body.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/HttpTestBed.h"

using namespace Platform;
using TestSupport::HttpTestBed;

namespace {

TEST(HttpBounds, ServerFaultsFailTheRequest) {
    struct Case {
        const char* what;
        std::function<std::string(HttpTestBed&)> setUp;  // returns the URL
        std::uint64_t maxBody;
        long lowSpeedBytes;
        HttpResult result;
        const char* error;
    };
    const Case cases[] = {
        {"announced body over the bound", [](HttpTestBed& b) { return b.server.Url("/big.bin"); }, 1000, 0,
         HttpResult::DataProcessingError, "longer than the bound of 1000 bytes"},
        {"unannounced body over the bound",
         [](HttpTestBed& b) {
             b.server.SetNoLength("/big.bin");
             return b.server.Url("/big.bin");
         },
         1000, 0, HttpResult::DataProcessingError, "longer than the bound of 1000 bytes"},
        {"local file over the bound", [](HttpTestBed& b) { return b.FileUrl("big.bin"); }, 1000, 0,
         HttpResult::ConnectionError, "longer than the bound of 1000 bytes"},
        {"body at the bound", [](HttpTestBed& b) { return b.server.Url("/big.bin"); }, 4096, 0,
         HttpResult::Success, ""},
        {"stall before the answer",
         [](HttpTestBed& b) {
             b.server.SetDelay("/big.bin", std::chrono::seconds(60));
             return b.server.Url("/big.bin");
         },
         0, 1000, HttpResult::ConnectionError, "too slow"},
        {"trickle",
         [](HttpTestBed& b) {
             b.server.SetTrickle("/big.bin", 1, std::chrono::milliseconds(500));
             return b.server.Url("/big.bin");
         },
         0, 1000, HttpResult::ConnectionError, "too slow"},
        {"cut body",
         [](HttpTestBed& b) {
             b.server.SetTruncate("/big.bin", 100);
             return b.server.Url("/big.bin");
         },
         0, 1000, HttpResult::ConnectionError, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpTestBed bed;
        bed.dir.Write("big.bin", std::string(4096, 'x'));
        auto request = HttpRequest::Get(c.setUp(bed));
        request->SetMaxBodyBytes(c.maxBody);
        request->SetLowSpeedLimit(c.lowSpeedBytes, 1);
        request->Send(bed.client);
        TestSupport::PumpUntil(
            bed.client, bed.scheduler, [&] { return request->IsDone(); }, 60);
        ASSERT_TRUE(request->IsDone());
        EXPECT_EQ(request->Result(), c.result) << request->Error();
        EXPECT_NE(request->Error().find(c.error), std::string::npos) << request->Error();
        if (c.result != HttpResult::Success) {
            EXPECT_LE(request->Bytes().size(), 1000u);
        }
    }
}

}  // namespace
