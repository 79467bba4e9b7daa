// The console's link to the remote console server: device name, endpoint, bounded connect, hello,
// frames out (blocking, main thread) and in (one receive at a time on the network worker, with the
// reassembly there), disconnect, and the per-frame check with its reconnect routine.
//
// Frames both ways: a 16-bit little-endian payload length, then the payload (UTF-8, no terminator).
#include <utf8.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "Base/Scripts/LoadDllConsole.h"
#include "Platform/core/ProcessState.h"
#include "Platform/host/Application.h"
#include "Platform/host/DeviceIdentity.h"
#include "Platform/storage/FileSystem.h"
#include "TkSettings.h"

namespace TKBase {
namespace {

constexpr std::size_t kMaxPayload = 0xFFFF;
constexpr auto kConnectWait = std::chrono::milliseconds(500);

// The link's process-wide state. Never destroyed: a receive completion may still run on the
// worker while the process exits.
struct LinkState {
    std::mutex socketMutex;  // LogSocket: replaced on the main thread, read by the worker
    std::shared_ptr<Platform::TcpSocket> LogSocket;

    std::mutex receiveMutex;  // the reassembly and its text, taken one chunk at a time
    std::array<std::uint8_t, LoadDllConsole::MsgBufferSize> MsgBuffer{};
    std::size_t BufferPos = 0;
    std::optional<std::string> LuaScript;
};

LinkState& Link() {
    static auto* link = new LinkState();
    return *link;
}

std::shared_ptr<Platform::TcpSocket> CurrentSocket() {
    auto& link = Link();
    std::lock_guard lock(link.socketMutex);
    return link.LogSocket;
}

// The socket for a send. The socket is replaced only on the main thread, and the worker only
// reads it, so the main thread reads it without the lock or a share: it outlives the send. Any
// other thread takes a share under the lock.
class SendingSocket {
public:
    SendingSocket() {
        auto& link = Link();
        if (Platform::Log::IsMainThread()) {
            socket_ = link.LogSocket.get();
            return;
        }
        std::lock_guard lock(link.socketMutex);
        share_ = link.LogSocket;
        socket_ = share_.get();
    }
    Platform::TcpSocket* operator->() const { return socket_; }
    explicit operator bool() const { return socket_ != nullptr; }

private:
    std::shared_ptr<Platform::TcpSocket> share_;
    Platform::TcpSocket* socket_ = nullptr;
};

void ReplaceSocket(std::shared_ptr<Platform::TcpSocket> socket) {
    std::shared_ptr<Platform::TcpSocket> previous;
    {
        auto& link = Link();
        std::lock_guard lock(link.socketMutex);
        previous = std::exchange(link.LogSocket, std::move(socket));
    }
    if (previous) previous->Close();  // its receive chain ends through the identity check
}

void ResetLink() {
    ReplaceSocket(nullptr);
    auto& link = Link();
    {
        std::lock_guard lock(link.receiveMutex);
        link.BufferPos = 0;
        link.LuaScript.reset();
    }
    LoadDllConsole::m_Name = "X";
}

const Platform::ProcessState::Registrar kReset{"LoadDllConsole link", &ResetLink};

// One or more frames for the text: a text over 65,535 bytes is cut between UTF-8 characters, so
// no length wraps and the frames' payloads joined give the text back.
void AppendFrames(std::vector<std::uint8_t>& out, std::string_view text) {
    std::size_t pos = 0;
    do {
        std::size_t n = std::min(kMaxPayload, text.size() - pos);
        if (pos + n < text.size()) {
            std::size_t cut = pos + n;
            while (cut > pos && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            if (cut > pos) n = cut - pos;  // not UTF-8 at all: cut at the byte limit
        }
        out.push_back(static_cast<std::uint8_t>(n & 0xFF));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(pos),
                   text.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < text.size());
}

// The frames of a text given in pieces, written once into a buffer that every send of the thread
// reuses, so a mirrored message costs no allocation. A send made while the buffer is in use (a
// line logged from inside a send) gets a buffer of its own.
class FrameBuffer {
public:
    FrameBuffer() : thread_(ThreadBuffer()), bytes_(thread_.inUse ? own_ : thread_.bytes) {
        thread_.inUse = true;
    }
    ~FrameBuffer() {
        if (&bytes_ == &thread_.bytes) thread_.inUse = false;
    }
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    std::span<const std::uint8_t> Build(std::initializer_list<std::string_view> pieces) {
        std::size_t total = 0;
        for (auto piece : pieces) total += piece.size();
        bytes_.clear();
        if (total > kMaxPayload) {  // rare: cut into several frames
            std::string text;
            text.reserve(total);
            for (auto piece : pieces) text += piece;
            AppendFrames(bytes_, text);
            return bytes_;
        }
        bytes_.resize(2 + total);
        bytes_[0] = static_cast<std::uint8_t>(total & 0xFF);
        bytes_[1] = static_cast<std::uint8_t>(total >> 8);
        std::size_t at = 2;
        for (auto piece : pieces) {
            if (piece.empty()) continue;
            std::memcpy(bytes_.data() + at, piece.data(), piece.size());
            at += piece.size();
        }
        return bytes_;
    }

private:
    struct Shared {
        std::vector<std::uint8_t> bytes;
        bool inUse = false;
    };
    // The runtime library is loaded with the program, never opened later, so the buffer can sit
    // in the static thread-local block: reaching it costs no call.
    static Shared& ThreadBuffer() {
        [[gnu::tls_model("initial-exec")]] static thread_local Shared shared;
        return shared;
    }
    Shared& thread_;
    std::vector<std::uint8_t> own_;
    std::vector<std::uint8_t>& bytes_;
};

std::string Hello(const std::string& name) {
    return "$set~^client$" + name + ",x\r\n";
}

// Length in UTF-16 code units, as the endpoint file's length is counted.
std::size_t TextLength(std::string_view text) {
    std::size_t length = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) length += c >= 0xF0 ? 2 : 1;
    }
    return length;
}

std::uint16_t ParsePort(std::string_view piece) {
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!piece.empty() && isSpace(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && isSpace(piece.back())) piece.remove_suffix(1);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    long long value = -1;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size()) {
        throw std::runtime_error("the port '" + std::string(piece) + "' is not a number");
    }
    if (value < 0 || value > 65535) {
        throw std::runtime_error("the port " + std::string(piece) + " lies outside 0 to 65535");
    }
    return static_cast<std::uint16_t>(value);
}

