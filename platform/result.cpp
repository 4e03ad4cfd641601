#include "platform/result.h"

namespace kuvo {

const char* to_string(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Io: return "io";
        case ErrorKind::Parse: return "parse";
        case ErrorKind::Value: return "value";
        case ErrorKind::State: return "state";
        case ErrorKind::Interrupted: return "interrupted";
    }
    return "unknown";
}

void panic(const std::string& message) { throw Panic(message); }

}  // namespace kuvo
