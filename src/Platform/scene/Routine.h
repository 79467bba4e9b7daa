// Resumable routines: C++20 coroutines stepped on the main loop.
//
// A Routine starts lazily. Awaiting a child stores the parent as the child's continuation and
// transfers to it symmetrically; the child's final step returns to the parent. An exception ends
// the routine that raised it and is rethrown in the routine awaiting it; a top-level routine's
// exception is logged with the exception severity. Top-level routines belong to an owner (a
// component): Scheduler::StopAll(owner) destroys their frames, and every awaiter deregisters in
// its destructor, so nothing dangles.
//
// Waits: WaitSeconds (loop time), NextFrame, EndOfFrame, another Routine, a Completion (the hook
// that I/O such as HTTP requests signal from the main loop).
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include "Platform/core/Services.h"

namespace Platform {

class Scheduler;
struct TopRoutine;

// Anything a coroutine can be suspended on. Registered in one wait list at a time.
class Waiter {
public:
    Waiter() = default;
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;
    virtual ~Waiter();

    bool IsWaiting() const { return list_ != nullptr || timer_ != nullptr; }

protected:
    std::coroutine_handle<> handle_;

private:
    friend class Scheduler;
    friend class Completion;
    friend struct WaitListOps;
    std::list<Waiter*>* list_ = nullptr;
    std::list<Waiter*>::iterator pos_{};
    std::multimap<std::pair<double, std::uint64_t>, Waiter*>* timer_ = nullptr;
    std::multimap<std::pair<double, std::uint64_t>, Waiter*>::iterator timerPos_{};
    std::uint64_t frame_ = 0;
};

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() noexcept {}
    };

    struct promise_type {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;
        TopRoutine* top = nullptr;

        Routine get_return_object() noexcept { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(handle_); }
    bool Done() const { return !handle_ || handle_.done(); }

    // Awaiting a child routine.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
        handle_.promise().continuation = parent;
        return handle_;
    }
    void await_resume() {
        if (handle_ && handle_.promise().error) {
            std::rethrow_exception(handle_.promise().error);
        }
    }

private:
    friend class Scheduler;
    explicit Routine(Handle h) : handle_(h) {}
    void Reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }
    Handle handle_;
};

using RoutineId = std::uint64_t;

// The per-thread routine scheduler of the main loop. One is current at a time (the engine's).
class Scheduler {
public:
    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    static Scheduler& Current();
    static Scheduler* CurrentOrNull();
    static Scheduler*& CurrentSlot();

    // Runs the routine's first step now; later steps run on the main loop. The owner may be null.
    RoutineId Start(Routine routine, const void* owner = nullptr);
    bool IsRunning(RoutineId id) const;
    // Destroys the routine's frames (deferred to the end of its step when it is running).
    void Stop(RoutineId id);
    void StopAll(const void* owner);
    std::size_t RunningCount() const;

    // Loop integration.
    void BeginFrame(std::uint64_t frame, double now);
    // Step 4 of a frame: timers that are due, the next-frame list, then ready completions.
    void ResumeFrameWaits();
    // Resumes routines whose completion was signalled; called again while the loop idles.
    void ResumeReady();
    bool HasReady() const { return !ready_.empty(); }
    // Step 7: the end-of-frame list.
    void ResumeEndOfFrame();
    // Loop time of the earliest timer, or a negative value when none waits.
    double NextTimerDue() const;
    double Now() const { return now_; }
    std::uint64_t Frame() const { return frame_; }

    // Used by the awaiters.
    void AddTimer(Waiter& w, double due);
    void AddNextFrame(Waiter& w);
    void AddEndOfFrame(Waiter& w);
    void AddReady(Waiter& w);
    static void Remove(Waiter& w);

private:
    friend struct Routine::FinalAwaiter;
    void ResumeBatch(std::list<Waiter*>& batch);
    void Reap();

    std::list<std::unique_ptr<TopRoutine>> tops_;
    std::list<Waiter*> nextFrame_;
    std::list<Waiter*> endOfFrame_;
    std::list<Waiter*> ready_;
    std::multimap<std::pair<double, std::uint64_t>, Waiter*> timers_;
    std::uint64_t timerSeq_ = 0;
    std::uint64_t frame_ = 0;
    double now_ = 0;
    RoutineId nextId_ = 1;
    int running_ = 0;
    bool reapPending_ = false;
    // Last, so the scheduler is current for its whole life; the previous one comes back after.
    ScopedCurrent<Scheduler> current_{this};
};

// Waits a number of seconds of loop time; resumes in the first frame step 4 at or after it.
class WaitSeconds final : public Waiter {
public:
    explicit WaitSeconds(double seconds) : seconds_(seconds) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}

private:
    double seconds_;
};

// Resumes in step 4 of the next frame.
class NextFrame final : public Waiter {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}
};

// Resumes at the end of the current frame (step 7); reusable, one await at a time.
class EndOfFrame final : public Waiter {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}
};

// A one-shot signal set on the main thread (by I/O completions); awaiting it suspends until Set.
// Awaiting a set completion goes on at once. Waiters resume through the scheduler's ready list.
class Completion {
public:
    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion();

    bool IsSet() const { return set_; }
    void Set();
    void Reset() { set_ = false; }

    class Awaiter final : public Waiter {
    public:
        explicit Awaiter(Completion& c) : completion_(c) {}
        bool await_ready() const noexcept { return completion_.set_; }
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const noexcept {}

    private:
        Completion& completion_;
    };
    Awaiter operator co_await() { return Awaiter(*this); }

private:
    friend class Awaiter;
    bool set_ = false;
    std::list<Waiter*> waiters_;
};

}  // namespace Platform
