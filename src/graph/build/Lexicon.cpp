/*
 * Forwards each call to the one implementation that the constructor picks by type. A constructor
 * cannot return a failure, so an unknown type or a failed allocation is only logged, and every
 * method checks for the null pointer it leaves.
 */
#include "graph/build/Lexicon.h"

#include <murmel/EngineTypes.h>
#include <murmel/LexiconInfo.h>

#include "graph/build/FstMakeImpl.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "Lexicon";
}  // namespace

Lexicon::Lexicon(LexiconType type) {
    if (type != LEXICON_TYPE_FST_MAKE) {
        LOGE("unknow lexicon type %{public}d, create impl failed", static_cast<int>(type));
        return;
    }
    mImpl = MakeUniqueNoThrow<FstMakeImpl>();
    if (mImpl == nullptr) {
        LOGE("FstMakeImpl malloc fail");
    }
}

// Defined here because the header only declares LexiconImplBase, and unique_ptr needs the complete
// type to delete it.
Lexicon::~Lexicon() = default;

int Lexicon::Init() {
    // Reports 0 even without an implementation, so a caller first sees that failure from Update or
    // CheckPhrase.
    return mImpl != nullptr ? mImpl->Init() : 0;
}

void Lexicon::Release() {
    if (mImpl != nullptr) {
        mImpl->Release();
    }
}

int Lexicon::Update(LexiconInfo& info) {
    return mImpl != nullptr ? mImpl->Update(info) : ENGINE_ERROR_FAILED;
}

void Lexicon::Cancel() {
    if (mImpl != nullptr) {
        mImpl->Cancel();
    }
}

int Lexicon::CheckPhrase(LexiconInfo& info) {
    return mImpl != nullptr ? mImpl->CheckPhrase(info) : -1;
}

void Lexicon::MakeReplaceFst() {
    if (mImpl != nullptr) {
        mImpl->MakeReplaceFst();
    }
}

void Lexicon::GetUpdatedFst(fst::StdVectorFst*& first, fst::StdVectorFst*& second) {
    if (mImpl != nullptr) {
        mImpl->GetUpdatedFst(first, second);
    }
}

}  // namespace AudioEngine::Speech::Asr
