// The console link against a real TCP server on 127.0.0.1: endpoint file, hello, mirrored texts,
// frames in both directions with their reassembly, server close, disconnect, the reconnect
// routine on the manual clock and the bounded connect against a server that never accepts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Platform/core/Services.h"
#include "Platform/storage/ZipWriter.h"
#include "support/ConsoleBed.h"
#include "support/TestConsoleServer.h"

using namespace TestSupport;
using Access = LoadDllConsoleTestAccess;
using Console = TKBase::LoadDllConsole;
using Platform::LogType;

namespace {

const std::string kHello = "$set~^client$test-host_01234567,x\r\n";
const char* const kFailed = "ConnectConsoleServer Failed";

// A bed whose console is connected to its own server.
struct LinkedBed {
    LinkedBed() {
        bed.AllowConnect();
        bed.WriteEndpoint(server.Endpoint());
        console = bed.Place();
        EXPECT_TRUE(server.WaitFor([&] { return server.Received(0).size() >= kHello.size() + 2; }));
    }
    // The frames the server got after the hello.
    std::vector<std::string> Frames() const {
        auto frames = ConsoleFrames(server.Received(0));
        if (!frames.empty()) frames.erase(frames.begin());
        return frames;
    }
    bool WaitForFrames(std::size_t count) {
        return server.WaitFor([&] { return Frames().size() >= count; });
    }
    bool WaitForScript(const std::string& text) {
        return server.WaitFor([&] { return Console::LuaScript() == text; });
    }

    TestConsoleServer server;
    ConsoleBed bed;
    std::shared_ptr<Console> console;
};

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

}  // namespace

TEST(LoadDllConsoleLink, HelloThenEveryCapturedMessageAsOneFrame) {
    LinkedBed link;
    EXPECT_EQ(ConsoleFrames(link.server.Received(0)).at(0), kHello);
    EXPECT_EQ(link.server.Received(0).substr(0, 2), Bytes({static_cast<int>(kHello.size()), 0}));
    const std::string ok = "ConnectConsoleServer" + link.server.Endpoint() + " OK!";
    EXPECT_TRUE(link.bed.log.Contains(ok));  // logged during Init: neither listed nor mirrored
    EXPECT_TRUE(Access::Messages(*link.console).empty());

    Platform::Log::Write(LogType::Exception, "E", "trace");
    Platform::Log::Write(LogType::Error, "R", "stack");
    Platform::Log::Warning("W");
    Platform::Log::Write(LogType::Assert, "A", "ignored");
    Platform::Log::Info("I 中文");
    Console::Log(LogType::Error, "e");
    Console::Log(LogType::Warning, "w");
    Console::Log(LogType::Exception, "x");
    Console::Log(LogType::Assert, "a");
    Console::Log(LogType::Log, "l");
    const std::vector<std::string> expected = {"Exception: Etrace\n",
                                               "Error: Rstack\n",
                                               "Warning: W\n",
                                               "A\n",
                                               "I 中文\n",
                                               "Error: e",
                                               "Warning: w",
                                               "Exception: x",
                                               "a",
                                               "l"};
    ASSERT_TRUE(link.WaitForFrames(expected.size()));
    EXPECT_EQ(link.Frames(), expected);
    EXPECT_EQ(Access::Count(*link.console), 5U);  // Log does not list
}

TEST(LoadDllConsoleLink, ATextOverTheLengthFieldGoesOutAsSeveralFramesCutBetweenCharacters) {
    LinkedBed link;
    std::string text = "x";
    while (text.size() < 140000) text += "é中";  // 2- and 3-byte characters
    Console::Send(text);
    ASSERT_TRUE(link.server.WaitFor([&] {
        std::size_t sum = 0;
        for (auto& f : link.Frames()) sum += f.size();
        return sum >= text.size();
    }));
    auto frames = link.Frames();
    ASSERT_EQ(frames.size(), 3U);
    std::string joined;
    for (auto& f : frames) {
        EXPECT_LE(f.size(), 65535U);
        EXPECT_NE(static_cast<unsigned char>(f.front()) & 0xC0, 0x80) << "cut inside a character";
        joined += f;
    }
    EXPECT_EQ(joined, text);
}

