#include "platform/result.h"

namespace kuvo {

void panic(const std::string& message) { throw Panic(message); }

}  // namespace kuvo
