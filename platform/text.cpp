#include "platform/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kuvo {

std::optional<Line> LineSplitter::next() {
    if (rest_.empty()) return std::nullopt;
    const std::size_t lf = rest_.find('\n');
    if (lf == std::string_view::npos) {
        const Line line{rest_, rest_.size()};
        rest_ = {};
        return line;
    }
    std::size_t end = lf;
    if (end > 0 && rest_[end - 1] == '\r') --end;
    const Line line{rest_.substr(0, end), lf + 1};
    rest_.remove_prefix(lf + 1);
    return line;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// The code point starting at `pos` (negative for an ill-formed sequence) and, in `length`, the
// bytes it spans. ICU's macros take 32-bit offsets; decoding through a window of at most four
// bytes keeps them small for texts of any size.
UChar32 decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + pos);
    const auto window = static_cast<int32_t>(std::min<std::size_t>(4, text.size() - pos));
    int32_t k = 0;
    UChar32 c;
    U8_NEXT(bytes, k, window, c);
    length = static_cast<std::size_t>(k);
    return c;
}

// The code point ending just before `end`, decoded backwards through the same kind of window.
UChar32 decode_before(std::string_view text, std::size_t end, std::size_t& length) {
    const std::size_t start = end < 4 ? 0 : end - 4;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + start);
    auto k = static_cast<int32_t>(end - start);
    UChar32 c;
    U8_PREV(bytes, 0, k, c);
    length = end - start - static_cast<std::size_t>(k);
    return c;
}

bool is_ascii_white_space(unsigned char byte) { return byte == 0x20 || (byte >= 0x09 && byte <= 0x0D); }

// Length of the white-space character starting at `pos`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
    // ASCII first: it is nearly all that data files hold.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) return is_ascii_white_space(byte) ? 1 : 0;
    std::size_t length = 0;
    const UChar32 c = decode_at(text, pos, length);
    return c >= 0 && is_white_space(static_cast<char32_t>(c)) ? length : 0;
}

// Length of the white-space character ending just before `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) return is_ascii_white_space(byte) ? 1 : 0;
    std::size_t length = 0;
    const UChar32 c = decode_before(text, end, length);
    return c >= 0 && is_white_space(static_cast<char32_t>(c)) ? length : 0;
}

}  // namespace

std::string_view trim_start(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t n = white_space_at(text, start);
        if (n == 0) break;
        start += n;
    }
    return text.substr(start);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t n = white_space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> tokens;
    split_whitespace(text, tokens);
    return tokens;
}

namespace {

// Bit k set for each ASCII white-space byte among the first n <= 64 bytes of `p`; `non_ascii`
// tells whether any of them is 0x80 or above.
std::uint64_t ascii_white_space_bits(const char* p, std::size_t n, bool& non_ascii) {
    std::uint64_t space = 0;
    std::uint64_t high = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    // Bit k of each mask for byte k of the 16 at `at`.
    const auto block_bits = [p](std::size_t at, std::uint64_t& space_bits, std::uint64_t& high_bits) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        // Signed compares: bytes of 0x80 and above are negative, so never in the 9..13 range.
        const __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x20));
        const __m128i control =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x08)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x0E)));
        space_bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, control)));
        high_bits = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    };
    std::uint64_t space_bits = 0, high_bits = 0;
    for (; k + 16 <= n; k += 16) {
        block_bits(k, space_bits, high_bits);
        space |= space_bits << k;
        high |= high_bits << k;
    }
    if (k < n && n >= 16) {
        // The last 16 bytes again, never reading past the text; the bits seen already drop out.
        block_bits(n - 16, space_bits, high_bits);
        const std::size_t seen = 16 - (n - k);
        space |= (space_bits >> seen) << k;
        high |= (high_bits >> seen) << k;
        k = n;
    }
#endif
    for (; k < n; ++k) {
        const auto byte = static_cast<unsigned char>(p[k]);
        space |= static_cast<std::uint64_t>(is_ascii_white_space(byte)) << k;
        high |= static_cast<std::uint64_t>(byte >> 7) << k;
    }
    non_ascii = high != 0;
    return space;
}

// The byte-by-byte rule, for texts with bytes that need decoding.
void split_whitespace_decoding(std::string_view text, std::vector<std::string_view>& tokens) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const std::size_t n = white_space_at(text, pos)) {
            pos += n;
            continue;
        }
        const std::size_t start = pos;
        while (pos < text.size() && white_space_at(text, pos) == 0) ++pos;
        tokens.push_back(text.substr(start, pos - start));
    }
}

}  // namespace

