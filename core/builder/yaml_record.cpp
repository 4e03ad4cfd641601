/*
 * Builds the error messages and scalar readers that typed record reading rests on. Each reader
 * asks type_of for the node's core-schema type, passes on its error, then accepts or refuses by
 * that type. Every refusal goes through parse_error and so carries the node's mark. found and
 * quoted shape the message text, while claim_key and missing_field carry a record's duplicate and
 * required-key checks.
 */
#include "core/builder/yaml_record.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace kuvo::yaml {

namespace {

// Scalars quoted in messages are cut, so that a long text does not make a long message.
constexpr std::size_t kQuotedBytes = 60;

// What a type message says was found instead of what was expected.
std::string found(const Node& node) {
    // A collection whose tag is outside the collection set is named by its tag, not by its kind.
    if (node.kind != NodeKind::Scalar) {
        if (!is_collection_tag(node)) return fmt::format("tagged value {}", quoted(node.tag));
        return node.kind == NodeKind::Mapping ? "map" : "sequence";
    }
    // A scalar whose type cannot be settled is described as a string, so building the message
    // cannot fail again.
    const auto type = scalar_type(node);
    switch (type ? *type : ScalarType::Str) {
        case ScalarType::Null: return "null";
        case ScalarType::Bool: return fmt::format("boolean {}", quoted(node.text));
        case ScalarType::Int: return fmt::format("integer {}", quoted(node.text));
        case ScalarType::Float: return fmt::format("floating point {}", quoted(node.text));
        case ScalarType::Str: return fmt::format("string {}", quoted(node.text));
        case ScalarType::Other: return fmt::format("tagged value {}", quoted(node.tag));
    }
    return fmt::format("string {}", quoted(node.text));
}

}  // namespace

Error parse_error(std::string_view message, const Node& at) {
    return Error(ErrorKind::Parse, at_mark(message, at.mark));
}

std::string quoted(std::string_view text) {
    if (text.size() > kQuotedBytes) {
        // A text of exactly 60 bytes is shown whole. Example: if byte 60 is the second byte of a
        // two-byte character starting at byte 59, cut drops to 59 and that character is left out.
        std::size_t cut = kQuotedBytes;
        // Back off to the start of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        return fmt::format("`{}...`", text.substr(0, cut));
    }
    return fmt::format("`{}`", text);
}

bool is_collection_tag(const Node& node) {
    const std::string_view tag = node.tag;
    // For anything that is not a mapping, the sequence tag is the accepted schema tag.
    return tag.empty() || tag == "!" ||
           tag == (node.kind == NodeKind::Mapping ? "tag:yaml.org,2002:map" : "tag:yaml.org,2002:seq");
}

Error invalid_type(const Node& node, std::string_view expected) {
    return parse_error(fmt::format("invalid type: {}, expected {}", found(node), expected), node);
}

Error invalid_value(const Node& node, std::string_view what, std::string_view expected) {
    return parse_error(fmt::format("invalid value: {} {}, expected {}", what, quoted(node.text), expected), node);
}

Result<std::optional<ScalarType>> type_of(const Node& node) {
    // Collections succeed with an empty optional, so callers must tell the absence of a type apart
    // from an error.
    if (node.kind != NodeKind::Scalar) return std::optional<ScalarType>();
    auto type = scalar_type(node);
    if (!type) return type.error();
    return std::optional<ScalarType>(*type);
}

bool is_empty_value(const Node& node) {
    // Quoted or tagged empty text does not count, so a quoted empty scalar stays an empty string.
    return node.kind == NodeKind::Scalar && node.tag.empty() && node.style == ScalarStyle::Plain && node.text.empty();
}

Result<std::string> read_text(const Node& node) {
    auto type = type_of(node);
    if (!type) return type.error();
    // Booleans and numbers are read as their text, so a plain 42 gives "42".
    if (!*type || **type == ScalarType::Null || **type == ScalarType::Other) return invalid_type(node, "a string");
    return node.text;
}

