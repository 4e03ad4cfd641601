#include "core/trajectory.h"

#include <fmt/format.h>

#include <filesystem>
#include <span>
#include <system_error>

#include "parsers/gromacs.h"
#include "parsers/lammps.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "platform/vec3.h"

namespace kuvo {
namespace {

bool has_gro_suffix(const std::string& path) {
    const std::string lower = to_lower(path);
    return lower.size() >= 4 && lower.ends_with(".gro");
}

std::uint64_t file_size(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Appends the frames a reader streams to growing flat arrays of a fixed atom count, so that the
// trajectory is held once, as the arrays, and never as a list of frames besides.
class FrameStack {
public:
    // An array that doubles holds its old buffer beside one twice as large, so frames that take a
    // third of the memory bound keep the two within it. The bound is taken once: the limits do not
    // change while one file loads.
    FrameStack(const std::string& path, std::size_t n_atoms)
        : path_(path), n_atoms_(n_atoms), max_values_(memory_bound_bytes() / 3 / 8) {}

    // Appends the frame's first n_atoms positions and its cell. A frame with fewer positions, or
    // one that would take the frames past the memory bound (an endless stream), is an error and
    // leaves the stack unchanged; so is Ctrl-C, which is looked for once per frame.
    Result<void> append(std::span<const Vec3> positions, const Mat3& cell) {
        if (interrupted()) return interrupted_error();
        if (positions.size() < n_atoms_)
            return Error(ErrorKind::Parse,
                         fmt::format("Frame {} of {} has {} atoms, fewer than the {} of the first frame", n_frames_ + 1,
                                     path_, positions.size(), n_atoms_));
        if (values_after(n_frames_ + 1) > max_values_)
            return Error(
                ErrorKind::Value,
                fmt::format("Not enough memory for the trajectory after {} frames of {} atoms", n_frames_, n_atoms_));
        const std::size_t start = positions_.size();
        positions_.resize(start + 3 * n_atoms_);
        double* out = positions_.data() + start;
        for (std::size_t i = 0; i < n_atoms_; ++i, out += 3) {
            out[0] = positions[i].x;
            out[1] = positions[i].y;
            out[2] = positions[i].z;
        }
        for (const Vec3& row : cell) {
            cells_.push_back(row.x);
            cells_.push_back(row.y);
            cells_.push_back(row.z);
        }
        ++n_frames_;
        return {};
    }

    // Reserves room for as many frames as a file of `file_bytes` holds when every frame takes
    // `frame_bytes`, as the first one did. The estimate comes from bytes that are there, never from
    // a count written in the file.
    // Beyond the memory bound the frames are left to grow, and to be refused when they get there.
    void reserve_for_file(std::uint64_t file_bytes, std::uint64_t frame_bytes) {
        if (frame_bytes == 0) return;
        const std::uint64_t frames = (file_bytes + frame_bytes - 1) / frame_bytes;
        if (values_after(frames) > max_values_) return;
        positions_.reserve(static_cast<std::size_t>(frames) * n_atoms_ * 3);
        cells_.reserve(static_cast<std::size_t>(frames) * 9);
    }

    std::size_t n_frames() const { return n_frames_; }

    Trajectory finish(std::vector<AtomInfo> atoms) && {
        return Trajectory{F64Array({n_frames_, n_atoms_, 3}, std::move(positions_)),
                          F64Array({n_frames_, 3, 3}, std::move(cells_)), std::move(atoms)};
    }

private:
    // The doubles `frames` frames take; saturates instead of wrapping.
    std::uint64_t values_after(std::uint64_t frames) const {
        std::uint64_t values = 0;
        if (__builtin_mul_overflow(frames, 3 * static_cast<std::uint64_t>(n_atoms_) + 9, &values)) return UINT64_MAX;
        return values;
    }

    const std::string& path_;
    std::size_t n_atoms_;
    std::uint64_t max_values_;  // doubles the frames may take
    std::size_t n_frames_ = 0;
    RawVector<double> positions_;  // every appended slot is written at once
    RawVector<double> cells_;
};

// A trajectory whose file ends inside its last frame keeps the frames before it; one whose last
// line has no line end keeps them all, that line perhaps cut. Either says so, in one line.
template <class Reader>
void warn_if_cut(const Reader& reader, const std::string& path, std::size_t frames) {
    if (reader.ended_inside_frame())
        log::warn("kuvo::trajectory",
                  fmt::format("Warning: {} ends inside frame {}; read the {} complete frame{} before it", path,
                              frames + 1, frames, frames == 1 ? "" : "s"));
    else if (reader.last_frame_unended())
        log::warn(
            "kuvo::trajectory",
            fmt::format("Warning: {} ends without a line end; the last line of frame {} may be cut", path, frames));
}

Result<Trajectory> load_gro(const std::string& path) {
    auto reader = GroReader::open(path);
    if (!reader) return reader.error();
    // Every frame must carry a position for each atom of the topology.
    FrameStack stack(path, reader->topology().size());
    for (;;) {
        const auto frame = reader->next_frame();
        if (!frame) return frame.error();
        if (!*frame) break;
        if (auto added = stack.append((*frame)->positions, (*frame)->cell); !added) return added.error();
        if (stack.n_frames() == 1) stack.reserve_for_file(file_size(path), reader->bytes_read());
    }
    if (stack.n_frames() == 0) return Error(ErrorKind::Parse, "No frames found in GRO file");
    warn_if_cut(*reader, path, stack.n_frames());
    return std::move(stack).finish(reader->topology());
}

Result<Trajectory> load_lammps(const std::string& path) {
    auto reader = DumpReader::open(path);
    if (!reader) return reader.error();
    auto first = reader->next_frame();
    if (!first) return first.error();
    if (!*first) return Error(ErrorKind::Parse, "No frames found in LAMMPS dump");
    FrameStack stack(path, (*first)->positions.size());
    if (auto added = stack.append((*first)->positions, dump_cell(**first)); !added) return added.error();
    stack.reserve_for_file(file_size(path), reader->bytes_read());
    for (;;) {
        const auto frame = reader->next_frame();
        if (!frame) return frame.error();
        if (!*frame) break;
        if (auto added = stack.append((*frame)->positions, dump_cell(**frame)); !added) return added.error();
    }
    warn_if_cut(*reader, path, stack.n_frames());
    return std::move(stack).finish(dump_topology(**first));
}

}  // namespace

Result<Trajectory> load_trajectory(const std::string& path) {
    return has_gro_suffix(path) ? load_gro(path) : load_lammps(path);
}

}  // namespace kuvo
