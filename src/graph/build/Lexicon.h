#pragma once

#include <memory>

#include <fst/fst-decl.h>

namespace AudioEngine::Speech::Asr {

class LexiconImplBase;
struct LexiconInfo;

enum LexiconType : int {
    LEXICON_TYPE_FST_MAKE = 1,  // graphs are compiled on the device
    LEXICON_TYPE_LVCSR = 2,     // large vocabulary; has no implementation, so every update fails
};

// The engine's handle for rebuilding decoding graphs. All work happens on the caller's thread, and
// no operation throws. Updates run one after another; the other operations may run beside one.
class Lexicon {
public:
    explicit Lexicon(LexiconType type);
    ~Lexicon();

    // Returns 0.
    int Init();
    void Release();

    // Replaces a graph set on disk. Returns 0, or 10001 with the old set left in place.
    int Update(LexiconInfo& info);

    // Makes the running update, if there is one, fail soon. Does not wait for it.
    void Cancel();

    // Shortens `info.mPhrase` to what a wake-up model can hold. Returns 0, or -1 when the
    // dictionaries cannot be loaded.
    int CheckPhrase(LexiconInfo& info);

    // For an implementation that hands graphs over in memory; the caller then owns them. Graphs
    // compiled on the device go through files, and leave both pointers as they are.
    void MakeReplaceFst();
    void GetUpdatedFst(fst::StdVectorFst*& first, fst::StdVectorFst*& second);

private:
    std::unique_ptr<LexiconImplBase> mImpl;  // null for a type without an implementation
};

}  // namespace AudioEngine::Speech::Asr