TEST(LoadDllConsoleLink, DeviceNameIsTheNameElseTheModelAndTheIdentifiersStart) {
    struct Case {
        Platform::DeviceIdentity identity;
        std::string name;
    };
    for (const Case& c : {Case{{"host", "Model", "abcdef0123"}, "host_abcdef01"},
                          Case{{"", "Model", "abcdef0123"}, "Model_abcdef01"},
                          Case{{"<unknown>", "Model", "abc"}, "Model_abc"}}) {
        ConsoleBed bed;
        bed.identity = c.identity;
        EXPECT_EQ(Console::GetDeviceName(), c.name);
        EXPECT_TRUE(bed.log.Contains("ConsoleWindows GetDeviceName: " + c.name));
    }
}

TEST(LoadDllConsoleLink, ReceivedFramesGrowTheScriptInOrderWhateverTheChunks) {
    struct Case {
        const char* what;
        std::vector<std::string> writes;
        std::string script;
    };
    std::string many;
    std::string manyText;
    for (int i = 0; i < 101; ++i) {
        many += ConsoleFrame(std::to_string(i) + ";");
        manyText += std::to_string(i) + ";";
    }
    const std::string split = ConsoleFrame("hello, split frame");
    const std::vector<Case> cases = {
        {"split across two writes",
         {split.substr(0, 1), split.substr(1, 7), split.substr(8)},
         "hello, split frame"},
        {"two frames at once", {ConsoleFrame("ab") + ConsoleFrame("cd")}, "abcd"},
        {"length 0 then text", {ConsoleFrame("") + ConsoleFrame("x")}, "x"},
        {"one trailing 0 dropped", {ConsoleFrame(std::string("a\0", 2))}, "a"},
        {"two trailing 0s keep one", {ConsoleFrame(std::string("a\0\0", 3))}, std::string("a\0", 2)},
        {"101 frames at once", {many}, manyText},
    };
    for (const Case& c : cases) {
        LinkedBed link;
        for (const auto& w : c.writes) {
            link.server.Write(w);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // usually separate chunks
        }
        EXPECT_TRUE(link.WaitForScript(c.script))
            << c.what << ": " << Console::LuaScript().value_or("<none>");
    }
}

TEST(LoadDllConsoleLink, ReassemblyKeepsItsPlaceAtExactChunkBoundaries) {
    auto feed = [](const std::string& bytes) {
        Console::SetData({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                         static_cast<int>(bytes.size()));
    };
    ConsoleBed bed;
    EXPECT_FALSE(Console::LuaScript());
    feed(ConsoleFrame(std::string(1, '\0')));  // one byte 0: the empty text, no longer none
    EXPECT_EQ(Console::LuaScript(), "");

    const std::string frame = ConsoleFrame("split");
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        feed(frame.substr(0, cut));
        feed(frame.substr(cut));
    }
    std::string expected;
    for (std::size_t cut = 1; cut < frame.size(); ++cut) expected += "split";
    EXPECT_EQ(Console::LuaScript(), expected);

    // recLength counts: bytes past it are not taken.
    const std::string ab = ConsoleFrame("ab");
    Console::SetData({reinterpret_cast<const std::uint8_t*>(ab.data()), ab.size()}, 3);
    feed(ab.substr(3) + ConsoleFrame("!"));
    EXPECT_EQ(Console::LuaScript()->substr(Console::LuaScript()->size() - 3), "ab!");
}

TEST(LoadDllConsoleLink, LargeFramesFitOrAreDroppedWithoutOverrunningTheBuffer) {
    auto feed = [](const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += 10240) {
            const std::string chunk = bytes.substr(at, 10240);
            Console::SetData({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()},
                             static_cast<int>(chunk.size()));
        }
    };
    ConsoleBed bed;
    // The largest frame that fits, followed by more frames in the same chunks.
    const std::string largest(63998, 'L');
    feed(ConsoleFrame(largest) + ConsoleFrame("next") + ConsoleFrame(std::string(63000, 'M')));
    ASSERT_TRUE(Console::LuaScript());
    EXPECT_EQ(*Console::LuaScript(), largest + "next" + std::string(63000, 'M'));

    // One byte more can never fit: the pending bytes are dropped (the link itself then closes,
    // since its stream cannot be followed any further), and later frames are taken afresh.
    feed(ConsoleFrame(std::string(63999, 'X')).substr(0, 10240));
    EXPECT_TRUE(bed.log.Contains("larger than the receive buffer"));
    feed(ConsoleFrame("after"));
    EXPECT_EQ(Console::LuaScript()->find('X'), std::string::npos);
    EXPECT_EQ(Console::LuaScript()->substr(Console::LuaScript()->size() - 5), "after");
}

