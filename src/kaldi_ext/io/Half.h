// IEEE 754 binary16 storage of model weights.
//
// Widening is exact. Narrowing truncates toward zero and overflows to infinity, as the stored models were
// made; it is not the rounding conversion that NPU tensors use. The caller tests the stream afterwards.
#pragma once

#include <istream>
#include <ostream>

#include "kaldi_ext/io/Types.h"

namespace kaldi {

// Reads n values into `data` and widens them in place. Real is float or double.
template <typename Real>
void HalfRead(std::istream& is, Real* data, int n);

template <typename Real>
void HalfWrite(std::ostream& os, const Real* data, int n);

// Every NaN becomes the one with all payload bits set.
uint16 float2half_impl(double value);

}  // namespace kaldi
