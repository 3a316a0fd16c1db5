#include "support/HalfTensor.h"

#include <cstdint>
#include <cstring>

// The conversions have no branches, so that the compiler vectorises the loops on any processor.
namespace AudioEngine::Speech::Utils {
namespace {

constexpr uint32_t kDroppedBits = 23 - 10;              // a float's mantissa is that much longer
constexpr uint32_t kBiasDifference = (127 - 15) << 23;  // of the exponents, as float bits
constexpr uint32_t kFloatInfinity = 0x7F800000;
constexpr uint32_t kFloatOfSmallestNormal = 0x38800000;  // 2^-14
constexpr uint32_t kFloatOfOverflow = 0x47800000;        // 2^16
constexpr uint32_t kHalfSign = 0x8000;
constexpr uint32_t kHalfInfinity = 0x7C00;
constexpr uint32_t kHalfQuietNan = 0x7E00;
constexpr uint32_t kHalfSmallestNormal = 0x0400;

template <typename To, typename From>
To BitCast(From from) {
    To to;
    std::memcpy(&to, &from, sizeof(to));
    return to;
}

uint32_t Select(bool condition, uint32_t ifTrue, uint32_t ifFalse) {
    const uint32_t mask = 0U - static_cast<uint32_t>(condition);
    return (ifTrue & mask) | (ifFalse & ~mask);
}

inline uint16_t Narrow(uint32_t bits) {
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    // Floats near 0.5 are spaced like subnormal halves, so this addition does the rounding.
    const uint32_t subnormal = BitCast<uint32_t>(BitCast<float>(magnitude) + 0.5F) - BitCast<uint32_t>(0.5F);
    // Just under half a step, plus one for an odd result, carries exactly when rounding goes up.
    const uint32_t normal =
        (magnitude - kBiasDifference + 0xFFF + (magnitude >> kDroppedBits & 1)) >> kDroppedBits;
    const uint32_t finite = Select(magnitude < kFloatOfSmallestNormal, subnormal, normal);
    const uint32_t special = Select(magnitude > kFloatInfinity, kHalfQuietNan, kHalfInfinity);
    return static_cast<uint16_t>((bits >> 16 & kHalfSign) |
                                 Select(magnitude < kFloatOfOverflow, finite, special));
}

inline uint32_t Widen(uint16_t half) {
    const uint32_t magnitude = half & (kHalfSign - 1);
    const auto subnormal = BitCast<uint32_t>(static_cast<float>(static_cast<int32_t>(magnitude)) * 0x1p-24F);
    const uint32_t normal = (magnitude << kDroppedBits) + kBiasDifference;
    const uint32_t finite = Select(magnitude < kHalfSmallestNormal, subnormal, normal);
    return (half & kHalfSign) << 16 | Select(magnitude < kHalfInfinity, finite, normal | kFloatInfinity);
}

template <typename From, typename To, To (*convert)(From)>
void ConvertAll(size_t count, const void* source, void* destination) {
    for (size_t i = 0; i < count; ++i) {
        From from;
        std::memcpy(&from, static_cast<const char*>(source) + i * sizeof(From), sizeof(From));
        const To to = convert(from);
        std::memcpy(static_cast<char*>(destination) + i * sizeof(To), &to, sizeof(To));
    }
}

}  // namespace

void TransTensorFloatToHALFARM(unsigned count, const void* floats, void* halves) {
    ConvertAll<uint32_t, uint16_t, Narrow>(count, floats, halves);
}

void TransTensorHALFToFloat(unsigned count, const void* halves, void* floats) {
    ConvertAll<uint16_t, uint32_t, Widen>(count, halves, floats);
}

float Fp16ToFloat(unsigned short half) {
    return BitCast<float>(Widen(half));
}

}  // namespace AudioEngine::Speech::Utils
