// PumpUntil: drives an HTTP client and a routine scheduler the way the main loop does between
// frames (wait on the sockets, then resume the routines whose requests finished), until the
// condition holds or the real-time limit passes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "Platform/net/HttpClient.h"
#include "Platform/scene/Routine.h"

namespace TestSupport {

inline bool PumpUntil(Platform::HttpClient& client, Platform::Scheduler& scheduler,
                      const std::function<bool()>& condition, double maxSeconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (client.Busy()) {
            client.Wait(std::chrono::milliseconds(10));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        scheduler.ResumeReady();
    }
    return true;
}

}  // namespace TestSupport
