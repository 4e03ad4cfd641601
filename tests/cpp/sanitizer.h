// Whether this test program runs under AddressSanitizer, whose allocator keeps freed memory in
// quarantine and dies rather than fail an allocation: tests that drive the process into a memory
// limit cannot run under it.
#pragma once

namespace kuvo::testing_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace kuvo::testing_support
