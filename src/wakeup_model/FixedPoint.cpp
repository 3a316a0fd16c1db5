/*
 * Converts floats to signed fixed point in two steps: Fxpm rounds and limits the value but returns
 * a float, and ToQ scales that back to an integer.
 */
#include "wakeup_model/FixedPoint.h"

#include <cmath>
#include <limits>

namespace AudioEngine::Asr::FixedPoint {
namespace {

// Truncates toward zero and saturates; NaN, which only a malformed text gives, becomes 0.
template <typename Int>
Int Saturate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(value);
}

template <typename Int>
Int ToQ(float x, int f) {
    // For int16_t and Q9 this gives n = 16 and m = 7. The 32-bit case needs Saturate: the largest
    // value, 2^31 - 1, rounds up to 2^31 as a float and would overflow a plain cast.
    constexpr int bits = std::numeric_limits<Int>::digits + 1;
    return Saturate<Int>(std::ldexp(static_cast<double>(Fxpm(x, bits, bits - f)), f));
}

}  // namespace

float Fxpm(float x, int n, int m, int rangeFlag, int truncationFlag) {
    if (std::isnan(x)) {
        return 0.0f;
    }
    const int fraction = n - m;
    const int bits = rangeFlag != 0 ? n + 1 : n;
    const double scaled = std::ldexp(static_cast<double>(x), fraction);
    // Halves round upward: 2.5 becomes 3 and -2.5 becomes -2.
    double q = std::floor(truncationFlag != 0 ? scaled : scaled + 0.5);
    const double high = std::ldexp(1.0, bits - 1) - 1.0;
    const double low = -std::ldexp(1.0, bits - 1);
    q = q > high ? high : (q < low ? low : q);
    return static_cast<float>(std::ldexp(q, -fraction));
}

int16_t ToQ16(float x, int f) {
    return ToQ<int16_t>(x, f);
}

int32_t ToQ32(float x, int f) {
    return ToQ<int32_t>(x, f);
}

int GetQValue(float x, int f) {
    return ToQ16(x, f);
}

}  // namespace AudioEngine::Asr::FixedPoint
