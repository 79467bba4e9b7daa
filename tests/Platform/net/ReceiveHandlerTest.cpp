#include "Platform/net/ReceiveHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>

#include "Platform/core/Log.h"
#include "Platform/net/HttpRequest.h"
#include "support/Command.h"
#include "support/HttpTestBed.h"

using namespace Platform;
using namespace std::chrono_literals;
using TestSupport::HttpTestBed;
using TestSupport::RunCommand;
using TestSupport::ShellQuote;

namespace {

// Records every hook call; can stop or fail at a given chunk.
class RecordingHandler : public ReceiveHandler {
public:
    explicit RecordingHandler(std::size_t bufferSize) : ReceiveHandler(bufferSize) {}

    std::vector<std::string> events;
    std::string received;
    std::size_t largestChunk = 0;
    int stopAtChunk = -1;   // return false at this chunk (1-based)
    int throwAtChunk = -1;  // throw at this chunk
    std::function<void()> onChunk;
    int chunks = 0;

protected:
    bool ReceiveData(std::span<const std::uint8_t> buffer, int dataLength) override {
        ++chunks;
        events.emplace_back("chunk");
        if (onChunk) onChunk();
        if (chunks == throwAtChunk) throw std::runtime_error("disk full");
        EXPECT_EQ(buffer.size(), Buffer().size());
        received.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(dataLength));
        largestChunk = std::max(largestChunk, static_cast<std::size_t>(dataLength));
        return chunks != stopAtChunk;
    }
    void ReceiveContentLengthHeader(std::uint64_t contentLength) override {
        ReceiveHandler::ReceiveContentLengthHeader(contentLength);
        events.push_back("length " + std::to_string(contentLength));
    }
    void CompleteContent() override { events.emplace_back("complete"); }
};

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

// Events with runs of "chunk" folded: {"length 10000", "chunk", "complete"}.
std::vector<std::string> Folded(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (auto& e : events) {
        if (e == "chunk" && !out.empty() && out.back() == "chunk") continue;
        out.push_back(e);
    }
    return out;
}

}  // namespace

TEST(ReceiveHandler, GetsLengthThenChunksWithinItsBufferThenCompletionFromEveryKindOfLocation) {
    HttpTestBed bed;
    const std::string body = Pattern(100000);
    bed.dir.Write("pkg/assets/f.bin", body);
    auto zip =
        RunCommand("cd " + ShellQuote(bed.dir.Str() + "/pkg") + " && zip -q0r ../app.zip assets", true);
    ASSERT_EQ(zip.status, 0) << zip.output;
    const std::vector<std::string> urls = {bed.server.Url("/pkg/assets/f.bin"),
                                           bed.FileUrl("pkg/assets/f.bin"),
                                           "jar:file://" + bed.dir.Str() + "/app.zip!/assets/f.bin"};
    for (auto& url : urls) {
        SCOPED_TRACE(url);
        auto handler = std::make_shared<RecordingHandler>(4096);
        auto request = bed.Fetch(url, handler);
        EXPECT_EQ(request->Result(), HttpResult::Success);
        EXPECT_TRUE(request->BodyComplete());
        EXPECT_EQ(Folded(handler->events), (std::vector<std::string>{"length 100000", "chunk", "complete"}));
        EXPECT_EQ(handler->received, body);
        EXPECT_LE(handler->largestChunk, 4096u);
        EXPECT_GE(handler->chunks, 25);
        EXPECT_EQ(handler->ContentLength(), 100000u);
        EXPECT_TRUE(request->Bytes().empty());
    }
}

TEST(ReceiveHandler, WithoutAnnouncedLengthOrBodyTheHooksThatApplyStillRun) {
    HttpTestBed bed;
    bed.dir.Write("chunked.bin", Pattern(5000));
    bed.dir.Write("empty.bin", "");
    bed.server.SetNoLength("/chunked.bin");
    auto chunked = std::make_shared<RecordingHandler>(1024);
    EXPECT_EQ(bed.Fetch(bed.server.Url("/chunked.bin"), chunked)->Result(), HttpResult::Success);
    EXPECT_EQ(Folded(chunked->events), (std::vector<std::string>{"chunk", "complete"}));
    EXPECT_EQ(chunked->received, Pattern(5000));

    for (const auto& url : {bed.server.Url("/empty.bin"), bed.FileUrl("empty.bin")}) {
        SCOPED_TRACE(url);
        auto empty = std::make_shared<RecordingHandler>(1024);
        EXPECT_EQ(bed.Fetch(url, empty)->Result(), HttpResult::Success);
        EXPECT_EQ(empty->events, (std::vector<std::string>{"length 0", "complete"}));
    }
}

