/*
 * Checks F64Array's row-major indexing and that caller mistakes throw Panic.
 */
#include "platform/array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/result.h"

namespace kuvo {
namespace {

TEST(F64Array, IndexesRowMajor) {
    F64Array a({2, 3, 4});
    EXPECT_EQ(a.size(), 24u);
    // With shape {2, 3, 4} the strides are 12, 4 and 1, so (1, 2, 3) lands at 12 + 8 + 3 = 23 and
    // (0, 1, 0) lands at 4.
    a(1, 2, 3) = 7.0;
    a(0, 1, 0) = 5.0;
    EXPECT_EQ(a.flat()[23], 7.0);
    EXPECT_EQ(a.flat()[4], 5.0);
    const F64Array m({2, 2}, std::vector<double>{1, 2, 3, 4});
    EXPECT_EQ(m(1, 0), 3.0);
    EXPECT_EQ(F64Array({0, std::numeric_limits<std::size_t>::max(), 2}).size(), 0u);
}

TEST(F64Array, CallerBugsPanic) {
    const F64Array a({2, 3, 4});
    EXPECT_EQ(a.dim(0), 2u);
    EXPECT_EQ(a.dim(2), 4u);
    EXPECT_THROW((void)a.dim(3), Panic);
    EXPECT_THROW((void)F64Array().dim(0), Panic);
    EXPECT_THROW(F64Array({2, 2}, std::vector<double>{1, 2, 3}), Panic);
    // 2^40 × 2^40 = 2^80 elements, more than a 64-bit size_t can count.
    EXPECT_THROW(F64Array::uninitialized({std::size_t{1} << 40, std::size_t{1} << 40}), Panic);
}

}  // namespace
}  // namespace kuvo
