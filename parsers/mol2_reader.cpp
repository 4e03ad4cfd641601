#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "parsers/element_field.h"
#include "parsers/mol2.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kuvo {
namespace {

enum class Section { none, molecule, crysin, atom, bond, other };

Section section_named(std::string_view name) {
    if (name == "MOLECULE") return Section::molecule;
    if (name == "CRYSIN") return Section::crysin;
    if (name == "ATOM") return Section::atom;
    if (name == "BOND") return Section::bond;
    return name.empty() ? Section::none : Section::other;
}

double bond_order(std::string_view type) {
    if (type == "ar" || type == "am") return 1.5;
    if (type == "2") return 2.0;
    if (type == "3") return 3.0;
    return 1.0;  // "1", and "du", "un", "nc" and anything else unknown
}

// A line that only begins one of the record type lines read here ("@<TRIPOS>CRYS") is one cut
// short by the end of a file; read as another section, it would drop what follows.
bool cut_record_type(std::string_view line) {
    for (const std::string_view full : {"@<TRIPOS>MOLECULE", "@<TRIPOS>CRYSIN", "@<TRIPOS>ATOM", "@<TRIPOS>BOND"})
        if (line.size() < full.size() && full.starts_with(line)) return true;
    return false;
}

// No bond type has one letter: "a" is "ar" or "am" cut short by the end of a file, which would
// otherwise read as a single bond.
bool cut_bond_type(std::string_view type) {
    return type.size() == 1 && std::string_view("adun").find(type[0]) != std::string_view::npos;
}

// Each MOLECULE record numbers its atoms anew; their ids continue after the largest id of the
// earlier records, so that ids stay unique across records and a written system reads back the
// same. Atoms hold their file ids until their record ends, then get id = file id - 1 + offset;
// a record that numbers an atom 0 counts from 0 (id = file id + offset), so no id wraps.
class RecordIds {
public:
    Result<void> end(std::vector<Atom>& atoms) {
        if (first_ >= atoms.size()) return {};
        const auto [lowest, highest] =
            std::minmax_element(atoms.begin() + static_cast<std::ptrdiff_t>(first_), atoms.end(),
                                [](const Atom& a, const Atom& b) { return a.id < b.id; });
        const std::uint64_t shift = lowest->id == 0 ? 0 : 1;
        const std::uint64_t span = highest->id - shift;
        std::uint64_t offset = 0;
        if (last_id_) {
            if (*last_id_ == kLargest || span > kLargest - (*last_id_ + 1))
                return Error(ErrorKind::Value,
                             fmt::format("Atom id out of range after earlier MOL2 records: {}", highest->id));
            offset = *last_id_ + 1;
        }
        for (std::size_t k = first_; k < atoms.size(); ++k) atoms[k].id = atoms[k].id - shift + offset;
        last_id_ = offset + span;
        first_ = atoms.size();
        return {};
    }

private:
    static constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    std::size_t first_ = 0;                 // the record's first atom
    std::optional<std::uint64_t> last_id_;  // the largest id given so far
};

// One MOLECULE record: what its counts line declares and what its ATOM and BOND sections hold,
// so that a file cut short (or a record that lost lines) is refused instead of read in part.
class RecordCounts {
public:
    // A new record starts at its MOLECULE line.
    void start() {
        ++number_;
        molecule_lines_ = 0;
        declared_atoms_.reset();
        declared_bonds_.reset();
        atoms_ = bonds_ = 0;
    }
    bool open() const { return number_ > 0; }

    // Lines of the MOLECULE section, blank ones included: the first names the molecule, the
    // second is the counts line, "atoms [bonds [substructures ...]]"; what it leaves out is not
    // checked.
    Result<void> molecule_line(std::string_view line, std::size_t line_number) {
        if (++molecule_lines_ != 2) return {};
        const auto tokens = split_whitespace(line);
        const auto invalid = [&](const Error& cause) {
            return Error(ErrorKind::Parse, fmt::format("Invalid MOL2 counts line on line {}: '{}'", line_number, line),
                         cause);
        };
        if (tokens.empty()) return invalid(Error(ErrorKind::Parse, number_messages::kEmptyInteger));
        const auto atoms = parse_int<std::uint64_t>(tokens[0]);
        if (!atoms) return invalid(atoms.error());
        declared_atoms_ = *atoms;
        if (tokens.size() > 1) {
            const auto bonds = parse_int<std::uint64_t>(tokens[1]);
            if (!bonds) return invalid(bonds.error());
            declared_bonds_ = *bonds;
        }
        return {};
    }
    void add_atom() { ++atoms_; }
    void add_bond() { ++bonds_; }

