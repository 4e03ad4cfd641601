/*
 * Turns YAML text into a tree of Node values and reads scalars by the YAML 1.2 core schema.
 * read_document hands the text to a TreeBuilder, whose run() pulls libyaml events one at a time. A
 * collection start pushes an entry on a stack and its end pops it. Every finished node passes
 * through complete(), which enforces the depth and node bounds, records anchors, and attaches the
 * node to its parent or makes it the root. Aliases copy the anchored subtree along with its size
 * and height, so the bounds treat copies as real nodes; the remaining functions classify scalar
 * text by form and convert int and float texts to numbers.
 */
#include "core/builder/yaml_tree.h"

#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>

#include "platform/numbers.h"

namespace kuvo::yaml {
namespace {

// The prefix that scalar_type strips to get the schema name, such as "int" or "str".
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

Mark mark_of(const yaml_mark_t& m) { return Mark{m.line + 1, m.column + 1}; }

Error parse_error(std::string_view message, const Mark& mark) {
    return Error(ErrorKind::Parse, at_mark(message, mark));
}

// libyaml leaves the anchor and tag pointers null when the text gives none, and mapping null to an
// empty view lets callers treat "" as absent.
std::string_view view(const yaml_char_t* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Any style without a case here, libyaml's any-style value included, counts as Plain.
ScalarStyle style_of(yaml_scalar_style_t style) {
    switch (style) {
        case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
        case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
        case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
        case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
        default: return ScalarStyle::Plain;
    }
}

// Builds the tree from libyaml's events. Collections under construction wait on a stack; a node
// that is complete goes into its parent (or becomes the root) and, when anchored, is copied into
// the anchor table for the aliases that follow.
class TreeBuilder {
public:
    // Throws bad_alloc when libyaml cannot allocate its parser state.
    explicit TreeBuilder(std::string_view text) {
        if (!yaml_parser_initialize(&parser_)) throw std::bad_alloc();
        // A byte-order mark may open a stream; libyaml skips it only when it detects the encoding.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        // libyaml reads from this buffer in place, so the text must stay alive until run()
        // returns; read_document does so by building and running in one expression.
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        // Without this libyaml would take a leading byte-order mark of UTF-16 as a switch to it.
        yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
    }
    // Frees the parser on every path out of run(), including an error returned midway.
    ~TreeBuilder() { yaml_parser_delete(&parser_); }
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    Result<std::optional<Node>> run();

private:
    // A node with what the bounds need: how many nodes its subtree holds and how many levels deep
    // it reaches (1 for a scalar).
    struct Sized {
        Node node;
        // A collection starts at 1 for itself, and complete() adds each child's count as the child
        // arrives.
        std::size_t count = 1;
        // Raised to a child's height plus one as children arrive, so a sequence of scalars ends
        // with height 2.
        std::size_t height = 1;
    };
    // A collection still receiving children, kept with its anchor until it closes, because the
    // anchor table takes a node only once it is complete.
    struct Open {
        Sized sized;
        std::string anchor;
    };

    Result<void> handle(const yaml_event_t& event);
    Result<void> open(NodeKind kind, const yaml_event_t& event, const yaml_char_t* anchor, const yaml_char_t* tag);
    Result<void> close();
    Result<void> complete(Sized sized, std::string anchor);
    Result<void> alias(const yaml_event_t& event);
    Result<void> check_depth(std::size_t height, const Mark& mark) const;
    Error syntax_error() const;

    yaml_parser_t parser_{};
    std::vector<Open> stack_;
    // Anchor name to a copy of the completed node; a repeated name replaces the earlier entry, so
    // later aliases see the latest node.
    std::unordered_map<std::string, Sized> anchors_;
    // Stays nullopt when the stream holds no document, and run() returns it as it is.
    std::optional<Node> root_;
    std::size_t documents_ = 0;
    // Nodes placed in the tree so far, with alias copies counted with their whole subtree; bounded
    // by kMaxNodes.
    std::size_t nodes_ = 0;
    // Sum of the subtree sizes of all alias copies; bounded by kMaxAliasNodes.
    std::size_t alias_nodes_ = 0;
};

// Deletes a libyaml event when the loop iteration that parsed it ends, whether the iteration
// returns or moves on to the next event.
class EventGuard {
public:
    explicit EventGuard(yaml_event_t& event) : event_(event) {}
    ~EventGuard() { yaml_event_delete(&event_); }
    EventGuard(const EventGuard&) = delete;
    EventGuard& operator=(const EventGuard&) = delete;

private:
    yaml_event_t& event_;
};

// Pulls events until the stream ends; an error from the parser or from handle() stops the loop and
// is returned at once.
Result<std::optional<Node>> TreeBuilder::run() {
    for (;;) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser_, &event)) {
            // Running out of memory is thrown, as in the constructor, rather than reported as a
            // syntax error.
            if (parser_.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
            return syntax_error();
        }
        const EventGuard guard(event);
        // All content events come before the stream end, so root_ is final here.
        if (event.type == YAML_STREAM_END_EVENT) return std::move(root_);
        if (auto handled = handle(event); !handled) return handled.error();
    }
}

Result<void> TreeBuilder::handle(const yaml_event_t& event) {
    switch (event.type) {
        case YAML_DOCUMENT_START_EVENT:
            // The first document passes, and any later start fails at its own mark before its
            // content is read.
            if (++documents_ > 1)
                return parse_error("expected a single document, found a second one", mark_of(event.start_mark));
            return {};
        case YAML_SCALAR_EVENT: {
            const auto& s = event.data.scalar;
            Sized sized;
            sized.node.kind = NodeKind::Scalar;
            sized.node.style = style_of(s.style);
            sized.node.tag = std::string(view(s.tag));
            // Copies by length rather than up to a terminator, so a scalar holding an escaped NUL
            // keeps its full text.
            sized.node.text.assign(reinterpret_cast<const char*>(s.value), s.length);
            sized.node.mark = mark_of(event.start_mark);
            return complete(std::move(sized), std::string(view(s.anchor)));
        }
        case YAML_SEQUENCE_START_EVENT:
            return open(NodeKind::Sequence, event, event.data.sequence_start.anchor, event.data.sequence_start.tag);
        case YAML_MAPPING_START_EVENT:
            return open(NodeKind::Mapping, event, event.data.mapping_start.anchor, event.data.mapping_start.tag);
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: return close();
        case YAML_ALIAS_EVENT: return alias(event);
        // Stream start, document end and any other events carry nothing the tree keeps.
        default: return {};
    }
}

// Counts the levels that the open collections plus a subtree of `height` would span. With 63
// collections open, a scalar or a new collection makes 64 and passes; with 64 open, anything more
// makes 65 and fails.
Result<void> TreeBuilder::check_depth(std::size_t height, const Mark& mark) const {
    if (stack_.size() + height > kMaxDepth)
        return parse_error(fmt::format("nesting deeper than {} levels", kMaxDepth), mark);
    return {};
}

Result<void> TreeBuilder::open(NodeKind kind, const yaml_event_t& event, const yaml_char_t* anchor,
                               const yaml_char_t* tag) {
    const Mark mark = mark_of(event.start_mark);
    // Checked before the push, since the new collection is the level being added.
    if (auto depth = check_depth(1, mark); !depth) return depth;
    Open entry;
    entry.sized.node.kind = kind;
    entry.sized.node.tag = std::string(view(tag));
    entry.sized.node.mark = mark;
    entry.anchor = std::string(view(anchor));
    stack_.push_back(std::move(entry));
    return {};
}

Result<void> TreeBuilder::close() {
    // libyaml pairs every end event with an earlier start, so the stack holds an entry here.
    Open entry = std::move(stack_.back());
    stack_.pop_back();
    return complete(std::move(entry.sized), std::move(entry.anchor));
}

// Every finished node comes through here: scalars from handle(), collections from close(), alias
// copies from alias().
Result<void> TreeBuilder::complete(Sized sized, std::string anchor) {
    if (sized.node.kind == NodeKind::Scalar) {
        if (auto depth = check_depth(1, sized.node.mark); !depth) return depth;
        // Collections were counted as they closed, when their children were already counted.
    }
    // Each node counts only itself here, because a collection's children were counted as they
    // completed; a mapping with two scalar pairs thus adds 5 in all.
    if (nodes_ + 1 > kMaxNodes)
        return parse_error(fmt::format("document holds more than {} nodes", kMaxNodes), sized.node.mark);
    ++nodes_;
    // The table gets a copy, since `sized` is still moved into the tree below; an empty anchor
    // means there is none.
    if (!anchor.empty()) anchors_.insert_or_assign(std::move(anchor), sized);
    if (stack_.empty()) {
        // With no collection open, the node is the document's root.
        root_ = std::move(sized.node);
        return {};
    }
    Sized& parent = stack_.back().sized;
    // Passing size and height upward keeps each open collection's totals right for an anchor
    // placed on it: a sequence of two scalars ends with count 3 and height 2.
    parent.count += sized.count;
    parent.height = std::max(parent.height, sized.height + 1);
    parent.node.children.push_back(std::move(sized.node));
    return {};
}

Result<void> TreeBuilder::alias(const yaml_event_t& event) {
    const Mark mark = mark_of(event.start_mark);
    const std::string name(view(event.data.alias.anchor));
    const auto found = anchors_.find(name);
    // An alias inside the node its anchor names finds no entry, since anchors are entered when
    // their node is complete: recursive structures are refused here.
    if (found == anchors_.end()) return parse_error(fmt::format("unknown anchor `{}`", name), mark);
    const Sized& target = found->second;
    // An anchor on a list of 9 scalars has count 10, and each alias of it adds 10 here, so 6553
    // such aliases pass and the 6554th exceeds 65536. An anchor over aliases counts their full
    // expansion.
    if (alias_nodes_ + target.count > kMaxAliasNodes)
        return parse_error(fmt::format("aliases expand to more than {} nodes", kMaxAliasNodes), mark);
    // A copied subtree keeps its height, so it must fit under the collections now open.
    if (auto depth = check_depth(target.height, mark); !depth) return depth;
    if (nodes_ + target.count > kMaxNodes)
        return parse_error(fmt::format("document holds more than {} nodes", kMaxNodes), mark);
    alias_nodes_ += target.count;
    // The copy's root counts once in complete().
    nodes_ += target.count - 1;
    Sized copy = target;
    // Only the copy's root takes the alias's position; the nodes inside keep the marks of the
    // anchored text.
    copy.node.mark = mark;
    // An alias carries no anchor of its own.
    return complete(std::move(copy), std::string());
}

// Builds the message from libyaml's problem and, for errors other than reader errors, adds its
// context, each at its 1-based mark.
Error TreeBuilder::syntax_error() const {
    std::string message = parser_.problem ? parser_.problem : "unknown YAML syntax error";
    if (parser_.error == YAML_READER_ERROR) {
        // Reader errors come with a byte offset instead of a line and column.
        message += fmt::format(" at byte {}", parser_.problem_offset);
    } else {
        message = at_mark(message, mark_of(parser_.problem_mark));
        if (parser_.context) message += ", " + at_mark(parser_.context, mark_of(parser_.context_mark));
    }
    return Error(ErrorKind::Parse, std::move(message));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

template <class Predicate>
bool all_of(std::string_view text, Predicate is) {
    for (const char c : text)
        if (!is(c)) return false;
    return true;
}

// Drops one leading sign only, so "+-1" keeps "-1", which then fails the digit test.
std::string_view without_sign(std::string_view text) {
    return !text.empty() && (text[0] == '+' || text[0] == '-') ? text.substr(1) : text;
}

// The empty text is null too, so an empty plain value such as the one after `key:` reads as null.
bool is_null_form(std::string_view t) { return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL"; }

bool is_bool_form(std::string_view t) {
    return t == "true" || t == "True" || t == "TRUE" || t == "false" || t == "False" || t == "FALSE";
}

// [-+]?[0-9]+ | 0o[0-7]+ | 0x[0-9a-fA-F]+
bool is_int_form(std::string_view t) {
    // Octal and hex take no sign and need at least one digit after the prefix. "0o" alone falls
    // through to the decimal test and fails, and "-0x1" fails as a decimal.
    if (t.size() > 2 && t[0] == '0' && t[1] == 'o') return all_of(t.substr(2), is_octal_digit);
    if (t.size() > 2 && t[0] == '0' && t[1] == 'x') return all_of(t.substr(2), is_hex_digit);
    const std::string_view digits = without_sign(t);
    return !digits.empty() && all_of(digits, is_digit);
}

bool is_infinity_form(std::string_view t) {
    const std::string_view body = without_sign(t);
    return body == ".inf" || body == ".Inf" || body == ".INF";
}

bool is_nan_form(std::string_view t) { return t == ".nan" || t == ".NaN" || t == ".NAN"; }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)? and the infinity and NaN forms
bool is_float_form(std::string_view t) {
    if (is_infinity_form(t) || is_nan_form(t)) return true;
    const std::string_view body = without_sign(t);
    std::size_t k = 0;
    std::size_t integer_digits = 0;
    while (k < body.size() && is_digit(body[k])) ++k, ++integer_digits;
    if (k < body.size() && body[k] == '.') {
        ++k;
        std::size_t fraction_digits = 0;
        while (k < body.size() && is_digit(body[k])) ++k, ++fraction_digits;
        if (integer_digits == 0 && fraction_digits == 0) return false;
    } else if (integer_digits == 0) {
        return false;
    }
    if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
        ++k;
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
        std::size_t exponent_digits = 0;
        while (k < body.size() && is_digit(body[k])) ++k, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return k == body.size();
}

// Callers pass only characters that passed the int form's digit tests, so anything that is not 0-9
// or a-f is taken as A-F.
int digit_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The hex digits of an octal digit string, so that strtod can round its value.
std::string octal_to_hex(std::string_view octal) {
    std::vector<bool> bits;
    bits.reserve(octal.size() * 3);
    for (const char c : octal)
        for (int shift = 2; shift >= 0; --shift) bits.push_back(((c - '0') >> shift) & 1);
    while (bits.size() % 4) bits.insert(bits.begin(), false);
    std::string hex;
    for (std::size_t k = 0; k < bits.size(); k += 4)
        hex.push_back("0123456789abcdef"[bits[k] * 8 + bits[k + 1] * 4 + bits[k + 2] * 2 + bits[k + 3]]);
    return hex;
}

}  // namespace

std::string at_mark(std::string_view message, const Mark& mark) {
    return fmt::format("{} at line {} column {}", message, mark.line, mark.column);
}

Result<std::optional<Node>> read_document(std::string_view text) { return TreeBuilder(text).run(); }

// Order decides overlapping forms: "" is Null rather than Str, and "12", which also has a float
// form, stays Int because int is tested first.
ScalarType resolve_plain(std::string_view text) {
    if (is_null_form(text)) return ScalarType::Null;
    if (is_bool_form(text)) return ScalarType::Bool;
    if (is_int_form(text)) return ScalarType::Int;
    if (is_float_form(text)) return ScalarType::Float;
    return ScalarType::Str;
}

Result<ScalarType> scalar_type(const Node& scalar) {
    const std::string_view tag = scalar.tag;
    // Untagged quoted and block scalars are always strings, so '12' stays text while a plain 12 is
    // resolved.
    if (tag.empty()) return scalar.style == ScalarStyle::Plain ? resolve_plain(scalar.text) : ScalarType::Str;
    if (tag == "!") return ScalarType::Str;
    // Tags outside the core schema, such as "!polymer", are left to the caller as Other.
    if (!tag.starts_with(kCoreTagPrefix)) return ScalarType::Other;
    const std::string_view name = tag.substr(kCoreTagPrefix.size());
    const std::string_view t = scalar.text;
    bool fits = false;
    ScalarType type = ScalarType::Other;
    // str accepts any text, so it returns before any form check.
    if (name == "str") return ScalarType::Str;
    if (name == "null") fits = is_null_form(t), type = ScalarType::Null;
    if (name == "bool") fits = is_bool_form(t), type = ScalarType::Bool;
    if (name == "int") fits = is_int_form(t), type = ScalarType::Int;
    // A float tag takes integer texts too: their form is a float form without point or exponent.
    if (name == "float") fits = is_float_form(t), type = ScalarType::Float;
    // A core-prefixed tag with some other name, such as tag:yaml.org,2002:binary, leaves the type
    // Other.
    if (type == ScalarType::Other) return ScalarType::Other;
    if (!fits) return parse_error(fmt::format("invalid `{}` scalar `{}`", scalar.tag, scalar.text), scalar.mark);
    return type;
}

// Expects a text that passed is_int_form. The prefix decides the base, and only decimal texts
// carry a sign.
IntegerValue integer_value(std::string_view text) {
    IntegerValue value;
    unsigned base = 10;
    std::string_view digits = text;
    if (text.starts_with("0o") || text.starts_with("0x")) {
        base = text[1] == 'o' ? 8 : 16;
        digits = text.substr(2);
    } else {
        value.negative = text.starts_with("-");
        digits = without_sign(text);
    }
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : digits) {
        const auto d = static_cast<std::uint64_t>(digit_value(c));
        // Checked before multiplying, because magnitude * base + d fits only when magnitude <=
        // (max - d) / base. On overflow the value returns with its magnitude unset and any sign
        // already read.
        if (magnitude > (kMax - d) / base) return value;
        magnitude = magnitude * base + d;
    }
    value.magnitude = magnitude;
    return value;
}

double integer_to_double(std::string_view text) {
    if (text.starts_with("0o") || text.starts_with("0x")) {
        // strtod rounds hexadecimal digits of any length correctly; octal is regrouped into them.
        const std::string hex = "0x" + (text[1] == 'x' ? std::string(text.substr(2)) : octal_to_hex(text.substr(2)));
        return std::strtod(hex.c_str(), nullptr);
    }
    // Decimal texts, sign included, go to parse_f64.
    const auto parsed = parse_f64(text);
    if (!parsed) panic("integer text without the decimal form: " + std::string(text));
    // Integers have no negative zero: "-0" is the integer 0.
    return *parsed == 0.0 ? 0.0 : *parsed;
}

double float_value(std::string_view text) {
    if (is_nan_form(text)) return std::numeric_limits<double>::quiet_NaN();
    // The sign comes from the first character, so "+.inf" and ".inf" are both positive.
    if (is_infinity_form(text))
        return text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    const auto parsed = parse_f64(text);
    if (!parsed) panic("float text without the decimal form: " + std::string(text));
    return *parsed;
}

}  // namespace kuvo::yaml
