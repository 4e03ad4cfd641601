/*
 * Packs appended frames into two flat double buffers, three values per atom and nine per cell in
 * row order, which finish moves into frames x atoms x 3 and frames x 3 x 3 arrays.
 */
#include "parsers/frame_stack.h"

#include <fmt/format.h>

namespace kuvo {

Result<void> FrameStack::append(std::span<const Vec3> positions, const Mat3& cell) {
    // Positions past n_atoms are dropped; this check precedes any write, so a rejected frame
    // leaves both buffers untouched.
    if (positions.size() < n_atoms_)
        return Error(ErrorKind::Parse, fmt::format("Frame {} has {} atoms, fewer than the {} of the first frame", n_frames_,
                                 positions.size(), n_atoms_));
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

void FrameStack::reserve_for_file(std::uint64_t file_bytes, std::uint64_t frame_bytes) {
    if (frame_bytes == 0) return;
    // Rounds up: 1000 file bytes at 300 per frame reserves 4 frames.
    const std::uint64_t frames = (file_bytes + frame_bytes - 1) / frame_bytes;
    // frame_bytes covers the first frame's atom lines, so the reservation follows the file's size
    // (a few doubles per line), not a count the file claims.
    positions_.reserve(static_cast<std::size_t>(frames) * n_atoms_ * 3);
    cells_.reserve(static_cast<std::size_t>(frames) * 9);
}

// Callable only on an rvalue: the buffers are moved out, so the stack is spent afterwards.
FrameArrays FrameStack::finish() && {
    return FrameArrays{F64Array({n_frames_, n_atoms_, 3}, std::move(positions_)),
                       F64Array({n_frames_, 3, 3}, std::move(cells_))};
}

}  // namespace kuvo
