#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kaldi_ext/search/Lattice.h"
#include "kaldi_ext/search/SearchFrame.h"
#include "kaldi_ext/search/SearchGraph.h"

namespace kaldi {

// Records the lattice of a search: a node for each token, and a link for each arc that was admitted.
class LatticeHistory {
public:
    // `start` is the frame before any audio. The graph must outlive the history.
    LatticeHistory(const SearchGraph& graph, float latticeBeam, const SearchFrame& start);

    void AddFrame(const SearchFrame& previous, const SearchFrame& frame);

    // Drops what cannot come within the lattice beam, whichever of the newest tokens wins. Waits until the
    // lattice has doubled, so that the work stays in proportion to the audio.
    void Prune();

    // Keeps only the complete paths within the lattice beam of the best. `endCosts` has, here and below, the
    // cost of ending at each token of the newest frame.
    void Finalize(const std::vector<float>& endCosts);

    // Returns false, and an empty lattice, when no token is left.
    bool GetLattice(const std::vector<float>& endCosts, Lattice* lattice) const;

private:
    static constexpr int32_t kDropped = -1;

    struct Link {
        LatticeArc arc;  // leads to a higher node
        int32_t source;
        float excess;  // over the best way to its destination
    };

    void AddNodes(const SearchFrame& frame);
    void AddLinks(const SearchFrame& from, const std::vector<uint32_t>& tokens,
                  const std::vector<int32_t>& nodes, const SearchFrame& into);
    void KeepWithinBeam(const std::vector<float>& endSlacks);

    const SearchGraph& mGraph;
    const float mLatticeBeam;

    int32_t mNumNodes = 0;
    std::vector<Link> mLinks;  // each comes after all links into its source
    size_t mLinksAfterPruning = 0;

    // Of the newest frame.
    std::vector<uint32_t> mTokensInOrder;
    std::vector<int32_t> mNodeOfToken;
    std::vector<float> mTokenCosts;
    std::vector<uint32_t> mTokenOfState;

    // Of the frame before, while a frame is added.
    std::vector<uint32_t> mPreviousTokens;
    std::vector<int32_t> mPreviousNodes;
};

}  // namespace kaldi
