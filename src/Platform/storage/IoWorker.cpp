// The I/O worker over std::thread; see IoWorker.h.
#include "Platform/storage/IoWorker.h"

#include <stdexcept>

namespace Platform {
namespace {
// Carries jobs to a worker thread and their completions back. Run puts a task in queued_, Loop
// runs it with the mutex released and moves it to ran_, and Wait or Drain has SignalFinished set
// the completions on the calling thread. outstanding_ counts a task over that whole path; mutex_
// guards both queues, the count and stop_.
thread_local IoWorker* t_worker = nullptr;
}

IoWorker*& IoWorker::CurrentSlot() {
    return t_worker;
}

IoWorker& IoWorker::Current() {
    if (!t_worker) throw std::logic_error("no I/O worker on this thread");
    return *t_worker;
}

IoWorker* IoWorker::CurrentOrNull() {
    return t_worker;
}

IoWorker::~IoWorker() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, or the worker could test the predicate, miss the change and then
        // sleep through the notify.
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<IoTask> IoWorker::Run(std::function<void()> job) {
    auto task = std::make_shared<IoTask>();
    task->job_ = std::move(job);
    {
        std::lock_guard lock(mutex_);
        // The new thread blocks on mutex_ until the job below is queued.
        if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
        queued_.push_back(task);
        ++outstanding_;
    }
    wake_.notify_one();
    return task;
}

void IoWorker::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queued_.empty(); });
        // Queued jobs run even when stopping: they were asked to make something durable.
        if (queued_.empty()) return;
        auto task = std::move(queued_.front());
        queued_.pop_front();
        lock.unlock();
        try {
            task->job_();
        } catch (...) {
            task->error_ = std::current_exception();
        }
        task->job_ = nullptr;  // what the job captured goes on this thread, not the main one
        lock.lock();
        // Publishing under the mutex makes error_ visible to the thread that signals.
        ran_.push_back(std::move(task));
        finished_.notify_all();
    }
}

void IoWorker::SignalFinished(std::unique_lock<std::mutex>& lock) {
    auto ran = std::move(ran_);
    ran_.clear();
    outstanding_ -= ran.size();
    // Set runs unlocked, since code it leads to may call Run or Busy, which take this mutex. With
    // 3 jobs outstanding and 1 ran, the count is already 2 by then.
    lock.unlock();
    for (auto& task : ran) task->done_.Set();
    lock.lock();
}

bool IoWorker::Busy() const {
    std::lock_guard lock(mutex_);
    return outstanding_ > 0;
}

void IoWorker::Wait(std::chrono::milliseconds maxWait) {
    std::unique_lock lock(mutex_);
    // A zero maxWait only collects what has already run.
    if (ran_.empty() && outstanding_ > 0 && maxWait.count() > 0) {
        finished_.wait_for(lock, maxWait, [this] { return !ran_.empty(); });
    }
    SignalFinished(lock);
}

void IoWorker::Drain() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return outstanding_ == ran_.size(); });
    SignalFinished(lock);
}

}  // namespace Platform
