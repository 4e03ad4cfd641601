// What kuvo reads from a path's text alone, without touching the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kuvo {

// The text after the last "." of the path's last component ("/" separates components; trailing
// "/" are ignored). None when that component has no ".", when its only "." is its first character
// (".mol"), when it is "." or "..", or when the text after the dot is not valid UTF-8; "a." has the
// empty extension. Letter case is kept: callers compare exactly.
std::optional<std::string_view> extension(std::string_view path);

// The extension lower-cased (to_lower), for callers that take any letter case; empty
// when there is none.
std::string lowered_extension(std::string_view path);

}  // namespace kuvo
