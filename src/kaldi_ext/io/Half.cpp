/*
 * Converts between binary16 and float or double by working on the bits. A read fills a fixed
 * buffer with halves and widens each batch into the caller's array, while a write narrows and
 * stores one value at a time. Both precisions narrow through the same double routine, except that
 * a float NaN is assembled on its own.
 */
#include "kaldi_ext/io/Half.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kaldi {
namespace {

constexpr uint32 kHalfSign = 0x8000;
constexpr uint32 kHalfInfinity = 0x7C00;
constexpr uint32 kHalfMantissa = 0x03FF;
constexpr uint32 kHalfSmallestNormal = 0x0400;
constexpr int kHalfMantissaBits = 10;
constexpr int kHalfBias = 15;
constexpr float kHalfSubnormalStep = 0x1p-24F;
constexpr size_t kHalvesPerRead = 4096;

constexpr uint32 kFloatInfinity = 0x7F800000;
constexpr int kSignShift = 16;                       // from a half's sign bit to a float's
constexpr int kMantissaShift = 13;                   // from a half's mantissa to a float's
constexpr uint32 kRebias = (127 - kHalfBias) << 23;  // from a half's exponent to a float's

template <typename To, typename From>
To BitCast(From from) {
    To to;
    std::memcpy(&to, &from, sizeof(to));
    return to;
}

// With masks in place of branches, so that a loop of them vectorises: a start widens the whole network.
float Widen(uint16 half) {
    const uint32 magnitude = half & ~kHalfSign;
    const uint32 shifted = magnitude << kMantissaShift;
    const uint32 special = shifted | kFloatInfinity;
    // Moves the exponent from bias 15 to bias 127: the half 0x3C00, which is 1, shifts to
    // 0x07800000 and becomes 0x3F800000.
    const uint32 normal = shifted + kRebias;
    const auto subnormal =
        BitCast<uint32>(static_cast<float>(static_cast<int32>(magnitude)) * kHalfSubnormalStep);
    const uint32 isNormal = 0U - static_cast<uint32>(magnitude >= kHalfSmallestNormal);
    const uint32 isSpecial = 0U - static_cast<uint32>(magnitude >= kHalfInfinity);
    uint32 bits = (normal & isNormal) | (subnormal & ~isNormal);
    // Infinities and NaNs also pass the isNormal test, so their bits must be chosen last.
    bits = (special & isSpecial) | (bits & ~isSpecial);
    return BitCast<float>(bits | (half & kHalfSign) << kSignShift);
}

uint16 Narrow(double value) {
    return float2half_impl(value);
}

// A float's NaN keeps the top of its payload.
uint16 Narrow(float value) {
    if (!std::isnan(value)) {
        return float2half_impl(value);
    }
    const auto bits = BitCast<uint32>(value);
    const uint32 payload = (bits >> kMantissaShift) & kHalfMantissa;
    return static_cast<uint16>(((bits >> kSignShift) & kHalfSign) | kHalfInfinity | payload);
}

uint32 NarrowMagnitude(double magnitude) {
    if (std::isnan(magnitude)) {
        return kHalfInfinity | kHalfMantissa;
    }
    // Below 2^-14 a half has no implied leading bit and simply counts steps of 2^-24. The cast
    // drops the fraction, so 2^-25 becomes 0.
    if (magnitude < kHalfSmallestNormal * kHalfSubnormalStep) {
        return static_cast<uint32>(magnitude / kHalfSubnormalStep);
    }
    const int exponent = std::ilogb(magnitude);
    // Also catches infinity, for which ilogb gives INT_MAX. 65535 has exponent 15, so it stays
    // finite and truncates to 0x7BFF, which is 65504.
    if (exponent > kHalfBias) {
        return kHalfInfinity;
    }
    // Scales to between 1024 and 2048, where the top bit is the implied one that the mask removes:
    // 1.5 gives 1536, leaves 512 and makes 0x3E00.
    const auto mantissa = static_cast<uint32>(std::ldexp(magnitude, kHalfMantissaBits - exponent));
    return static_cast<uint32>(exponent + kHalfBias) << kHalfMantissaBits | (mantissa & kHalfMantissa);
}

}  // namespace

uint16 float2half_impl(double value) {
    // signbit also sees the sign of -0.0, which a comparison with 0 would miss.
    return static_cast<uint16>((std::signbit(value) ? kHalfSign : 0) | NarrowMagnitude(std::fabs(value)));
}

template <typename Real>
void HalfRead(std::istream& is, Real* data, int n) {
    std::array<uint16, kHalvesPerRead> halves{};
    for (size_t done = 0, total = n > 0 ? static_cast<size_t>(n) : 0; done < total && is;
         done += halves.size()) {
        const size_t count = std::min(halves.size(), total - done);
        is.read(reinterpret_cast<char*>(halves.data()), static_cast<std::streamsize>(count * sizeof(uint16)));
        std::transform(halves.begin(), halves.begin() + count, data + done, Widen);
    }
}

template <typename Real>
void HalfWrite(std::ostream& os, const Real* data, int n) {
    for (int i = 0; i < n; ++i) {
        const uint16 half = Narrow(data[i]);
        os.write(reinterpret_cast<const char*>(&half), sizeof(half));
    }
}

template void HalfRead(std::istream&, float*, int);
template void HalfRead(std::istream&, double*, int);
template void HalfWrite(std::ostream&, const float*, int);
template void HalfWrite(std::ostream&, const double*, int);

}  // namespace kaldi
