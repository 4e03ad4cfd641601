// A row-major array of 64-bit floats with a runtime shape: trajectories use frames x atoms x 3
// for positions and frames x 3 x 3 for cells (rows are lattice vectors).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace kuvo {

// An allocator whose value-less construct() leaves numbers uninitialised, so that a large buffer
// that workers fill at once is not first zeroed (and paged in) by the calling thread.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A vector whose resize() and sized constructor leave new numbers uninitialised: for buffers the
// caller fills completely right away.
template <class T>
using RawVector = std::vector<T, DefaultInitAllocator<T>>;

// Shapes whose element count overflows, data that do not fill the shape and axes beyond the last
// are caller bugs: they panic rather than leave an array whose indexing runs outside its numbers.
class F64Array {
public:
    F64Array() = default;
    explicit F64Array(std::vector<std::size_t> shape, double fill = 0.0)
        : shape_(std::move(shape)), data_(element_count(shape_), fill) {}
    F64Array(std::vector<std::size_t> shape, RawVector<double> data)
        : shape_(std::move(shape)), data_(std::move(data)) {
        check_filled();
    }
    F64Array(std::vector<std::size_t> shape, const std::vector<double>& data)
        : shape_(std::move(shape)), data_(data.begin(), data.end()) {
        check_filled();
    }

    // An array whose values the caller writes before reading any: no time is spent zeroing it, and
    // its pages are first touched by whichever threads fill them.
    static F64Array uninitialized(std::vector<std::size_t> shape) {
        RawVector<double> data(element_count(shape));
        return F64Array(std::move(shape), std::move(data));
    }

    const std::vector<std::size_t>& shape() const { return shape_; }
    std::size_t ndim() const { return shape_.size(); }
    std::size_t size() const { return data_.size(); }
    std::size_t dim(std::size_t axis) const {
        if (axis >= shape_.size())
            panic("F64Array axis " + std::to_string(axis) + " of " + std::to_string(shape_.size()) + " axes");
        return shape_[axis];
    }

    double* data() { return data_.data(); }
    const double* data() const { return data_.data(); }
    std::span<double> flat() { return data_; }
    std::span<const double> flat() const { return data_; }

    double& operator()(std::size_t i, std::size_t j, std::size_t k) {
        return data_[(i * shape_[1] + j) * shape_[2] + k];
    }
    double operator()(std::size_t i, std::size_t j, std::size_t k) const {
        return data_[(i * shape_[1] + j) * shape_[2] + k];
    }
    double& operator()(std::size_t i, std::size_t j) { return data_[i * shape_[1] + j]; }
    double operator()(std::size_t i, std::size_t j) const { return data_[i * shape_[1] + j]; }

    bool operator==(const F64Array&) const = default;

    static std::size_t element_count(const std::vector<std::size_t>& shape) {
        if (std::find(shape.begin(), shape.end(), std::size_t{0}) != shape.end()) return 0;
        std::size_t count = 1;
        for (const std::size_t extent : shape)
            if (__builtin_mul_overflow(count, extent, &count)) panic("F64Array shape has too many elements");
        return count;
    }

private:
    void check_filled() const {
        if (data_.size() != element_count(shape_))
            panic("F64Array of " + std::to_string(data_.size()) + " numbers for " +
                  std::to_string(element_count(shape_)) + " elements");
    }

    std::vector<std::size_t> shape_;
    RawVector<double> data_;
};

}  // namespace kuvo