    // At the next MOLECULE line and at the end of the text.
    Result<void> end() const {
        if (!open()) return {};
        if (!declared_atoms_)
            return Error(ErrorKind::Parse, fmt::format("MOL2 MOLECULE record {} has no counts line", number_));
        if (auto ok = compare("ATOM", "atom", atoms_, declared_atoms_); !ok) return ok;
        return compare("BOND", "bond", bonds_, declared_bonds_);
    }

private:
    // More lines than declared is refused too: readers that trust the counts would read a
    // different molecule from the same file.
    Result<void> compare(const char* section, const char* what, std::uint64_t held,
                         std::optional<std::uint64_t> declared) const {
        if (!declared || held == *declared) return {};
        return Error(ErrorKind::Parse, fmt::format("MOL2 {} section holds {} {}{}, MOLECULE record {} declares {}",
                                                   section, held, what, held == 1 ? "" : "s", number_, *declared));
    }

    std::size_t number_ = 0;  // of the current record, from 1; 0 before the first
    std::size_t molecule_lines_ = 0;
    std::optional<std::uint64_t> declared_atoms_, declared_bonds_;
    std::uint64_t atoms_ = 0, bonds_ = 0;
};

}  // namespace

Result<Mol2Data> parse_mol2(std::string_view text) {
    Mol2Data data;
    Section section = Section::none;
    // File atom id -> position in data.atoms, for the current MOLECULE record. The first atom
    // with a repeated id keeps it.
    std::unordered_map<std::uint64_t, std::size_t> record_atoms;
    RecordIds ids;
    RecordCounts record;
    // Ends the current record: its atoms take their final ids once its counts are checked.
    const auto end_record = [&]() -> Result<void> {
        if (auto ok = record.end(); !ok) return ok;
        return ids.end(data.atoms);
    };
    // The line of the current CRYSIN section's record type, while no cell line has followed: a
    // cut after it would otherwise leave the system in the default cell.
    std::size_t crysin_without_cell = 0;
    const auto end_section = [&]() -> Result<void> {
        if (crysin_without_cell == 0) return {};
        return Error(ErrorKind::Parse,
                     fmt::format("MOL2 CRYSIN section on line {} holds no cell line", crysin_without_cell));
    };
    LineSplitter lines(text);
    std::size_t line_number = 0;
    while (const auto raw = lines.next()) {
        ++line_number;
        const std::string_view line = trim(raw->text);
        if (!line.empty() && line.front() == '#') continue;
        if (!line.empty() && line.front() == '@' && cut_record_type(line))
            return Error(ErrorKind::Parse,
                         fmt::format("Incomplete MOL2 record type line on line {}: '{}'", line_number, line));
        if (line.size() > 8 && line.starts_with("@<TRIPOS>")) {
            if (auto ok = end_section(); !ok) return ok.error();
            section = section_named(line.substr(9));
            crysin_without_cell = section == Section::crysin ? line_number : 0;
            if (section == Section::molecule) {
                record_atoms.clear();
                if (auto ok = end_record(); !ok) return ok.error();
                record.start();
            } else if ((section == Section::atom || section == Section::bond) && !record.open()) {
                return Error(ErrorKind::Parse,
                             fmt::format("MOL2 {} section on line {} comes before any MOLECULE record", line.substr(9),
                                         line_number));
            }
            continue;
        }
        if (section == Section::molecule) {
            if (auto ok = record.molecule_line(line, line_number); !ok) return ok.error();
            if (data.name.empty()) data.name = std::string(line);
            continue;
        }
        if (line.empty()) continue;
        switch (section) {
            case Section::crysin: {
                // Six cell numbers, the space group and the setting: a line with fewer fields may
                // be one cut inside its numbers.
                const auto tokens = split_whitespace(line);
                if (tokens.size() < 8)
                    return Error(ErrorKind::Parse,
                                 fmt::format("Incomplete MOL2 CRYSIN line on line {}: '{}'", line_number, line));
                crysin_without_cell = 0;
                double p[6];
                for (std::size_t k = 0; k < 6; ++k) {
                    const auto value = parse_f64(tokens[k]);
                    if (!value) return value.error();
                    p[k] = *value;
                }
                data.cell = cell_from_parameters({Vec3{p[0], p[1], p[2]}, Vec3{p[3], p[4], p[5]}});
                break;
            }
            case Section::atom: {
                const auto tokens = split_whitespace(line);
                if (tokens.size() < 6) break;
                const auto file_id = parse_int<std::uint64_t>(tokens[0]);
                if (!file_id) return file_id.error();
                Vec3 pos;
                for (std::size_t c = 0; c < 3; ++c) {
                    const auto value = parse_f64(tokens[2 + c]);
                    if (!value) return value.error();
                    pos[c] = *value;
                }
                const std::string_view type = tokens[5];
                if (auto ok = check_element_field(type, "MOL2 atom type: line", line_number); !ok) return ok.error();
                double charge = 0.0;
                if (tokens.size() >= 9)
                    if (const auto value = parse_f64(tokens[8])) charge = *value;
                record_atoms.try_emplace(*file_id, data.atoms.size());
                record.add_atom();
                data.atoms.push_back(Atom{.res_name = data.name,
                                          .element = std::string(type.substr(0, type.find('.'))),
                                          .atom_type = std::string(type),
                                          .id = *file_id,
                                          .pos = pos,
                                          .charge = charge});
                break;
            }
            case Section::bond: {
                const auto tokens = split_whitespace(line);
                if (tokens.size() < 4) break;
                if (cut_bond_type(tokens[3]))
                    return Error(ErrorKind::Parse,
                                 fmt::format("Incomplete MOL2 bond type on line {}: '{}'", line_number, tokens[3]));
                std::uint64_t ends[2];
                for (std::size_t k = 0; k < 2; ++k) {
                    const auto file_id = parse_int<std::uint64_t>(tokens[1 + k]);
                    if (!file_id) return file_id.error();
                    ends[k] = *file_id;
                }
                // Both ids must read before either is looked up: a number that does not read is
                // reported as such.
                for (std::uint64_t& end : ends) {
                    const auto found = record_atoms.find(end);
                    // A bond naming an atom that is not there is a bad value wherever it comes
                    // from, as for the other roads that take bonds.
                    if (found == record_atoms.end())
                        return Error(ErrorKind::Value, fmt::format("Unknown atom id in MOL2 bond: {}", end));
                    end = found->second;
                }
                record.add_bond();
                data.bonds.push_back(Bond{ends[0], ends[1], bond_order(tokens[3])});
                break;
            }
            case Section::molecule:
            case Section::none:
            case Section::other: break;
        }
    }
    if (auto ok = end_section(); !ok) return ok.error();
    if (!record.open()) return Error(ErrorKind::Parse, "MOL2 text holds no MOLECULE record");
    if (auto ok = end_record(); !ok) return ok.error();
    return data;
}

Result<Template> parse_mol2_template(std::string_view text) {
    auto data = parse_mol2(text);
    if (!data) return data.error();
    return Template{std::move(data->atoms), std::move(data->bonds)};
}

Result<System> parse_mol2_system(std::string_view text) {
    auto data = parse_mol2(text);
    if (!data) return data.error();
    System system(data->cell.value_or(Mat3{Vec3{20, 0, 0}, Vec3{0, 20, 0}, Vec3{0, 0, 20}}));
    system.atoms = std::move(data->atoms);
    system.bonds = std::move(data->bonds);
    return system;
}

}  // namespace kuvo
