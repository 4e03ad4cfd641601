#include "parsers/gromacs.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/builder/elements.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kuvo {
namespace {

// GRO atom lines are fixed-column: [5, 10) residue name, [10, 15) atom name, [20, 28), [28, 36)
// and [36, 44) x, y, z in nm. Columns count bytes of the line; a line shorter than a column gives
// what it has of it. The line end never matters: trimming removes it.
std::string_view column(std::string_view line, std::size_t begin, std::size_t end) {
    if (begin >= line.size()) return {};
    return trim(line.substr(begin, end - begin));
}

// Atom lines must be longer than this, counted with their line end, to carry all three coordinates.
constexpr std::size_t kShortestCoordinateLine = 43;

constexpr double kAngstromPerNm = 10.0;

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::optional<double> read_nm(std::string_view text) {
    const auto value = try_parse_f64(text);
    if (!value) return std::nullopt;
    return *value * kAngstromPerNm;
}

// An atom line's position in Angstrom; none for a line too short to carry the coordinates or a
// number that does not read.
std::optional<Vec3> read_position(const Line& line) {
    if (line.raw_length <= kShortestCoordinateLine) return std::nullopt;
    const auto x = read_nm(column(line.text, 20, 28));
    const auto y = read_nm(column(line.text, 28, 36));
    const auto z = read_nm(column(line.text, 36, 44));
    if (!x || !y || !z) return std::nullopt;
    return Vec3{*x, *y, *z};
}

// GRO box lines hold v1(x) v2(y) v3(z), and for triclinic boxes also v1(y) v1(z) v2(x) v2(z)
// v3(x) v3(y).
std::optional<Mat3> read_box(std::string_view line) {
    const auto tokens = split_whitespace(line);
    if (tokens.size() < 3) return std::nullopt;
    const std::size_t count = tokens.size() >= 9 ? 9 : 3;
    double v[9] = {};
    for (std::size_t k = 0; k < count; ++k) {
        const auto value = read_nm(tokens[k]);
        if (!value) return std::nullopt;
        v[k] = *value;
    }
    return Mat3{Vec3{v[0], v[3], v[4]}, Vec3{v[5], v[1], v[6]}, Vec3{v[7], v[8], v[2]}};
}

}  // namespace

std::string guess_element(std::string_view atom_name) {
    if (atom_name.empty()) return "X";
    const std::string name = to_upper(atom_name);
    if (name.size() >= 2) {
        for (const std::string_view symbol : PERIODIC_SYMBOLS)
            if (symbol.size() == 2 && ascii_upper(symbol[0]) == name[0] && ascii_upper(symbol[1]) == name[1])
                return std::string(symbol);
    }
    for (const std::string_view symbol : PERIODIC_SYMBOLS)
        if (symbol.size() == 1 && ascii_upper(symbol[0]) == name[0]) return std::string(symbol);
    return "X";
}

Result<GroReader> GroReader::open(const std::string& path) {
    auto lines = LineReader::open(path);
    if (!lines) return lines.error();
    GroReader reader(std::move(*lines));
    LineReader& in = reader.lines_;
    const auto title = in.next();
    if (!title) return title.error();
    if (!*title) return Error(ErrorKind::Parse, "Empty GRO file");
    const auto count_line = in.next();
    if (!count_line) return count_line.error();
    const auto count = parse_int<std::uint64_t>(*count_line ? trim((*count_line)->text) : std::string_view());
    if (!count) return count.error();

    // Each atom line gives its topology record and, while the frame stays readable, its position.
    // Both grow line by line: the count is only a claim until its atom lines have been read.
    GroFrame frame;
    bool readable = true;
    for (std::uint64_t k = 0; k < *count; ++k) {
        const auto line = in.next();
        if (!line) return line.error();
        if (!*line || (*line)->raw_length < 20)
            return Error(ErrorKind::Parse, fmt::format("Malformed GRO line at atom {}", k));
        const std::string_view text = (*line)->text;
        reader.topology_.push_back(
            AtomInfo{guess_element(column(text, 10, 15)), std::string(column(text, 5, 10)), k, 0});
        if (!readable) continue;
        const auto position = read_position(**line);
        if (position) frame.positions.push_back(*position);
        readable = position.has_value();
    }
    if (readable) {
        const auto box_line = in.next();
        const auto cell = box_line && *box_line ? read_box((*box_line)->text) : std::nullopt;
        if (cell) {
            frame.cell = *cell;
            reader.first_ = std::move(frame);
        }
    }
    reader.ended_ = !reader.first_;
    return reader;
}

std::optional<GroFrame> GroReader::next_frame() {
    if (first_) {
        std::optional<GroFrame> frame = std::move(first_);
        first_.reset();
        return frame;
    }
    if (ended_) return std::nullopt;
    auto frame = read_frame();
    ended_ = !frame;
    return frame;
}

std::optional<GroFrame> GroReader::read_frame() {
    const auto title = lines_.next();
    if (!title || !*title) return std::nullopt;
    const auto count_line = lines_.next();
    if (!count_line || !*count_line) return std::nullopt;
    const auto count = parse_int<std::uint64_t>(trim((*count_line)->text));
    if (!count) return std::nullopt;

    GroFrame frame;
    // The topology's size was read, not claimed: a safe bound for the reservation.
    frame.positions.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, topology_.size())));
    for (std::uint64_t k = 0; k < *count; ++k) {
        const auto line = lines_.next();
        if (!line || !*line) return std::nullopt;
        const auto position = read_position(**line);
        if (!position) return std::nullopt;
        frame.positions.push_back(*position);
    }

    const auto box_line = lines_.next();
    if (!box_line || !*box_line) return std::nullopt;
    const auto cell = read_box((*box_line)->text);
    if (!cell) return std::nullopt;
    frame.cell = *cell;
    return frame;
}

}  // namespace kuvo
