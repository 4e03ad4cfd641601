#include "platform/text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kuvo {
namespace {

using Lines = std::vector<std::string_view>;

TEST(SplitLines, LineFeedEndsALineAndCarriageReturnBeforeItBelongsToTheEnd) {
    const struct {
        const char* input;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\n", {""}},
        {"a\rb\n", {"a\rb"}},
        {"a\r", {"a\r"}},
        {"a\r\r\n", {"a\r"}},
        {"a\nb", {"a", "b"}},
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

TEST(ReadLine, StreamingAgreesWithSplitting) {
    for (const char* input : {"", "a", "a\n", "a\r\nb\r\n", "x\ry\n\nz\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(input)));
        std::istringstream in(input);
        std::string line;
        std::size_t raw = 0;
        LineSplitter splitter(input);
        while (read_line(in, line, raw)) {
            const auto expected = splitter.next();
            ASSERT_TRUE(expected);
            EXPECT_EQ(line, expected->text);
            EXPECT_EQ(raw, expected->raw_length);
        }
        EXPECT_FALSE(splitter.next());
    }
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
        {"C.ar", "C.ar"},          {"my mol", "my_mol"},       {"a\tb\r\nc", "a_b__c"},
        {"x\u00a0y", "x_y"},       {"\x7f\u0085", "__"},      {"caf\u00e9", "caf\u00e9"},
        {"bad\xff\xfe", "bad__"}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(replace_blanks_and_controls(c.text, '_'), c.expected);
    }
    EXPECT_EQ(replace_blanks_and_controls(std::string_view("a\0b", 3), '_'), "a_b");
}

TEST(SplitWhitespace, SplitsAtRunsOfWhiteSpace) {
    EXPECT_EQ(split_whitespace("  1 2\t\t3\u00a04  "), (Lines{"1", "2", "3", "4"}));
    EXPECT_TRUE(split_whitespace(" \n ").empty());
}

TEST(Utf8, ValidatesStrictly) {
    EXPECT_TRUE(is_valid_utf8("Å ß 水 🙂"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));           // truncated
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));       // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));   // surrogate
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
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