Result<double> read_f64(const Node& node) {
    auto type = type_of(node);
    if (!type) return type.error();
    if (*type == ScalarType::Float) return float_value(node.text);
    if (*type == ScalarType::Int) {
        const double value = integer_to_double(node.text);
        // An integer beyond the range of a double is refused as a value, not as a type.
        if (!std::isfinite(value)) return invalid_value(node, "integer", "a number within the range of a 64-bit float");
        return value;
    }
    return invalid_type(node, "a number");
}

Result<std::size_t> read_usize(const Node& node) {
    auto type = type_of(node);
    if (!type) return type.error();
    if (*type != ScalarType::Int) return invalid_type(node, "a non-negative integer");
    const auto value = integer_value(node.text);
    // Any negative with a magnitude other than zero is refused, so -0 reads as 0.
    if (value.negative && value.magnitude != 0u) return invalid_value(node, "integer", "a non-negative integer");
    constexpr auto kMax = std::numeric_limits<std::size_t>::max();
    if (!value.magnitude || *value.magnitude > kMax)
        return invalid_value(node, "integer", fmt::format("an integer of at most {}", kMax));
    return static_cast<std::size_t>(*value.magnitude);
}

Result<std::size_t> read_word_index(const Node& node, const std::string_view* words, std::size_t count) {
    auto type = type_of(node);
    if (!type) return type.error();
    if (!*type || **type == ScalarType::Null) return invalid_type(node, "variant identifier");
    std::string_view word = node.text;
    if (**type == ScalarType::Other) {
        // A tag such as !name names the word after the '!'; a lone '!' or a tag without a leading
        // '!' is refused.
        const bool local = node.tag.size() > 1 && node.tag[0] == '!';
        if (!local) return invalid_type(node, "variant identifier");
        word = std::string_view(node.tag).substr(1);
        const bool null_content =
            node.text.empty() || (node.style == ScalarStyle::Plain && resolve_plain(node.text) == ScalarType::Null);
        if (!null_content)
            return parse_error(fmt::format("invalid value: {}, expected no content after the tag {}", quoted(node.text),
                                           quoted(node.tag)),
                               node);
    }
    // The list of choices grows during the search and is used only when nothing matches. Example:
    // words a and b with input c give "unknown variant `c`, expected one of `a`, `b`".
    std::string expected = "one of ";
    for (std::size_t k = 0; k < count; ++k) {
        if (words[k] == word) return k;
        expected += (k ? ", " : "") + quoted(words[k]);
    }
    return parse_error(fmt::format("unknown variant {}, expected {}", quoted(word), expected), node);
}

Result<std::string> read_field_key(const Node& key) {
    auto type = type_of(key);
    if (!type) return type.error();
    // Null, boolean and number keys name fields by their text; only collections and other-tagged
    // keys are refused.
    if (!*type || **type == ScalarType::Other) return invalid_type(key, "field identifier");
    return key.text;
}

Result<std::size_t> claim_key(const Node& key, const std::string_view* row_keys, std::size_t count, bool* seen,
                              std::unordered_set<std::string>& other_keys) {
    auto name = read_field_key(key);
    if (!name) return name.error();
    std::size_t row = 0;
    while (row < count && row_keys[row] != *name) ++row;
    // Known keys are tracked by row in seen and others by name in other_keys, so a repeat is
    // refused whether or not a row names it.
    const bool duplicate = row < count ? std::exchange(seen[row], true) : !other_keys.insert(*name).second;
    if (duplicate) return parse_error(fmt::format("duplicate field {}", quoted(*name)), key);
    // count means no row names the key.
    return row;
}

Error missing_field(std::string_view key, const Node& record) {
    return parse_error(fmt::format("missing field {}", quoted(key)), record);
}

}  // namespace kuvo::yaml
