// The element columns of the structure readers. A writer turns a control character or a byte of
// broken UTF-8 into "_", so an element holding one would not read back as itself: the readers
// refuse it instead.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/result.h"

namespace kuvo {

// Errors of kind Parse: "Invalid UTF-8 in {place} {line}" and "Control character U+{XXXX} in
// {place} {line}", place naming the field ("MOL2 atom type: line").
Result<void> check_element_field(std::string_view field, std::string_view place, std::size_t line);

}  // namespace kuvo