void split_whitespace(std::string_view text, std::vector<std::string_view>& tokens) {
    tokens.clear();
    // ASCII text, nearly all that data files hold, is cut from bit masks of 64 bytes at a time:
    // the work per token is a bit scan, not a branch per byte.
    if (text.empty()) return;
    if (text.size() <= 64) {
        // One mask holds the whole line: its tokens' first and last bytes pair up in order.
        bool non_ascii = false;
        const std::uint64_t space = ascii_white_space_bits(text.data(), text.size(), non_ascii);
        if (non_ascii) {
            split_whitespace_decoding(text, tokens);
            return;
        }
        const std::uint64_t word = ~space & (~std::uint64_t{0} >> (64 - text.size()));
        std::uint64_t firsts = word & ~(word << 1);
        std::uint64_t lasts = word & ~(word >> 1);
        while (firsts != 0) {
            const int first = std::countr_zero(firsts);
            const int last = std::countr_zero(lasts);
            tokens.emplace_back(text.data() + first, static_cast<std::size_t>(last - first + 1));
            firsts &= firsts - 1;
            lasts &= lasts - 1;
        }
        return;
    }
    bool in_token = false;
    std::size_t start = 0;
    for (std::size_t chunk = 0; chunk < text.size(); chunk += 64) {
        const std::size_t n = std::min<std::size_t>(64, text.size() - chunk);
        bool non_ascii = false;
        const std::uint64_t space = ascii_white_space_bits(text.data() + chunk, n, non_ascii);
        if (non_ascii) {
            tokens.clear();
            split_whitespace_decoding(text, tokens);
            return;
        }
        const std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
        const std::uint64_t word = ~space & valid;
        std::uint64_t from = valid;  // the bits at or after the scan position
        for (;;) {
            const std::uint64_t next = (in_token ? space : word) & from;
            if (next == 0) break;
            const int k = std::countr_zero(next);
            if (in_token) {
                tokens.push_back(text.substr(start, chunk + static_cast<std::size_t>(k) - start));
            } else {
                start = chunk + static_cast<std::size_t>(k);
            }
            in_token = !in_token;
            from = ~std::uint64_t{0} << k;
        }
    }
    if (in_token) tokens.push_back(text.substr(start));
}

namespace {

bool is_control(UChar32 c) { return (c >= 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::optional<char32_t> first_control_character(std::string_view text) {
    for (std::size_t k = 0; k < text.size();) {
        // Readers call this per field of every line: ASCII needs no decoding.
        const auto byte = static_cast<unsigned char>(text[k]);
        if (byte < 0x80) {
            if (is_control(byte)) return static_cast<char32_t>(byte);
            ++k;
            continue;
        }
        std::size_t length = 0;
        const UChar32 c = decode_at(text, k, length);
        if (is_control(c)) return static_cast<char32_t>(c);
        k += length;
    }
    return std::nullopt;
}

std::string replace_blanks_and_controls(std::string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size();) {
        std::size_t length = 0;
        // An ill-formed sequence gives c < 0 and spans its maximal prefix.
        const UChar32 c = decode_at(text, k, length);
        if (c < 0 || is_control(c) || is_white_space(static_cast<char32_t>(c)))
            out += replacement;
        else
            out.append(text.substr(k, length));
        k += length;
    }
    return out;
}

std::size_t ascii_prefix_length(std::string_view text) {
    // Eight bytes at a time while no high bit is set.
    std::size_t k = 0;
    for (std::uint64_t word = 0; k + 8 <= text.size(); k += 8) {
        std::memcpy(&word, text.data() + k, 8);
        if (word & 0x8080808080808080u) break;
    }
    while (k < text.size() && static_cast<unsigned char>(text[k]) < 0x80) ++k;
    return k;
}

bool is_valid_utf8(std::string_view text) {
    // Data files are nearly all ASCII, which needs no decoding.
    std::size_t k = ascii_prefix_length(text);
    while (k < text.size()) {
        if (static_cast<unsigned char>(text[k]) < 0x80) {
            ++k;
            continue;
        }
        std::size_t length = 0;
        if (decode_at(text, k, length) < 0) return false;
        k += length;
    }
    return true;
}

namespace {

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string map_case(std::string_view text, CaseMap map) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t utf16_length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &utf16_length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    status = U_ZERO_ERROR;
    std::u16string utf16(static_cast<std::size_t>(utf16_length), u'\0');
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(utf16.data()), utf16_length, nullptr, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    // Full case mapping can lengthen the text ("ß" -> "SS"); ask for the size first.
    status = U_ZERO_ERROR;
    const int32_t mapped_length =
        map(nullptr, 0, reinterpret_cast<const UChar*>(utf16.data()), utf16_length, "", &status);
    std::u16string mapped(static_cast<std::size_t>(mapped_length), u'\0');
    status = U_ZERO_ERROR;
    map(reinterpret_cast<UChar*>(mapped.data()), mapped_length, reinterpret_cast<const UChar*>(utf16.data()),
        utf16_length, "", &status);
    status = U_ZERO_ERROR;
    int32_t out_length = 0;
    u_strToUTF8(nullptr, 0, &out_length, reinterpret_cast<const UChar*>(mapped.data()), mapped_length, &status);
    std::string out(static_cast<std::size_t>(out_length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), out_length, nullptr, reinterpret_cast<const UChar*>(mapped.data()), mapped_length, &status);
    return out;
}

bool is_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string to_upper(std::string_view text) {
    // Element symbols and keywords are nearly always ASCII; skip ICU for them.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return map_case(text, u_strToUpper);
}

std::string to_lower(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return map_case(text, u_strToLower);
}

bool is_alphabetic(std::string_view text) {
    for (std::size_t k = 0; k < text.size();) {
        std::size_t length = 0;
        const UChar32 c = decode_at(text, k, length);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return false;
        k += length;
    }
    return true;
}

}  // namespace kuvo
