// IoWorker: one thread for the blocking file work that must not stall a frame (flushes to disk,
// renames, folder flushes, large writes). Jobs run one at a time in the order they were given, so
// a caller that orders its jobs gets that order on disk. A routine awaits a job as it awaits a
// request; the job's exception is rethrown there. Completions are signalled on the main thread
// inside Wait, which the main loop calls while the worker is busy (it is one of the engine's I/O
// pumps). Jobs still queued when the worker is destroyed run before it goes: nothing that was
// asked to become durable is dropped. The thread starts with the first job.
//
//     auto flushed = IoWorker::Current().Run([path] { FlushFile(path); });
//     co_await *flushed;  // the loop kept drawing frames meanwhile
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/scene/IoPump.h"
#include "Platform/scene/Routine.h"

namespace Platform {

// One job given to the worker. Awaiting it resumes once it ran, and rethrows what it threw.
class IoTask {
public:
    bool IsDone() const { return done_.IsSet(); }
    // Rethrows the job's exception, if it threw; nothing before it ran.
    void Rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

    class Awaiter {
    public:
        explicit Awaiter(IoTask& task) : task_(task), inner_(task.done_) {}
        bool await_ready() const noexcept { return inner_.await_ready(); }
        void await_suspend(std::coroutine_handle<> h) { inner_.await_suspend(h); }
        void await_resume() const { task_.Rethrow(); }

    private:
        IoTask& task_;
        Completion::Awaiter inner_;
    };
    Awaiter operator co_await() { return Awaiter(*this); }

private:
    friend class IoWorker;
    std::function<void()> job_;
    std::exception_ptr error_;
    Completion done_;
};

class IoWorker final : public IoPump {
public:
    IoWorker() = default;
    ~IoWorker() override;
    IoWorker(const IoWorker&) = delete;
    IoWorker& operator=(const IoWorker&) = delete;

    // The engine's worker; per thread, like the HTTP client.
    static IoWorker& Current();
    static IoWorker* CurrentOrNull();
    static IoWorker*& CurrentSlot();

    // Queues the job behind every earlier one. The job runs on the worker thread: it must not
    // touch the scene, routines or anything else of the main thread.
    std::shared_ptr<IoTask> Run(std::function<void()> job);
    // Blocks until every job given so far has run, and signals their completions.
    void Drain();

    // Jobs given whose completion has not been signalled yet.
    bool Busy() const override;
    void Wait(std::chrono::milliseconds maxWait) override;

private:
    void Loop();
    void SignalFinished(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;      // the worker: a job was queued, or stop
    std::condition_variable finished_;  // the main thread: a job ran
    std::deque<std::shared_ptr<IoTask>> queued_;
    std::deque<std::shared_ptr<IoTask>> ran_;  // ran, completion not yet signalled
    std::size_t outstanding_ = 0;              // queued, running or ran without a signal
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace Platform
