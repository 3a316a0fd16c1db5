#include <algorithm>
#include <utility>

#include <fst/connect.h>
#include <fst/vector-fst.h>

#include "kaldi_ext/fstext/GraphRecipe.h"

namespace fst {
namespace {

// A final cost is held as one more exit: an arc without labels to kEnd.
constexpr int32_t kEnd = -1;

// Where a removed exit leads. It keeps its place, since the pass goes by position.
constexpr int32_t kRemoved = -2;

bool AreFusible(const StdArc& arc, const StdArc& exit) {
    if (exit.nextstate == kEnd) {
        return arc.ilabel == 0 && arc.olabel == 0;
    }
    return (arc.ilabel == 0 || exit.ilabel == 0) && (arc.olabel == 0 || exit.olabel == 0);
}

class EpsilonRemover {
public:
    explicit EpsilonRemover(const StdVectorFst& graph) : mStates(graph.NumStates()) {
        ++mStates[graph.Start()].numEntries;
        for (int32_t state = 0; state < graph.NumStates(); ++state) {
            for (ArcIterator<StdVectorFst> arcs(graph, state); !arcs.Done(); arcs.Next()) {
                AddExit(mStates[state], arcs.Value());
            }
            if (graph.Final(state) != TropicalWeight::Zero()) {
                AddExit(mStates[state], StdArc(0, 0, graph.Final(state), kEnd));
            }
        }
    }

    void Run() {
        for (State& state : mStates) {
            for (size_t position = 0; position < state.exits.size(); ++position) {
                const int32_t next = state.exits[position].nextstate;
                if (next >= 0 && &mStates[next] != &state) {
                    Fuse(state, position, mStates[next]);
                }
            }
        }
    }

    void Store(StdVectorFst* graph) const {
        for (int32_t state = 0; state < graph->NumStates(); ++state) {
            graph->DeleteArcs(state);
            graph->SetFinal(state, TropicalWeight::Zero());
            for (const StdArc& exit : mStates[state].exits) {
                if (exit.nextstate == kEnd) {
                    graph->SetFinal(state, Plus(graph->Final(state), exit.weight));
                } else if (exit.nextstate != kRemoved) {
                    graph->AddArc(state, exit);
                }
            }
        }
    }

private:
    struct State {
        std::vector<StdArc> exits;
        int32_t numExits = 0;    // without the removed ones
        int32_t numEntries = 0;  // being the start is one
    };

    void AddExit(State& state, const StdArc& exit) {
        if (exit.nextstate == kEnd) {
            const auto ending = std::find_if(state.exits.begin(), state.exits.end(),
                                             [](const StdArc& other) { return other.nextstate == kEnd; });
            if (ending != state.exits.end()) {
                ending->weight = Plus(ending->weight, exit.weight);
                return;
            }
        } else {
            ++mStates[exit.nextstate].numEntries;
        }
        state.exits.push_back(exit);
        ++state.numExits;
    }

    void RemoveExit(State& state, StdArc& exit) {
        if (exit.nextstate != kEnd) {
            --mStates[exit.nextstate].numEntries;
        }
        exit.nextstate = kRemoved;
        --state.numExits;
    }

    // Fuses an arc with the exits of the state that it leads to, where that adds no arc in the end.
    void Fuse(State& state, size_t position, State& next) {
        const bool isOnlyEntry = next.numEntries == 1;
        if (!isOnlyEntry && next.numExits != 1) {
            return;
        }
        const StdArc arc = state.exits[position];
        const int32_t numExits = next.numExits;
        int32_t numFused = 0;
        LogWeight all = LogWeight::Zero();
        LogWeight staying = LogWeight::Zero();
        for (StdArc& exit : next.exits) {
            if (exit.nextstate == kRemoved) {
                continue;
            }
            all = Plus(all, LogWeight(exit.weight.Value()));
            if (!AreFusible(arc, exit)) {
                staying = Plus(staying, LogWeight(exit.weight.Value()));
                continue;
            }
            ++numFused;
            AddExit(state, StdArc(arc.ilabel + exit.ilabel, arc.olabel + exit.olabel,
                                  Times(arc.weight, exit.weight), exit.nextstate));
            if (isOnlyEntry) {
                RemoveExit(next, exit);
            }
        }

        if (numFused == numExits) {
            RemoveExit(state, state.exits[position]);
        } else if (numFused > 0 && staying != LogWeight::Zero()) {
            // The arc takes over the probability that has left `next`, whose sum thus stays what it was.
            const float shift = staying.Value() - all.Value();
            state.exits[position].weight = arc.weight.Value() + shift;
            for (StdArc& exit : next.exits) {
                exit.weight = exit.weight.Value() - shift;
            }
        }
    }

    std::vector<State> mStates;
};

}  // namespace

void RemoveEpsLocal(StdVectorFst* graph) {
    // Trimming first rules out a cycle with no way out, around which an arc would be fused for ever.
    Connect(graph);
    if (graph->Start() == kNoStateId) {
        return;
    }
    EpsilonRemover remover(*graph);
    remover.Run();
    remover.Store(graph);
    Connect(graph);
}

}  // namespace fst
