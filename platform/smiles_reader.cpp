/*
 * Parses SMILES text into a Graph in a single pass. Reader::run is a state machine over the
 * characters and decides what may come next. It hands atoms to read_atom and read_bracket_atom and
 * ring numbers to read_ring_bond. add_atom bonds each new atom to current_ using the pending bond
 * symbol. Ring numbers hold a reserved slot in the opening atom's bond list, which close_ring
 * fills later. Join errors are stored while parsing goes on, so a later parse error still wins;
 * unclosed rings are checked last.
 */
#include "platform/smiles_reader.h"

#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "platform/element_symbols.h"

namespace kuvo::smiles {

namespace {

// Marks "no atom": current_ at the start or after ".", a free ring number, and the far end of a
// reserved ring slot that is still open.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

std::optional<BondKind> bond_kind(char c) {
    switch (c) {
        case '-': return BondKind::Single;
        case '=': return BondKind::Double;
        case '#': return BondKind::Triple;
        case '$': return BondKind::Quadruple;
        case ':': return BondKind::Aromatic;
        case '/': return BondKind::Up;
        case '\\': return BondKind::Down;
        default: return std::nullopt;
    }
}

// Letters that may begin a two-letter chirality class after "@"; chirality_class_size decides
// whether the pair really names one.
bool chirality_class_start(char c) { return c == 'T' || c == 'A' || c == 'S' || c == 'O'; }

// The highest number a chirality class takes ("@TB1" to "@TB20"), or 0 for two letters that name no
// class.
int chirality_class_size(std::string_view name) {
    if (name == "TH" || name == "AL") return 2;
    if (name == "SP") return 3;
    if (name == "TB") return 20;
    if (name == "OH") return 30;
    return 0;
}

// A linear, case-sensitive scan for an exact match; it is called at most twice per bracket atom.
bool is_element(std::string_view symbol) {
    for (const std::string_view s : PERIODIC_SYMBOLS)
        if (s == symbol) return true;
    return false;
}

// The ring-closure table entry of a number while its ring is open.
struct OpenRing {
    std::size_t atom = kNone;  // kNone: the number is free
    std::size_t slot = 0;      // the place kept in the atom's bond list
    std::optional<BondKind> kind;
    std::size_t opened_at = 0;  // byte offset of the number, to report the first open ring
};

// Holds the parse state for one text only; no field is reset after run, so each text needs a fresh
// Reader.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::variant<Graph, ReadError> run();

private:
    // After an atom, what may follow decides the grammar; see the header for the rules.
    enum class State {
        NeedAtom,       // start, after ".", after a bond that must be followed by an atom
        BranchOpen,     // after "(": a bond, a "." or an atom
        AfterAtom,      // after an atom or one of its ring closures
        AfterAtomBond,  // a bond symbol right after an atom: a ring number or an atom
        AfterBranch,    // after ")": no more ring numbers for this atom
    };

    bool at_end() const { return pos_ >= text_.size(); }
    // No bounds check: every caller tests at_end first.
    char peek() const { return text_[pos_]; }
    bool starts_atom(char c) const;

    ReadError unexpected() const;
    static ReadError end_of_line() { return {ReadError::Kind::EndOfLine}; }

    // Both return an error or nothing; on success pos_ is past what they read.
    std::optional<ReadError> read_atom();
    std::optional<ReadError> read_bracket_atom(GraphAtom& atom);
    std::optional<ReadError> read_ring_bond();