TEST(ReceiveHandler, ReturningFalseOrFailingAbortsWithADataProcessingError) {
    HttpTestBed bed;
    bed.dir.Write("f.bin", Pattern(50000));
    struct Case {
        bool local;
        bool throws;
    };
    for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.local ? "file" : "http") + (c.throws ? " throwing" : " stopping"));
        LogCapture log;
        auto handler = std::make_shared<RecordingHandler>(1000);
        (c.throws ? handler->throwAtChunk : handler->stopAtChunk) = 3;
        auto request = bed.Fetch(c.local ? bed.FileUrl("f.bin") : bed.server.Url("/f.bin"), handler);
        EXPECT_EQ(request->Result(), HttpResult::DataProcessingError);
        EXPECT_FALSE(request->BodyComplete());
        EXPECT_FALSE(request->Error().empty());
        EXPECT_EQ(handler->chunks, 3);
        EXPECT_EQ(handler->events.back(), "chunk");
        EXPECT_EQ(log.Contains("disk full"), c.throws);
        EXPECT_FALSE(bed.client.Busy());
    }
}

TEST(ReceiveHandler, AnErrorStatusReachesNoHook) {
    HttpTestBed bed;
    bed.dir.Write("f.bin", Pattern(3000));
    bed.server.SetStatus("/f.bin", 500);
    auto handler = std::make_shared<RecordingHandler>(1024);
    auto request = bed.Fetch(bed.server.Url("/f.bin"), handler);
    EXPECT_EQ(request->Result(), HttpResult::ProtocolError);
    EXPECT_TRUE(handler->events.empty());
    auto missing = std::make_shared<RecordingHandler>(1024);
    EXPECT_EQ(bed.Fetch(bed.server.Url("/none.bin"), missing)->Result(), HttpResult::ProtocolError);
    EXPECT_TRUE(missing->events.empty());
}

TEST(ReceiveHandler, WithoutABufferTheTransferIsAborted) {
    HttpTestBed bed;
    bed.dir.Write("f.bin", "data");
    auto handler = std::make_shared<RecordingHandler>(0);
    auto request = bed.Fetch(bed.server.Url("/f.bin"), handler);
    EXPECT_EQ(request->Result(), HttpResult::DataProcessingError);
    EXPECT_EQ(handler->events, (std::vector<std::string>{"length 4", "chunk"}));
}

TEST(ReceiveHandler, ReleasingTheRequestStopsTheHooksEvenFromInsideOne) {
    HttpTestBed bed;
    bed.dir.Write("slow.bin", Pattern(100000));
    bed.server.SetTrickle("/slow.bin", 500, 10ms);
    for (bool fromHook : {false, true}) {
        SCOPED_TRACE(fromHook ? "from a hook" : "between hooks");
        auto handler = std::make_shared<RecordingHandler>(256);
        auto request = HttpRequest::Get(bed.server.Url("/slow.bin"));
        request->SetHandler(handler);
        if (fromHook) {
            handler->onChunk = [&] {
                if (handler->chunks == 2) request.reset();
            };
        }
        request->Send(bed.client);
        ASSERT_TRUE(TestSupport::PumpUntil(bed.client, bed.scheduler, [&] { return handler->chunks >= 2; }));
        request.reset();
        const int seen = handler->chunks;
        EXPECT_FALSE(bed.client.Busy());
        for (int i = 0; i < 5; ++i) bed.client.Wait(10ms);
        EXPECT_EQ(handler->chunks, seen);
        EXPECT_EQ(handler->events.back(), "chunk");
    }
}

// A body that arrives faster than the frames take it is held between Waits, not taken whole in
// one: a Wait with no time left hands each transfer one chunk, and the body still arrives whole,
// in order, however many Waits it takes. With time to spare, the pieces that arrived by a Wait
// reach the handler together, as one chunk while its buffer holds them.
TEST(ReceiveHandler, EachWaitHandsOverWhatArrivedAsOneChunkAndANoTimeLeftWaitHoldsTheRest) {
    struct Case {
        std::chrono::milliseconds wait;
        std::size_t buffer;
        std::size_t body;
        bool gathered;  // some chunk is larger than one of libcurl's pieces (16 KiB)
    };
    const Case cases[] = {
        {.wait = 0ms, .buffer = 64 << 10, .body = 3 << 20, .gathered = false},
        {.wait = 200ms, .buffer = 1 << 20, .body = 256 << 10, .gathered = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait.count());
        HttpTestBed bed;
        const std::string body = Pattern(c.body);
        bed.dir.Write("big.bin", body);
        auto handler = std::make_shared<RecordingHandler>(c.buffer);
        auto request = HttpRequest::Get(bed.server.Url("/big.bin"));
        request->SetHandler(handler);
        request->Send(bed.client);
        int waits = 0;
        int mostInOneWait = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!request->IsDone() && std::chrono::steady_clock::now() < deadline) {
            const int before = handler->chunks;
            bed.client.Wait(c.wait);
            mostInOneWait = std::max(mostInOneWait, handler->chunks - before);
            ++waits;
            // Nothing had arrived yet, or the next pieces are left to pile up.
            if (handler->chunks == before || c.gathered) std::this_thread::sleep_for(c.gathered ? 5ms : 1ms);
        }
        ASSERT_TRUE(request->IsDone());
        EXPECT_EQ(request->Result(), HttpResult::Success);
        EXPECT_EQ(handler->received, body);
        EXPECT_EQ(mostInOneWait, 1);
        EXPECT_GE(waits, handler->chunks);
        EXPECT_EQ(handler->largestChunk > std::size_t{16 << 10}, c.gathered);
    }
}
