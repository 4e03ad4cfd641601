#include "platform/smiles_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kuvo::smiles {
namespace {

Graph read_ok(const std::string& text) {
    auto read = read_smiles(text);
    if (const auto* error = std::get_if<ReadError>(&read)) ADD_FAILURE() << text << ": " << error->text();
    return std::get_if<Graph>(&read) ? std::get<Graph>(read) : Graph{};
}

// Every atom's neighbors in the order the graph lists them.
std::vector<std::vector<std::size_t>> neighbors(const Graph& g) {
    std::vector<std::vector<std::size_t>> out;
    for (const GraphAtom& atom : g.atoms) {
        out.emplace_back();
        for (const Edge& edge : atom.bonds) out.back().push_back(edge.atom);
    }
    return out;
}

TEST(ReadSmiles, ListsBondsInTheOrderTheTextMeetsThem) {
    using N = std::vector<std::vector<std::size_t>>;
    const struct {
        const char* text;
        N neighbors;
    } cases[] = {
        {"C1CCCCC1", {{5, 1}, {0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 0}}},
        // Ring closures come before branches, branches before the chain, each in text order.
        {"C12(O)CC1C2N", {{3, 4, 1, 2}, {0}, {0, 3}, {2, 0, 4}, {3, 0, 5}, {4}}},
        {"CC(C)(O)N", {{1}, {0, 2, 3, 4}, {1}, {1}, {1}}},
        // A dot inside a branch leaves the branch's atoms unbonded; the chain goes on from C0.
        {"C(.O)N", {{2}, {}, {0}}},
        // A ring number may be reused once closed, and may join parts across a dot.
        {"C1.C1", {{1}, {0}}},
        {"C1CC1C1CC1", {{2, 1}, {0, 2}, {1, 0, 3}, {2, 5, 4}, {3, 5}, {4, 3}}},
        {"C%10CC%10", {{2, 1}, {0, 2}, {1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(neighbors(read_ok(c.text)), c.neighbors);
    }
}

TEST(ReadSmiles, ReadsBondSymbolsAndRingClosureSymbols) {
    const Graph g = read_ok("C-C=C#C$C:C/C\\C");
    const BondKind expected[] = {BondKind::Single,   BondKind::Double, BondKind::Triple, BondKind::Quadruple,
                                 BondKind::Aromatic, BondKind::Up,     BondKind::Down};
    for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(g.atoms[k].bonds.back(), (Edge{k + 1, expected[k]}));

    // The symbol may stand at either end of a closure, or at both when they agree.
    for (const char* text : {"C=1CCC1", "C1CCC=1", "C=1CCC=1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_ok(text).atoms[0].bonds[0], (Edge{3, BondKind::Double}));
    }
    EXPECT_EQ(read_ok("cc").atoms[0].bonds[0].kind, BondKind::Elided);
}

TEST(ReadSmiles, ReadsAtomsAndBracketFields) {
    const struct {
        const char* text;
        AtomKind kind;
        const char* symbol;
        std::optional<std::uint8_t> hydrogens;
        std::optional<std::int8_t> charge;
    } cases[] = {
        {"Cl", AtomKind::Aliphatic, "Cl", {}, {}},    {"Br", AtomKind::Aliphatic, "Br", {}, {}},
        {"c", AtomKind::Aromatic, "c", {}, {}},       {"*", AtomKind::Star, "*", {}, {}},
        {"[*]", AtomKind::Bracket, "*", {}, {}},      {"[C]", AtomKind::Bracket, "C", {}, {}},
        {"[CH0]", AtomKind::Bracket, "C", 0, {}},     {"[NH]", AtomKind::Bracket, "N", 1, {}},
        {"[PH5]", AtomKind::Bracket, "P", 5, {}},     {"[13CH3-:12]", AtomKind::Bracket, "C", 3, -1},
        {"[C@@H]", AtomKind::Bracket, "C", 1, {}},    {"[Co@OH30+3]", AtomKind::Bracket, "Co", {}, 3},
        {"[Fe++]", AtomKind::Bracket, "Fe", {}, 2},   {"[O--]", AtomKind::Bracket, "O", {}, -2},
        {"[Fe+15]", AtomKind::Bracket, "Fe", {}, 15}, {"[Fe+++++++++++++++]", AtomKind::Bracket, "Fe", {}, 15},
        {"[Sc]", AtomKind::Bracket, "Sc", {}, {}},    {"[se]", AtomKind::Bracket, "se", {}, {}},
        {"[nH]", AtomKind::Bracket, "n", 1, {}},      {"[Og]", AtomKind::Bracket, "Og", {}, {}},
        {"[H+]", AtomKind::Bracket, "H", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Graph g = read_ok(c.text);
        ASSERT_EQ(g.atoms.size(), 1u);
        EXPECT_EQ(g.atoms[0].kind, c.kind);
        EXPECT_EQ(g.atoms[0].symbol, c.symbol);
        EXPECT_EQ(g.atoms[0].hydrogens, c.hydrogens);
        EXPECT_EQ(g.atoms[0].charge, c.charge);
    }
}

TEST(ReadSmiles, RefusesTextOutsideTheGrammarOrWithoutAGraph) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "EndOfLine"},
        {"C)C", "Character(1)"},
        {"(C)", "Character(0)"},
        {"C(", "EndOfLine"},
        {"C(C", "EndOfLine"},
        {"C=", "EndOfLine"},
        {"C.", "EndOfLine"},
        {"C%1", "EndOfLine"},
        {"C%1x", "Character(3)"},
        {"[C", "EndOfLine"},
        {"[C@T", "EndOfLine"},
        {"[C@TH3]", "Character(5)"},
        {"[Fe+16]", "Character(5)"},
        {"[Fe++++++++++++++++]", "Character(18)"},  // a sixteenth "+"
        {"[CH10]", "Character(4)"},
        {"[1234C]", "Character(4)"},
        {"[Xx]", "Character(1)"},
        {"[a]", "Character(1)"},
        {"Cc1(C)1", "Character(6)"},  // a ring number after a branch
        {"C=(C)", "Character(2)"},
        {"C=.C", "Character(2)"},
        {"C()", "Character(2)"},
        {"A", "Character(0)"},
        {"CC C", "Character(2)"},
        // Every character before an unreadable one is ASCII, so the position is also a byte offset;
        // the unreadable character itself may be several bytes long.
        {"CC\xc3\xa9", "Character(2)"},
        {"C\xe2\x82\xac)", "Character(1)"},
        // Graph errors.
        {"C1CC", "Rnum(1)"},
        {"C2CC1CC1", "Rnum(2)"},
        {"C%42CC", "Rnum(42)"},
        {"C11", "Join(0, 0)"},
        {"C1C1", "Join(0, 1)"},
        {"C12CCC12", "Join(0, 3)"},
        {"C=1CCC#1", "Join(0, 3)"},
        {"C1CC1C1", "Rnum(1)"},
        // A parse error wins over a graph error, whatever comes first.
        {"C11)", "Character(3)"},
        {"C1CC(", "EndOfLine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = read_smiles(c.text);
        const auto* error = std::get_if<ReadError>(&read);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text(), c.error);
        EXPECT_EQ(error->is_parse_error(), c.error[0] != 'R' && c.error[0] != 'J');
    }
}

TEST(ReadSmiles, DeepBranchNestingReadsWithoutRecursion) {
    constexpr std::size_t kDepth = 100000;
    std::string text = "C";
    for (std::size_t k = 0; k < kDepth; ++k) text += "(C";
    const std::string closed = text + std::string(kDepth, ')');
    const Graph g = read_ok(closed);
    ASSERT_EQ(g.atoms.size(), kDepth + 1);
    EXPECT_EQ(g.atoms[kDepth].bonds, (std::vector<Edge>{{kDepth - 1, BondKind::Elided}}));

    const auto open = read_smiles(text);
    ASSERT_TRUE(std::holds_alternative<ReadError>(open));
    EXPECT_EQ(std::get<ReadError>(open).text(), "EndOfLine");
}

}  // namespace
}  // namespace kuvo::smiles