    void add_atom(GraphAtom atom);
    void close_ring(OpenRing& open, std::optional<BondKind> kind);
    // Keeps only the first graph error, so the one earliest in the text is the one reported.
    void graph_error(ReadError error) {
        if (!graph_error_) graph_error_ = error;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    Graph graph_;
    std::size_t current_ = kNone;  // the atom the next chain atom bonds to
    // A bond symbol read but not yet used; the next atom or ring number takes it and clears it.
    std::optional<BondKind> pending_;
    std::vector<std::size_t> branches_;  // the atom each open branch hangs from
    // Indexed by ring number, so "1" and "%01" share entry 1; "%nn" reaches 99.
    std::array<OpenRing, 100> rings_;
    std::optional<ReadError> graph_error_;
};

// Covers the first letters only: "Cl" and "Br" start with C and B, and read_atom takes the second
// letter. A bare "H" is not listed, so it fails.
bool Reader::starts_atom(char c) const {
    switch (c) {
        case 'B':
        case 'C':
        case 'N':
        case 'O':
        case 'P':
        case 'S':
        case 'F':
        case 'I':
        case 'b':
        case 'c':
        case 'n':
        case 'o':
        case 'p':
        case 's':
        case '*':
        case '[': return true;
        default: return false;
    }
}

// Converts the byte offset pos_ into a count of code points. For example, in "éX" (bytes C3 A9 58)
// the 'X' at byte 2 is reported as Character(1).
ReadError Reader::unexpected() const {
    if (at_end()) return end_of_line();
    // Every byte except UTF-8 continuation bytes starts a character.
    std::size_t characters = 0;
    for (std::size_t k = 0; k < pos_; ++k)
        if ((static_cast<unsigned char>(text_[k]) & 0xC0) != 0x80) ++characters;
    return {ReadError::Kind::Character, characters};
}

std::optional<ReadError> Reader::read_atom() {
    GraphAtom atom;
    const char c = peek();
    if (c == '[') {
        ++pos_;
        if (auto error = read_bracket_atom(atom)) return error;
    } else if (c == '*') {
        atom.kind = AtomKind::Star;
        atom.symbol = "*";
        ++pos_;
    } else if (is_lower(c)) {
        atom.kind = AtomKind::Aromatic;
        atom.symbol = std::string(1, c);
        ++pos_;
    } else {
        atom.kind = AtomKind::Aliphatic;
        atom.symbol = std::string(1, c);
        ++pos_;
        // "Cl" and "Br" are read greedily: a C followed by 'l' is always chlorine.
        if (!at_end() && ((c == 'C' && peek() == 'l') || (c == 'B' && peek() == 'r'))) atom.symbol += text_[pos_++];
    }
    add_atom(std::move(atom));
    return std::nullopt;
}

std::optional<ReadError> Reader::read_bracket_atom(GraphAtom& atom) {
    atom.kind = AtomKind::Bracket;
    // Reads and drops the isotope. In "[1234C]" the fourth digit reaches the symbol check and
    // gives Character(4).
    for (int digits = 0; digits < 3 && !at_end() && is_digit(peek()); ++digits) ++pos_;  // isotope

    if (at_end()) return end_of_line();
    const char first = peek();
    const char second = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    if (first == '*') {
        atom.symbol = "*";
    } else if (is_upper(first)) {
        const char two[2] = {first, second};
        // A two-letter symbol wins only when the pair is an element. Otherwise the single capital
        // is tried, and the lower-case letter is left for the checks below. In "[Cx]" it fails at
        // the 'x', as Character(2).
        if (is_lower(second) && is_element(std::string_view(two, 2)))
            atom.symbol = std::string(two, 2);
        else if (is_element(std::string_view(&first, 1)))
            atom.symbol = std::string(1, first);
        else
            return unexpected();
    } else if ((first == 's' && second == 'e') || (first == 'a' && second == 's')) {
        atom.symbol = {first, second};
    } else if (first == 'b' || first == 'c' || first == 'n' || first == 'o' || first == 'p' || first == 's') {
        atom.symbol = std::string(1, first);
    } else {
        return unexpected();
    }
    // Every branch above sets a symbol that matches exactly the characters it consumed.
    pos_ += atom.symbol.size();

    if (!at_end() && peek() == '@') {
        ++pos_;
        if (!at_end() && peek() == '@') {
            ++pos_;
        } else if (!at_end() && chirality_class_start(peek())) {
            // A class letter as the last character leaves the class unfinished.
            if (pos_ + 1 >= text_.size()) return end_of_line();
            const int highest = chirality_class_size(text_.substr(pos_, 2));
            // An unknown pair such as "@TX" consumes nothing more, so the 'T' fails at the
            // closing-bracket check.
            if (highest > 0) {
                pos_ += 2;
                if (at_end()) return end_of_line();
                if (!is_digit(peek()) || peek() == '0' || peek() - '0' > highest) return unexpected();
                const int value = text_[pos_++] - '0';
                // A second digit is taken only while the value stays within the class. In "@TB25"
                // only the 2 is read, and the 5 then fails.
                if (!at_end() && is_digit(peek()) && value * 10 + (peek() - '0') <= highest) ++pos_;
            }
        }
    }

    if (!at_end() && peek() == 'H') {
        ++pos_;
        atom.hydrogens = 1;
        // Only one digit is read: "[CH12]" takes one hydrogen and then fails at the '2'.
        if (!at_end() && is_digit(peek())) atom.hydrogens = static_cast<std::uint8_t>(text_[pos_++] - '0');
    }

    if (!at_end() && (peek() == '+' || peek() == '-')) {
        const char sign = text_[pos_++];
        int magnitude = 1;
        if (!at_end() && is_digit(peek())) {
            magnitude = text_[pos_++] - '0';
            // Two digits only while the value is at most 15: "+12" gives 12, but "+16" reads 1 and
            // leaves the 6, which fails. "+0" is stored as charge 0.
            if (!at_end() && is_digit(peek()) && magnitude * 10 + (peek() - '0') <= 15)
                magnitude = magnitude * 10 + (text_[pos_++] - '0');
        } else {
            // A sign run stops at 15; a sixteenth sign is left unread and fails at the
            // closing-bracket check.
            while (!at_end() && peek() == sign && magnitude < 15) {
                ++magnitude;
                ++pos_;
            }
        }
        atom.charge = static_cast<std::int8_t>(sign == '+' ? magnitude : -magnitude);
    }

    if (!at_end() && peek() == ':') {
        ++pos_;
        if (at_end()) return end_of_line();
        if (!is_digit(peek())) return unexpected();
        while (!at_end() && is_digit(peek())) ++pos_;
    }

    if (at_end()) return end_of_line();
    if (peek() != ']') return unexpected();
    ++pos_;
    return std::nullopt;
}

// After "." current_ is kNone, so the new atom starts an unbonded part. Otherwise the bond is
// listed at both ends at once, which close_ring relies on.
void Reader::add_atom(GraphAtom atom) {
    const std::size_t index = graph_.atoms.size();
    graph_.atoms.push_back(std::move(atom));
    if (current_ != kNone) {
        const BondKind kind = pending_.value_or(BondKind::Elided);
        graph_.atoms[current_].bonds.push_back({index, kind});
        graph_.atoms[index].bonds.push_back({current_, kind});
    }
    current_ = index;
    pending_.reset();
}

// Called only when peek() is a digit or '%'. "%" needs exactly two digits: "%5" at the end gives
// EndOfLine, and "%5C" fails at the 'C'.
std::optional<ReadError> Reader::read_ring_bond() {
    std::size_t number = 0;
    const std::size_t at = pos_;
    if (peek() == '%') {
        ++pos_;
        for (int k = 0; k < 2; ++k) {
            if (at_end()) return end_of_line();
            if (!is_digit(peek())) return unexpected();
            number = number * 10 + static_cast<std::size_t>(text_[pos_++] - '0');
        }
    } else {
        number = static_cast<std::size_t>(text_[pos_++] - '0');
    }

    OpenRing& ring = rings_[number];
    // The ring number takes the pending bond symbol, so the symbol does not carry over to the next
    // atom.
    const std::optional<BondKind> kind = std::exchange(pending_, std::nullopt);
    if (ring.atom == kNone) {
        auto& bonds = graph_.atoms[current_].bonds;
        // Reserving the slot now keeps ring bonds before later chain and branch bonds. In
        // "C1CCCCC1", atom 0 lists atom 5 before atom 1.
        ring = {current_, bonds.size(), kind, at};
        bonds.push_back({kNone, BondKind::Elided});  // filled in when the ring closes
    } else {
        close_ring(ring, kind);
        // The number is freed even when close_ring recorded a Join, so it may be reused.
        ring.atom = kNone;
    }
    return std::nullopt;
}

void Reader::close_ring(OpenRing& open, std::optional<BondKind> kind) {
    const std::size_t a = open.atom;
    const std::size_t b = current_;
    auto& b_bonds = graph_.atoms[b].bonds;
    // "C11" closes a ring on the atom that opened it. In "C1C1", atom 1 already lists atom 0
    // through the chain bond, so the closure duplicates it.
    bool duplicate = a == b;
    // Bonds are listed at both ends as soon as they exist, so b's list alone shows whether a-b does.
    for (const Edge& edge : b_bonds) duplicate = duplicate || edge.atom == a;
    if (duplicate || (open.kind && kind && *open.kind != *kind)) {
        graph_error({ReadError::Kind::Join, a, b});
        return;
    }
    // A symbol written at only one end applies to the bond: "C=1CCC1" closes with a double bond.
    const BondKind joined = open.kind ? *open.kind : kind.value_or(BondKind::Elided);
    graph_.atoms[a].bonds[open.slot] = {b, joined};
    b_bonds.push_back({a, joined});
}

std::variant<Graph, ReadError> Reader::run() {
    State state = State::NeedAtom;
    while (!at_end()) {
        const char c = peek();
        // AfterBranch counts as after an atom for bonds, ".", "(" and ")", but not for ring
        // numbers, so "C(C)1" fails at the '1'.
        const bool after_atom = state == State::AfterAtom || state == State::AfterBranch;
        if (starts_atom(c)) {
            if (auto error = read_atom()) return *error;
            state = State::AfterAtom;
        } else if ((is_digit(c) || c == '%') && (state == State::AfterAtom || state == State::AfterAtomBond)) {
            if (auto error = read_ring_bond()) return *error;
            state = State::AfterAtom;
        } else if (bond_kind(c) && (after_atom || state == State::BranchOpen)) {
            pending_ = bond_kind(c);
            ++pos_;
            // A bond after "(" or ")" must be followed by an atom, so "C(C)=1" is rejected.
            state = state == State::AfterAtom ? State::AfterAtomBond : State::NeedAtom;
        } else if (c == '.' && (after_atom || state == State::BranchOpen)) {
            ++pos_;
            // The atom before "(" stays on branches_, so ")" still reconnects the chain after
            // "C(.C)C".
            current_ = kNone;
            state = State::NeedAtom;
        } else if (c == '(' && after_atom) {
            ++pos_;
            // The atom the branch hangs from is saved; ")" restores it so the next chain atom
            // bonds to it.
            branches_.push_back(current_);
            state = State::BranchOpen;
        } else if (c == ')' && after_atom && !branches_.empty()) {
            ++pos_;
            current_ = branches_.back();
            branches_.pop_back();
            state = State::AfterBranch;
        } else {
            return unexpected();
        }
    }
    // The empty text, or text ending after a bond, "(" or ".", or with a branch still open, ends
    // here as EndOfLine.
    if (!(state == State::AfterAtom || state == State::AfterBranch) || !branches_.empty()) return end_of_line();
    // Checked only after the parse is complete, so any parse error comes first, and a Join comes
    // before an unclosed ring.
    if (graph_error_) return *graph_error_;

    const OpenRing* first_open = nullptr;
    std::size_t number = 0;
    for (std::size_t k = 0; k < rings_.size(); ++k) {
        // Picks the open ring with the smallest byte offset. For "C2CC1C", ring 2 opened at byte 1
        // and ring 1 at byte 4, so the result is Rnum(2).
        if (rings_[k].atom != kNone && (first_open == nullptr || rings_[k].opened_at < first_open->opened_at)) {
            first_open = &rings_[k];
            number = k;
        }
    }
    if (first_open != nullptr) return ReadError{ReadError::Kind::RingNumber, number};
    return std::move(graph_);
}

}  // namespace

std::string ReadError::text() const {
    switch (kind) {
        case Kind::EndOfLine: return "EndOfLine";
        case Kind::Character: return fmt::format("Character({})", first);
        case Kind::RingNumber: return fmt::format("Rnum({})", first);
        case Kind::Join: return fmt::format("Join({}, {})", first, second);
    }
    return {};
}

// A fresh Reader per call, so no state is carried between texts.
std::variant<Graph, ReadError> read_smiles(std::string_view text) { return Reader(text).run(); }

}  // namespace kuvo::smiles
