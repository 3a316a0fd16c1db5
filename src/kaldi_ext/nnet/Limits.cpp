/*
 * Narrows 64-bit sizes and offsets to int, throwing if they are out of bounds.
 */
#include "kaldi_ext/nnet/Limits.h"

namespace kaldi::nnet {

int CheckedWidth(int64_t width) {
    Require(width >= 1 && width <= kMaxWidth, "Invalid dimension ", width);
    return static_cast<int>(width);
}

int CheckedOffset(int64_t offset) {
    Require(offset >= -kMaxContext && offset <= kMaxContext, "Invalid frame offset ", offset);
    return static_cast<int>(offset);
}

int ExactQuotient(int whole, int part) {
    // Both operands are checked before the remainder is taken, so `part` cannot be 0 here.
    Require(CheckedWidth(whole) % CheckedWidth(part) == 0, "Dimension ", whole, " is not a multiple of ",
            part);
    return whole / part;
}

}  // namespace kaldi::nnet
