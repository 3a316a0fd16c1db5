#include "graph/build/FstMakeImpl.h"

#include <murmel/EngineTypes.h>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "FstMakeImpl";
}  // namespace

// The graph builder is not part of the library yet: every update fails and leaves the old graphs.
int FstMakeImpl::Update(LexiconInfo& /*info*/) {
    LOGE("create fst instance fail");
    return ENGINE_ERROR_FAILED;
}

void FstMakeImpl::Cancel() {}

int FstMakeImpl::CheckPhrase(LexiconInfo& /*info*/) {
    LOGE("create fst instance fail");
    return -1;
}

}  // namespace AudioEngine::Speech::Asr
