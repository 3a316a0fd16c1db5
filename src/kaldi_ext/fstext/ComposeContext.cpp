/*
 * Rewrites a phone graph so that its input labels stand for phones in context, and lists what each
 * label means. Run expands the states in order of number; Expand copies a state's arcs under new
 * labels and asks StateOf for their targets, which appends places not met before to the states
 * still to be expanded. So only reachable places are built, and the loop ends when no new ones
 * turn up. A label's number is its index in the list of meanings.
 */
#include <map>
#include <set>
#include <tuple>

#include <fst/vector-fst.h>

#include "kaldi_ext/fstext/GraphRecipe.h"
#include "kaldi_ext/io/Error.h"

namespace fst {
namespace {

using LabelMeaning = std::vector<int32_t>;

// With width 3 a phone's label needs the phone after it, so the labels lag one phone behind: the first phone
// gives the start marker, and one more arc at the end gives the last phone's window.
class ContextComposer {
public:
    ContextComposer(const std::vector<int32_t>& disambigPhones, bool lags, const StdVectorFst& graph)
        : mDisambigPhones(disambigPhones.begin(), disambigPhones.end()), mLags(lags), mGraph(graph) {
        // The order fixes the first numbers: 0 is the empty meaning, for epsilon, and 1 is the
        // start marker if labels lag.
        LabelOf({});
        if (lags) {
            LabelOf({0});
        }
    }

    void Run(StdVectorFst* composed, std::vector<LabelMeaning>* meanings) {
        if (mGraph.Start() != kNoStateId) {
            mComposed.SetStart(StateOf({mGraph.Start(), 0, 0}));
        }
        for (int32_t state = 0; state < mComposed.NumStates(); ++state) {
            Expand(state);
        }
        *composed = mComposed;
        *meanings = std::move(mMeanings);
    }

private:
    static constexpr int32_t kEnd = -1;

    // A state of the graph, or kEnd; the last phone but one, if it matters; and the last phone.
    using Place = std::tuple<int32_t, int32_t, int32_t>;

    int32_t StateOf(const Place& place) {
        // The number is taken before AddState, so it is both the new state's id and its index in
        // mPlaces.
        const auto [entry, isNew] = mStates.try_emplace(place, mComposed.NumStates());
        if (isNew) {
            mComposed.AddState();
            mPlaces.push_back(place);
        }
        return entry->second;
    }

    int32_t LabelOf(const LabelMeaning& meaning) {
        const auto [entry, isNew] = mLabels.try_emplace(meaning, static_cast<int32_t>(mMeanings.size()));
        if (isNew) {
            mMeanings.push_back(meaning);
        }
        return entry->second;
    }

    // Phones 5 and 7 give {0, 5} and {5, 7} with width 2. With width 3 they give {0} and {0, 5,
    // 7}, and the arc at the end adds {5, 7, 0}.
    int32_t WindowLabel(int32_t older, int32_t last, int32_t phone) {
        if (!mLags) {
            return LabelOf({last, phone});
        }
        return last == 0 ? LabelOf({0}) : LabelOf({older, last, phone});
    }

    void Expand(int32_t state) {
        // This must be a copy, since StateOf may grow mPlaces and move its elements.
        const auto [source, older, last] = mPlaces[state];
        if (source == kEnd) {
            mComposed.SetFinal(state, TropicalWeight::One());
            return;
        }
        for (ArcIterator<StdVectorFst> arcs(mGraph, source); !arcs.Done(); arcs.Next()) {
            StdArc arc = arcs.Value();
            const int32_t phone = arc.ilabel;
            if (phone == 0 || mDisambigPhones.count(phone) != 0) {
                // Epsilons and disambiguation symbols leave the context as it is. A symbol's
                // meaning is its negated number, which tells it from the start marker.
                arc.ilabel = phone == 0 ? 0 : LabelOf({-phone});
                arc.nextstate = StateOf({arc.nextstate, older, last});
            } else {
                arc.ilabel = WindowLabel(older, last, phone);
                // With width 2 the older phone affects no label, so it is held at 0 to avoid
                // duplicate states.
                arc.nextstate = StateOf({arc.nextstate, mLags ? last : 0, phone});
            }
            mComposed.AddArc(state, arc);
        }

        const TropicalWeight finalWeight = mGraph.Final(source);
        if (!mLags) {
            mComposed.SetFinal(state, finalWeight);
        } else if (finalWeight != TropicalWeight::Zero()) {
            // The final weight moves to this arc, and the state itself stays non-final. If no
            // phone was read, `last` is 0 and the arc carries the start marker.
            mComposed.AddArc(state,
                             StdArc(WindowLabel(older, last, 0), 0, finalWeight, StateOf({kEnd, 0, last})));
        }
    }

    const std::set<int32_t> mDisambigPhones;
    const bool mLags;
    const StdVectorFst& mGraph;

    StdVectorFst mComposed;
    std::map<Place, int32_t> mStates;
    std::vector<Place> mPlaces;
    std::map<LabelMeaning, int32_t> mLabels;
    std::vector<LabelMeaning> mMeanings;
};

}  // namespace

void ComposeContext(const std::vector<int32_t>& disambigPhones, int32_t contextWidth, int32_t centralPosition,
                    const StdVectorFst& graph, StdVectorFst* composed,
                    std::vector<std::vector<int32_t>>* ilabelInfo) {
    kaldi::Require((contextWidth == 2 || contextWidth == 3) && centralPosition == 1, "Context width ",
                   contextWidth, " with central position ", centralPosition, " is not supported");
    ContextComposer(disambigPhones, contextWidth == 3, graph).Run(composed, ilabelInfo);
}

}  // namespace fst
