#pragma once

#include <cstdint>
#include <limits>

namespace kaldi {

// The settings of the search, under the names that they have in configuration files.
struct LatticeFasterDecoderConfig {
    // A token is expanded when it costs at most this much more than the frame's best...
    float beam = 16.0f;
    // ...but the beam narrows or widens to keep the number of expanded tokens between these two.
    int32_t max_active = std::numeric_limits<int32_t>::max();
    int32_t min_active = 200;
    // A lattice keeps the paths that cost at most this much more than the best.
    float lattice_beam = 10.0f;
    // The number of frames between two prunings of the lattice.
    int32_t prune_interval = 25;
    bool determinize_lattice = true;
    // Added to a beam that max_active or min_active has set.
    float beam_delta = 0.5f;
    // Must lie between 0 and 1. It changes nothing, since lattices are always pruned exactly.
    float prune_scale = 0.1f;
    // The memory, in bytes, that listing a lattice's word sequences may take.
    int32_t max_mem = 50000000;
    // Set this unless lattices are wanted: the search is several times faster, and its best paths are the
    // same.
    bool best_path_only = false;

    // Throws for settings with which no search can run.
    void Check() const;
};

}  // namespace kaldi
