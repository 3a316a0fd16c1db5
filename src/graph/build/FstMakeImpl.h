#pragma once

#include "graph/build/LexiconImplBase.h"

namespace AudioEngine::Speech::Asr {

// Compiles graphs on the device, into the files that the decoders read at their next start.
class FstMakeImpl : public LexiconImplBase {
public:
    int Update(LexiconInfo& info) override;
    void Cancel() override;
    int CheckPhrase(LexiconInfo& info) override;
};

}  // namespace AudioEngine::Speech::Asr
