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
// number that does not read (position_fault says which).
std::optional<Vec3> read_position(const Line& line) {
    if (line.raw_length <= kShortestCoordinateLine) return std::nullopt;
    const auto x = read_nm(column(line.text, 20, 28));
    const auto y = read_nm(column(line.text, 28, 36));
    const auto z = read_nm(column(line.text, 36, 44));
    if (!x || !y || !z) return std::nullopt;
    return Vec3{*x, *y, *z};
}

// Why read_position gave none for `line`.
Error position_fault(const Line& line) {
    const char* fault = line.raw_length <= kShortestCoordinateLine ? "is too short to hold x, y and z"
                                                                   : "has a coordinate that is not a number";
    return Error(ErrorKind::Parse, fmt::format("atom line {} {}", quoted_line(line.text), fault));
}

// GRO box lines hold v1(x) v2(y) v3(z), and for triclinic boxes also v1(y) v1(z) v2(x) v2(z)
// v3(x) v3(y).
Result<void> read_box(std::string_view line, Mat3& cell) {
    const auto tokens = split_whitespace(line);
    const std::size_t count = tokens.size() >= 9 ? 9 : 3;
    double v[9] = {};
    for (std::size_t k = 0; k < count; ++k) {
        const auto value = k < tokens.size() ? read_nm(tokens[k]) : std::nullopt;
        if (!value)
            return Error(ErrorKind::Parse,
                         fmt::format("box line {} does not hold three or nine numbers", quoted_line(line)));
        v[k] = *value;
    }
    cell = Mat3{Vec3{v[0], v[3], v[4]}, Vec3{v[5], v[1], v[6]}, Vec3{v[7], v[8], v[2]}};
    return {};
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
    auto lines = FrameLines::open(path);
    if (!lines) return lines.error();
    GroReader reader(std::move(*lines));
    reader.lines_.start_frame();
    // The topology pass reports its faults as they are, without the frame's place.
    LineReader& in = reader.lines_.raw();
    const auto title = in.next();
    if (!title) return title.error();
    if (!*title) return Error(ErrorKind::Parse, "Empty GRO file");
    const auto count_line = in.next();
    if (!count_line) return count_line.error();
    const auto count = parse_int<std::uint64_t>(*count_line ? trim((*count_line)->text) : std::string_view());
    if (!count) return count.error();

    // Each atom line gives its topology record and, until the frame fails, its position. Both
    // grow line by line: the count is only a claim until its atom lines have been read.
    GroFrame frame;
    std::optional<FrameRead> failed;
    for (std::uint64_t k = 0; k < *count; ++k) {
        const auto line = in.next();
        if (!line) return line.error();
        if (!*line || (*line)->raw_length < 20)
            return Error(ErrorKind::Parse, fmt::format("Malformed GRO line at atom {}", k));
        const std::string_view text = (*line)->text;
        reader.topology_.push_back(
            AtomInfo{guess_element(column(text, 10, 15)), std::string(column(text, 5, 10)), k, 0});
        if (failed) continue;
        const auto position = read_position(**line);
        if (position)
            frame.positions.push_back(*position);
        else
            failed = stopped<GroFrame>(reader.lines_.refuse(**line, position_fault(**line)));
    }
    if (!failed) {
        const auto taken = reader.lines_.take([&](const Line& line) { return read_box(line.text, frame.cell); });
        if (!taken || !*taken)
            failed = stopped<GroFrame>(taken);
        else
            reader.lines_.end_frame();
    }
    reader.first_ = failed ? std::move(*failed) : FrameRead(std::optional<GroFrame>(std::move(frame)));
    return reader;
}

Result<std::optional<GroFrame>> GroReader::next_frame() {
    if (ended_) return std::optional<GroFrame>();
    FrameRead frame = first_ ? std::move(*first_) : read_frame();
    first_.reset();
    ended_ = !frame || !*frame;
    return frame;
}

Result<bool> GroReader::rest_is_blank() {
    for (;;) {
        const auto line = lines_.next();
        if (!line) return line.error();
        if (!*line) return true;
        if (!trim((*line)->text).empty()) return false;
    }
}

GroReader::FrameRead GroReader::read_frame() {
    lines_.start_frame();
    const auto title = lines_.next();
    if (!title) return title.error();
    if (!*title) return std::optional<GroFrame>();
    // GRO titles may be blank, so a blank line after the last frame is only known to be the end
    // once nothing but blank lines follows it.
    const bool blank_title = trim((*title)->text).empty();
    const auto count_line = lines_.next();
    if (!count_line) return count_line.error();
    if (!*count_line) {
        if (!blank_title) lines_.ended_inside();
        return std::optional<GroFrame>();
    }
    const std::string_view count_text = trim((*count_line)->text);
    const auto count = try_parse_int<std::uint64_t>(count_text);
    if (!count) {
        const Error cause(ErrorKind::Parse, fmt::format("atom count {} is not a number", quoted_line(count_text)));
        if (!blank_title || !count_text.empty()) return stopped<GroFrame>(lines_.refuse(**count_line, cause));
        const std::uint64_t at = lines_.line_number();
        const auto blank = rest_is_blank();
        if (!blank) return blank.error();
        if (*blank) return std::optional<GroFrame>();
        return lines_.error(at, cause);
    }

    GroFrame frame;
    // The topology's size was read, not claimed: a safe bound for the reservation.
    frame.positions.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, topology_.size())));
    const auto read_atom = [&](const Line& line) -> Result<void> {
        const auto position = read_position(line);
        if (!position) return position_fault(line);
        frame.positions.push_back(*position);
        return {};
    };
    for (std::uint64_t k = 0; k < *count; ++k)
        if (const auto taken = lines_.take(read_atom); !taken || !*taken) return stopped<GroFrame>(taken);
    const auto taken = lines_.take([&](const Line& line) { return read_box(line.text, frame.cell); });
    if (!taken || !*taken) return stopped<GroFrame>(taken);
    lines_.end_frame();
    return std::optional<GroFrame>(std::move(frame));
}

}  // namespace kuvo
