// Four floats worked on at once, for the sums that a compiler may not reorder by itself. Every processor that
// we build for has such registers.
#pragma once

#include <cstddef>
#include <cstring>

namespace kaldi {

constexpr int kLanes = 4;
using Float4 [[gnu::vector_size(kLanes * sizeof(float))]] = float;

inline Float4 Load4(const float* values) {
    Float4 lanes;
    std::memcpy(&lanes, values, sizeof(lanes));
    return lanes;
}

inline void Store4(Float4 lanes, float* values) {
    std::memcpy(values, &lanes, sizeof(lanes));
}

inline Float4 Min4(Float4 a, Float4 b) {
    return a < b ? a : b;
}

inline Float4 Max4(Float4 a, Float4 b) {
    return a > b ? a : b;
}

inline float SumLanes(Float4 lanes) {
    return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
}

inline float Dot(const float* a, const float* b, size_t count) {
    const size_t whole = count - count % kLanes;
    Float4 sums{};
    for (size_t i = 0; i < whole; i += kLanes) {
        sums += Load4(a + i) * Load4(b + i);
    }
    float sum = SumLanes(sums);
    for (size_t i = whole; i < count; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

template <size_t Count>
float Mean(const float* values) {
    static_assert(Count % kLanes == 0);
    Float4 sums{};
    for (size_t i = 0; i < Count; i += kLanes) {
        sums += Load4(values + i);
    }
    return SumLanes(sums) / Count;
}

}  // namespace kaldi
