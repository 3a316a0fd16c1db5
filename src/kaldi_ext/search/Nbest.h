#pragma once

#include <cstddef>
#include <vector>

#include "kaldi_ext/search/Lattice.h"

namespace kaldi {

// A determinized lattice, spelled out: one linear lattice for each distinct word sequence, holding its
// cheapest alignment. The best comes first.
using CompactLattice = std::vector<Lattice>;

// The `count` cheapest word sequences of `lattice` that cost at most `beam` more than the best. There are
// fewer when the lattice has no more, or when finding them would take more than about `maxBytes` of memory.
CompactLattice NbestPaths(const Lattice& lattice, size_t count, float beam, size_t maxBytes);

}  // namespace kaldi