TEST(LoadDllConsoleLink, AnIncomingFrameTooLargeClosesTheLinkAndTheReconnectRestoresIt) {
    LinkedBed link;
    link.server.Write(Bytes({0xFF, 0xFF}) + std::string(65535, 'X'));
    // Frames run while the worker takes the chunks (real time, generously bounded).
    ASSERT_TRUE(link.server.WaitFor([&] {
        link.bed.harness.Step();
        return link.bed.log.Contains("重连Console Server成功");
    }));
    // The client's connect completes before the server's accept, so the server may count it later.
    EXPECT_TRUE(link.server.WaitFor([&] { return link.server.Connections() == 2; }));
    EXPECT_FALSE(Console::LuaScript());
}

TEST(LoadDllConsoleLink, AServerThatClosesIsReconnectedOnceASendFails) {
    LinkedBed link;
    link.server.CloseNewest();
    ASSERT_TRUE(link.server.WaitFor([&] {
        Platform::Log::Info("ping");  // sends fail once the peer is gone
        link.bed.harness.Step();
        return link.bed.log.Contains("重连Console Server成功");
    }));
    EXPECT_EQ(link.bed.log.Count("重连 Console Server"), 1);
    ASSERT_TRUE(link.server.WaitFor([&] { return !link.server.Received(1).empty(); }));
    EXPECT_EQ(ConsoleFrames(link.server.Received(1)).at(0), kHello);
}

TEST(LoadDllConsoleLink, DisconnectClosesAndNothingReconnectsOrIsSent) {
    LinkedBed link;
    Console::DisconnectConsole();
    Platform::Log::Info("dropped");
    link.bed.harness.Step(400);
    EXPECT_FALSE(link.bed.log.Contains("重连"));
    EXPECT_TRUE(link.Frames().empty());
    EXPECT_EQ(link.server.Connections(), 1);
}

TEST(LoadDllConsoleLink, ConnectOnAnUpLinkSendsAnotherHelloOnly) {
    LinkedBed link;
    link.bed.log.Clear();
    Console::ConnectConsoleServer("other");
    EXPECT_TRUE(link.bed.log.Lines().empty());
    ASSERT_TRUE(link.WaitForFrames(1));
    EXPECT_EQ(link.Frames(), (std::vector<std::string>{"$set~^client$other,x\r\n"}));
    EXPECT_EQ(link.server.Connections(), 1);
    EXPECT_EQ(Console::m_Name, "other");
}

TEST(LoadDllConsoleLink, EndpointFileOf11CharactersOrMoreIsSplitAtTheColon) {
    TestConsoleServer server;
    const std::string port = std::to_string(server.Port());
    struct Case {
        std::string text;
        std::string failure;  // the expected failure line's start; empty: none
        bool connects;
    };
    const std::vector<Case> cases = {
        {"abcdefghij", "", false},  // 10 characters: the built-in endpoint
        {"abcdefghijk", "ConnectConsoleServer Failedabcdefghijk:3005 : ", false},
        {"127.0.0.1:" + port + "\n", "", true},
        {"127.0.0.1: " + port + " \r\n", "", true},
        {"127.0.0.1:notaport", "ConnectConsoleServer Failed127.0.0.1:3005 : ", false},
        {"127.0.0.1:70000", "ConnectConsoleServer Failed127.0.0.1:3005 : ", false},
        {"localhost:" + port, "ConnectConsoleServer Failedlocalhost:" + port + " : ", false},
    };
    for (const Case& c : cases) {
        ConsoleBed bed;
        bed.WriteEndpoint(c.text);
        const int before = server.Connections();
        Console::OpenConsoleServer();
        auto warnings = bed.log.Messages(LogType::Warning);
        if (c.failure.empty()) {
            EXPECT_FALSE(bed.log.Contains(kFailed)) << c.text;
        } else {
            ASSERT_EQ(warnings.size(), 1U) << c.text;
            EXPECT_EQ(warnings[0].rfind(c.failure, 0), 0U) << warnings[0];
        }
        EXPECT_EQ(bed.log.Contains("OK!"), c.connects) << c.text;
        if (c.connects) {
            EXPECT_TRUE(server.WaitFor([&] { return server.Connections() == before + 1; }));
        }
    }
}

