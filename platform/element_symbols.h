// The 118 element symbols in their usual mixed case, hydrogen to oganesson, in atomic-number order.
#pragma once

#include <array>
#include <string_view>

namespace kuvo {

extern const std::array<std::string_view, 118> PERIODIC_SYMBOLS;

}  // namespace kuvo
