#include "platform/text.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kuvo {
namespace {

using Lines = std::vector<std::string_view>;

Lines split_lines(std::string_view input) {
    Lines lines;
    LineSplitter splitter(input);
    while (const auto line = splitter.next()) lines.push_back(line->text);
    return lines;
}

TEST(SplitLines, LineFeedEndsALineAndCarriageReturnBeforeItBelongsToTheEnd) {
    const struct {
        const char* input;
        Lines lines;
    } cases[] = {
        {"", {}},     {"a", {"a"}},         {"a\n", {"a"}},   {"a\r\n", {"a"}},     {"a\n\n", {"a", ""}},
        {"\n", {""}}, {"a\rb\n", {"a\rb"}}, {"a\r", {"a\r"}}, {"a\r\r\n", {"a\r"}}, {"a\nb", {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        EXPECT_EQ(split_lines(c.input), c.lines);
    }
}

TEST(SplitLines, RawLengthCountsTheLineEnd) {
    LineSplitter splitter("ab\r\ncd\nef");
    EXPECT_EQ(splitter.next()->raw_length, 4u);
    EXPECT_EQ(splitter.next()->raw_length, 3u);
    EXPECT_EQ(splitter.next()->raw_length, 2u);
    EXPECT_FALSE(splitter.next());
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim("\u00a0\u3000x\u2009"), "x");
    EXPECT_EQ(trim("\u200bx"), "\u200bx");  // zero-width space is not White_Space
    EXPECT_EQ(trim("   "), "");
    // A field cut through a multi-byte character keeps its stray bytes.
    EXPECT_EQ(trim(std::string_view("\xc3 a \xa9", 6)), std::string_view("\xc3 a \xa9", 6));
}

TEST(ReplaceBlanksAndControls, KeepsOneTokenOnOneLine) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"C.ar", "C.ar"},     {"my mol", "my_mol"},       {"a\tb\r\nc", "a_b__c"},  {"x\u00a0y", "x_y"},
        {"\x7f\u0085", "__"}, {"caf\u00e9", "caf\u00e9"}, {"bad\xff\xfe", "bad__"}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(replace_blanks_and_controls(c.text, '_'), c.expected);
    }
    EXPECT_EQ(replace_blanks_and_controls(std::string_view("a\0b", 3), '_'), "a_b");
}

TEST(FirstControlCharacter, FindsC0DelAndC1ButNotBadBytes) {
    const struct {
        std::string_view text;
        std::optional<char32_t> expected;
    } cases[] = {
        {"Cl", std::nullopt},    {std::string_view("C\0l", 3), U'\0'},
        {"C\x01", U'\x01'},      {"\x7f", U'\x7f'},
        {"x\u0085", U'\u0085'},  {"\u00a0\u009f\x01", U'\u009f'},  // the first one found, not the smallest
        {"caf\u00e9 \t", U'\t'}, {"bad\xc2", std::nullopt},  // a cut sequence is invalid UTF-8, not a control character
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(first_control_character(c.text), c.expected);
    }
}

TEST(SplitWhitespace, SplitsAtRunsOfWhiteSpace) {
    EXPECT_EQ(split_whitespace("  1 2\t\t3\u00a04  "), (Lines{"1", "2", "3", "4"}));
    EXPECT_TRUE(split_whitespace(" \n ").empty());
}

