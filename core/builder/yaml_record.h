// Typed reading of a YAML tree into plain records: scalars by the core schema, enumerations by
// their words, lists, and records described as rows of (key, required, reader). Every fault is a
// parse error (ErrorKind::Parse) placed at its node; the wording follows the messages recipe users
// already know, and tests/cpp/core/builder/recipe_test.cpp and tests/python/test_recipe.py pin it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/builder/yaml_tree.h"
#include "platform/result.h"

namespace kuvo::yaml {

// `message` at the node's mark, as a parse error.
Error parse_error(std::string_view message, const Node& at);

// The text in backquotes, cut (at a character boundary) so that a long text makes no long message.
std::string quoted(std::string_view text);

// "invalid type: {what was found}, expected {expected}".
Error invalid_type(const Node& node, std::string_view expected);

// "invalid value: {what} `{text}`, expected {expected}".
Error invalid_value(const Node& node, std::string_view what, std::string_view expected);

// A mapping or sequence carrying no tag, the non-specific one or the schema's own.
bool is_collection_tag(const Node& node);

// A plain untagged scalar with no text: it stands for an empty record or an empty list.
bool is_empty_value(const Node& node);

// The scalar's core-schema type, or the error of a scalar whose text does not fit its tag.
// Collections give nullopt.
Result<std::optional<ScalarType>> type_of(const Node& node);

Result<std::string> read_text(const Node& node);
Result<double> read_f64(const Node& node);
Result<std::size_t> read_usize(const Node& node);

template <class E, std::size_t N>
using Words = std::array<std::pair<std::string_view, E>, N>;

// Which word a node names (a plain word, or a local tag naming it over an empty or null content):
// its index in `words`, or the error. The words are only compared, so one reader serves every table.
Result<std::size_t> read_word_index(const Node& node, const std::string_view* words, std::size_t count);

template <class E, std::size_t N>
Result<E> read_word(const Node& node, const Words<E, N>& words) {
    std::array<std::string_view, N> texts;
    for (std::size_t k = 0; k < N; ++k) texts[k] = words[k].first;
    auto index = read_word_index(node, texts.data(), N);
    if (!index) return index.error();
    return words[*index].second;
}

// `read_word` as a reader of one fixed table, for a row.
template <const auto& Table>
auto read_word_of(const Node& node) {
    return read_word(node, Table);
}

namespace detail {
template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
    using type = T;
};
template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using type = C;
};
}  // namespace detail

template <auto Read>
using ReadValue = typename detail::ResultValue<decltype(Read(std::declval<const Node&>()))>::type;

// An optional value: a null (the empty value included) gives none. An absent key never gets here.
template <auto Read>
Result<std::optional<ReadValue<Read>>> read_optional(const Node& node) {
    auto type = type_of(node);
    if (!type) return type.error();
    if (*type && **type == ScalarType::Null) return std::optional<ReadValue<Read>>();
    auto value = Read(node);
    if (!value) return value.error();
    return std::optional<ReadValue<Read>>(std::move(*value));
}

// A sequence of items, or an empty value as an empty list.
template <auto Read>
Result<std::vector<ReadValue<Read>>> read_list(const Node& node) {
    std::vector<ReadValue<Read>> items;
    if (is_empty_value(node)) return items;
    if (node.kind != NodeKind::Sequence || !is_collection_tag(node)) return invalid_type(node, "a sequence");
    items.reserve(node.children.size());
    for (const Node& child : node.children) {
        auto item = Read(child);
        if (!item) return item.error();
        items.push_back(std::move(*item));
    }
    return items;
}

// One key of a record: whether it must appear, and what reads its value into the record.
template <class Record>
struct FieldRow {
    std::string_view key;
    bool required = false;
    Result<void> (*read)(const Node& value, Record& into) = nullptr;
};

// A row's reader: `Read` the value and store it in `Member`.
template <auto Member, auto Read>
Result<void> field(const Node& value, typename detail::MemberOf<decltype(Member)>::type& into) {
    auto read = Read(value);
    if (!read) return read.error();
    into.*Member = std::move(*read);
    return {};
}

// The key of a mapping entry as a field name, or the error of a key that cannot name one.
Result<std::string> read_field_key(const Node& key);

// Which row a key names (`count` when none), after refusing a key seen before; `seen` marks the
// rows met so far and `other_keys` the keys that name no row.
Result<std::size_t> claim_key(const Node& key, const std::string_view* row_keys, std::size_t count, bool* seen,
                              std::unordered_set<std::string>& other_keys);

// "missing field `{key}`" at the record's node.
Error missing_field(std::string_view key, const Node& record);

// Reads a record from a mapping, or from an empty value, which counts as an empty mapping. Each
// known key's value goes to its row's reader in text order; keys that name no row are skipped
// with their values, whatever those hold. A key given twice is refused. After the last entry the
// first required row (in table order) whose key did not appear is reported.
template <class Record, std::size_t N>
Result<Record> read_record(const Node& node, std::string_view name, const std::array<FieldRow<Record>, N>& rows) {
    const bool mapping = node.kind == NodeKind::Mapping && is_collection_tag(node);
    if (!mapping && !is_empty_value(node)) return invalid_type(node, "struct " + std::string(name));
    std::array<std::string_view, N> keys;
    for (std::size_t k = 0; k < N; ++k) keys[k] = rows[k].key;
    std::array<bool, N> seen{};
    std::unordered_set<std::string> other_keys;
    Record record;
    if (mapping) {
        for (std::size_t k = 0; k + 1 < node.children.size(); k += 2) {
            auto row = claim_key(node.children[k], keys.data(), N, seen.data(), other_keys);
            if (!row) return row.error();
            if (*row == N) continue;
            if (auto done = rows[*row].read(node.children[k + 1], record); !done) return done.error();
        }
    }
    for (std::size_t k = 0; k < N; ++k)
        if (rows[k].required && !seen[k]) return missing_field(rows[k].key, node);
    return record;
}

}  // namespace kuvo::yaml
