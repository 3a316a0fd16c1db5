#pragma once

#include <cstdint>

// The one conversion through which every fixed-point number of the DSP file passes. A format Qf has f
// fractional bits.
namespace AudioEngine::Asr::FixedPoint {

// x in an n-bit format with n - m fractional bits: round(x · 2^f), saturated to the signed n-bit range,
// returned as the float q · 2^-f. A range flag widens the range by one bit; a truncation flag rounds down.
float Fxpm(float x, int n, int m, int rangeFlag = 0, int truncationFlag = 0);

// x as a 16-bit or 32-bit Qf integer. A 32-bit value keeps the 24 significant bits of the float.
int16_t ToQ16(float x, int f);
int32_t ToQ32(float x, int f);

// ToQ16 as an int: GetQValue(0.5, 8) is 128.
int GetQValue(float x, int f);

}  // namespace AudioEngine::Asr::FixedPoint
