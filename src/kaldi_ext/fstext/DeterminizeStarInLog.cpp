#include <fst/arc-map.h>
#include <fst/arcfilter.h>
#include <fst/determinize.h>
#include <fst/dfs-visit.h>
#include <fst/epsnormalize.h>
#include <fst/topsort.h>
#include <fst/vector-fst.h>

#include "kaldi_ext/fstext/CheckedStep.h"
#include "kaldi_ext/fstext/GraphRecipe.h"
#include "kaldi_ext/io/Error.h"

namespace fst {
namespace {

// Some graphs have no deterministic equivalent, and show it only by growing without end. The recipe's graphs
// come out about as large as they go in.
constexpr int64_t kMaxGrowth = 50;
constexpr int64_t kStatesAlwaysAllowed = 5000;

// The sum over the turns of such a cycle need not converge.
bool HasInputEpsilonCycle(const StdVectorFst& graph) {
    std::vector<int32_t> order;
    bool acyclic = true;
    TopOrderVisitor<StdArc> visitor(&order, &acyclic);
    DfsVisit(graph, &visitor, InputEpsilonArcFilter<StdArc>());
    return !acyclic;
}

// Expands state by state, since OpenFst itself would go on for ever after an error.
void Expand(const DeterminizeFst<LogArc>& lazy, int64_t maxStates, StdVectorFst* result) {
    result->DeleteStates();
    result->SetStart(lazy.Start());
    for (StateIterator<DeterminizeFst<LogArc>> states(lazy); !states.Done(); states.Next()) {
        const int32_t state = result->AddState();
        result->SetFinal(state, lazy.Final(state).Value());
        for (ArcIterator<DeterminizeFst<LogArc>> arcs(lazy, state); !arcs.Done(); arcs.Next()) {
            const LogArc& arc = arcs.Value();
            result->AddArc(state, StdArc(arc.ilabel, arc.olabel, arc.weight.Value(), arc.nextstate));
        }
        kaldi::Require(lazy.Properties(kError, false) == 0,
                       "The graph cannot be determinized: one input has several outputs");
        kaldi::Require(state < maxStates, "The graph cannot be determinized: it grows without bound");
    }
}

}  // namespace

void DeterminizeStarInLog(StdVectorFst* graph, float delta) {
    RunCheckedStep("Determinization", *graph, [&] {
        kaldi::Require(!HasInputEpsilonCycle(*graph), "The graph has a cycle that reads no input");
        const int64_t maxStates = kStatesAlwaysAllowed + kMaxGrowth * graph->NumStates();
        VectorFst<LogArc> inLog;
        ArcMap(*graph, &inLog, StdToLogMapper());
        graph->DeleteStates();
        EpsNormalize(inLog, &inLog);

        const CacheOptions lastStateOnly(true, 0);
        Expand(DeterminizeFst<LogArc>(inLog, DeterminizeFstOptions<LogArc>(lastStateOnly, delta)), maxStates,
               graph);
    });
}

}  // namespace fst
