#pragma once

// Tensors of IEEE 754 binary16 values, as some NPU models take and give them.
// The arrays need no alignment and must not overlap.
namespace AudioEngine::Speech::Utils {

// Rounds to nearest, ties to even. From 65520 up the result is infinite.
void TransTensorFloatToHALFARM(unsigned count, const void* floats, void* halves);

// Both are exact.
void TransTensorHALFToFloat(unsigned count, const void* halves, void* floats);
float Fp16ToFloat(unsigned short half);

}  // namespace AudioEngine::Speech::Utils
