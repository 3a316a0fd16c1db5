#pragma once

#include <functional>

#include <fst/fst-decl.h>

namespace fst {

// Runs OpenFst algorithms that make or change `result`, and throws if they fail. By default OpenFst would end
// the process; the flag that stops this is process-wide, and is set before the first step.
void RunCheckedStep(const char* name, const StdVectorFst& result, const std::function<void()>& run);

}  // namespace fst