TEST(LoadDllConsoleLink, EndpointFileInsideAZipPackageCountsAsAbsent) {
    ConsoleBed bed;
    const auto zip = bed.dir.Path() / "app.zip";
    {
        Platform::ZipWriter writer(zip.string());
        writer.Add("assets/Console.txt", std::string("abcdefghijk"));
        writer.Close();
    }
    Platform::Application app(bed.app->PersistentDataPath(), Platform::AppPackage::Open(zip.string()));
    {
        const Platform::ScopedCurrent<Platform::Application> useZip(&app);
        Console::OpenConsoleServer();
    }
    EXPECT_FALSE(bed.log.Contains(kFailed));
}

TEST(LoadDllConsoleLink, ReconnectSucceedsOnTheThirdAttempt) {
    TestConsoleServer server;
    ConsoleBed bed;
    bed.AllowConnect();
    bed.WriteEndpoint("no-port-in-this-file");
    auto console = bed.Place();
    // Init's, then the routine's first attempt in the first frame.
    ASSERT_EQ(bed.log.Count("ConnectConsoleServer Failedno-port-in-this-file:3005 : "), 2);
    ASSERT_TRUE(bed.harness.RunUntil([&] { return bed.log.Count(kFailed) == 3; }, 1000));
    EXPECT_EQ(bed.log.Count("重连 Console Server"), 1);
    bed.WriteEndpoint(server.Endpoint());
    ASSERT_TRUE(bed.harness.RunUntil([&] { return bed.log.Contains("重连Console Server成功"); }, 400));
    EXPECT_EQ(bed.log.Count(kFailed), 3);
    EXPECT_FALSE(Access::Reconnecting(*console));
    ASSERT_TRUE(server.WaitFor([&] { return !ConsoleFrames(server.Received(0)).empty(); }));
    EXPECT_EQ(ConsoleFrames(server.Received(0)).at(0), kHello);
}

TEST(LoadDllConsoleLink, ReconnectGivesUpAfterTenAttemptsThreeSecondsApart) {
    ConsoleBed bed;
    bed.AllowConnect();
    bed.WriteEndpoint("no-port-in-this-file");
    auto console = bed.Place();
    const double start = bed.harness.clock.RealtimeSinceStartup();
    ASSERT_TRUE(
        bed.harness.RunUntil([&] { return bed.log.Contains("重连Console Server失败次数过多！"); }, 3000));
    EXPECT_EQ(bed.log.Count(kFailed), 11);
    EXPECT_GE(bed.harness.clock.RealtimeSinceStartup() - start, 30.0 - 1e-6);
    bed.harness.Step(600);  // the flag stays set: no further routine
    EXPECT_EQ(bed.log.Count("重连 Console Server"), 1);
    EXPECT_EQ(bed.log.Count(kFailed), 11);
    EXPECT_TRUE(Access::Reconnecting(*console));
}

TEST(LoadDllConsoleLink, AServerThatNeverAcceptsBoundsTheConnectAndStartsTheReconnect) {
    // A listener with a full backlog: further connects get no answer.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 0) break;  // this one hangs: the queue is full
    }

    ConsoleBed bed;
    bed.AllowConnect();
    bed.WriteEndpoint("127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    auto console = bed.Place();
    EXPECT_FALSE(bed.log.Contains("ConnectConsoleServer"));  // no line for the bound
    bed.harness.Step();
    EXPECT_EQ(bed.log.Count("重连 Console Server"), 1);
    EXPECT_TRUE(Access::Reconnecting(*console));
    bed.harness.engine.GetScene().Destroy(&console->Object());  // ends the routine
    bed.harness.Step();
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}
