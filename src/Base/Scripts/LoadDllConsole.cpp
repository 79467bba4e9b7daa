// The console component: styles, the three-day gate, the log capture with its mirrored texts, the
// per-frame step and the window. The link's operations are in LoadDllConsoleLink.cpp.
#include "Base/Scripts/LoadDllConsole.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <utility>

#include "Platform/core/Clock.h"
#include "Platform/host/Application.h"
#include "Platform/scene/ComponentRegistry.h"
#include "Platform/storage/Preferences.h"

namespace TKBase {
namespace {

using Platform::GuiColor;
using Platform::LogType;

constexpr const char* kLastExecuteKey = "ConsoleLastExecuteTime";
constexpr GuiColor kGreen{0, 1, 0, 1};
constexpr GuiColor kRed{1, 0, 0, 1};
constexpr GuiColor kYellow{1, 0.92156863F, 0.015686275F, 1};

const bool registered = [] {
    Platform::RegisterComponent<LoadDllConsole>("LoadDllConsole");
    return true;
}();

struct ScreenSize {
    int width = 0;
    int height = 0;
};

ScreenSize Screen() {
    auto* app = Platform::Application::CurrentOrNull();
    return app ? ScreenSize{app->ScreenWidth(), app->ScreenHeight()} : ScreenSize{};
}

Platform::GuiRect WindowRectFor(ScreenSize screen) {
    return {static_cast<float>(LoadDllConsole::margin), static_cast<float>(LoadDllConsole::margin),
            static_cast<float>(screen.width - 2 * LoadDllConsole::margin),
            static_cast<float>(screen.height - 2 * LoadDllConsole::margin)};
}

bool IsErrorKind(LogType type) {
    return type == LogType::Error || type == LogType::Assert || type == LogType::Exception;
}

std::optional<Platform::KeyCode> KeyFromName(std::string_view name) {
    using Platform::KeyCode;
    static const std::map<std::string_view, KeyCode> names = {
        {"None", KeyCode::None},     {"BackQuote", KeyCode::BackQuote},
        {"Escape", KeyCode::Escape}, {"Return", KeyCode::Return},
        {"Space", KeyCode::Space},   {"Backspace", KeyCode::Backspace},
        {"Tab", KeyCode::Tab},       {"Up", KeyCode::Up},
        {"Down", KeyCode::Down},     {"Left", KeyCode::Left},
        {"Right", KeyCode::Right},
    };
    auto it = names.find(name);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

// The default decimal form of a 32-bit float: the shortest text that reads back as the same value.
std::string FloatText(float value) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("NaN");
}

// A calendar reading as seconds, as if both readings were in one zone.
double CivilSeconds(std::tm reading) {
    return static_cast<double>(::timegm(&reading));
}

}  // namespace

LoadDllConsole::LoadDllConsole() {
    const ScreenSize screen = Screen();
    const int half = screen.width / 2;  // integer division, as the rectangle is defined
    errorButtonRect = {static_cast<float>(half), 50, 60, 40};
    windowRect = WindowRectFor(screen);
}

LoadDllConsole::~LoadDllConsole() {
    if (logCallback_ != 0) Platform::Log::RemoveCallback(logCallback_);
}

void LoadDllConsole::ApplyFields(const nlohmann::json& fields) {
    if (!fields.is_object()) return;
    auto key = fields.find("toggleKey");
    if (key != fields.end() && key->is_string()) {
        if (auto code = KeyFromName(key->get<std::string>())) toggleKey = *code;
    }
    auto flag = [&](const char* name, bool& field) {
        auto it = fields.find(name);
        if (it != fields.end() && it->is_boolean()) field = it->get<bool>();
    };
    flag("shakeToOpen", shakeToOpen);
    flag("restrictLogCount", restrictLogCount);
    auto acceleration = fields.find("shakeAcceleration");
    if (acceleration != fields.end() && acceleration->is_number()) {
        shakeAcceleration = acceleration->get<float>();
    }
    auto count = fields.find("maxLogs");
    if (count != fields.end() && count->is_number_integer()) maxLogs = count->get<int>();
}

void LoadDllConsole::OnCreated() {
    Init();
    logCallback_ = Platform::Log::AddCallback([this](std::string_view message, std::string_view stackTrace,
                                                     LogType type) { HandleLog(message, stackTrace, type); });
}

void LoadDllConsole::OnDestroyed() {
    if (logCallback_ != 0) Platform::Log::RemoveCallback(logCallback_);
    logCallback_ = 0;
}

void LoadDllConsole::Init() {
    for (auto [style, color] :
         {std::pair{&mStyleLog, kGreen}, std::pair{&mStyleWarning, kYellow}, std::pair{&mStyleError, kRed}}) {
        style->textColor = color;
        style->fontSize = 32;
        style->bold = true;
    }
    _LastSendTime = static_cast<float>(Platform::Clock::Current().RealtimeSinceStartup());
    mStyleButton.fontSize = 32;
    mStyleButton.textColor = kRed;
    mStyleButton.bold = true;
    mStyleButton.marginLeft = 40;
    mStyleButton.marginTop = 40;
    _debugStyle = Platform::GuiStyle();
    _debugStyle.fontSize = 32;
    _debugStyle.textColor = kGreen;
    _debugStyle.background = GuiColor{0.3F, 0.3F, 0.3F, 0.9F};

    if (IsWithinRecentDaysPrefStore(3)) {
        ConnectConsoleServer(GetDeviceName());
    } else {
        Platform::Log::Info("ConsoleWindow: 本地时间超过3天，跳过执行。");
    }
}

bool LoadDllConsole::IsWithinRecentDaysPrefStore(int days) {
    try {
        auto& preferences = Platform::Preferences::Current();
        if (!preferences.HasKey(kLastExecuteKey)) return false;
        const std::int32_t stored = preferences.GetInt(kLastExecuteKey);
        if (stored <= 0) return false;

        const std::time_t storedTime = stored;
        std::tm storedUtc{};
        if (::gmtime_r(&storedTime, &storedUtc) == nullptr) {
            throw std::runtime_error("cannot read the stored time as a date");
        }
        const auto now = Platform::Clock::Current().Now();
        const auto wholeSeconds = std::chrono::floor<std::chrono::seconds>(now);
        const std::time_t nowTime = wholeSeconds.time_since_epoch().count();
        std::tm nowLocal{};
        if (::localtime_r(&nowTime, &nowLocal) == nullptr) {
            throw std::runtime_error("cannot read the local time");
        }
        const double fraction = std::chrono::duration<double>(now - wholeSeconds).count();
        // Local reading against UTC reading, as they stand: the zone's offset is part of the age.
        const double age = (CivilSeconds(nowLocal) + fraction - CivilSeconds(storedUtc)) / 86400.0;
        return age >= 0 && age <= days;
    } catch (const std::exception& e) {
        Platform::Log::Warning(std::string("ConsoleWindow: 读取PrefStore时间失败: ") + e.what());
        return false;
    }
}

LoadDllConsole::LogData LoadDllConsole::LogList::operator[](std::size_t i) const {
    const Slot& slot = slots_[i];
    const char* message = text_.data() + slot.offset;
    return {{message, slot.messageLength}, {message + slot.messageLength, slot.stackTraceLength}, slot.type};
}

void LoadDllConsole::LogList::clear() {
    slots_.clear();
    text_.clear();
}

// Drops the oldest entries and moves the rest of the text to the front. A buffer far larger than
// what stays (one huge message went) is let go, so it does not pin memory.
void LoadDllConsole::LogList::Trim(std::size_t count) {
    const std::size_t from = slots_[count].offset;
    slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(count));
    for (Slot& slot : slots_) slot.offset -= from;
    text_.erase(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(from));
    constexpr std::size_t kKeep = std::size_t{4} << 20;
    if (text_.capacity() > kKeep && text_.capacity() > 4 * text_.size()) text_.shrink_to_fit();
}

