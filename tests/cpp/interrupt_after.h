// Ctrl-C pressed in the middle of some work, without a signal: an interrupt scope whose poll
// function says "interrupted" from its n-th question on.
#pragma once

#include <cstdint>

#include "platform/interrupt.h"

namespace kuvo::testing_support {

class InterruptAfter {
public:
    // The first `quiet_polls` questions are answered "no", every later one "yes".
    explicit InterruptAfter(std::uint64_t quiet_polls) : scope_((remaining_ = quiet_polls, &poll)) { polls_ = 0; }

    // How often the scope's thread asked so far.
    static std::uint64_t polls() { return polls_; }

private:
    static bool poll() {
        ++polls_;
        if (remaining_ == 0) return true;
        --remaining_;
        return false;
    }

    static inline std::uint64_t remaining_ = 0;
    static inline std::uint64_t polls_ = 0;
    InterruptScope scope_;
};

}  // namespace kuvo::testing_support
