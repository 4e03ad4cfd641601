/*
 * Keeps one process-wide interrupt flag and per-thread scope hooks. `interrupted()` reads the
 * flag, and only on a scope's thread asks the poll hook, latching a yes into the flag for all
 * threads. `commit_finished_work()` prefers the commit hook. Scopes save the outer hooks and flag,
 * clear the flag, and restore all three when they end.
 */
#include "platform/interrupt.h"

#include <atomic>

namespace kuvo {
namespace {

std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "request_interrupt must be async-signal-safe");

// These are thread-local, so worker threads see null hooks and only read the flag.
thread_local InterruptScope::Poll scope_poll = nullptr;
thread_local InterruptScope::Commit scope_commit = nullptr;

}  // namespace

bool interrupted() {
    if (pending.load(std::memory_order_relaxed)) return true;
    if (scope_poll != nullptr && scope_poll()) {
        pending.store(true, std::memory_order_relaxed);
        return true;
    }
    return false;
}

bool interrupt_seen() { return pending.load(std::memory_order_relaxed); }

Error interrupted_error() { return Error(ErrorKind::Interrupted, "Interrupted"); }

bool commit_finished_work() {
    // Without a commit hook, the answer comes from `interrupted()`, poll included.
    if (scope_commit == nullptr) return !interrupted();
    if (pending.load(std::memory_order_relaxed)) return false;
    if (scope_commit()) return true;
    // A refused commit also latches, so later `interrupted()` calls say yes.
    pending.store(true, std::memory_order_relaxed);
    return false;
}

void request_interrupt() noexcept { pending.store(true, std::memory_order_relaxed); }

InterruptScope::InterruptScope(Poll poll, Commit commit) noexcept
    : outer_poll_(scope_poll),
      outer_commit_(scope_commit),
      outer_interrupted_(pending.load(std::memory_order_relaxed)) {
    scope_poll = poll;
    scope_commit = commit;
    pending.store(false, std::memory_order_relaxed);
}

InterruptScope::~InterruptScope() {
    scope_poll = outer_poll_;
    scope_commit = outer_commit_;
    // The restore brings back the outer flag, so an interrupt seen only inside this scope does not
    // carry out of it.
    pending.store(outer_interrupted_, std::memory_order_relaxed);
}

}  // namespace kuvo
