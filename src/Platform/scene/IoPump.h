// IoPump: a source of main-thread I/O completions that the main loop waits on between frames
// (the HTTP client is one). The loop calls Wait with the time left until the next frame is due;
// a pump blocks at most that long on its sockets, then signals the Completions of whatever
// finished, and the loop resumes their routines at once.
#pragma once

#include <chrono>

namespace Platform {

class IoPump {
public:
    virtual ~IoPump() = default;
    // True while transfers are in flight.
    virtual bool Busy() const = 0;
    // Blocks up to maxWait on the pump's sockets, then dispatches finished work on this thread.
    virtual void Wait(std::chrono::milliseconds maxWait) = 0;
};

}  // namespace Platform
