// Fixed-width fields for the writers. Widths count bytes, not characters, because the readers
// cut fields by byte columns.
#pragma once

#include <string>
#include <string_view>

namespace kuvo::columns {

inline void append_left(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

inline void append_right(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

}  // namespace kuvo::columns
