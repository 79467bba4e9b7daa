// LoadDllConsole: the developer console. A component that lists every message logged on the main
// thread, shows the list in a draggable window (back-quote key, a shake, the error button) and
// mirrors each message as one frame to a remote console server over TCP. The link is one per
// process and outlives every console component: its socket, its reassembly buffer and the text
// received from the server are statics; a component only owns its reconnect routine.
//
// Threads: everything runs on the main thread except the receive completion (OnReceived, with the
// reassembly SetData), which runs on the runtime's single network worker. The socket handle and
// the received state each sit behind a small lock, so the two threads never race on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/core/Log.h"
#include "Platform/gui/ImmediateGui.h"
#include "Platform/input/Input.h"
#include "Platform/net/TcpSocket.h"
#include "Platform/scene/Component.h"
#include "Platform/scene/Routine.h"

class LoadDllConsoleTestAccess;

namespace TKBase {

class LoadDllConsole : public Platform::Component {
public:
    using LogType = Platform::LogType;

    // A finished receive with the socket it was posted on.
    struct ReceiveResult {
        std::weak_ptr<Platform::TcpSocket> socket;
        Platform::TcpSocket::Received received;
    };

    static constexpr float MAX_TIMEOUT = 180.0F;
    static constexpr int BuffSize = 10240;
    static constexpr std::size_t MsgBufferSize = 64000;
    static constexpr const char* windowTitle = "Console";
    static constexpr int margin = 30;
    static constexpr int windowId = 123456;

    static inline std::string m_Name = "X";
    static inline const std::string DebugModeKey = "PlayerDebugMode_Console";
    static inline const std::string UploadLogHistory = "PlayerDebugMode_UploadLog";
    static inline const std::map<LogType, Platform::GuiColor> logTypeColors = {
        {LogType::Assert, {1, 1, 1, 1}},
        {LogType::Error, {1, 0, 0, 1}},
        {LogType::Exception, {1, 0, 0, 1}},
        {LogType::Log, {1, 1, 1, 1}},
        {LogType::Warning, {1, 0.92156863F, 0.015686275F, 1}},
    };
    static inline const Platform::GuiContent clearLabel{"Clear", "Clear the contents of the console."};
    static inline const Platform::GuiContent closeLabel{"Close", "Close Console."};
    static inline const Platform::GuiContent collapseLabel{"Collapse", "Hide repeated messages."};
    static inline const Platform::GuiContent showErrorLabel{" ! ", "Error"};

    // The public settings; a template or the game code may give them other values.
    Platform::KeyCode toggleKey = Platform::KeyCode::BackQuote;
    bool shakeToOpen = true;
    float shakeAcceleration = 3.0F;
    bool restrictLogCount = false;
    int maxLogs = 1000;

    LoadDllConsole();
    ~LoadDllConsole() override;
    LoadDllConsole(const LoadDllConsole&) = delete;
    LoadDllConsole& operator=(const LoadDllConsole&) = delete;
    std::string TypeName() const override { return "LoadDllConsole"; }

    // The template's fields: "toggleKey" (a key name such as "BackQuote"), "shakeToOpen",
    // "shakeAcceleration", "restrictLogCount", "maxLogs". Others are ignored.
    void ApplyFields(const nlohmann::json& fields);

    void Init();
    void ShowConsole(bool isShow);

    // Mirrors one text to the server without listing it; nothing happens while the link is down.
    static void Log(LogType logType, std::string_view log);

    // The link.
    static std::string GetDeviceName();
    static void ConnectConsoleServer(const std::string& name);
    static void OpenConsoleServer();
    static void DisconnectConsole();
    // One frame while the link is up (a text over 65,535 bytes goes out as several frames, cut
    // between characters); a failed send reaches the caller.
    static void Send(std::string_view msg);
    // Send of the pieces joined, without joining them first.
    static void SendJoined(std::initializer_list<std::string_view> pieces);
    static void OnReceived(const ReceiveResult& result);
    static void SetData(std::span<const std::uint8_t> data, int recLength);
    // All text received from the server so far; none before the first frame.
    static std::optional<std::string> LuaScript();

protected:
    void OnCreated() override;
    void OnFrame() override;
    void OnDrawGui() override;
    void OnDestroyed() override;

private:
    friend class ::LoadDllConsoleTestAccess;

    // A listed message: views into the list's text, valid until the list next changes.
    struct LogData {
        std::string_view message;
        std::string_view stackTrace;
        LogType type = LogType::Log;
    };

    // The listed messages, oldest first: over 10,000 the oldest 9,000 go before the next one is
    // added. The texts lie back to back in one buffer and the entries in one array, both reused:
    // listing a message writes its bytes once, at the end, and allocates nothing once the buffers
    // have grown; the trim moves the 1,000 that stay to the front.
    class LogList {
    public:
        std::size_t size() const { return slots_.size(); }
        bool empty() const { return slots_.empty(); }
        LogData operator[](std::size_t i) const;
        void clear();
        void Add(std::string_view message, std::string_view stackTrace, LogType type);

    private:
        struct Slot {
            std::size_t offset;  // of the message in text_; the stack trace follows it
            std::uint32_t messageLength;
            std::uint32_t stackTraceLength;
            LogType type;
        };
        void Trim(std::size_t count);
        std::vector<Slot> slots_;
        std::vector<char> text_;
    };

    void HandleLog(std::string_view message, std::string_view stackTrace, LogType type);
    bool IsWithinRecentDaysPrefStore(int days);
    void DrawConsoleWindow(int windowID);
    void DrawLogsList();
    void DrawToolbar();
    void CheckConnect();
    Platform::Routine ReConnect();
    static void ReceiveAsync();
    static bool LinkUp();
    // Takes the bytes into the reassembly; false when a frame can never fit the buffer.
    static bool Reassemble(std::span<const std::uint8_t> data);

    bool _bReConnecting = false;
    // The system's own field names (an underscore before a capital): kept as the game code knows them.
    float _LastSendTime = 0;        // NOLINT(bugprone-reserved-identifier)
    float _FrameCount = 0;          // NOLINT(bugprone-reserved-identifier)
    int _LastWidth = 0;             // NOLINT(bugprone-reserved-identifier)
    bool _ShowErrorButton = false;  // NOLINT(bugprone-reserved-identifier)
    Platform::GuiStyle _debugStyle;
    Platform::GuiStyle mStyleLog;
    Platform::GuiStyle mStyleWarning;
    Platform::GuiStyle mStyleError;
    Platform::GuiStyle mStyleButton;
    LogList logs;
    Platform::GuiVec2 scrollPosition;
    bool visible = false;
    bool collapse = false;
    const Platform::GuiRect titleBarRect{0, 0, 10000, 40};
    Platform::GuiRect errorButtonRect;
    Platform::GuiRect windowRect;
    int logCallback_ = 0;  // the log-message subscription; 0 while not subscribed
};

}  // namespace TKBase
