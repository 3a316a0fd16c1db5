/*
 * Thin layers over OpenFst's algorithms that change a graph in place, except for composition,
 * which fills a third one. Epsilon removal, composition, minimization and relabelling run inside
 * RunCheckedStep under a name of their own, while sorting and adding loops run directly. Added
 * loops go after a state's other arcs and relabelling changes labels where they stand, so either
 * can undo an earlier sort.
 */
#include "kaldi_ext/fstext/GraphRecipe.h"

#include <utility>

#include <fst/arc-map.h>
#include <fst/arcsort.h>
#include <fst/compose.h>
#include <fst/encode.h>
#include <fst/minimize.h>
#include <fst/relabel.h>
#include <fst/rmepsilon.h>
#include <fst/vector-fst.h>

#include "kaldi_ext/fstext/CheckedStep.h"
#include "kaldi_ext/io/Error.h"

namespace fst {

void SortArcsByInput(StdVectorFst* graph) {
    ArcSort(graph, ILabelCompare<StdArc>());
}

void SortArcsByOutput(StdVectorFst* graph) {
    ArcSort(graph, OLabelCompare<StdArc>());
}

void RemoveEpsilons(StdVectorFst* graph) {
    RunCheckedStep("Epsilon removal", *graph, [&] { RmEpsilon(graph); });
}

void AddSelfLoops(StdVectorFst* graph, const std::vector<int32_t>& inputs,
                  const std::vector<int32_t>& outputs) {
    kaldi::Require(inputs.size() == outputs.size(), "Self-loops need as many input as output labels");
    for (int32_t state = 0; state < graph->NumStates(); ++state) {
        // Asked before the state gets its own loops. With 3 arcs of which 2 have output 0, 2 < 3
        // holds; without arcs, 0 < 0 fails and only a final cost earns loops.
        const bool putsOutWord = graph->NumOutputEpsilons(state) < graph->NumArcs(state);
        if (putsOutWord || graph->Final(state) != TropicalWeight::Zero()) {
            for (size_t i = 0; i < inputs.size(); ++i) {
                graph->AddArc(state, StdArc(inputs[i], outputs[i], TropicalWeight::One(), state));
            }
        }
    }
}

void TableCompose(const StdVectorFst& left, const StdVectorFst& right, StdVectorFst* composed) {
    RunCheckedStep("Composition", *composed, [&] { Compose(left, right, composed); });
}

void MinimizeEncoded(StdVectorFst* graph, float delta) {
    RunCheckedStep("Minimization", *graph, [&] {
        constexpr bool kAllowNondeterministic = true;
        EncodeMapper<StdArc> encoder(kEncodeLabels | kEncodeWeights, ENCODE);
        // Rounding has to precede encoding, which turns each distinct triple of input, output and
        // cost into one label: at a delta of 1/1024, 0.5 and 0.5001 both become 0.5 and can merge.
        ArcMap(graph, QuantizeMapper<StdArc>(delta));
        Encode(graph, &encoder);
        // Two arcs of a state may still share an encoded label, which Minimize rejects unless
        // nondeterminism is allowed.
        Minimize<StdArc>(graph, nullptr, delta, kAllowNondeterministic);
        Decode(graph, encoder);
    });
}

void RemoveSomeInputSymbols(const std::vector<int32_t>& labels, StdVectorFst* graph) {
    std::vector<std::pair<int32_t, int32_t>> toEpsilon;
    toEpsilon.reserve(labels.size());
    for (const int32_t label : labels) {
        toEpsilon.emplace_back(label, 0);
    }
    RunCheckedStep("Relabelling", *graph, [&] { Relabel(graph, toEpsilon, {}); });
}

}  // namespace fst
