#pragma once

#include <cstdint>

#include "kaldi_ext/io/Error.h"

// Bounds on what a model file may ask for. They lie far above any acoustic model, and keep a damaged size
// from overflowing an index or exhausting the memory.
namespace kaldi::nnet {

constexpr int kMaxWidth = 1 << 18;  // values per frame
constexpr int kMaxContext = 2000;   // frames to either side

// Each returns its argument, or throws if it is out of bounds.
int CheckedWidth(int64_t width);
int CheckedOffset(int64_t offset);

// How often `part` goes into `whole`. Throws unless both are widths and nothing is left over.
int ExactQuotient(int whole, int part);

}  // namespace kaldi::nnet
