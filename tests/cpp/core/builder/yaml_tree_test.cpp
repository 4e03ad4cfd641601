#include "core/builder/yaml_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kuvo::yaml {
namespace {

TEST(YamlCoreSchema, PlainScalarsResolveByTheirForm) {
    const struct {
        const char* text;
        ScalarType type;
    } cases[] = {
        {"", ScalarType::Null},      {"~", ScalarType::Null},      {"null", ScalarType::Null},
        {"NULL", ScalarType::Null},  {"nUll", ScalarType::Str},    {"true", ScalarType::Bool},
        {"FALSE", ScalarType::Bool}, {"tRue", ScalarType::Str},    {"yes", ScalarType::Str},
        {"off", ScalarType::Str},    {"0", ScalarType::Int},       {"-12", ScalarType::Int},
        {"+007", ScalarType::Int},   {"0o17", ScalarType::Int},    {"0x1F", ScalarType::Int},
        {"0o", ScalarType::Str},     {"0o8", ScalarType::Str},     {"-0x10", ScalarType::Str},
        {"+0o7", ScalarType::Str},   {"0X10", ScalarType::Str},    {"0b11", ScalarType::Str},
        {"1_000", ScalarType::Str},  {"1e3", ScalarType::Float},   {"1E+3", ScalarType::Float},
        {"1.", ScalarType::Float},   {".5", ScalarType::Float},    {"-.5e-3", ScalarType::Float},
        {".", ScalarType::Str},      {"1e", ScalarType::Str},      {"e3", ScalarType::Str},
        {".inf", ScalarType::Float}, {"-.Inf", ScalarType::Float}, {"+.INF", ScalarType::Float},
        {".nan", ScalarType::Float}, {"-.nan", ScalarType::Str},   {".NaN", ScalarType::Float},
        {"inf", ScalarType::Str},    {"1:20", ScalarType::Str},    {"12 ", ScalarType::Str},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(resolve_plain(c.text), c.type);
    }
}

TEST(YamlCoreSchema, TagsDecideTypesAndTheirTextMustFit) {
    const auto root = read_document("[!!float 1, !!str 12, \"12\", ! 12, !!int 0x10, !polymer, !!int 1.5]");
    ASSERT_TRUE(root) << root.error().message();
    const auto& items = (*root)->children;
    const ScalarType expected[] = {ScalarType::Float, ScalarType::Str, ScalarType::Str,
                                   ScalarType::Str,   ScalarType::Int, ScalarType::Other};
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(k);
        const auto type = scalar_type(items[k]);
        ASSERT_TRUE(type);
        EXPECT_EQ(*type, expected[k]);
    }
    const auto bad = scalar_type(items[6]);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "invalid `tag:yaml.org,2002:int` scalar `1.5` at line 1 column 57");
}

TEST(YamlCoreSchema, IntegersKeepSixtyFourBitsAndRoundToNearestEvenAsDoubles) {
    EXPECT_EQ(integer_value("18446744073709551615").magnitude, 18446744073709551615u);
    EXPECT_FALSE(integer_value("18446744073709551616").magnitude);
    EXPECT_EQ(integer_value("0xffffffffffffffff").magnitude, 18446744073709551615u);
    EXPECT_FALSE(integer_value("0x10000000000000000").magnitude);
    EXPECT_EQ(integer_value("0o1777777777777777777777").magnitude, 18446744073709551615u);
    EXPECT_TRUE(integer_value("-0").negative);
    // 2^53 + 1 and 2^53 + 3 lie halfway between doubles and go to the even neighbor.
    EXPECT_EQ(integer_to_double("9007199254740993"), 9007199254740992.0);
    EXPECT_EQ(integer_to_double("0x20000000000001"), 9007199254740992.0);
    EXPECT_EQ(integer_to_double("0o400000000000000003"), 9007199254740996.0);
    EXPECT_EQ(integer_to_double("0x1" + std::string(40, '0')), std::ldexp(1.0, 160));
    EXPECT_EQ(integer_to_double("1" + std::string(400, '0')), INFINITY);
    EXPECT_FALSE(std::signbit(integer_to_double("-0")));
    EXPECT_EQ(float_value("-.inf"), -INFINITY);
    EXPECT_TRUE(std::isnan(float_value(".NaN")));
    EXPECT_EQ(float_value("+.5e1"), 5.0);
}

TEST(YamlTree, KeepsStylesTagsAndPositions) {
    const auto root = read_document("a: 'q'\nb: !polymer\nc: |\n  x\n");
    ASSERT_TRUE(root) << root.error().message();
    const auto& c = (*root)->children;
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[1].style, ScalarStyle::SingleQuoted);
    EXPECT_EQ(c[3].tag, "!polymer");
    EXPECT_EQ(c[3].text, "");
    EXPECT_EQ(c[5].style, ScalarStyle::Literal);
    EXPECT_EQ(c[5].text, "x\n");
    EXPECT_EQ(c[2].mark.line, 2u);
    EXPECT_EQ(c[3].mark.column, 4u);
}

TEST(YamlTree, AliasesAreCopiedAndEveryBoundHolds) {
    const auto copied = read_document("a: &x [1, {b: 2}]\nc: *x\n");
    ASSERT_TRUE(copied) << copied.error().message();
    EXPECT_EQ((*copied)->children[3].children[1].children[1].text, "2");

    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(read_document(nested(kMaxDepth)));

    // Each line multiplies the nodes by nine: the last expands to about 4.8 million.
    std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x]\n";
    for (char name = 'b'; name <= 'h'; ++name) {
        const std::string previous(1, static_cast<char>(name - 1));
        laughs += std::string(1, name) + ": &" + name + " [";
        for (int k = 0; k < 9; ++k) laughs += (k ? ", *" : "*") + previous;
        laughs += "]\n";
    }
    std::string many = "[";
    for (std::size_t k = 0; k < kMaxNodes; ++k) many += "0,";
    many += "]";

    const struct {
        std::string text;
        const char* message;
    } refused[] = {
        {nested(kMaxDepth + 1), "nesting deeper than 64 levels at line 1 column 65"},
        // The alias stands at the second level and names 63 more.
        {"[&x " + nested(kMaxDepth - 1) + ",\n [*x]]", "nesting deeper than 64 levels at line 2 column 3"},
        {laughs, "aliases expand to more than 65536 nodes at line 5 column 36"},
        // The items fill the budget; the sequence holding them is one node too many.
        {many, "document holds more than 1048576 nodes at line 1 column 1"},
        {"a: &x [*x]\n", "unknown anchor `x` at line 1 column 8"},
        {"a: *y\n", "unknown anchor `y` at line 1 column 4"},
        {"a: 1\n---\nb: 2\n", "expected a single document, found a second one at line 2 column 1"},
        {"a: [1, 2\nb: 3\n",
         "did not find expected ',' or ']' at line 2 column 2, while parsing a flow sequence at line 1 column 4"},
        {"a: \"\x01\"\n", "control characters are not allowed at byte 4"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        const auto r = read_document(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), ErrorKind::Parse);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(YamlTree, TextsWithoutADocumentHaveNoRoot) {
    for (const char* text : {"", "# only a comment\n", "\xEF\xBB\xBF"}) {
        const auto r = read_document(text);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_FALSE(*r);
    }
}

}  // namespace
}  // namespace kuvo::yaml
