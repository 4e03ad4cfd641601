// Collects trajectory frames into the arrays the analyses take.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/array.h"
#include "platform/result.h"
#include "platform/vec3.h"

namespace kuvo {

struct FrameArrays {
    F64Array positions;  // frames x atoms x 3
    F64Array cells;      // frames x 3 x 3, rows are lattice vectors
};

// Appends frames of a fixed atom count to growing flat arrays, so that a trajectory read frame
// by frame is held once, not once as frames and again as arrays.
class FrameStack {
public:
    explicit FrameStack(std::size_t n_atoms) : n_atoms_(n_atoms) {}

    // Appends the frame's first n_atoms positions and its cell. A frame with fewer positions is an
    // error ("Frame {} has {} atoms, fewer than the {} of the first frame", frames counted from 0)
    // and leaves the stack unchanged.
    Result<void> append(std::span<const Vec3> positions, const Mat3& cell);

    // Reserves room for as many frames as a file of `file_bytes` holds when every frame takes
    // `frame_bytes`, as the first one did. The estimate comes from bytes that are there, never from
    // a count written in the file.
    void reserve_for_file(std::uint64_t file_bytes, std::uint64_t frame_bytes);

    std::size_t n_atoms() const { return n_atoms_; }
    std::size_t n_frames() const { return n_frames_; }

    FrameArrays finish() &&;

private:
    std::size_t n_atoms_;
    std::size_t n_frames_ = 0;
    RawVector<double> positions_;  // every appended slot is written at once
    RawVector<double> cells_;
};

}  // namespace kuvo
