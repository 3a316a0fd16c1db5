#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kaldi_ext/nnet3/Component.h"
#include "kaldi_ext/nnet3/NodeGraph.h"

namespace kaldi::nnet3 {

using ComponentMap = std::map<std::string, std::unique_ptr<Component>, std::less<>>;

// Builds the nodes that a network's configuration lines describe. The graph does not refer to the
// arguments. Throws for a malformed line, an unknown name, or dimensions that do not fit.
NodeGraph ReadConfig(const std::vector<std::string>& lines, const ComponentMap& components);

}  // namespace kaldi::nnet3