// "Console.txt" of a packaged-files folder on the file system overrides the built-in endpoint.
void ReadEndpoint(std::string& address, int& port) {
    auto* app = Platform::Application::CurrentOrNull();
    if (!app) return;
    const std::filesystem::path folder = app->PackagedFilesPath();
    if (folder.empty() || !Platform::FileSystem::DirectoryExists(folder)) return;  // inside a zip
    const auto file = folder / "Console.txt";
    if (!Platform::FileSystem::Exists(file)) return;
    const std::string text = Platform::FileSystem::ReadAllText(file);
    if (TextLength(text) <= 10) return;
    const auto colon = text.find(':');
    address = text.substr(0, colon);
    if (colon == std::string::npos) throw std::runtime_error("Console.txt holds no ':' before a port");
    const auto end = text.find(':', colon + 1);
    port =
        ParsePort(std::string_view(text).substr(colon + 1, end == std::string::npos ? end : end - colon - 1));
}

}  // namespace

bool LoadDllConsole::LinkUp() {
    auto socket = CurrentSocket();
    return socket && socket->Connected();
}

std::optional<std::string> LoadDllConsole::LuaScript() {
    auto& link = Link();
    std::lock_guard lock(link.receiveMutex);
    return link.LuaScript;
}

std::string LoadDllConsole::GetDeviceName() {
    const auto identity = Platform::DeviceIdentity::Current();
    std::string name = identity.name;
    if (name.empty() || name == "<unknown>") name = identity.model;
    name += "_" + identity.uniqueIdentifier.substr(0, 8);
    Platform::Log::Info("ConsoleWindows GetDeviceName: " + name);
    return name;
}

void LoadDllConsole::Send(std::string_view msg) {
    SendJoined({msg});
}

void LoadDllConsole::SendJoined(std::initializer_list<std::string_view> pieces) {
    const SendingSocket socket;
    if (!socket || !socket->Connected()) return;
    FrameBuffer frames;
    socket->Send(frames.Build(pieces));
}

void LoadDllConsole::ConnectConsoleServer(const std::string& name) {
    m_Name = name;
    if (LinkUp()) {
        Send(Hello(name));  // unguarded: a failure here reaches the caller
        return;
    }
    std::string address = TkSettings::ConsoleHost;
    int port = static_cast<int>(TkSettings::ConsolePort);
    try {
        auto socket = std::make_shared<Platform::TcpSocket>();
        ReplaceSocket(socket);
        ReadEndpoint(address, port);
        socket->Connect(address, static_cast<std::uint16_t>(port), kConnectWait);
        if (!socket->Connected()) return;  // the per-frame check takes it from here
        Send(Hello(name));
        ReceiveAsync();
        const std::string endpoint = address + ":" + std::to_string(port);
        if (LinkUp()) {
            Platform::Log::Info("ConnectConsoleServer" + endpoint + " OK!");
        } else {
            ReplaceSocket(nullptr);
            Platform::Log::Warning("ConnectConsoleServer" + endpoint + " Failed!");
        }
    } catch (const std::exception& e) {
        Platform::Log::Warning("ConnectConsoleServer Failed" + address + ":" + std::to_string(port) + " : " +
                               e.what());
    }
}