void LoadDllConsole::LogList::Add(std::string_view message, std::string_view stackTrace, LogType type) {
    if (slots_.size() > 10000) Trim(9000);
    // A text that does not fit the entry's 32-bit lengths is cut: no log message is that long.
    constexpr std::size_t kLimit = 0xFFFFFFFFu;
    message = message.substr(0, kLimit);
    stackTrace = stackTrace.substr(0, kLimit);
    if (slots_.capacity() == 0) slots_.reserve(10001);
    slots_.push_back({text_.size(), static_cast<std::uint32_t>(message.size()),
                      static_cast<std::uint32_t>(stackTrace.size()), type});
    text_.insert(text_.end(), message.begin(), message.end());
    text_.insert(text_.end(), stackTrace.begin(), stackTrace.end());
}

void LoadDllConsole::HandleLog(std::string_view message, std::string_view stackTrace, LogType type) {
    logs.Add(message, stackTrace, type);
    if (IsErrorKind(type) && !visible) _ShowErrorButton = true;

    try {
        switch (type) {
            case LogType::Exception:
                SendJoined({"Exception: ", message, stackTrace, "\n"});
                break;
            case LogType::Error:
                SendJoined({"Error: ", message, stackTrace, "\n"});
                break;
            case LogType::Warning:
                SendJoined({"Warning: ", message, "\n"});
                break;
            case LogType::Assert:
            case LogType::Log:
                SendJoined({message, "\n"});
                break;
        }
    } catch (const std::exception&) {
        // A failed send leaves the socket not connected: the next per-frame check reconnects,
        // and its lines tell. A log call never fails because the mirror did.
    }
}

