#include "Base/Scripts/BaseSdkTool.h"

#include <exception>

#include "Platform/core/Clock.h"
#include "Platform/core/ErrorText.h"
#include "Platform/core/Json.h"
#include "Platform/core/Log.h"

namespace TKBase {

using Platform::HostBridge;
using Platform::HostBridgeError;
using Platform::Log;

// Field tables for the JSON writer: compact, declaration order, RFC 8259 escaping, none as null.
constexpr auto JsonFields(std::type_identity<BaseSdkTool::PlatformEventReportData>) {
    using Data = BaseSdkTool::PlatformEventReportData;
    return std::tuple{TK_JSON_FIELD(Data, eventName), TK_JSON_FIELD(Data, ext)};
}

constexpr auto JsonFields(std::type_identity<BaseSdkTool::PlatformEventReportExtData>) {
    using Ext = BaseSdkTool::PlatformEventReportExtData;
    return std::tuple{TK_JSON_FIELD(Ext, time), TK_JSON_FIELD(Ext, msg), TK_JSON_FIELD(Ext, key)};
}

Platform::HostObject BaseSdkTool::mainActivity;
bool BaseSdkTool::s_lookupDone = false;

namespace {

std::string StackTrace(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HostBridgeError& e) {
        return e.StackTrace();
    } catch (...) {
        return {};
    }
}

}  // namespace

void BaseSdkTool::PlatformEventReport(const std::optional<std::string>& parameter) {
    if (!s_lookupDone) {
        s_lookupDone = true;
        FindMainActivity();
    }
    PlatformEventReportData data;
    data.eventName = parameter;
    PlatformEventReportExtData ext;
    ext.time = Platform::Clock::ToUnixSeconds(Platform::Clock::Current().Now());
    ext.msg = parameter;
    ext.key = parameter;
    data.ext = Platform::Json::Write(ext);
    OnPlatformEventReport(Platform::Json::Write(data));
}

void BaseSdkTool::FindMainActivity() {
    auto& bridge = HostBridge::Current();
    std::optional<Platform::HostClass> playerClass;
    try {
        playerClass = bridge.FindPlayerClass();
        mainActivity = bridge.GetStaticObjectField(*playerClass, "currentActivity");
        if (!mainActivity) {
            Log::Error("MainActivity获取失败: 返回null");
        } else {
            std::string name = bridge.GetClassName(mainActivity);
            Log::Info("MainActivity类名 1: " + name);
            if (name.find("MainActivity") != std::string::npos) {
                Log::Info("MainActivity获取成功");
            } else {
                Log::Error("获取的不是MainActivity，而是: " + name);
            }
        }
        auto opened = *playerClass;
        playerClass.reset();
        bridge.ReleaseClass(opened);
    } catch (...) {
        Log::Error("MainActivity获取失败: " + Platform::ErrorText(std::current_exception()));
        // The class handle is released on the failure path as well, so a failed lookup leaks nothing.
        if (playerClass) {
            try {
                bridge.ReleaseClass(*playerClass);
            } catch (...) {
            }
        }
    }
}

void BaseSdkTool::OnPlatformEventReport(const std::string& parameter) {
    if (!mainActivity) {
        Log::Error("MainActivity为空，无法上报");
        return;
    }
    try {
        HostBridge::Current().CallInstanceMethod(mainActivity, "platformEventReport", parameter);
        Log::Info("上报请求请求已发送: " + parameter);
    } catch (...) {
        auto error = std::current_exception();
        Log::Error("上报失败: " + Platform::ErrorText(error) + "\n" + StackTrace(error));
    }
}

const Platform::ProcessState::Registrar BaseSdkTool::resetRegistrar_{"host activity lookup", [] {
                                                                         mainActivity.reset();
                                                                         s_lookupDone = false;
                                                                     }};

}  // namespace TKBase
