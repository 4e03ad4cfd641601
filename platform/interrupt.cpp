#include "platform/interrupt.h"

#include <atomic>

namespace kuvo {
namespace {

std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "request_interrupt must be async-signal-safe");

thread_local InterruptScope::Poll scope_poll = nullptr;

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

void request_interrupt() noexcept { pending.store(true, std::memory_order_relaxed); }

InterruptScope::InterruptScope(Poll poll) noexcept
    : outer_poll_(scope_poll), outer_interrupted_(pending.load(std::memory_order_relaxed)) {
    scope_poll = poll;
    pending.store(false, std::memory_order_relaxed);
}

InterruptScope::~InterruptScope() {
    scope_poll = outer_poll_;
    pending.store(outer_interrupted_, std::memory_order_relaxed);
}

}  // namespace kuvo