void LoadDllConsole::Log(LogType logType, std::string_view log) {
    if (!LinkUp()) return;
    switch (logType) {
        case LogType::Error:
            SendJoined({"Error: ", log});
            break;
        case LogType::Warning:
            SendJoined({"Warning: ", log});
            break;
        case LogType::Exception:
            SendJoined({"Exception: ", log});
            break;
        case LogType::Assert:
        case LogType::Log:
            Send(log);
            break;
    }
}

void LoadDllConsole::ShowConsole(bool isShow) {
    if (!visible && isShow) {
        const ScreenSize screen = Screen();
        windowRect = WindowRectFor(screen);
        Platform::Log::Warning("ShowConsole: " + std::to_string(screen.width) + " X " +
                               std::to_string(screen.height) + " ");
    }
    visible = isShow;
}

void LoadDllConsole::OnFrame() {
    CheckConnect();

    const ScreenSize screen = Screen();
    if (screen.width != _LastWidth) {
        _LastWidth = screen.width;
        windowRect = WindowRectFor(screen);
    }

    if (auto* input = Platform::Input::CurrentOrNull()) {
        if (input->GetKeyDown(toggleKey)) ShowConsole(!visible);
        if (shakeToOpen) {
            const auto a = input->GetAcceleration();
            if (a.x * a.x + a.y * a.y + a.z * a.z > shakeAcceleration) ShowConsole(true);
        }
        const auto& touches = input->Touches();
        if (visible && !touches.empty() && touches.front().phase == Platform::TouchPhase::Moved) {
            scrollPosition.y += touches.front().deltaY;
        }
    }

    _FrameCount += 1;
    const double now = Platform::Clock::Current().RealtimeSinceStartup();
    if (now - _LastSendTime > MAX_TIMEOUT) {
        const float rate = _FrameCount / MAX_TIMEOUT;
        _LastSendTime = static_cast<float>(now);
        _FrameCount = 0;
        Platform::Log::Info("FPS:" + FloatText(rate));
    }
}

void LoadDllConsole::OnDrawGui() {
    auto* gui = Platform::ImmediateGui::CurrentOrNull();
    if (!gui) return;  // no window: nothing to draw on
    if (_ShowErrorButton && gui->Button(errorButtonRect, showErrorLabel, mStyleButton)) {
        ShowConsole(true);
        _ShowErrorButton = false;
    }
    if (visible) {
        windowRect = gui->Window(
            windowId, windowRect, [this](int id) { DrawConsoleWindow(id); }, windowTitle);
    }
}

void LoadDllConsole::DrawConsoleWindow(int /*windowID*/) {
    DrawLogsList();
    DrawToolbar();
    Platform::ImmediateGui::Current().DragWindow(titleBarRect);
}

void LoadDllConsole::DrawLogsList() {
    auto& gui = Platform::ImmediateGui::Current();
    const Platform::GuiScrollbarSizes remembered = gui.ScrollbarSizes();
    gui.SetScrollbarSizes({30, 28, 30, 28});
    scrollPosition = gui.BeginScrollView(scrollPosition, _debugStyle);
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const LogData entry = logs[i];
        if (collapse && i > 0 && entry.message == logs[i - 1].message) continue;
        switch (entry.type) {
            case LogType::Warning:
                gui.Label(entry.message, mStyleWarning);
                break;
            case LogType::Log:
                gui.Label(entry.message, mStyleLog);
                break;
            case LogType::Error:
            case LogType::Assert:
            case LogType::Exception:
                gui.Label(entry.message, mStyleError);
                gui.Label(entry.stackTrace, mStyleError);
                break;
        }
    }
    gui.EndScrollView();
    gui.SetContentColor({1, 1, 1, 1});
    gui.SetScrollbarSizes(remembered);
}

void LoadDllConsole::DrawToolbar() {
    auto& gui = Platform::ImmediateGui::Current();
    gui.BeginHorizontal();
    if (gui.LayoutButton(clearLabel)) logs.clear();
    if (gui.LayoutButton(closeLabel)) ShowConsole(false);
    collapse = gui.Toggle(collapse, collapseLabel, false);
    gui.EndHorizontal();
}

}  // namespace TKBase
