/*
 * Turns hot-word phrases into a weighted graph over the model's units and steps a search through
 * it one unit at a time. BuildContextGraph cuts each phrase into units with
 * SplitUTF8StringToWords, lays them out as chains that begin and end in the start state, and
 * determinizes the result; GetNextState then only reads that graph. The UTF-8 helpers rest on
 * LeadLength for the byte count of a character. A build has to come before the walk: without a
 * graph GetNextState answers 0 and leaves score and flags alone.
 */
#include "conformer/ConformerContextGraph.h"

#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "ConformerContextGraph";

using Utils::StringUtil;

// Bytes of the character that starts with `lead`; 0 for a byte that starts none.
int LeadLength(unsigned char lead, int previous) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead < 0xC0) {
        // Repeating the former length keeps the caller's index moving, as both callers start
        // previous at 1.
        return previous;  // a stray continuation byte
    }
    if (lead < 0xE0) {
        return 2;
    }
    if (lead < 0xF0) {
        return 3;
    }
    if (lead < 0xF8) {
        return 4;
    }
    return 0;
}

}  // namespace

void ConformerContextGraph::BuildContextGraph(const std::vector<std::string>& contexts,
                                              const std::shared_ptr<fst::SymbolTable>& table) {
    if (table == nullptr) {
        return;
    }
    // The tags are added before the check for phrases, so both ids are set even when no graph is
    // built. AddSymbol gives back the existing id when the symbol is already there.
    mStartTagId = static_cast<int32_t>(table->AddSymbol("<context>"));
    mEndTagId = static_cast<int32_t>(table->AddSymbol("</context>"));
    mTable = table;
    LOGI("start tag id: %{public}d, end tag id: %{public}d", mStartTagId, mEndTagId);
    if (contexts.empty()) {
        mGraph.reset();
        return;
    }

    fst::StdVectorFst raw;
    const int start = raw.AddState();
    raw.SetStart(start);
    // The start state is the only final one in the raw graph. GetNextState takes a final target as
    // the end of a phrase.
    raw.SetFinal(start, fst::TropicalWeight::One());
    LOGI("context count size: %{public}lu", static_cast<unsigned long>(contexts.size()));

    int count = 0;
    for (const std::string& context : contexts) {
        // Measured before the trim, and a phrase dropped here does not use up the count. One
        // dropped further down for a missing unit does.
        if (static_cast<int32_t>(context.size()) > mConfig.maxContextBytes) {
            continue;
        }
        if (count >= mConfig.maxContextCount) {
            break;
        }
        std::string phrase = context;
        StringUtil::Trim(phrase);
        std::vector<std::string> words;
        const bool covered = SplitUTF8StringToWords(phrase, table, &words);
        ++count;
        if (!covered || words.empty()) {
            continue;
        }
        // A chain from the start state back to it; each intermediate state backs off to the start,
        // taking away what the phrase collected up to there.
        int previous = start;
        float collected = 0.0F;
        for (size_t i = 0; i < words.size(); ++i) {
            const int label = static_cast<int>(table->Find(words[i]));
            // With a bonus of 3 and a step of 1, units of two and one characters weigh (0 + 3) * 2
            // = 6 and (1 + 3) * 1 = 4. The back-off arc after the first unit then carries -6; the
            // last unit gets none, so a complete phrase keeps its 10.
            const float weight = (mConfig.contextBonusStep * static_cast<float>(i) + mConfig.contextBonus) *
                                 static_cast<float>(UTF8StringLength(words[i]));
            const bool last = i + 1 == words.size();
            const int next = last ? start : raw.AddState();
            raw.AddArc(previous, fst::StdArc(label, label, weight, next));
            collected += weight;
            if (!last) {
                raw.AddArc(next, fst::StdArc(0, 0, -collected, start));
            }
            previous = next;
        }
    }

    auto graph = MakeUniqueNoThrow<fst::StdVectorFst>();
    if (graph == nullptr) {
        mGraph.reset();
        return;
    }
    // Phrases with a common beginning are merged, so a state has at most one arc per label and
    // GetNextState can stop at the first match. Equal beginnings have equal weights, since a
    // weight depends on the unit and its position alone. Label 0 counts as an ordinary label here,
    // so the back-off arcs survive.
    fst::Determinize(raw, graph.get());
    mGraph = std::move(graph);
}

