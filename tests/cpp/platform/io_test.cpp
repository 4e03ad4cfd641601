/*
 * Tests the file helpers against a fresh temporary folder for each test. It covers
 * write_file_atomic replacing a file without leaving a temporary, the mode a new file gets under
 * the umask, and error messages built from the system's text and error number. It also covers the
 * UTF-8 check, the byte limit on reads, and read_regular_text_file refusing anything but a regular
 * file.
 */
#include "platform/io.h"

#include "tests/cpp/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace kuvo {
namespace {

class IoTest : public testing::Test {
protected:
    // Joins a name onto this test's temporary folder.
    std::string path(const char* name) const { return dir_.path(name); }
    testing_support::TempDir dir_;
};

TEST_F(IoTest, WriteReplacesTheTargetAndLeavesNoTemporaryFile) {
    const std::string target = path("out.mol2");
    ASSERT_TRUE(write_file_atomic(target, "old"));
    ASSERT_TRUE(write_file_atomic(target, "new content\n"));
    EXPECT_EQ(*read_file(target), "new content\n");
    // A single entry left in the folder shows that the temporary used for the replacement is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path("")), {}), 1);
}

TEST_F(IoTest, WrittenFilesGetTheModeAPlainCreateGives) {
    // A plain create asks for 0666, so umask 027 leaves 0640; the old mask is restored before any
    // assertion can end the test.
    const mode_t saved = ::umask(027);
    const auto written = write_file_atomic(path("out.mol"), "x");
    ::umask(saved);
    ASSERT_TRUE(written);
    struct stat info {};
    ASSERT_EQ(::stat(path("out.mol").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(IoTest, DirectoriesAreReportedAsSuch) {
    const auto read = read_file(dir_.path(""));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "Is a directory (os error 21)");
    std::filesystem::create_directory(path("taken"));
    const auto write = write_file_atomic(path("taken"), "x");
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().message(), "Is a directory (os error 21)");
    // The failed write left only the folder it hit, with no temporary beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path("")), {}), 1);
}

TEST_F(IoTest, ErrorsCarryTheOperatingSystemText) {
    const auto missing = read_file(path("missing.mol"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    const auto into_missing_folder = write_file_atomic(path("no/such/folder/x.mol"), "x");
    ASSERT_FALSE(into_missing_folder);
    EXPECT_EQ(into_missing_folder.error().message(), "No such file or directory (os error 2)");
}

TEST_F(IoTest, TextReadingRejectsInvalidUtf8) {
    // The byte 0xff never occurs in valid UTF-8.
    std::ofstream(path("bad.txt")) << "ok\n\xff\n";
    const auto r = read_text_file(path("bad.txt"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "stream did not contain valid UTF-8");
}

TEST_F(IoTest, ReadingStopsAtTheSizeLimit) {
    std::ofstream(path("five.txt")) << "12345";
    // The limit is inclusive: a five-byte file fits a limit of 5.
    EXPECT_EQ(*read_text_file(path("five.txt"), 5), "12345");
    // A device has no size of its own, so only the bytes read can show that it is too long.
    for (const std::string& file : {path("five.txt"), std::string("/dev/zero")}) {
        SCOPED_TRACE(file);
        const auto r = read_file(file, 4);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), ErrorKind::Io);
        EXPECT_EQ(r.error().message(), "file is larger than 4 bytes");
    }
}

TEST_F(IoTest, RegularTextFilesOnly) {
    std::ofstream(path("five.txt")) << "12345";
    EXPECT_EQ(*read_regular_text_file(path("five.txt"), 5), "12345");
    // One byte over the limit gives the same error as read_file.
    EXPECT_EQ(read_regular_text_file(path("five.txt"), 4).error().message(), "file is larger than 4 bytes");
    // A FIFO without a writer is refused at once rather than waited on.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    for (const std::string& file : {std::string("/dev/zero"), path("pipe")}) {
        SCOPED_TRACE(file);
        const auto r = read_regular_text_file(file, 100);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), ErrorKind::Io);
        EXPECT_EQ(r.error().message(), "not a regular file");
    }
    // A directory fails at the read with the system's error, not with "not a regular file".
    EXPECT_EQ(read_regular_text_file(dir_.path(""), 100).error().message(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace kuvo
