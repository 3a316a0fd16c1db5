#pragma once

#include <fst/fst-decl.h>

namespace AudioEngine::Speech::Asr {

struct LexiconInfo;

// One way of rebuilding decoding graphs, behind Lexicon. Runs on the caller's thread; throws nothing.
class LexiconImplBase {
public:
    // Returns 0, or 10001 with the old graph set left in place.
    virtual int Update(LexiconInfo& info) = 0;
    // Makes a running Update fail soon, without waiting for it.
    virtual void Cancel() = 0;

    virtual ~LexiconImplBase() = default;

    virtual int Init() { return 0; }
    virtual void Release() {}
    virtual void MakeReplaceFst() {}
    // Leaves both pointers as the caller set them, unless graphs are handed over in memory.
    virtual void GetUpdatedFst(fst::StdVectorFst*& /*first*/, fst::StdVectorFst*& /*second*/) {}
    // Returns 0, or -1 when the dictionaries cannot be loaded.
    virtual int CheckPhrase(LexiconInfo& info) = 0;
};

}  // namespace AudioEngine::Speech::Asr
