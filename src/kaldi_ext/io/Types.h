// The number types that Kaldi's file formats and interfaces are stated in.
#pragma once

#include <cstdint>

namespace kaldi {

using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using BaseFloat = float;

}  // namespace kaldi
