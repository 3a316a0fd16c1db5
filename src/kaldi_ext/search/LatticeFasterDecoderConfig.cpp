/*
 * Tests the settings in groups, the first failure giving the message; NaN fails too, since its
 * comparisons are false, and prune_interval must not be 0 because the decoder divides by it.
 */
#include "kaldi_ext/search/LatticeFasterDecoderConfig.h"

#include "kaldi_ext/io/Error.h"

namespace kaldi {

void LatticeFasterDecoderConfig::Check() const {
    Require(beam > 0.0f && lattice_beam > 0.0f && beam_delta > 0.0f && prune_interval > 0,
            "beam, lattice_beam, beam_delta and prune_interval must be above 0");
    Require(max_active > 1 && min_active >= 0, "max_active must be above 1, and min_active not negative");
    Require(prune_scale > 0.0f && prune_scale < 1.0f, "prune_scale must lie between 0 and 1");
}

}  // namespace kaldi
