#include "platform/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cpp/temp_dir.h"

namespace kuvo {
namespace {

using testing_support::TempDir;

TEST(LineReader, AgreesWithSplittingAcrossBufferBoundaries) {
    // Lines of many lengths, one longer than the buffer, and CRLF ends that fall on every offset
    // of a buffer boundary somewhere in the file.
    std::string input;
    for (std::size_t k = 0; k < 5000; ++k)
        input += std::string(k % 97, static_cast<char>('a' + k % 26)) + (k % 3 ? "\r\n" : "\n");
    input += std::string(200000, 'L') + "\n\n\r\rlast\r";
    const TempDir dir;
    auto reader = LineReader::open(dir.write("lines.txt", input));
    ASSERT_TRUE(reader);
    LineSplitter splitter(input);
    std::uint64_t bytes = 0;
    for (;;) {
        const auto expected = splitter.next();
        const auto line = reader->next();
        ASSERT_TRUE(line);
        ASSERT_EQ(line->has_value(), expected.has_value());
        if (!expected) break;
        ASSERT_EQ((*line)->text, expected->text);
        ASSERT_EQ((*line)->raw_length, expected->raw_length);
        bytes += expected->raw_length;
    }
    EXPECT_EQ(reader->bytes_read(), input.size());
    EXPECT_EQ(bytes, input.size());
    EXPECT_EQ(reader->line_number(), 5003u);
}

TEST(LineReader, TellsWhetherTheLastLineHadItsLineEnd) {
    // A carriage return alone is no line end; it stays in the line.
    const struct {
        const char* end;
        bool unended;
    } cases[] = {{"", true}, {"\n", false}, {"\r\n", false}, {"\r", true}};
    const TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.end));
        auto reader = LineReader::open(dir.write("end.txt", std::string("first\nlast") + c.end));
        ASSERT_TRUE(reader);
        ASSERT_TRUE(*reader->next());
        EXPECT_FALSE(reader->last_line_unended());
        ASSERT_TRUE(*reader->next());
        EXPECT_EQ(reader->last_line_unended(), c.unended);
        EXPECT_FALSE(*reader->next());
    }
}

TEST(LineReader, InvalidUtf8IsAReadErrorAtItsLine) {
    const TempDir dir;
    auto reader = LineReader::open(dir.write("bad.txt", "ok\n\xff\nafter\n"));
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader->next())->text, "ok");
    const auto bad = reader->next();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "stream did not contain valid UTF-8");
}

TEST(LineReader, ChecksEachLineOfAMixedFileAcrossBufferBoundaries) {
    // ASCII lines, valid multi-byte ones and, now and then, a line with a stray byte; the reader
    // goes on after each error, so every line's verdict shows.
    std::string input;
    std::vector<bool> bad;
    for (std::size_t k = 0; k < 20000; ++k) {
        const bool stray = k % 997 == 996;
        input += std::string(k % 41, 'a') + (stray ? "\x80" : k % 13 == 0 ? "\u00e9" : "") + (k % 2 ? "\r\n" : "\n");
        bad.push_back(stray);
    }
    const TempDir dir;
    auto reader = LineReader::open(dir.write("mixed.txt", input));
    ASSERT_TRUE(reader);
    for (std::size_t k = 0; k < bad.size(); ++k) {
        SCOPED_TRACE(k);
        const auto line = reader->next();
        ASSERT_EQ(line.ok(), !bad[k]);
        if (line) {
            EXPECT_EQ((*line)->text.size(), k % 41 + (k % 13 == 0 ? 2 : 0));
        }
    }
    EXPECT_FALSE(*reader->next());
    EXPECT_EQ(reader->bytes_read(), input.size());
}

TEST(LineReader, NulBytesUpToTheEndEndTheLinesAndBeforeMoreTextAreAnError) {
    using namespace std::string_literals;
    // Longer than the buffer and than the longest line allowed, so that the run streams through.
    const std::string long_run(300000, '\0');
    const struct {
        std::string input;
        std::vector<std::string> lines;
        bool tail;
    } cases[] = {
        {"ok\n" + long_run, {"ok"}, true},
        {"ok\n\0"s, {"ok"}, true},
        {"ok\n\0\n\0\r\n\n\0"s, {"ok"}, true},
        {"ok\n" + long_run + "\n" + long_run + "\r\n", {"ok"}, true},
        {"ok\nhalf a li" + long_run, {"ok"}, true},  // the line they begin in is cut there
        {"ok\n\0\0\nmore\n"s, {"ok"}, false},
        {"ok\n\0\0more\n"s, {"ok"}, false},
        {"ok\nmore\0\n"s, {"ok"}, true},
        {"ok\n" + long_run + "more", {"ok"}, false},
        {"ok\n" + long_run + "\n" + std::string(70000, 'a') + long_run, {"ok"}, false},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input.substr(0, 20)) + " of " + std::to_string(c.input.size()));
        auto reader = LineReader::open(dir.write("nul.txt", c.input), 1000);
        ASSERT_TRUE(reader);
        for (const auto& expected : c.lines) EXPECT_EQ((*reader->next())->text, expected);
        for (int again = 0; again < 2; ++again) {
            const auto end = reader->next();
            if (c.tail) {
                ASSERT_TRUE(end) << end.error().message();
                EXPECT_FALSE(*end);
            } else {
                ASSERT_FALSE(end);
                EXPECT_EQ(end.error().message(), "NUL bytes with more text after them");
            }
        }
        EXPECT_EQ(reader->ended_at_nul_tail(), c.tail);
        EXPECT_EQ(reader->line_number(), c.lines.size());
        EXPECT_EQ(reader->bytes_read(), 3u);
    }
}

TEST(LineReader, ReportsTheOperatingSystemError) {
    const TempDir dir;
    const auto missing = LineReader::open(dir.path("missing.gro"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    auto folder = LineReader::open(dir.path(""));
    ASSERT_TRUE(folder);
    const auto read = folder->next();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "Is a directory (os error 21)");
}

TEST(LineReader, RefusesALineLongerThanItsLimit) {
    const TempDir dir;
    // Counted with the line end: "12345678\n" is nine bytes.
    auto reader = LineReader::open(dir.write("long.txt", "1234567\n12345678\n"), 8);
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader->next())->text, "1234567");
    const auto second = reader->next();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "line 2 is longer than 8 bytes");
    // A stream without line ends stops at the limit instead of filling memory.
    auto zeros = LineReader::open("/dev/zero");
    ASSERT_TRUE(zeros);
    const auto endless = zeros->next();
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().message(), "line 1 is longer than 1048576 bytes");
}

}  // namespace
}  // namespace kuvo
