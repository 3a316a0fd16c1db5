/*
 * Builds the HMM part of a decoding graph in two steps. GetHTransducer makes a loop around one
 * state: for each label it finds the transition-states of the phone in its context, lays out their
 * forward arcs with HmmArcs and lets AddWay append them as a path back to the loop state.
 * AddSelfLoops runs later, on a graph whose input labels are such ids: it splits states until the
 * arcs entering each agree on one transition-state, then puts that state's self-loop there. The
 * first step's costs assume that the state is left, and the second adds the cost of leaving.
 */
#include "kaldi_ext/hmm/HmmGraphs.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fst/vector-fst.h>

#include "kaldi_ext/hmm/ContextDependency.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/Error.h"

namespace kaldi {
namespace {

using fst::StdArc;
using fst::StdVectorFst;
using fst::TropicalWeight;

// H's start, to which every way returns.
constexpr int32_t kLoopState = 0;

// In place of a transition-state: the class of epsilon arcs and of being the start.
constexpr int32_t kNoClass = 0;

StdArc FreeArc(int32_t input, int32_t next) {
    return {input, 0, TropicalWeight::One(), next};
}

// The transition-state of each emitting state of the window's central phone.
std::vector<int32_t> TransitionStatesOf(const std::vector<int32_t>& window, const ContextDependency& tree,
                                        const TransitionModel& model) {
    const int32_t phone = window[tree.CentralPosition()];
    const HmmTopology::TopologyEntry& hmm = model.GetTopo().TopologyForPhone(phone);
    std::vector<int32_t> transitionStates;
    // The exit is skipped, so three emitting states and an exit give three entries. GetHTransducer
    // uses the result as a key; a transition-state includes its phone, so different phones cannot
    // get the same key.
    for (int32_t state = 0; state + 1 < static_cast<int32_t>(hmm.size()); ++state) {
        int32_t forwardPdf = 0;
        int32_t selfLoopPdf = 0;
        Require(tree.Compute(window, hmm[state].forwardPdfClass, &forwardPdf) &&
                    tree.Compute(window, hmm[state].selfLoopPdfClass, &selfLoopPdf),
                "The tree has no pdf for phone ", phone, " in one of its contexts");
        transitionStates.push_back(model.TupleToTransitionState(phone, state, forwardPdf, selfLoopPdf));
    }
    return transitionStates;
}

// An HMM without its self-loops, as the arcs that leave each of its states.
std::vector<std::vector<StdArc>> HmmArcs(const HmmTopology::TopologyEntry& hmm,
                                         const std::vector<int32_t>& transitionStates,
                                         const TransitionModel& model) {
    // The exit has a row too, but no transition-state, so its row stays empty.
    std::vector<std::vector<StdArc>> arcs(hmm.size());
    for (size_t state = 0; state < transitionStates.size(); ++state) {
        const float leave = model.GetNonSelfLoopLogProb(transitionStates[state]);
        // The index must advance over self-loops as well, because PairToTransitionId counts every
        // transition of the state.
        int32_t index = 0;
        for (const HmmTopology::Transition& transition : hmm[state].transitions) {
            const int32_t id = model.PairToTransitionId(transitionStates[state], index++);
            if (!model.IsSelfLoop(id)) {
                // The cost is that of the transition given that the state is left. With a
                // self-loop of 0.75 and forward transitions of 0.2 and 0.05, the first costs log
                // 0.25 - log 0.2, about 0.22, which is -log 0.8.
                arcs[state].emplace_back(id, 0, leave - model.GetTransitionLogProb(id),
                                         transition.destination);
            }
        }
    }
    return arcs;
}

// Copies an acceptor into H, from its first state to its last and on to the loop state. Returns the arc by
// which the loop state enters it.
StdArc AddWay(const std::vector<std::vector<StdArc>>& arcs, StdVectorFst& h) {
    // If one arc alone leaves the first state and none returns to it, the loop state's own arc can
    // stand in for it and the first state need not be copied. A state that is re-entered must
    // exist in H, or the arcs back to it would have no target.
    const bool firstIsReentered =
        std::any_of(arcs.begin(), arcs.end(), [](const std::vector<StdArc>& leaving) {
            return std::any_of(leaving.begin(), leaving.end(),
                               [](const StdArc& arc) { return arc.nextstate == 0; });
        });
    const size_t firstCopied = arcs.front().size() == 1 && !firstIsReentered ? 1 : 0;
    // State s of the acceptor becomes s + offset in H. With 10 states in H and the first not
    // copied, the offset is 9 and state 1 becomes state 10.
    const auto offset = static_cast<int32_t>(h.NumStates() - firstCopied);
    const auto moved = [offset](StdArc arc) {
        arc.nextstate += offset;
        return arc;
    };
    for (size_t state = firstCopied; state < arcs.size(); ++state) {
        const int32_t copy = h.AddState();
        for (const StdArc& arc : arcs[state]) {
            h.AddArc(copy, moved(arc));
        }
    }
    h.AddArc(h.NumStates() - 1, FreeArc(0, kLoopState));
    return moved(firstCopied == 1 ? arcs.front().front() : FreeArc(0, 0));
}

// IsSelfLoop throws for an input label above the model's transition ids, so disambiguation symbols
// are refused here too.
int32_t ClassOf(const StdArc& arc, const TransitionModel& model) {
    if (arc.ilabel == 0) {
        return kNoClass;
    }
    Require(!model.IsSelfLoop(arc.ilabel), "The graph already has self-loops");
    return model.TransitionIdToTransitionState(arc.ilabel);
}

// Makes all arcs into a state have the same class, by giving each class that shares a state with others a new
// state in front of it. Returns the class of each state.
std::vector<int32_t> SeparateClasses(const TransitionModel& model, StdVectorFst& graph) {
    constexpr int32_t kNotEntered = -1;
    const int32_t numStates = graph.NumStates();
    std::vector<int32_t> classes(numStates, kNotEntered);
    // The start is entered without an arc, so it counts as already having kNoClass. An arc of
    // another class then cannot claim it, and no self-loop is put on it.
    classes[graph.Start()] = kNoClass;
    for (int32_t state = 0; state < numStates; ++state) {
        for (fst::ArcIterator<StdVectorFst> arcs(graph, state); !arcs.Done(); arcs.Next()) {
            const int32_t arcClass = ClassOf(arcs.Value(), model);
            int32_t& stateClass = classes[arcs.Value().nextstate];
            // The first arc sets the class and a different one turns it into kNoClass, which is
            // final: ids of transition-states 5, 5 and 7 give 5, 5, then kNoClass.
            stateClass = stateClass == kNotEntered || stateClass == arcClass ? arcClass : kNoClass;
        }
    }
    std::replace(classes.begin(), classes.end(), kNotEntered, kNoClass);

    std::map<std::pair<int32_t, int32_t>, int32_t> frontStates;
    for (int32_t state = 0; state < numStates; ++state) {
        for (fst::MutableArcIterator<StdVectorFst> arcs(&graph, state); !arcs.Done(); arcs.Next()) {
            StdArc arc = arcs.Value();
            const int32_t arcClass = ClassOf(arc, model);
            if (arcClass == classes[arc.nextstate]) {
                continue;
            }
            // Only a state of kNoClass can disagree with an arc here. Its arcs of one class all
            // share one front state, whose number is the one that AddState returns next.
            const auto [front, isNew] = frontStates.try_emplace({arc.nextstate, arcClass}, graph.NumStates());
            if (isNew) {
                // The new arc is an epsilon into a state of kNoClass, so it already fits. That is
                // why the loop can stop at the old number of states.
                graph.AddArc(graph.AddState(), FreeArc(0, arc.nextstate));
                classes.push_back(arcClass);
            }
            arc.nextstate = front->second;
            arcs.SetValue(arc);
        }
    }
    return classes;
}

}  // namespace

std::unique_ptr<StdVectorFst> GetHTransducer(const std::vector<std::vector<int32_t>>& ilabelInfo,
                                             const ContextDependency& tree, const TransitionModel& model,
                                             std::vector<int32_t>* disambigIds) {
    auto h = std::make_unique<StdVectorFst>();
    h->SetStart(h->AddState());
    h->SetFinal(kLoopState, TropicalWeight::One());
    disambigIds->clear();

    // Windows that come to the same transition-states share one copy of the HMM.
    std::map<std::vector<int32_t>, StdArc> entrances;
    // Label 0 is epsilon and gets no way. Taking the labels in ascending order is what sorts the
    // loop state's arcs by output label.
    for (size_t label = 1; label < ilabelInfo.size(); ++label) {
        const std::vector<int32_t>& meaning = ilabelInfo[label];
        StdArc entrance;
        if (meaning.size() == 1 && meaning.front() <= 0) {
            // With 100 transition ids, the first symbol gets 101 and the second 102.
            disambigIds->push_back(model.NumTransitionIds() + 1 + static_cast<int32_t>(disambigIds->size()));
            entrance = AddWay({{FreeArc(disambigIds->back(), 1)}, {}}, *h);
        } else {
            Require(!meaning.empty() && meaning.size() == static_cast<size_t>(tree.ContextWidth()),
                    "The graph's context width is ", meaning.size(), ", but the tree's is ",
                    tree.ContextWidth());
            const auto [known, isNew] = entrances.try_emplace(TransitionStatesOf(meaning, tree, model));
            if (isNew) {
                const auto& hmm = model.GetTopo().TopologyForPhone(meaning[tree.CentralPosition()]);
                known->second = AddWay(HmmArcs(hmm, known->first, model), *h);
            }
            entrance = known->second;
        }
        entrance.olabel = static_cast<int32_t>(label);
        h->AddArc(kLoopState, entrance);
    }
    return h;
}

void AddSelfLoops(const TransitionModel& model, float selfLoopScale, StdVectorFst* graph) {
    Require(graph->Start() != fst::kNoStateId, "The graph is empty");
    const std::vector<int32_t> classes = SeparateClasses(model, *graph);
    for (int32_t state = 0; state < graph->NumStates(); ++state) {
        if (classes[state] == kNoClass) {
            continue;
        }
        // Together with the cost from HmmArcs this restores the full one at scale 1: (log 0.25 -
        // log 0.2) - log 0.25 = -log 0.2. A state that is not final stays so, since its infinite
        // cost absorbs the addition.
        const TropicalWeight leave = -selfLoopScale * model.GetNonSelfLoopLogProb(classes[state]);
        graph->SetFinal(state, Times(graph->Final(state), leave));
        for (fst::MutableArcIterator<StdVectorFst> arcs(graph, state); !arcs.Done(); arcs.Next()) {
            StdArc arc = arcs.Value();
            arc.weight = Times(arc.weight, leave);
            arcs.SetValue(arc);
        }
        // The loop is added after the other arcs were reweighted, so that staying in the state is
        // not charged for leaving it.
        if (const int32_t loop = model.SelfLoopOf(classes[state]); loop != 0) {
            graph->AddArc(state, StdArc(loop, 0, -selfLoopScale * model.GetTransitionLogProb(loop), state));
        }
    }
}

}  // namespace kaldi