void LoadDllConsole::OpenConsoleServer() {
    ConnectConsoleServer(GetDeviceName());
}

void LoadDllConsole::DisconnectConsole() {
    if (LinkUp()) ReplaceSocket(nullptr);
}

void LoadDllConsole::ReceiveAsync() {
    auto socket = CurrentSocket();
    if (!socket || !socket->Connected()) return;
    socket->ReceiveAsync(BuffSize, [weak = std::weak_ptr(socket)](const Platform::TcpSocket::Received& r) {
        OnReceived({weak, r});
    });
}

void LoadDllConsole::OnReceived(const ReceiveResult& result) {
    auto socket = result.socket.lock();
    if (!LinkUp() || !socket || socket != CurrentSocket()) {
        Platform::Log::Error("Remote Console DisConnected: ");
        return;
    }
    if (result.received.count == 0) {
        Platform::Log::Info("Remote Console Close: " + Platform::TcpSocket::ErrorName(result.received.error));
        return;
    }
    // The next receive is posted first; the single worker runs it only after this chunk is done.
    ReceiveAsync();
    if (!Reassemble({result.received.buffer->data(), result.received.count})) {
        Platform::Log::Error("Remote Console frame larger than the receive buffer; link closed");
        socket->Fail();
    }
}

void LoadDllConsole::SetData(std::span<const std::uint8_t> data, int recLength) {
    const std::size_t count = std::min(data.size(), static_cast<std::size_t>(std::max(recLength, 0)));
    if (!Reassemble(data.first(count))) {
        Platform::Log::Error("Remote Console frame larger than the receive buffer; pending bytes dropped");
    }
}

bool LoadDllConsole::Reassemble(std::span<const std::uint8_t> data) {
    auto& link = Link();
    std::lock_guard lock(link.receiveMutex);
    auto& buffer = link.MsgBuffer;
    // The chunk goes in as far as it fits; every complete frame is taken, in order, before more
    // of the chunk is appended, so a stream of frames that each fit never overflows the buffer.
    while (true) {
        const std::size_t room = buffer.size() - link.BufferPos;
        const std::size_t take = std::min(room, data.size());
        std::memcpy(buffer.data() + link.BufferPos, data.data(), take);
        data = data.subspan(take);
        const std::size_t total = link.BufferPos + take;

        std::size_t p = 0;
        while (total - p >= 2) {
            const std::size_t length = buffer[p] | (static_cast<std::size_t>(buffer[p + 1]) << 8);
            if (length > total - p - 2) {
                if (length + 2 > buffer.size()) {  // can never complete here: drop the stream
                    link.BufferPos = 0;
                    return false;
                }
                break;
            }
            std::size_t payload = length;
            if (payload > 0 && buffer[p + 2 + payload - 1] == 0) --payload;
            if (length > 0) {
                const auto* first = reinterpret_cast<const char*>(buffer.data() + p + 2);
                std::string text;
                if (utf8::is_valid(first, first + payload)) {
                    text.assign(first, payload);
                } else {
                    utf8::replace_invalid(first, first + payload, std::back_inserter(text));
                }
                if (link.LuaScript) {
                    *link.LuaScript += text;
                } else {
                    link.LuaScript = std::move(text);
                }
            }
            p += 2 + length;
        }
        if (p > 0 && p < total) std::memmove(buffer.data(), buffer.data() + p, total - p);
        link.BufferPos = total - p;
        if (data.empty()) return true;
    }
}

void LoadDllConsole::CheckConnect() {
    auto socket = CurrentSocket();
    if (socket && !socket->Connected() && !_bReConnecting) StartRoutine(ReConnect());
}

Platform::Routine LoadDllConsole::ReConnect() {
    _bReConnecting = true;
    if (LinkUp()) co_return;
    Platform::Log::Info("重连 Console Server");
    for (int attempt = 0; attempt < 10; ++attempt) {
        ConnectConsoleServer(GetDeviceName());
        if (LinkUp()) {
            _bReConnecting = false;
            Platform::Log::Info("重连Console Server成功");
            co_return;
        }
        co_await Platform::WaitSeconds(3);
    }
    Platform::Log::Info("重连Console Server失败次数过多！");
}

}  // namespace TKBase
