#include "Platform/net/HttpRequest.h"

#include <gtest/gtest.h>

#include <optional>

#include "Platform/core/Log.h"
#include "Platform/net/HttpClient.h"
#include "support/Command.h"
#include "support/HttpTestBed.h"

using namespace Platform;
using namespace std::chrono_literals;
using TestSupport::HttpTestBed;
using TestSupport::RunCommand;
using TestSupport::ShellQuote;

namespace {
struct ResultCase {
    const char* name;
    std::function<std::string(HttpTestBed&)> setUp;  // returns the URL
    HttpResult result;
    bool bodyComplete;
    long code;
    const char* errorHas;  // empty: the error text must be empty
};
}  // namespace

TEST(HttpRequest, EndsWithTheResultCodeOfEachOutcome) {
    const std::vector<ResultCase> cases = {
        {"ok", [](HttpTestBed& b) { return b.server.Url("/a.txt"); }, HttpResult::Success, true, 200, ""},
        {"missing", [](HttpTestBed& b) { return b.server.Url("/none.txt"); }, HttpResult::ProtocolError, true,
         404, "HTTP/1.1 404 Not Found"},
        {"scripted status",
         [](HttpTestBed& b) {
             b.server.SetStatus("/a.txt", 503);
             return b.server.Url("/a.txt");
         },
         HttpResult::ProtocolError, true, 503, "503"},
        {"cut short",
         [](HttpTestBed& b) {
             b.server.SetTruncate("/big.bin", 1000);
             return b.server.Url("/big.bin");
         },
         HttpResult::ConnectionError, false, 200, "transfer closed"},
        {"reset",
         [](HttpTestBed& b) {
             b.server.SetReset("/big.bin");
             return b.server.Url("/big.bin");
         },
         HttpResult::ConnectionError, false, -1, "reset"},
        {"refused",
         [](HttpTestBed&) {
             return "http://127.0.0.1:" + std::to_string(TestSupport::ClosedPort()) + "/a.txt";
         },
         HttpResult::ConnectionError, false, 0, "onnect"},
        {"no scheme", [](HttpTestBed&) { return std::string("127.0.0.1/a.txt"); },
         HttpResult::ConnectionError, false, 0, "Unsupported URL"},
        {"other scheme", [](HttpTestBed&) { return std::string("ftp://127.0.0.1/a.txt"); },
         HttpResult::ConnectionError, false, 0, "Unsupported URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestBed bed;
        bed.dir.Write("a.txt", "hello");
        bed.dir.Write("big.bin", std::string(100000, 'x'));
        auto request = bed.Fetch(c.setUp(bed));
        ASSERT_TRUE(request->IsDone());
        EXPECT_EQ(HttpResultName(request->Result()), std::string(HttpResultName(c.result)));
        EXPECT_EQ(request->BodyComplete(), c.bodyComplete);
        if (c.code >= 0) {
            EXPECT_EQ(request->ResponseCode(), c.code);
        }
        if (*c.errorHas) {
            EXPECT_NE(request->Error().find(c.errorHas), std::string::npos) << request->Error();
        } else {
            EXPECT_EQ(request->Error(), "");
            EXPECT_EQ(request->Text(), "hello");
        }
        EXPECT_FALSE(bed.client.Busy());
    }
}

TEST(HttpRequest, TimeoutEndsASlowAnswerAndNoTimeoutWaits) {
    HttpTestBed bed;
    bed.dir.Write("slow.txt", "late");
    bed.server.SetDelay("/slow.txt", 1300ms);
    auto timed = HttpRequest::Get(bed.server.Url("/slow.txt"));
    timed->SetTimeout(1);
    auto patient = HttpRequest::Get(bed.server.Url("/slow.txt"));
    timed->Send(bed.client);
    patient->Send(bed.client);
    ASSERT_TRUE(TestSupport::PumpUntil(
        bed.client, bed.scheduler, [&] { return timed->IsDone(); }, 3));
    EXPECT_EQ(timed->Result(), HttpResult::ConnectionError);
    EXPECT_NE(timed->Error().find("timed out"), std::string::npos) << timed->Error();
    EXPECT_FALSE(patient->IsDone());
    ASSERT_TRUE(TestSupport::PumpUntil(
        bed.client, bed.scheduler, [&] { return patient->IsDone(); }, 3));
    EXPECT_EQ(patient->Result(), HttpResult::Success);
    EXPECT_EQ(patient->Text(), "late");
}

namespace {
Routine FetchInTurn(HttpClient& client, std::vector<std::string> urls, std::vector<std::string>& bodies) {
    for (auto& url : urls) {
        auto request = HttpRequest::Get(url);
        co_await request->Send(client);
        bodies.push_back(request->Text());
    }
}

Routine HoldRequest(std::string url, bool& resumed) {
    auto request = HttpRequest::Get(url);
    co_await request->Send();  // on the current client
    resumed = true;
}
}  // namespace

TEST(HttpRequest, RoutinesAwaitRequestsAndTheServerSeesPathAndQuery) {
    HttpTestBed bed;
    bed.dir.Write("a.txt", "A");
    bed.dir.Write("b.txt", "B");
    std::vector<std::string> bodies;
    // A blank is sent escaped (as a date text in a query would need); a "%" escape is kept.
    bed.scheduler.Start(FetchInTurn(bed.client,
                                    {bed.server.Url("/a.txt?v=1"), bed.server.Url("/b.txt?2024/1/2 3:04:05"),
                                     bed.server.Url("/a.txt?x=%41")},
                                    bodies));
    ASSERT_TRUE(TestSupport::PumpUntil(bed.client, bed.scheduler, [&] { return bodies.size() == 3; }));
    EXPECT_EQ(bodies, (std::vector<std::string>{"A", "B", "A"}));
    auto seen = bed.server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path, "/a.txt");
    EXPECT_EQ(seen[0].query, "v=1");
    EXPECT_EQ(seen[1].path, "/b.txt");
    EXPECT_EQ(seen[1].query, "2024/1/2%203:04:05");
    EXPECT_EQ(seen[2].query, "x=%41");
    EXPECT_EQ(seen[0].method, "GET");
}

