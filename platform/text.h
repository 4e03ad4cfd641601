// Text handling shared by every reader: line splitting, white-space trimming and splitting,
// UTF-8 validation and full Unicode case mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kuvo {

// One line of a text: its content without the line end, and how many bytes it occupied in the
// input including that line end ("\n" or "\r\n"; 0 extra bytes for a last line without one).
struct Line {
    std::string_view text;
    std::size_t raw_length = 0;
};

// A line ends at a line feed; a carriage return directly before the line feed belongs to the
// line end. A carriage return anywhere else (also at the very end of the input) stays in the
// line. A final line without a line feed is a line; the empty rest after a final line feed is
// not.
class LineSplitter {
public:
    explicit LineSplitter(std::string_view input) : rest_(input) {}
    std::optional<Line> next();

private:
    std::string_view rest_;
};

// White space is the Unicode White_Space property. Bytes that do not form valid UTF-8 are never
// white space, so a field cut inside a multi-byte character trims safely.
bool is_white_space(char32_t c);
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::vector<std::string_view> split_whitespace(std::string_view text);
// The same into `tokens`, which is cleared first: a loop over many lines keeps one allocation.
void split_whitespace(std::string_view text, std::vector<std::string_view>& tokens);

bool is_valid_utf8(std::string_view text);
// Bytes before the first one of 0x80 or above: the part of the text that is ASCII.
std::size_t ascii_prefix_length(std::string_view text);

// The first control character (C0, DEL or C1) of `text`, or nothing. Bytes that do not form
// valid UTF-8 are not control characters here; is_valid_utf8 tells those apart.
std::optional<char32_t> first_control_character(std::string_view text);

// `text` with every white-space character, every control character (C0, DEL, C1) and every byte
// that is not part of valid UTF-8 replaced by `replacement`, so it stays one token of a
// white-space-separated field and on one line. Writers use it for names.
std::string replace_blanks_and_controls(std::string_view text, char replacement);

// Full Unicode case mapping, locale independent ("ß" upper-cases to "SS"). The input must be
// valid UTF-8; invalid sequences are replaced by U+FFFD.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// Unicode Alphabetic property of every character; true for the empty text.
bool is_alphabetic(std::string_view text);

}  // namespace kuvo
