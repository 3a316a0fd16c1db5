#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fst/fstlib.h>

namespace AudioEngine::Speech::Asr {

struct ContextConfig {
    int32_t maxContextCount = 5000;  // phrases beyond it are left out
    int32_t maxContextBytes = 100;   // longer phrases are left out
    float contextBonus = 3.0F;       // per character of a phrase's first unit
    float contextBonusStep = 0.0F;   // added to the per-character bonus for each further unit
};

// A deterministic acceptor of hot-word phrases over the model's output units. Walking it beside a
// hypothesis gives the bonus of each unit that continues a phrase, and takes the collected bonus away
// again when the hypothesis leaves a phrase half-way. Built once, then read by many searches at once.
class ConformerContextGraph {
public:
    explicit ConformerContextGraph(const ContextConfig& config) : mConfig(config) {}

    // Adds the tag symbols "<context>" and "</context>" to `table` (shared with the caller) and builds
    // the graph over it. Without a table nothing happens; without phrases there is no graph. Phrases
    // that are too long or hold a character no unit covers are left out.
    void BuildContextGraph(const std::vector<std::string>& contexts,
                           const std::shared_ptr<fst::SymbolTable>& table);

    // The state after `label`; 0 when no phrase continues with it, with `score` holding minus the
    // bonus collected so far. The caller sets score to 0 and both flags to false beforehand.
    int GetNextState(int state, int label, float* score, bool* isStart, bool* isEnd) const;

    int32_t StartTagId() const { return mStartTagId; }
    int32_t EndTagId() const { return mEndTagId; }

    // Greedy longest match of the trimmed text against the table's units, blanks separating units.
    // False when some character is covered by no unit; `words` then holds the units found.
    static bool SplitUTF8StringToWords(std::string& text, const std::shared_ptr<fst::SymbolTable>& table,
                                       std::vector<std::string>* words);
    static void SplitUTF8StringToChars(const std::string& text, std::vector<std::string>* chars);
    static int UTF8StringLength(const std::string& text);

private:
    int32_t mStartTagId = -1;
    int32_t mEndTagId = -1;
    ContextConfig mConfig;
    std::unique_ptr<fst::StdVectorFst> mGraph;
    std::shared_ptr<fst::SymbolTable> mTable;
};

}  // namespace AudioEngine::Speech::Asr
