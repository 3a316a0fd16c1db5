/*
 * Builds lattices in three flat arrays and reads a single path back out of them. A state's arcs
 * run from its entry in mFirstArcs up to the next state's entry, so a new state must wait until
 * the one before it has all its arcs. SetPath fills the arrays directly instead, because in a path
 * arc i leaves state i and leads to state i + 1.
 */
#include "kaldi_ext/search/Lattice.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace kaldi {

void Lattice::DeleteStates() {
    mArcs.clear();
    mFirstArcs.clear();
    mFinals.clear();
}

int32_t Lattice::AddState(LatticeWeight finalWeight) {
    mFirstArcs.push_back(static_cast<uint32_t>(mArcs.size()));
    mFinals.push_back(finalWeight);
    return NumStates() - 1;
}

void Lattice::SetPath(size_t keep, std::initializer_list<const std::vector<LatticeArc>*> pieces,
                      LatticeWeight finalWeight) {
    if (keep > mArcs.size() || mFinals.size() != mArcs.size() + 1) {
        keep = 0;  // not a path that long
    }
    // Growing by insert and resize leaves room to spare, which a path that lengthens with each chunk needs.
    mArcs.resize(keep);
    // With keep 3 and pieces of 2 and 4 arcs, the first piece is passed over, the second loses its
    // first arc, and arcs 3 to 5 are added.
    size_t skip = keep;
    for (const std::vector<LatticeArc>* piece : pieces) {
        const size_t skipped = std::min(skip, piece->size());
        mArcs.insert(mArcs.end(), piece->begin() + static_cast<std::ptrdiff_t>(skipped), piece->end());
        skip -= skipped;
    }
    for (size_t arc = keep; arc < mArcs.size(); ++arc) {
        mArcs[arc].nextstate = static_cast<int32_t>(arc + 1);
    }
    mFirstArcs.resize(mArcs.size() + 1);
    std::iota(mFirstArcs.begin() + static_cast<std::ptrdiff_t>(keep), mFirstArcs.end(),
              static_cast<uint32_t>(keep));
    // Cutting to `keep` first removes the old final weight, which would otherwise stay in the
    // middle of a path that has grown.
    mFinals.resize(keep);
    mFinals.resize(mArcs.size(), LatticeWeight::Zero());
    mFinals.push_back(finalWeight);
}

bool GetLinearSymbolSequence(const Lattice& lattice, std::vector<int32_t>* ilabels,
                             std::vector<int32_t>* olabels, LatticeWeight* weight) {
    for (std::vector<int32_t>* labels : {ilabels, olabels}) {
        if (labels != nullptr) {
            labels->clear();
        }
    }
    if (weight != nullptr) {
        *weight = LatticeWeight::Zero();
    }
    if (lattice.NumStates() == 0) {
        return true;
    }

    // Summed in double precision, since a path can be minutes long.
    double graphCost = 0.0;
    double acousticCost = 0.0;
    int32_t state = lattice.Start();
    while (lattice.Final(state) == LatticeWeight::Zero()) {
        // A dead end fails here just as a branch does. The labels gathered so far stay in the
        // outputs.
        if (lattice.NumArcs(state) != 1) {
            return false;
        }
        const LatticeArc& arc = *lattice.Arcs(state).begin();
        if (ilabels != nullptr && arc.ilabel != 0) {
            ilabels->push_back(arc.ilabel);
        }
        if (olabels != nullptr && arc.olabel != 0) {
            olabels->push_back(arc.olabel);
        }
        graphCost += arc.weight.graphCost;
        acousticCost += arc.weight.acousticCost;
        state = arc.nextstate;
    }
    if (weight != nullptr) {
        *weight = {static_cast<float>(graphCost + lattice.Final(state).graphCost),
                   static_cast<float>(acousticCost + lattice.Final(state).acousticCost)};
    }
    return lattice.NumArcs(state) == 0;
}

}  // namespace kaldi