TEST(HttpRequest, ReleasingAbortsTheTransferInFlight) {
    HttpTestBed bed;
    bed.dir.Write("slow.bin", std::string(200000, 's'));
    bed.server.SetTrickle("/slow.bin", 1000, 20ms);
    auto request = HttpRequest::Get(bed.server.Url("/slow.bin"));
    request->Send(bed.client);
    ASSERT_TRUE(TestSupport::PumpUntil(bed.client, bed.scheduler, [&] { return !request->Bytes().empty(); }));
    request.reset();
    EXPECT_FALSE(bed.client.Busy());
    EXPECT_EQ(bed.client.ActiveCount(), 0u);
    // The server notices the closed connection while trickling.
    EXPECT_TRUE(
        TestSupport::PumpUntil(bed.client, bed.scheduler, [&] { return bed.server.AbortedAnswers() > 0; }));
}

TEST(HttpRequest, DestroyingTheRoutineThatHoldsARequestAbortsIt) {
    HttpTestBed bed;
    bed.dir.Write("slow.txt", "late");
    bed.server.SetDelay("/slow.txt", 2000ms);
    bool resumed = false;
    RoutineId id = bed.scheduler.Start(HoldRequest(bed.server.Url("/slow.txt"), resumed));
    EXPECT_TRUE(bed.client.Busy());
    bed.client.Wait(20ms);
    bed.scheduler.Stop(id);
    EXPECT_FALSE(bed.client.Busy());
    bed.client.Wait(20ms);
    bed.scheduler.ResumeReady();
    EXPECT_FALSE(resumed);
}

TEST(HttpRequest, ClientShutDownEndsRequestsInFlight) {
    TestSupport::TempDir dir;
    TestSupport::TestHttpServer server(dir.Path());
    server.SetDelay("/x", 2000ms);
    auto request = HttpRequest::Get(server.Url("/x"));
    {
        HttpClient client;
        request->Send(client);
        client.Wait(10ms);
    }
    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    EXPECT_FALSE(request->Error().empty());
}

TEST(HttpRequest, ReadsFileLocations) {
    HttpTestBed bed;
    bed.dir.Write("up/dllfiles.txt", "{a,1}\n");
    auto request = HttpRequest::Get(bed.FileUrl("up/dllfiles.txt"));
    request->Send(bed.client);
    // Local reads finish in the next Wait, like every other request, and keep the loop awake.
    EXPECT_FALSE(request->IsDone());
    EXPECT_TRUE(bed.client.Busy());
    bed.client.Wait(0ms);
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->Result(), HttpResult::Success);
    EXPECT_TRUE(request->BodyComplete());
    EXPECT_EQ(request->Text(), "{a,1}\n");
    EXPECT_EQ(request->Error(), "");

    // A doubled "/" names the same file.
    auto doubled = bed.Fetch("file://" + bed.dir.Str() + "/up//dllfiles.txt");
    EXPECT_EQ(doubled->Result(), HttpResult::Success);

    const std::string missing = (bed.dir.Path() / "up/none.txt").string();
    auto absent = bed.Fetch("file://" + missing);
    EXPECT_EQ(absent->Result(), HttpResult::ConnectionError);
    EXPECT_FALSE(absent->BodyComplete());
    EXPECT_EQ(absent->Error(), "Couldn't open file " + missing);
    EXPECT_TRUE(absent->Bytes().empty());

    auto folder = bed.Fetch(bed.FileUrl("up"));
    EXPECT_EQ(folder->Result(), HttpResult::ConnectionError);
}

