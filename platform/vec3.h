// Three-component vectors and 3 x 3 matrices of 64-bit floats. Positions are row vectors; a
// Mat3 holds one vector per row.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace kuvo {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;

    double& operator[](std::size_t k) { return k == 0 ? x : k == 1 ? y : z; }
    double operator[](std::size_t k) const { return k == 0 ? x : k == 1 ? y : z; }
    bool operator==(const Vec3&) const = default;

    Vec3& operator+=(const Vec3& o) { x += o.x, y += o.y, z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x, y -= o.y, z -= o.z; return *this; }
    Vec3& operator*=(double s) { x *= s, y *= s, z *= s; return *this; }
};

inline Vec3 operator+(Vec3 a, const Vec3& b) { return a += b; }
inline Vec3 operator-(Vec3 a, const Vec3& b) { return a -= b; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, double s) { return a *= s; }
inline Vec3 operator*(double s, Vec3 a) { return a *= s; }
inline Vec3 operator/(const Vec3& a, double s) { return {a.x / s, a.y / s, a.z / s}; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm2(const Vec3& a) { return dot(a, a); }
inline double norm(const Vec3& a) { return std::sqrt(norm2(a)); }

using Mat3 = std::array<Vec3, 3>;

// Row vector times matrix: v.x * m[0] + v.y * m[1] + v.z * m[2].
inline Vec3 operator*(const Vec3& v, const Mat3& m) {
    return {v.x * m[0].x + v.y * m[1].x + v.z * m[2].x, v.x * m[0].y + v.y * m[1].y + v.z * m[2].y,
            v.x * m[0].z + v.y * m[1].z + v.z * m[2].z};
}

}  // namespace kuvo
