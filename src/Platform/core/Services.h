// The ambient services: objects that code reaches through T::Current() instead of a parameter,
// because the system's own code (the launcher, the console, the game's modules) calls them as
// platform statics. Every one of them is installed the same way, for a scope:
//
//     Platform::ScopedCurrent<Platform::Clock> useManual(&manualClock);
//
// and the previous one is back when the scope ends. Objects that are current for their whole
// life (the engine and what it owns) hold a ScopedCurrent member.
//
//   service           slot          when none is installed
//   Clock             process-wide  the real clock
//   Application       process-wide  Current() throws
//   Preferences       process-wide  Current() throws
//   HostBridge        process-wide  the desktop stand-in bridge
//   Engine            per thread    Current() throws; the engine installs itself
//   Scene             per thread    Current() throws; the scene installs itself
//   Scheduler         per thread    Current() throws; the scheduler installs itself
//   HttpClient        process-wide  Current() throws; the newest live client is current. Clients
//                                   may go in any order, so it keeps the list of live ones
//                                   instead of a slot, and installs itself
//   IoWorker          per thread    Current() throws; the engine installs its own
//   Input             per thread    Current() throws; the engine installs its own
//   ImmediateGui      per thread    Current() throws; the window or a test installs one
//   DeviceIdentity    process-wide  read from the system on each call
//
// A service names its slot with a public static CurrentSlot(): std::atomic<T*>& for a
// process-wide slot (read from worker threads too), T*& to a thread_local for a per-thread one.
// New services add a line to the table above.
#pragma once

#include <atomic>
#include <utility>

namespace Platform {

template <class T>
class ScopedCurrent {
public:
    explicit ScopedCurrent(T* service) : previous_(Exchange(T::CurrentSlot(), service)) {}
    ~ScopedCurrent() { Exchange(T::CurrentSlot(), previous_); }
    ScopedCurrent(const ScopedCurrent&) = delete;
    ScopedCurrent& operator=(const ScopedCurrent&) = delete;

private:
    static T* Exchange(std::atomic<T*>& slot, T* value) { return slot.exchange(value); }
    static T* Exchange(T*& slot, T* value) { return std::exchange(slot, value); }

    T* previous_;
};

}  // namespace Platform