class HttpPackageRead : public ::testing::TestWithParam<bool> {};

TEST_P(HttpPackageRead, ReadsEntriesOfZipAndDirectoryPackages) {
    HttpTestBed bed;
    bed.dir.Write("pkg/assets/updatever.txt", "ABC123");
    bed.dir.Write("pkg/assets/xhotfix/base_1.assetpak", std::string(70000, 'z'));
    std::string package = (bed.dir.Path() / "pkg").string();
    if (GetParam()) {
        auto zip = RunCommand("cd " + ShellQuote(package) + " && zip -qr ../app.zip assets", true);
        ASSERT_EQ(zip.status, 0) << zip.output;
        package = (bed.dir.Path() / "app.zip").string();
    }
    const std::string base = "jar:file://" + package + "!/";
    auto digest = bed.Fetch(base + "assets/updatever.txt");
    EXPECT_EQ(digest->Result(), HttpResult::Success);
    EXPECT_EQ(digest->Text(), "ABC123");
    auto archive = bed.Fetch(base + "assets" + "/" + "xhotfix/base_1.assetpak");
    EXPECT_EQ(archive->Bytes().size(), 70000u);
    auto doubled = bed.Fetch(base + "assets//updatever.txt");
    EXPECT_EQ(doubled->Text(), "ABC123");

    auto missing = bed.Fetch(base + "assets/dllfiles.txt");
    EXPECT_EQ(missing->Result(), HttpResult::ConnectionError);
    EXPECT_EQ(missing->Error(), "Couldn't open file assets/dllfiles.txt in package " + package);
    auto climbing = bed.Fetch(base + "assets/../../secret.txt");
    EXPECT_EQ(climbing->Result(), HttpResult::ConnectionError);
    auto noPackage = bed.Fetch("jar:file://" + bed.dir.Str() + "/none.zip!/assets/updatever.txt");
    EXPECT_EQ(noPackage->Error(), "Couldn't open package " + bed.dir.Str() + "/none.zip");
    auto malformed = bed.Fetch("jar:file://" + package + "/assets/updatever.txt");
    EXPECT_EQ(malformed->Result(), HttpResult::ConnectionError);
    EXPECT_FALSE(malformed->Error().empty());
}

INSTANTIATE_TEST_SUITE_P(DirectoryAndZip, HttpPackageRead, ::testing::Values(false, true));

TEST(HttpRequest, TextIsUtf8WithReplacementsAndKeepsAByteOrderMark) {
    HttpTestBed bed;
    bed.dir.Write("bom.txt",
                  "\xEF\xBB\xBF"
                  "删除");
    bed.dir.Write("bad.txt",
                  "a\xFF"
                  "b");
    EXPECT_EQ(bed.Fetch(bed.FileUrl("bom.txt"))->Text(),
              "\xEF\xBB\xBF"
              "删除");
    auto bad = bed.Fetch(bed.server.Url("/bad.txt"));
    EXPECT_EQ(bad->Text(),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(bad->Bytes().size(), 3u);
}

TEST(TestHttpServer, StopsPromptlyWhileAnswersAreDelayedOrTrickling) {
    TestSupport::TempDir dir;
    dir.Write("t.bin", std::string(100000, 't'));
    HttpClient client;
    std::optional<TestSupport::TestHttpServer> server(std::in_place, dir.Path());
    server->SetDelay("/d", 10s);
    server->SetTrickle("/t.bin", 10, 500ms);
    auto delayed = HttpRequest::Get(server->Url("/d"));
    auto trickling = HttpRequest::Get(server->Url("/t.bin"));
    delayed->Send(client);
    trickling->Send(client);
    for (int i = 0; i < 10; ++i) client.Wait(10ms);
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    // Far below the delay and the trickle's length: stopping cut both short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(HttpClient, TheNewestLiveClientIsCurrent) {
    auto first = std::make_unique<HttpClient>();
    auto second = std::make_unique<HttpClient>();
    EXPECT_EQ(&HttpClient::Current(), second.get());
    first.reset();
    EXPECT_EQ(&HttpClient::Current(), second.get());
    auto third = std::make_unique<HttpClient>();
    third.reset();
    EXPECT_EQ(&HttpClient::Current(), second.get());
    second.reset();
    EXPECT_EQ(HttpClient::CurrentOrNull(), nullptr);
}
