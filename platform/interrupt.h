// Ctrl-C during long native work.
//
// Long loops (relaxation steps, placement, chain growth, trajectory frames, RDF frames, MSD lags)
// ask `interrupted()` once per step and stop with `interrupted_error()` when it says yes. The
// question costs one relaxed atomic load on every thread; only the thread that entered an
// InterruptScope (the one holding the Python interpreter) also asks the scope's poll function,
// which is where pending signals are looked at. Worker threads never call it.
#pragma once

#include "platform/result.h"

namespace kuvo {

// Whether the current long call should stop. Once the scope's poll function said yes, every
// thread sees the answer until the scope ends.
bool interrupted();

// Whether an interrupt was already seen, without asking the poll function.
bool interrupt_seen();

// The error a long operation returns when it stopped because of an interrupt.
Error interrupted_error();

// The last word on Ctrl-C before finished work takes the place of what was there (an output file
// renamed over the old one): true when it may, false when an interrupt came first, and the work is
// then dropped. Asks the scope's commit function, else its poll function. A commit function may
// also keep later interrupts from ending the process, so that a process that dies of SIGINT has
// never replaced anything.
bool commit_finished_work();

// Marks the current call as interrupted from anywhere, a signal handler included (it only
// stores to a lock-free atomic).
void request_interrupt() noexcept;

// While alive, `poll` (called on the constructing thread only, from interrupted()) decides
// whether an interrupt is pending, and `commit` (true when the work may be saved), when given, takes
// the poll's place in commit_finished_work(). Scopes nest: the inner one starts with no interrupt
// and hands the outer one back its functions and state when it ends.
class InterruptScope {
public:
    using Poll = bool (*)();
    using Commit = bool (*)();
    explicit InterruptScope(Poll poll, Commit commit = nullptr) noexcept;
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    Poll outer_poll_;
    Commit outer_commit_;
    bool outer_interrupted_;
};

}  // namespace kuvo
