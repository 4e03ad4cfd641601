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

// Marks the current call as interrupted from anywhere, a signal handler included (it only
// stores to a lock-free atomic).
void request_interrupt() noexcept;

// While alive, `poll` (called on the constructing thread only, from interrupted()) decides
// whether an interrupt is pending. Scopes nest: the inner one starts with no interrupt and hands
// the outer one back its poll function and state when it ends.
class InterruptScope {
public:
    using Poll = bool (*)();
    explicit InterruptScope(Poll poll) noexcept;
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    Poll outer_poll_;
    bool outer_interrupted_;
};

}  // namespace kuvo
