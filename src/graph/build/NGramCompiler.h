#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <fst/fst-decl.h>

namespace fst {
class SymbolTable;
}

namespace AudioEngine::Speech::Asr {

// One n-gram of a back-off model: its words, oldest first, a natural-log probability, and the
// back-off log-weight of the history that it creates.
struct NGram {
    std::vector<int32_t> words;
    float prob = 0.0F;
    float backoff = 0.0F;
};

// A history of up to three word ids below 2^21, packed into one integer with the oldest word lowest.
// The empty history is 0.
struct OptimizedHistKey {
    static constexpr uint32_t kBitsPerWord = 21;

    static uint64_t Pack(const int32_t* words, size_t count);
    static uint64_t DropOldest(uint64_t key) { return key >> kBitsPerWord; }

    struct HashType {
        size_t operator()(uint64_t key) const { return static_cast<size_t>(key); }
    };
};

// Compiles n-grams one by one into a grammar transducer: one state for each history, back-off arcs on
// the word "#0", one final state for the sentence ends and a fresh start state for the sentence start.
// Does not own the graph or the table.
class NGramCompiler {
public:
    // False when either is null.
    bool InitNGram(fst::StdVectorFst* graph, const fst::SymbolTable* words);

    // `skipFirst`: the destination history drops the oldest word. `addBackoff`: a new destination
    // state gets its back-off arc. `noArc`: only the destination state is made.
    void ConsumeNgram(const NGram& ngram, bool skipFirst, bool addBackoff, bool noArc);

private:
    int AddStateWithBackoff(uint64_t key, float weight, bool addBackoff);
    void CreateBackoff(uint64_t key, int state, float weight);

    fst::StdVectorFst* mGraph = nullptr;
    std::unordered_map<uint64_t, int, OptimizedHistKey::HashType> mHistories;
    int mEndState = 0;
    int32_t mBosId = -1;
    int32_t mEosId = -1;
    int32_t mBackoffId = -1;
    int32_t mEpsId = 0;
};

}  // namespace AudioEngine::Speech::Asr