TEST(SplitWhitespace, AgreesWithAPlainSplitAtAnyLengthAndMix) {
    // Texts of every length around the 16- and 64-byte blocks, from every control byte, blanks,
    // and characters of several bytes: white space (which the reference sees as blanks) or not.
    const std::vector<std::string> multi_byte_blanks = {"\u3000", "\u00a0", "\u0085", "\u2009"};
    const std::vector<std::string> multi_byte_others = {"\u00e9", "\u6c34", "\xff", "\xc3"};
    std::mt19937_64 engine(5);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine); };
    std::vector<std::string_view> tokens;
    for (int n = 0; n < 20000; ++n) {
        std::string text, blanked;
        const std::size_t length = pick(150);
        const bool ascii = n % 2 == 0;
        while (text.size() < length) {
            const std::size_t kind = pick(ascii ? 3 : 5);
            if (kind == 0) {
                const char c = static_cast<char>(pick(33));  // 0x00 to 0x20
                text += c, blanked += c;
            } else if (kind <= 2) {
                const char c = static_cast<char>('!' + pick(94));
                text += c, blanked += c;
            } else if (kind == 3) {
                const std::string& blank = multi_byte_blanks[pick(multi_byte_blanks.size())];
                text += blank, blanked += std::string(blank.size(), ' ');
            } else {
                const std::string& other = multi_byte_others[pick(multi_byte_others.size())];
                text += other, blanked += other;
            }
        }
        Lines expected;
        std::size_t pos = 0;
        const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (pos < blanked.size()) {
            while (pos < blanked.size() && blank(blanked[pos])) ++pos;
            const std::size_t start = pos;
            while (pos < blanked.size() && !blank(blanked[pos])) ++pos;
            if (pos > start) expected.push_back(std::string_view(text).substr(start, pos - start));
        }
        SCOPED_TRACE(testing::PrintToString(text));
        split_whitespace(text, tokens);
        ASSERT_EQ(tokens, expected);
    }
}

TEST(Utf8, ValidatesStrictly) {
    EXPECT_TRUE(is_valid_utf8("Å ß 水 🙂"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));              // truncated
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
}

TEST(Utf8, FastPathAgreesWithAStrictDecoderAtEveryAlignment) {
    // Each sequence sits after 0 to 19 ASCII bytes and before 0 to 19 more, so the eight-byte
    // ASCII step ends before, inside and after it.
    const struct {
        const char* bytes;
        bool valid;
    } sequences[] = {
        {"\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x99\x82", true},
        {"\xf4\x8f\xbf\xbf", true},
        {"\xed\x9f\xbf", true},
        {"\xef\xbf\xbf", true},
        {"\x80", false},
        {"\xc1\xbf", false},
        {"\xe0\x9f\xbf", false},
        {"\xf0\x8f\xbf\xbf", false},
        {"\xed\xbf\xbf", false},
        {"\xf5\x80\x80\x80", false},
        {"\xff", false},
        {"\xe2\x82", false},
        {"\xf0\x9f\x99", false},
        {"\xc3\x28", false},
    };
    for (const auto& s : sequences)
        for (std::size_t before = 0; before < 20; ++before)
            for (std::size_t after = 0; after < 20; ++after) {
                const std::string text = std::string(before, 'a') + s.bytes + std::string(after, 'b');
                ASSERT_EQ(is_valid_utf8(text), s.valid) << testing::PrintToString(text);
            }
}

TEST(Text, CharactersBeyondTwoGibibytesAreDecoded) {
    // A sparse mapping: the untouched pages read as zeros and cost no memory.
    const std::size_t size = (std::size_t{1} << 31) + 8192;
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* bytes = static_cast<char*>(map);
    std::memcpy(bytes + size - 3, "x\xc2\xa0", 3);
    const std::string_view text(bytes, size);
    EXPECT_EQ(trim_end(text).size(), size - 2);
    ::munmap(map, size);
}

TEST(CaseMapping, UsesFullUnicodeMapping) {
    EXPECT_EQ(to_upper("cl"), "CL");
    EXPECT_EQ(to_upper("straße"), "STRASSE");
    EXPECT_EQ(to_upper("ǆ"), "Ǆ");
    EXPECT_EQ(to_lower("İ"), "i\u0307");
    EXPECT_EQ(to_lower("A.GRO"), "a.gro");
    EXPECT_TRUE(is_alphabetic("Åb"));
    EXPECT_FALSE(is_alphabetic("a1"));
}

}  // namespace
}  // namespace kuvo
