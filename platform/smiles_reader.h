// A reader for SMILES line notation: the text becomes a molecular graph of atoms and bonds, without
// any chemistry (no implicit hydrogens, no aromaticity, no valence checks).
//
// What it reads:
// - organic-subset atoms B C N O P S F Cl Br I and aromatic b c n o p s, and the star "*";
// - bracket atoms "[" isotope? symbol chirality? hydrogens? charge? class? "]": an isotope of up to
//   three digits; any of the 118 element symbols, the aromatic b c n o p s se as, or "*"; a
//   chirality "@", "@@", "@TH1".."@TH2", "@AL1".."@AL2", "@SP1".."@SP3", "@TB1".."@TB20" or
//   "@OH1".."@OH30"; "H" with an optional digit (no digit: one hydrogen); a charge of "+" or "-"
//   followed by up to two digits or by a run of the same sign, -15 to +15; ":" and digits for the
//   class. Isotope, chirality and class are read and dropped;
// - bonds "-" "=" "#" "$" ":" "/" "\"; an atom with no bond symbol before it gets an elided bond;
// - branches "(" ... ")", which may begin with a bond symbol or a "."; branches follow an atom's
//   ring-closure numbers, never precede them;
// - ring-closure numbers "0".."9" and "%nn", each with an optional bond symbol before it; a number
//   may be reused once its ring has closed; "." separates parts that are not bonded (a ring closure
//   may still join them).
//
// Parse errors: "EndOfLine" when the text ends where more is required (the empty text, an open
// branch, a bond or "." at the end, an unfinished bracket atom or "%" number), "Character(p)" where
// a character cannot be read, p being the 0-based index of that character counted in characters
// (UTF-8 code points), not bytes. A text that parses can still fail to form a graph: "Rnum(n)" names
// the ring number n (its value, as written) of the first ring, in text order, that the text opens
// and never closes; "Join(a, b)" names the atoms a (where the ring opened) and b (where it closed)
// of a ring closure that would bond an atom to itself, duplicate a bond that already exists, or
// whose two ends carry different bond symbols. A parse error is reported before any graph error,
// and the first graph error in text order before the others.
//
// The graph lists every bond at both of its atoms, in the order a reader meets them along the text:
// at each atom first the bond to the atom before it in its chain (if any), then its ring closures in
// the order of their numbers in the text, then its branches and the chain's next atom in text
// order. In "C1CCCCC1" atom 0 lists atom 5 before atom 1, and atom 5 lists atom 4 before atom 0.
//
// The reader is iterative: branch depth is bounded by memory, not by the call stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kuvo::smiles {

enum class BondKind : std::uint8_t { Elided, Single, Double, Triple, Quadruple, Aromatic, Up, Down };

enum class AtomKind : std::uint8_t {
    Star,       // "*" outside brackets
    Aliphatic,  // organic subset, upper case: "C", "Cl"
    Aromatic,   // organic subset, lower case: "c", "n"
    Bracket,    // "[...]"
};

struct Edge {
    std::size_t atom = 0;  // the other end, an index into Graph::atoms
    BondKind kind = BondKind::Elided;

    bool operator==(const Edge&) const = default;
};

struct GraphAtom {
    AtomKind kind = AtomKind::Aliphatic;
    // As written: "*", "C", "Cl", "c", "se", "Fe".
    std::string symbol;
    // Bracket atoms only: the count after "H" (0 to 9; "H" alone is 1), none when no "H" is written.
    std::optional<std::uint8_t> hydrogens;
    // Bracket atoms only: -15 to +15, none when no charge is written.
    std::optional<std::int8_t> charge;
    std::vector<Edge> bonds;

    bool operator==(const GraphAtom&) const = default;
};

struct Graph {
    std::vector<GraphAtom> atoms;  // in text order

    bool operator==(const Graph&) const = default;
};

struct ReadError {
    enum class Kind : std::uint8_t { EndOfLine, Character, RingNumber, Join };
    Kind kind = Kind::EndOfLine;
    // Character: the position; RingNumber: the ring number; Join: the two atoms.
    std::size_t first = 0;
    std::size_t second = 0;

    // EndOfLine and Character: the text does not follow the grammar. The others: it does, but
    // does not describe a graph.
    bool is_parse_error() const { return kind == Kind::EndOfLine || kind == Kind::Character; }
    // "EndOfLine", "Character(4)", "Rnum(1)", "Join(0, 5)".
    std::string text() const;

    bool operator==(const ReadError&) const = default;
};

std::variant<Graph, ReadError> read_smiles(std::string_view text);

}  // namespace kuvo::smiles
