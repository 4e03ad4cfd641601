#include "platform/path.h"

#include "platform/text.h"

namespace kuvo {

std::optional<std::string_view> extension(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return std::nullopt;
    return ext;
}

std::string lowered_extension(std::string_view path) { return to_lower(extension(path).value_or("")); }

}  // namespace kuvo
