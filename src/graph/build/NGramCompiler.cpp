/*
 * Builds a transducer from back-off n-grams, negating log scores into tropical costs. InitNGram
 * must run first: it makes the empty-history state and the end state. ConsumeNgram then finds the
 * state of an n-gram's history in mHistories, finds or makes the state it leads to, and joins the
 * two with an arc. An n-gram whose history has no state is skipped, so shorter n-grams must come
 * before the longer ones that extend them.
 */
#include "graph/build/NGramCompiler.h"

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "NGramCompiler";
}  // namespace

// Words {5, 7} give 5 + 7 * 2^21, and DropOldest turns that into the key of {7}. Nothing is
// masked, so an id of 2^21 or more would spill into the next word's bits.
uint64_t OptimizedHistKey::Pack(const int32_t* words, size_t count) {
    uint64_t key = 0;
    for (size_t i = 0; i < count; ++i) {
        key |= static_cast<uint64_t>(static_cast<uint32_t>(words[i])) << (kBitsPerWord * i);
    }
    return key;
}

bool NGramCompiler::InitNGram(fst::StdVectorFst* graph, const fst::SymbolTable* words) {
    if (graph == nullptr || words == nullptr) {
        LOGE("init ngram failed, invalid params");
        return false;
    }
    mGraph = graph;
    mHistories.max_load_factor(1.0F);
    // Key 0 is the history of a unigram and the place where the loop in CreateBackoff ends.
    mHistories[0] = mGraph->AddState();
    mEndState = mGraph->AddState();
    mGraph->SetFinal(mEndState, fst::TropicalWeight::One());
    mBosId = static_cast<int32_t>(words->Find("<s>"));
    mEosId = static_cast<int32_t>(words->Find("</s>"));
    mBackoffId = static_cast<int32_t>(words->Find("#0"));
    mEpsId = static_cast<int32_t>(words->Find("<eps>"));
    return true;
}

void NGramCompiler::ConsumeNgram(const NGram& ngram, bool skipFirst, bool addBackoff, bool noArc) {
    if (ngram.words.empty()) {
        LOGE("ngram.words is empty");
        return;
    }
    if (mGraph == nullptr) {
        LOGE("skipped, no mGfst exists");
        return;
    }
    const size_t order = ngram.words.size();
    const auto source = mHistories.find(OptimizedHistKey::Pack(ngram.words.data(), order - 1));
    if (source == mHistories.end()) {
        LOGE("skipped, no parent (n-1)-gram exists");
        return;
    }
    const int32_t word = ngram.words.back();
    int destination = mEndState;
    // The sentence end starts no history, so it leads to the shared final state.
    if (word != mEosId) {
        const size_t first = skipFirst ? 1 : 0;
        // For {a, b, c} with skipFirst, the arc runs from history {a, b} to history {b, c}.
        const uint64_t key = OptimizedHistKey::Pack(ngram.words.data() + first, order - first);
        destination = AddStateWithBackoff(key, -ngram.backoff, addBackoff);
    }
    if (noArc) {
        return;
    }
    int from = source->second;
    float weight = -ngram.prob;
    // The start state lies outside mHistories; an epsilon arc of weight 0 leads from it to the
    // history of the start word.
    if (word == mBosId) {
        from = mGraph->AddState();
        mGraph->SetStart(from);
        weight = 0.0F;
    }
    const bool isBoundary = word == mBosId || word == mEosId;
    const int32_t input = word == mEpsId ? mBackoffId : (isBoundary ? mEpsId : word);
    const int32_t output = isBoundary ? mEpsId : word;
    mGraph->AddArc(from, fst::StdArc(input, output, weight, destination));
}

int NGramCompiler::AddStateWithBackoff(uint64_t key, float weight, bool addBackoff) {
    const auto found = mHistories.find(key);
    // A history keeps the back-off arc of its first use; later calls add nothing.
    if (found != mHistories.end()) {
        return found->second;
    }
    const int state = mGraph->AddState();
    mHistories.emplace(key, state);
    if (addBackoff) {
        CreateBackoff(OptimizedHistKey::DropOldest(key), state, weight);
    }
    return state;
}

void NGramCompiler::CreateBackoff(uint64_t key, int state, float weight) {
    // Tries ever shorter histories: {7, 9}, {9}, then the empty one. The weight is charged once,
    // however many are passed over.
    auto found = mHistories.find(key);
    while (found == mHistories.end()) {
        key = OptimizedHistKey::DropOldest(key);
        found = mHistories.find(key);
    }
    mGraph->AddArc(state, fst::StdArc(mBackoffId, mEpsId, weight, found->second));
}

}  // namespace AudioEngine::Speech::Asr
