// The streaming download handler: through the real HTTP client against the test server, and its
// length check fed directly where a server cannot send more or less than it announces.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Base/Scripts/GDownloadHandler.h"
#include "Platform/core/Log.h"
#include "Platform/crypto/Crypto.h"
#include "support/Bytes.h"
#include "support/HttpTestBed.h"

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// The hooks in the order the client calls them.
class FedHandler : public GDownloadHandler {
public:
    using GDownloadHandler::GDownloadHandler;
    void Announce(std::uint64_t n) { ReceiveContentLengthHeader(n); }
    void Feed(std::size_t n) {
        std::vector<std::uint8_t> buffer(GDownloadHandler::BufferSize, 'x');
        ReceiveData(buffer, static_cast<int>(n));
    }
    void Complete() { CompleteContent(); }
};

TEST(GDownloadHandler, AcceptsWithinTenBytesOfTheAnnouncedLength) {
    TempDir dir;
    for (auto [received, accepted] : {std::pair{990, true}, {1010, true}, {989, false}, {1011, false}}) {
        SCOPED_TRACE(received);
        const fs::path target = dir.Path() / "f.bin";
        dir.Write("f.bin", "before");
        int reported = -1;
        FedHandler handler(target.string());
        handler.OnFinish = [&](std::int32_t n) { reported = n; };
        handler.Announce(1000);
        handler.Feed(static_cast<std::size_t>(received));
        handler.Complete();
        EXPECT_EQ(reported, accepted ? received : 0);
        EXPECT_EQ(fs::file_size(target), accepted ? static_cast<std::uintmax_t>(received) : 6u);
        EXPECT_FALSE(fs::exists(dir.Path() / "f.bin.temp"));
    }
}

TEST(GDownloadHandler, ContinuesAnExistingTempFileAndCountsItsBytes) {
    TempDir dir;
    dir.Write("f.bin.temp", "12345");
    Platform::LogCapture log;
    FedHandler handler((dir.Path() / "f.bin").string());
    EXPECT_EQ(handler.downloadedFileLen(), 5);
    handler.Announce(20);
    EXPECT_EQ(handler.totalFileLen(), 25);
    EXPECT_TRUE(log.Contains("cl: 20   dl:5"));
    EXPECT_TRUE(log.Contains("Write " + dir.Str() + "/f.bin.temp to " + dir.Str() + "  curSize:5"));
    handler.ErrorDispose();
    EXPECT_FALSE(fs::exists(dir.Path() / "f.bin.temp"));
    EXPECT_FALSE(handler.OnFinish);
}

class GDownloadHandlerHttp : public ::testing::Test {
protected:
    std::shared_ptr<GDownloadHandler> Fetch(const std::string& served, const std::string& target,
                                            const std::optional<std::string>& md5 = std::nullopt) {
        auto handler = std::make_shared<GDownloadHandler>(target);
        if (md5) handler->ExpectMd5(*md5);
        handler->OnFinish = [this](std::int32_t n) {
            ++reports;
            reported = n;
        };
        request = bed.Fetch(bed.server.Url("/" + served), handler);
        return handler;
    }
    HttpTestBed bed;
    std::unique_ptr<Platform::HttpRequest> request;
    int reports = 0;
    int reported = -1;
};

TEST_F(GDownloadHandlerHttp, StreamsIntoANewFolderAndReplacesTheDestination) {
    const std::string body(3 * GDownloadHandler::BufferSize + 17, 'b');
    bed.dir.Write("srv/big.bin", body);
    // Backslashes count as "/"; the missing folders are made.
    const std::string target = bed.dir.Str() + R"(\deep\er\big.bin)";
    bed.dir.Write("deep/er/big.bin", "old");
    Fetch("srv/big.bin", target, Platform::Md5Hex(body));
    ASSERT_TRUE(request->Succeeded()) << request->Error();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(reported, static_cast<int>(body.size()));
    EXPECT_EQ(ReadFileToString(bed.dir.Path() / "deep/er/big.bin"), body);
    EXPECT_FALSE(fs::exists(bed.dir.Path() / "deep/er/big.bin.temp"));

    // Without a length the body is taken as it comes; an empty one reports 0.
    bed.dir.Write("srv/empty.bin", "");
    bed.server.SetNoLength("/srv/empty.bin");
    Fetch("srv/empty.bin", bed.dir.Str() + "/e.bin");
    EXPECT_EQ(reported, 0);
    EXPECT_TRUE(fs::exists(bed.dir.Path() / "e.bin"));
}

TEST_F(GDownloadHandlerHttp, ABadDownloadNeverTouchesTheStoredFile) {
    bed.dir.Write("srv/f.bin", std::string(5000, 'n'));
    for (const char* fault : {"digest", "cut"}) {
        SCOPED_TRACE(fault);
        bed.server.ClearFaults();
        reports = 0;
        bed.dir.Write("f.bin", "good");
        fs::remove(bed.dir.Path() / "f.bin.temp");
        const bool cut = std::string(fault) == "cut";
        if (cut) bed.server.SetTruncate("/srv/f.bin", 100);
        Fetch("srv/f.bin", bed.dir.Str() + "/f.bin", cut ? Platform::Md5Hex(std::string(5000, 'n')) : "0123");
        EXPECT_EQ(ReadFileToString(bed.dir.Path() / "f.bin"), "good");
        if (cut) {
            // No completion: no report, and what arrived stays in the temporary file.
            EXPECT_FALSE(request->Succeeded());
            EXPECT_EQ(reports, 0);
        } else {
            EXPECT_EQ(reports, 1);
            EXPECT_EQ(reported, 0);
            EXPECT_FALSE(fs::exists(bed.dir.Path() / "f.bin.temp"));
        }
    }
}

}  // namespace