int ConformerContextGraph::GetNextState(int state, int label, float* score, bool* isStart,
                                        bool* isEnd) const {
    if (mGraph == nullptr || state < 0 || state >= mGraph->NumStates()) {
        return 0;
    }
    // A back-off arc only notes its score and the scan goes on; a matching arc overwrites it, and
    // without a match it stays. The order of the arcs therefore does not matter.
    for (fst::ArcIterator<fst::StdVectorFst> arcs(*mGraph, state); !arcs.Done(); arcs.Next()) {
        const fst::StdArc& arc = arcs.Value();
        if (arc.ilabel == 0) {
            *score = arc.weight.Value();
            continue;
        }
        if (arc.ilabel == label) {
            *score = arc.weight.Value();
            if (state == 0) {
                *isStart = true;
            }
            // A phrase that is also the beginning of a longer one ends in a state that is final
            // and still has arcs onward, so isEnd does not imply a return to state 0.
            if (mGraph->Final(arc.nextstate) == fst::TropicalWeight::One()) {
                *isEnd = true;
            }
            return arc.nextstate;
        }
    }
    return 0;
}

bool ConformerContextGraph::SplitUTF8StringToWords(std::string& text,
                                                   const std::shared_ptr<fst::SymbolTable>& table,
                                                   std::vector<std::string>* words) {
    StringUtil::Trim(text);
    std::vector<std::string> chars;
    SplitUTF8StringToChars(text, &chars);
    bool covered = true;
    size_t start = 0;
    while (start < chars.size()) {
        size_t end = chars.size();
        // Takes the longest run of characters that is a unit. With units "a", "ab" and "c", the
        // text "ab c" is tried as "ab c", "ab " and "ab"; the blank is then stepped over and "c"
        // follows.
        for (; end > start; --end) {
            std::string piece;
            for (size_t i = start; i < end; ++i) {
                piece += chars[i];
            }
            if (piece == " ") {
                break;
            }
            if (table != nullptr && table->Find(piece) != fst::kNoSymbol) {
                words->push_back(piece);
                break;
            }
            // A lone character without a unit is stepped over. Leaving with end one past start is
            // what moves the outer loop on; running down to end == start would repeat it forever.
            if (end == start + 1) {
                covered = false;
                break;
            }
        }
        start = end;
    }
    return covered;
}

void ConformerContextGraph::SplitUTF8StringToChars(const std::string& text, std::vector<std::string>* chars) {
    chars->clear();
    int previous = 1;
    for (size_t i = 0; i < text.size();) {
        const int length = LeadLength(static_cast<unsigned char>(text[i]), previous);
        if (length == 0) {
            LOGE("input char invalid");
            return;
        }
        // substr stops at the end of the text, so a character cut short there gives a shorter
        // piece.
        chars->push_back(text.substr(i, static_cast<size_t>(length)));
        i += static_cast<size_t>(length);
        previous = length;
    }
}

int ConformerContextGraph::UTF8StringLength(const std::string& text) {
    int count = 0;
    int previous = 1;
    for (size_t i = 0; i < text.size(); ++count) {
        int length = LeadLength(static_cast<unsigned char>(text[i]), previous);
        if (length == 0) {
            // Counts on where SplitUTF8StringToChars gives up; a length of 0 would keep the loop
            // in place.
            length = previous;
        }
        i += static_cast<size_t>(length);
        previous = length;
    }
    return count;
}

}  // namespace AudioEngine::Speech::Asr
