#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <fst/fst-decl.h>

// The two steps of the graph recipe that need the acoustic model. Both throw when graph and model disagree.
namespace kaldi {

class ContextDependency;
class TransitionModel;

// H, without self-loops: from transition ids to the labels of `ilabelInfo` (see fst::ComposeContext), sorted
// by output label. `disambigIds` receives the input labels, above all transition ids, that stand for
// disambiguation symbols. Never null.
std::unique_ptr<fst::StdVectorFst> GetHTransducer(const std::vector<std::vector<int32_t>>& ilabelInfo,
                                                  const ContextDependency& tree, const TransitionModel& model,
                                                  std::vector<int32_t>* disambigIds);

// Adds the HMMs' self-loops to a graph that has none and no disambiguation symbols. Each loop comes after the
// forward transition of its state, so three frames in one state read: forward id, loop id, loop id.
void AddSelfLoops(const TransitionModel& model, float selfLoopScale, fst::StdVectorFst* graph);

}  // namespace kaldi
