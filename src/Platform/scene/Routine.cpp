/*
 * Keeps suspended coroutines in wait lists and resumes them from the main loop. An awaiter stores
 * its handle and links itself into the timer map or one of the lists; a Resume call first moves
 * the due waiters into a local batch, then resumes them one by one. The running_ count marks that
 * a coroutine is executing, and while it is above zero Reap postpones the destruction of finished
 * or stopped top-level frames. BeginFrame must set the frame number and time before the waits of
 * that frame are resumed, since both decide what is due.
 */
#include "Platform/scene/Routine.h"

#include <stdexcept>
#include <string>

#include "Platform/core/ErrorText.h"
#include "Platform/core/Log.h"

namespace Platform {

// Held by unique_ptr so that its address stays fixed: the coroutine's promise points back here to
// report its end.
struct TopRoutine {
    RoutineId id = 0;
    const void* owner = nullptr;
    Routine routine;
    bool done = false;
    bool stopRequested = false;
};

// The two ways into a list. Both keep the waiter's own list pointer and iterator in step with its
// place, because Remove erases through them; a stale pair would erase from the wrong list.
struct WaitListOps {
    static void Enlist(std::list<Waiter*>& list, Waiter& w) {
        w.list_ = &list;
        w.pos_ = list.insert(list.end(), &w);
    }
    static void MoveTo(std::list<Waiter*>& from, std::list<Waiter*>::iterator it, std::list<Waiter*>& to) {
        Waiter* w = *it;
        to.splice(to.end(), from, it);
        w->list_ = &to;
        w->pos_ = std::prev(to.end());
    }
};

namespace {
thread_local Scheduler* t_current = nullptr;

}  // namespace

Waiter::~Waiter() {
    Scheduler::Remove(*this);
}

// With a continuation, the error stays in this promise until the parent's await_resume rethrows
// it. A top-level frame is only marked here, as it cannot be destroyed from inside its own final
// step; Start or ResumeBatch reaps it once resume() returns.
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& promise = h.promise();
    if (promise.continuation) {
        return promise.continuation;
    }
    if (promise.top) {
        promise.top->done = true;
        if (promise.error) {
            Log::Exception(ErrorText(promise.error), "in a top-level routine");
        }
        if (auto* s = Scheduler::CurrentOrNull()) {
            s->reapPending_ = true;
        }
    }
    return std::noop_coroutine();
}

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
    // Destroying the frames runs their awaiters' destructors, which need this scheduler's lists.
    tops_.clear();
}

Scheduler& Scheduler::Current() {
    if (!t_current) {
        throw std::logic_error("no routine scheduler on this thread");
    }
    return *t_current;
}

Scheduler* Scheduler::CurrentOrNull() {
    return t_current;
}

Scheduler*& Scheduler::CurrentSlot() {
    return t_current;
}

// An empty or finished routine yields 0, which is no valid id since numbering starts at 1. A
// routine that ends within its first step still returns its id, but IsRunning is already false for
// it.
RoutineId Scheduler::Start(Routine routine, const void* owner) {
    if (!routine.Valid() || routine.Done()) {
        return 0;
    }
    auto top = std::make_unique<TopRoutine>();
    top->id = nextId_++;
    top->owner = owner;
    top->routine = std::move(routine);
    // Must be set before the first resume, which may run straight to the final step and needs it
    // there.
    top->routine.handle_.promise().top = top.get();
    auto handle = top->routine.handle_;
    RoutineId id = top->id;
    tops_.push_back(std::move(top));
    ++running_;
    handle.resume();
    --running_;
    Reap();
    return id;
}

bool Scheduler::IsRunning(RoutineId id) const {
    for (auto& t : tops_) {
        if (t->id == id) return !t->done && !t->stopRequested;
    }
    return false;
}

std::size_t Scheduler::RunningCount() const {
    std::size_t n = 0;
    for (auto& t : tops_) {
        if (!t->done && !t->stopRequested) ++n;
    }
    return n;
}

void Scheduler::Stop(RoutineId id) {
    for (auto& t : tops_) {
        if (t->id == id) {
            t->stopRequested = true;
            reapPending_ = true;
        }
    }
    Reap();
}

// Owners are compared by address alone, so a null owner stops every routine that was started
// without one.
void Scheduler::StopAll(const void* owner) {
    for (auto& t : tops_) {
        if (t->owner == owner) {
            t->stopRequested = true;
            reapPending_ = true;
        }
    }
    Reap();
}

void Scheduler::Reap() {
    // A routine may stop itself or its owner while it runs; its frame must outlive the current
    // step, so the flag stays set for the Reap after the outermost resume.
    if (running_ > 0 || !reapPending_) {
        return;
    }
    reapPending_ = false;
    // Destroying a frame may stop further routines (their owners' destructors), so loop.
    for (auto it = tops_.begin(); it != tops_.end();) {
        if ((*it)->done || (*it)->stopRequested) {
            std::unique_ptr<TopRoutine> victim = std::move(*it);
            it = tops_.erase(it);
            victim.reset();
        } else {
            ++it;
        }
    }
}

