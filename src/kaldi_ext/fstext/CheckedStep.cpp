/*
 * Clears the flag once, whichever thread comes first, runs the step, and detects failure by the
 * error bit stored on the result.
 */
#include "kaldi_ext/fstext/CheckedStep.h"

#include <mutex>

#include <fst/vector-fst.h>

#include "kaldi_ext/io/Error.h"

namespace fst {

void RunCheckedStep(const char* name, const StdVectorFst& result, const std::function<void()>& run) {
    static std::once_flag once;
    std::call_once(once, [] { FLAGS_fst_error_fatal = false; });
    run();
    kaldi::Require(result.Properties(kError, false) == 0, name, " failed");
}

}  // namespace fst
