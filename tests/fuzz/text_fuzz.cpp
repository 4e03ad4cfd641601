// The text helpers. The two line splitters (whole text, file) must give the same lines;
// UTF-8 validation must agree with ICU; trimming, splitting and the name cleaner must keep their
// promises; case mapping must give valid UTF-8 and be idempotent.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/ustring.h>

#include "platform/line_reader.h"
#include "platform/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kuvo::fuzz::check;

struct OwnedLine {
    std::string text;
    std::size_t raw_length;
    bool operator==(const OwnedLine&) const = default;
};

void check_lines(std::string_view text) {
    std::vector<OwnedLine> whole;
    std::size_t consumed = 0;
    kuvo::LineSplitter splitter(text);
    while (const auto line = splitter.next()) {
        check(line->text.find('\n') == std::string_view::npos, "a line holds a line feed");
        check(line->raw_length >= line->text.size() && line->raw_length <= line->text.size() + 2, "odd line end");
        check(text.substr(consumed, line->text.size()) == line->text, "a line is not the text at its place");
        consumed += line->raw_length;
        whole.push_back({std::string(line->text), line->raw_length});
    }
    check(consumed == text.size(), "lines do not cover the text");
    // The file reader also refuses a line that is not UTF-8, and stops at the line that holds the
    // first NUL byte: the end when only NUL bytes and line ends follow it, else an error. The lines
    // before must agree.
    const std::size_t first_nul = text.find('\0');
    std::size_t nul_line = std::string_view::npos;
    for (std::size_t k = 0, start = 0; first_nul != std::string_view::npos && k < whole.size(); ++k) {
        if (first_nul < start + whole[k].raw_length) {
            nul_line = k;
            break;
        }
        start += whole[k].raw_length;
    }
    const bool nul_tail = first_nul != std::string_view::npos &&
                          text.find_first_not_of(std::string_view("\0\n\r", 3), first_nul) == std::string_view::npos;
    auto reader = kuvo::LineReader::open(kuvo::fuzz::scratch_file(text, ".txt"));
    check(reader.ok(), "the scratch file does not open");
    for (std::size_t k = 0;; ++k) {
        const auto next = reader->next();
        if (k == nul_line) {
            if (nul_tail)
                check(next && !*next && reader->ended_at_nul_tail(), "LineReader does not end at a NUL tail");
            else
                check(!next && next.error().message() == "NUL bytes with more text after them",
                      "LineReader takes NUL bytes before more text");
            break;
        }
        if (!next) {
            check(k < whole.size() && !kuvo::is_valid_utf8(whole[k].text), "LineReader refuses a valid line");
            break;
        }
        if (!*next) {
            check(k == whole.size(), "LineReader ends early");
            break;
        }
        check(k < whole.size() && (*next)->text == whole[k].text && (*next)->raw_length == whole[k].raw_length,
              "LineReader differs");
    }
}

bool icu_valid(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_ARGUMENT_ERROR;
}

void check_tokens(std::string_view text) {
    const std::string_view trimmed = kuvo::trim(text);
    check(trimmed.empty() ||
              (trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size()),
          "trim leaves the text");
    check(kuvo::trim(trimmed) == trimmed, "trim is not idempotent");
    check(kuvo::trim_start(kuvo::trim_end(text)) == trimmed, "trim differs from trim_start after trim_end");
    const auto tokens = kuvo::split_whitespace(text);
    // The reusing overload has its own fast path for ASCII; both must split alike.
    std::vector<std::string_view> reused{"stale"};
    kuvo::split_whitespace(text, reused);
    check(reused == tokens, "the two white-space splitters differ");
    for (const std::string_view token : tokens) {
        check(!token.empty() && kuvo::trim(token) == token, "a token holds white space at an end");
        const auto again = kuvo::split_whitespace(token);
        check(again.size() == 1 && again[0] == token, "a token splits again");
    }
}

bool has_control_byte(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

void check_names(std::string_view text) {
    const std::string name = kuvo::replace_blanks_and_controls(text, '_');
    check(kuvo::is_valid_utf8(name), "a cleaned name is not UTF-8");
    check(!has_control_byte(name), "a cleaned name holds a control character");
    const auto tokens = kuvo::split_whitespace(name);
    check(name.empty() ? tokens.empty() : tokens.size() == 1 && tokens[0] == name, "a cleaned name is not one token");
    check(kuvo::replace_blanks_and_controls(name, '_') == name, "cleaning is not idempotent");
}

void check_case(std::string_view text) {
    const std::string upper = kuvo::to_upper(text);
    const std::string lower = kuvo::to_lower(text);
    check(kuvo::is_valid_utf8(upper) && kuvo::is_valid_utf8(lower), "case mapping gives invalid UTF-8");
    check(kuvo::to_upper(upper) == upper, "to_upper is not idempotent");
    check(kuvo::to_lower(lower) == lower, "to_lower is not idempotent");
    (void)kuvo::is_alphabetic(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    check_lines(text);
    const bool valid = kuvo::is_valid_utf8(text);
    check(valid == icu_valid(text), "is_valid_utf8 differs from ICU");
    check_tokens(text);
    check_names(text);
    check_case(text);
    return 0;
}
