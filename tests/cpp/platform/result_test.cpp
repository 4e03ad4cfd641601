#include "platform/result.h"

#include <gtest/gtest.h>

#include <string>

namespace kuvo {
namespace {

TEST(Error, KeepsItsKindAndTheCauseBehindTheOuterMessage) {
    const Error inner(ErrorKind::Io, "No such file or directory (os error 2)");
    const Error outer(ErrorKind::State, "Failed to read recipe file: r.yaml", inner);
    EXPECT_EQ(outer.kind(), ErrorKind::State);
    EXPECT_EQ(outer.message(), "Failed to read recipe file: r.yaml");
    ASSERT_NE(outer.cause(), nullptr);
    EXPECT_EQ(outer.cause()->kind(), ErrorKind::Io);
    EXPECT_EQ(outer.cause()->message(), inner.message());
    EXPECT_EQ(outer.cause()->cause(), nullptr);
}

TEST(Result, ReadingTheWrongSidePanicsInsteadOfThrowingALibraryException) {
    Result<int> failed = Error(ErrorKind::Value, "bad");
    Result<int> fine = 3;
    Result<void> failed_void = Error(ErrorKind::Value, "bad");
    Result<void> fine_void;
    EXPECT_THROW((void)failed.value(), Panic);
    EXPECT_THROW((void)*failed, Panic);
    EXPECT_THROW((void)fine.error(), Panic);
    EXPECT_THROW((void)fine_void.error(), Panic);
    EXPECT_EQ(fine.value(), 3);
    EXPECT_EQ(failed.error().message(), "bad");
    EXPECT_EQ(failed_void.error().kind(), ErrorKind::Value);
    EXPECT_EQ(std::string(to_string(ErrorKind::Parse)), "parse");
}

}  // namespace
}  // namespace kuvo
