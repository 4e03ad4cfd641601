// A YAML document as a tree of nodes, read from libyaml's event stream, and the YAML 1.2 core
// schema's reading of scalars. The tree keeps what a record reader needs and a generic loader
// would lose: each scalar's source text, style and tag, and where each node starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kuvo::yaml {

enum class NodeKind : std::uint8_t { Scalar, Sequence, Mapping };
enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct Mark {
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // 1-based, in bytes
};

struct Node {
    NodeKind kind = NodeKind::Scalar;
    ScalarStyle style = ScalarStyle::Plain;  // scalars only
    // The tag with its handle resolved ("!polymer", "tag:yaml.org,2002:str"); empty when the text
    // gives none.
    std::string tag;
    std::string text;  // scalars only
    // Sequence items in order; for a mapping its keys and values alternating, in text order.
    std::vector<Node> children;
    Mark mark;
};

// Bounds for untrusted text. A recipe holds a few hundred nodes at most, nested a few levels.
inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::size_t kMaxNodes = std::size_t{1} << 20;
// Aliases are expanded into copies; this caps the nodes all copies add, so that a few lines of
// nested aliases cannot expand into billions of nodes.
inline constexpr std::size_t kMaxAliasNodes = std::size_t{1} << 16;

// `message` followed by " at line {} column {}", the form every message about a node takes.
std::string at_mark(std::string_view message, const Mark& mark);

// Reads a UTF-8 text holding at most one document. Returns its root, or nullopt when the text
// holds no document at all (empty, or only comments). Anchored nodes are copied where their
// aliases stand. Errors, all kind Parse and each naming the line and column: libyaml's syntax
// errors, a second document, an unknown anchor, nesting deeper than 64 levels, more than 1048576
// nodes, and aliases that expand to more than 65536 nodes; yaml_tree_test.cpp pins the messages.
Result<std::optional<Node>> read_document(std::string_view text);

// The type of a scalar in the core schema. `Other` is a scalar under a tag outside the schema.
enum class ScalarType : std::uint8_t { Null, Bool, Int, Float, Str, Other };

// The core schema's type of a plain scalar without a tag, from the form of its text.
ScalarType resolve_plain(std::string_view text);

// A scalar node's type: plain untagged scalars by their form; other untagged scalars and those
// under the non-specific tag "!" are strings; a scalar under one of the schema's tags
// (tag:yaml.org,2002:null, bool, int, float, str) has that type, and its text must have that
// type's form ("invalid `{tag}` scalar `{text}`" at the node if not); any other tag gives Other.
Result<ScalarType> scalar_type(const Node& scalar);

// An integer text of the core schema (decimal with optional sign, 0o octal, 0x hex) as its sign
// and magnitude, the magnitude nullopt when it needs more than 64 bits.
struct IntegerValue {
    bool negative = false;
    std::optional<std::uint64_t> magnitude;
};
IntegerValue integer_value(std::string_view text);

// The double nearest to an integer text (ties to even), infinite beyond the double range.
double integer_to_double(std::string_view text);

// The value of a float text of the core schema, ".inf" and ".nan" forms included.
double float_value(std::string_view text);

}  // namespace kuvo::yaml
