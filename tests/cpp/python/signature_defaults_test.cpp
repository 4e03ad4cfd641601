// The compile-time reading of signature defaults: every check is a static_assert, so a reader that
// agreed with anything would fail to build here rather than silently hold nothing.
#include "python/signature_defaults.h"

#include <cstdint>

namespace kuvo::python {
namespace {

constexpr std::string_view kSignature = "($self, none=None, flag = True, count=0, cutoff=6.0, tenth=0.1, required)";

static_assert(signature_default(kSignature, "none") == "None" && signature_default(kSignature, "flag") == "True");
static_assert(signature_default(kSignature, "required").empty() && signature_default(kSignature, "absent").empty());

static_assert(spells(signature_default(kSignature, "flag"), true) &&
              !spells(signature_default(kSignature, "flag"), false));
static_assert(spells(signature_default(kSignature, "count"), std::uint64_t{0}) &&
              !spells(signature_default(kSignature, "count"), std::uint64_t{1}));
static_assert(spells(signature_default(kSignature, "cutoff"), 6.0) &&
              !spells(signature_default(kSignature, "cutoff"), 6.5));
static_assert(spells(signature_default(kSignature, "tenth"), 0.1) && !spells("0.10000000000001", 0.1));

// A default shows its parameter's type: no int for a double, no float or sign for an unsigned one.
static_assert(!spells("6", 6.0) && !spells("10.0", std::uint64_t{10}) && !spells("-1", std::uint64_t{1}));
// Literals too long to read exactly are refused.
static_assert(spells("1234567890123456789", std::uint64_t{1234567890123456789}) &&
              !spells("18446744073709551615", UINT64_MAX) && !spells("0.1000000000000000", 0.1));

}  // namespace
}  // namespace kuvo::python
