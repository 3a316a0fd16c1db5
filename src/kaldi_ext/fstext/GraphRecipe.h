#pragma once

#include <cstdint>
#include <vector>

#include <fst/fst-decl.h>

// The steps that turn a lexicon and a grammar into a decoding graph; kaldi_ext/hmm/HmmGraphs.h has the two
// that need the acoustic model. They are plain functions, so that OpenFst's algorithms are compiled only
// once.
//
// A step that fails throws, and leaves its graph in no useful state. None ends the process, as OpenFst by
// itself would. Different graphs may be worked on from different threads.
namespace fst {

// The recipe rounds and compares costs to this step.
constexpr float kRecipeDelta = 1.0f / 1024;

void SortArcsByInput(StdVectorFst* graph);
void SortArcsByOutput(StdVectorFst* graph);

// Removes the arcs that have neither label, and the states that lie on no path.
void RemoveEpsilons(StdVectorFst* graph);

// Gives each state that is final or puts out a word one free loop inputs[i] : outputs[i] for every i.
void AddSelfLoops(StdVectorFst* graph, const std::vector<int32_t>& inputs,
                  const std::vector<int32_t>& outputs);

// Composition, trimmed. `left` must be sorted by output label, or `right` by input label.
void TableCompose(const StdVectorFst& left, const StdVectorFst& right, StdVectorFst* composed);

// Removes input epsilons and determinizes, summing the probabilities of alternatives. Throws for a graph that
// cannot be determinized, such as one that reads the same input as two different word sequences.
void DeterminizeStarInLog(StdVectorFst* graph, float delta = kRecipeDelta);

// Rounds the costs and merges the states that have the same future, without moving labels or costs.
void MinimizeEncoded(StdVectorFst* graph, float delta = kRecipeDelta);

// Moves costs along the paths until the outgoing probabilities of every state have the same sum.
void PushSpecial(StdVectorFst* graph, float delta = kRecipeDelta);

// Replaces the phones on the input side by phones in context. The width is 2 or 3 and the central position 1.
// Element l of `ilabelInfo` tells what the new label l means: nothing for epsilon, {0} for the start marker,
// {-d} for the disambiguation phone d, and otherwise a window of phones.
void ComposeContext(const std::vector<int32_t>& disambigPhones, int32_t contextWidth, int32_t centralPosition,
                    const StdVectorFst& graph, StdVectorFst* composed,
                    std::vector<std::vector<int32_t>>* ilabelInfo);

// Turns these input labels into epsilon.
void RemoveSomeInputSymbols(const std::vector<int32_t>& labels, StdVectorFst* graph);

// Removes epsilons wherever two arcs can be fused without making the graph larger, and keeps each state's
// sum of probabilities.
void RemoveEpsLocal(StdVectorFst* graph);

}  // namespace fst
