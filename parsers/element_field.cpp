#include "parsers/element_field.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "platform/text.h"

namespace kuvo {

Result<void> check_element_field(std::string_view field, std::string_view place, std::size_t line) {
    // Nearly every field is a few printable ASCII bytes, which one look at each settles.
    if (std::all_of(field.begin(), field.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return {};
    if (!is_valid_utf8(field)) return Error(ErrorKind::Parse, fmt::format("Invalid UTF-8 in {} {}", place, line));
    if (const auto control = first_control_character(field))
        return Error(ErrorKind::Parse, fmt::format("Control character U+{:04X} in {} {}",
                                                   static_cast<std::uint32_t>(*control), place, line));
    return {};
}

}  // namespace kuvo