void Scheduler::BeginFrame(std::uint64_t frame, double now) {
    frame_ = frame;
    now_ = now;
}

void Scheduler::ResumeBatch(std::list<Waiter*>& batch) {
    while (!batch.empty()) {
        Waiter* w = batch.front();
        // Unlinked before resuming, because the coroutine may await the same object again or
        // destroy it. The handle is copied for the same reason. Waiters whose frames are destroyed
        // meanwhile unlink themselves from the batch.
        Remove(*w);
        auto h = w->handle_;
        ++running_;
        h.resume();
        --running_;
        Reap();
    }
}

// Timers come first, by due time and then by registration, followed by next-frame waiters.
// Completions signalled by this batch still resume in the same call, through ResumeReady.
void Scheduler::ResumeFrameWaits() {
    std::list<Waiter*> batch;
    const std::uint64_t seqLimit = timerSeq_;
    for (auto it = timers_.begin(); it != timers_.end() && it->first.first <= now_;) {
        Waiter* w = it->second;
        if (it->first.second >= seqLimit) {
            ++it;
            continue;
        }
        it = timers_.erase(it);
        // The map entry is already gone, so the pointer is cleared to keep Remove from erasing it
        // a second time.
        w->timer_ = nullptr;
        WaitListOps::Enlist(batch, *w);
    }
    for (auto it = nextFrame_.begin(); it != nextFrame_.end();) {
        auto next = std::next(it);
        // A wait registered in frame 7 carries 7: it is passed over while frame_ is 7 and taken
        // when frame_ is 8.
        if ((*it)->frame_ < frame_) {
            WaitListOps::MoveTo(nextFrame_, it, batch);
        }
        it = next;
    }
    ResumeBatch(batch);
    ResumeReady();
}

void Scheduler::ResumeReady() {
    std::list<Waiter*> batch;
    while (!ready_.empty()) {
        WaitListOps::MoveTo(ready_, ready_.begin(), batch);
    }
    ResumeBatch(batch);
}

// Emptying the list first means a routine that awaits the end of frame in a loop runs once per
// call instead of spinning here.
void Scheduler::ResumeEndOfFrame() {
    std::list<Waiter*> batch;
    while (!endOfFrame_.empty()) {
        WaitListOps::MoveTo(endOfFrame_, endOfFrame_.begin(), batch);
    }
    ResumeBatch(batch);
}

double Scheduler::NextTimerDue() const {
    return timers_.empty() ? -1.0 : timers_.begin()->first.first;
}

void Scheduler::AddTimer(Waiter& w, double due) {
    Remove(w);
    w.frame_ = frame_;
    w.timer_ = &timers_;
    w.timerPos_ = timers_.emplace(std::make_pair(due, timerSeq_++), &w);
}

void Scheduler::AddNextFrame(Waiter& w) {
    Remove(w);
    w.frame_ = frame_;
    WaitListOps::Enlist(nextFrame_, w);
}

void Scheduler::AddEndOfFrame(Waiter& w) {
    Remove(w);
    w.frame_ = frame_;
    WaitListOps::Enlist(endOfFrame_, w);
}

void Scheduler::AddReady(Waiter& w) {
    Remove(w);
    WaitListOps::Enlist(ready_, w);
}

// Does nothing for a waiter that is not registered, so the Add functions and the destructor can
// call it unconditionally.
void Scheduler::Remove(Waiter& w) {
    if (w.list_) {
        w.list_->erase(w.pos_);
        w.list_ = nullptr;
    }
    if (w.timer_) {
        w.timer_->erase(w.timerPos_);
        w.timer_ = nullptr;
    }
}

void WaitSeconds::await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    auto& s = Scheduler::Current();
    // Counted from the frame's time, not the clock: with Now() at 10.0, a wait of 0.5 is due at
    // 10.5, so frames at 10.4 and 10.6 resume it in the second.
    s.AddTimer(*this, s.Now() + seconds_);
}

void NextFrame::await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    Scheduler::Current().AddNextFrame(*this);
}

void EndOfFrame::await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    Scheduler::Current().AddEndOfFrame(*this);
}

// Unlinks the waiters without resuming them, so that their destructors do not reach into a list
// that no longer exists.
Completion::~Completion() {
    while (!waiters_.empty()) {
        Scheduler::Remove(*waiters_.front());
    }
}

// Nothing is resumed inside this call; waiters move to the ready list. Either branch takes the
// front waiter off waiters_, which is what ends the loop.
void Completion::Set() {
    set_ = true;
    auto* s = Scheduler::CurrentOrNull();
    while (!waiters_.empty()) {
        Waiter* w = waiters_.front();
        if (s) {
            s->AddReady(*w);
        } else {
            Scheduler::Remove(*w);
        }
    }
}

void Completion::Awaiter::await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    WaitListOps::Enlist(completion_.waiters_, *this);
}

}  // namespace Platform
