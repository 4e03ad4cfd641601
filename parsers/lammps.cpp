#include "parsers/lammps.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "platform/numbers.h"
#include "platform/text.h"

namespace kuvo {
namespace {

// Where the chosen columns are among an atom line's values, and which of them hold scaled
// (fractional) coordinates.
struct Columns {
    std::size_t type = 0;
    std::size_t x = 0, y = 0, z = 0;
    std::optional<std::size_t> element;
    std::optional<std::size_t> id;
    bool x_scaled = false, y_scaled = false, z_scaled = false;
    std::size_t needed = 0;  // values an atom line must hold
};

// The first header word among `accepted`, as its column index.
std::optional<std::size_t> find_column(const std::vector<std::string_view>& words,
                                       std::initializer_list<std::string_view> accepted) {
    for (std::size_t k = 2; k < words.size(); ++k)
        if (std::find(accepted.begin(), accepted.end(), words[k]) != accepted.end()) return k - 2;
    return std::nullopt;
}

bool is_scaled(std::string_view word) { return word.size() >= 2 && word[1] == 's'; }

Result<Columns> find_columns(const std::vector<std::string_view>& words) {
    Columns c;
    const auto type = find_column(words, {"type"});
    if (!type) return Error(ErrorKind::Parse, "No type col");
    const auto x = find_column(words, {"x", "xs", "xu", "xsu"});
    if (!x) return Error(ErrorKind::Parse, "No x col");
    const auto y = find_column(words, {"y", "ys", "yu", "ysu"});
    if (!y) return Error(ErrorKind::Parse, "No y col");
    const auto z = find_column(words, {"z", "zs", "zu", "zsu"});
    if (!z) return Error(ErrorKind::Parse, "No z col");
    c.type = *type, c.x = *x, c.y = *y, c.z = *z;
    c.element = find_column(words, {"element"});
    c.id = find_column(words, {"id"});
    // Scaled is a property of each chosen column: a dump with x and xs reads x as Cartesian.
    c.x_scaled = is_scaled(words[c.x + 2]);
    c.y_scaled = is_scaled(words[c.y + 2]);
    c.z_scaled = is_scaled(words[c.z + 2]);
    c.needed = std::max({c.type, c.x, c.y, c.z, c.element.value_or(0), c.id.value_or(0)}) + 1;
    return c;
}

// The first number of an atom line that does not read, in the order type, x, y, z, id.
Error first_error(const std::vector<std::string_view>& values, const Columns& c) {
    if (const auto type = parse_int<std::uint64_t>(values[c.type]); !type) return type.error();
    for (const std::size_t column : {c.x, c.y, c.z})
        if (const auto coordinate = parse_f64(values[column]); !coordinate) return coordinate.error();
    return parse_int<std::uint64_t>(values[*c.id]).error();
}

// LAMMPS writes the bounding box of a tilted cell; the cell's own bounds take the tilts back out.
void bounding_box_to_cell(DumpFrame& f) {
    f.xlo -= std::min({0.0, f.xy, f.xz, f.xy + f.xz});
    f.xhi -= std::max({0.0, f.xy, f.xz, f.xy + f.xz});
    f.ylo -= std::min(0.0, f.yz);
    f.yhi -= std::max(0.0, f.yz);
}

// Position = lo + fractional x cell, with the cell of dump_cell. Solved from z upwards so that a
// Cartesian column beside scaled ones gives the fractional coordinate the tilt terms need.
Vec3 to_cartesian(Vec3 v, const Columns& c, const DumpFrame& f) {
    const double fz = c.z_scaled ? v.z : (v.z - f.zlo) / (f.zhi - f.zlo);
    if (c.z_scaled) v.z = f.zlo + fz * (f.zhi - f.zlo);
    const double yz_shift = f.yz == 0.0 ? 0.0 : fz * f.yz;
    const double fy = c.y_scaled ? v.y : (v.y - f.ylo - yz_shift) / (f.yhi - f.ylo);
    if (c.y_scaled) v.y = f.ylo + fy * (f.yhi - f.ylo) + yz_shift;
    if (c.x_scaled) {
        const double xy_shift = f.xy == 0.0 ? 0.0 : fy * f.xy;
        const double xz_shift = f.xz == 0.0 ? 0.0 : fz * f.xz;
        v.x = f.xlo + v.x * (f.xhi - f.xlo) + xy_shift + xz_shift;
    }
    return v;
}

// One number per white-space separated token; 0.0 for a token that does not read as one.
std::vector<double> parse_float_tokens(std::string_view line) {
    std::vector<double> numbers;
    for (const std::string_view token : split_whitespace(line)) numbers.push_back(try_parse_f64(token).value_or(0.0));
    return numbers;
}

template <class T>
void permute(std::vector<T>& values, const std::vector<std::size_t>& order) {
    std::vector<T> sorted;
    sorted.reserve(values.size());
    for (const std::size_t k : order) sorted.push_back(std::move(values[k]));
    values = std::move(sorted);
}

// Line numbers in the order of their ids. LAMMPS ids are nearly always a shuffled run of
// consecutive numbers, which places directly; anything else (gaps, repeats) sorts, keeping
// the file order of equal ids.
std::vector<std::size_t> id_order(const std::vector<std::uint64_t>& ids) {
    std::vector<std::size_t> order(ids.size(), ids.size());
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    if (*high - *low == ids.size() - 1) {
        bool placed = true;
        for (std::size_t k = 0; k < ids.size() && placed; ++k) {
            std::size_t& slot = order[ids[k] - *low];
            placed = slot == ids.size();
            slot = k;
        }
        if (placed) return order;
    }
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
    return order;
}

void sort_by_id(DumpFrame& frame, const std::vector<std::uint64_t>& ids) {
    if (std::is_sorted(ids.begin(), ids.end())) return;
    const auto order = id_order(ids);
    permute(frame.types, order);
    permute(frame.positions, order);
    if (frame.elements) permute(*frame.elements, order);
}

}  // namespace

Result<DumpReader> DumpReader::open(const std::string& path) {
    auto lines = FrameLines::open(path);
    if (!lines) return lines.error();
    return DumpReader(std::move(*lines));
}

namespace {

Result<void> ignore(const Line&) { return {}; }

// The item lines of a frame after its "ITEM: TIMESTEP"; the bounds and atoms items carry words
// after their names.
bool is_frame_section(std::string_view text) {
    for (const std::string_view name : {"ITEM: NUMBER OF ATOMS", "ITEM: BOX BOUNDS", "ITEM: ATOMS"}) {
        if (!text.starts_with(name)) continue;
        const std::string_view words = text.substr(name.size());
        if (words.empty() || trim_start(words).size() < words.size()) return true;
    }
    return false;
}

Error without_timestep(std::string_view section) {
    return Error(ErrorKind::Parse, fmt::format("{} without its 'ITEM: TIMESTEP' line", quoted_line(section)));
}

// Reads a count line into `count`.
auto count_into(std::uint64_t& count) {
    return [&count](const Line& line) -> Result<void> {
        const auto value = parse_int<std::uint64_t>(trim(line.text));
        if (!value) return value.error();
        count = *value;
        return {};
    };
}

}  // namespace

Result<std::optional<DumpFrame>> DumpReader::next_frame() {
    lines_.start_frame();
    // LAMMPS writes other items between frames (TIME, UNITS), which are skipped; a section of the
    // frame itself met here means that the frame's "ITEM: TIMESTEP" line is damaged, and skipping
    // on to the next one would drop the frame without a word.
    for (;;) {
        const auto line = lines_.next();
        if (!line) return line.error();
        if (!*line) return std::optional<DumpFrame>();
        const std::string_view text = trim((*line)->text);
        if (text.starts_with("ITEM: TIMESTEP")) break;
        if (is_frame_section(text)) return lines_.error(lines_.line_number(), without_timestep(text));
        // The file's last line, cut: it began the next frame.
        if (!text.empty() && (*line)->raw_length == (*line)->text.size()) {
            lines_.ended_inside();
            return std::optional<DumpFrame>();
        }
    }
    DumpFrame frame;
    // Line order after "ITEM: TIMESTEP": timestep, (NUMBER OF ATOMS), count, (BOX BOUNDS), three
    // bounds lines, the ATOMS header, the atom lines.
    if (const auto taken = lines_.take(count_into(frame.timestep)); !taken || !*taken) return stopped<DumpFrame>(taken);
    if (const auto taken = lines_.take(ignore); !taken || !*taken) return stopped<DumpFrame>(taken);
    if (const auto taken = lines_.take(count_into(frame.n_atoms)); !taken || !*taken) return stopped<DumpFrame>(taken);
    if (const auto taken = lines_.take(ignore); !taken || !*taken) return stopped<DumpFrame>(taken);

    double* bounds[3][3] = {
        {&frame.xlo, &frame.xhi, &frame.xy}, {&frame.ylo, &frame.yhi, &frame.xz}, {&frame.zlo, &frame.zhi, &frame.yz}};
    for (auto& axis : bounds) {
        const auto taken = lines_.take([&](const Line& line) -> Result<void> {
            const auto numbers = parse_float_tokens(line.text);
            if (numbers.size() < 2) return Error(ErrorKind::Parse, "Invalid box bounds");
            for (std::size_t k = 0; k < 3 && k < numbers.size(); ++k) *axis[k] = numbers[k];
            return {};
        });
        if (!taken || !*taken) return stopped<DumpFrame>(taken);
    }
    bounding_box_to_cell(frame);

    Columns columns;
    const auto header = lines_.take([&](const Line& line) -> Result<void> {
        const auto words = split_whitespace(line.text);
        if (words.size() < 2)
            return Error(ErrorKind::Parse,
                         fmt::format("ATOMS header {} has fewer than two words", quoted_line(line.text)));
        auto found = find_columns(words);
        if (!found) return found.error();
        columns = *found;
        return {};
    });
    if (!header || !*header) return stopped<DumpFrame>(header);
    const bool scaled = columns.x_scaled || columns.y_scaled || columns.z_scaled;
    if (columns.element) frame.elements.emplace();

    // Grows line by line: the count is only a claim until its atom lines have been read. The
    // atoms of the frame before were read, so room for as many is safe to take at once.
    const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(frame.n_atoms, atoms_before_));
    frame.types.reserve(expected);
    frame.positions.reserve(expected);
    if (frame.elements) frame.elements->reserve(expected);
    std::vector<std::uint64_t>& ids = ids_;
    ids.clear();
    std::vector<std::string_view>& values = tokens_;
    const auto read_atom = [&](const Line& line) -> Result<void> {
        split_whitespace(line.text, values);
        if (values.size() < columns.needed)
            return Error(ErrorKind::Parse, fmt::format("atom line {} has {} values, the columns need {}",
                                                       quoted_line(line.text), values.size(), columns.needed));
        // Read without messages; only a line that fails reads again for the first error.
        const auto type = try_parse_int<std::uint64_t>(values[columns.type]);
        const auto x = try_parse_f64(values[columns.x]);
        const auto y = try_parse_f64(values[columns.y]);
        const auto z = try_parse_f64(values[columns.z]);
        const auto id =
            columns.id ? try_parse_int<std::uint64_t>(values[*columns.id]) : std::optional<std::uint64_t>(0);
        if (!type || !x || !y || !z || !id) return first_error(values, columns);
        if (columns.id) ids.push_back(*id);
        frame.types.push_back(*type);
        const Vec3 position{*x, *y, *z};
        frame.positions.push_back(scaled ? to_cartesian(position, columns, frame) : position);
        if (frame.elements) frame.elements->emplace_back(values[*columns.element]);
        return {};
    };
    for (std::uint64_t k = 0; k < frame.n_atoms; ++k)
        if (const auto taken = lines_.take(read_atom); !taken || !*taken) return stopped<DumpFrame>(taken);
    if (columns.id) sort_by_id(frame, ids);
    atoms_before_ = frame.positions.size();
    lines_.end_frame();
    return std::optional<DumpFrame>(std::move(frame));
}

Mat3 dump_cell(const DumpFrame& frame) {
    return Mat3{Vec3{frame.xhi - frame.xlo, 0.0, 0.0}, Vec3{frame.xy, frame.yhi - frame.ylo, 0.0},
                Vec3{frame.xz, frame.yz, frame.zhi - frame.zlo}};
}

std::vector<AtomInfo> dump_topology(const DumpFrame& frame) {
    std::vector<AtomInfo> atoms;
    atoms.reserve(frame.types.size());
    for (std::size_t j = 0; j < frame.types.size(); ++j) {
        std::string element = frame.elements ? (*frame.elements)[j] : std::to_string(frame.types[j]);
        atoms.push_back(AtomInfo{std::move(element), "UNK", j, frame.types[j]});
    }
    return atoms;
}

}  // namespace kuvo
