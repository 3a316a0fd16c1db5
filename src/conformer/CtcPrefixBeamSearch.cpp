/*
 * Runs CTC prefix beam search, where alignments that collapse to one token sequence share one
 * entry. For each frame, Search extends the prefixes in mCurrent by the top units into mNext, and
 * KeepBest ranks and cuts these into mRanked and a new mCurrent. Each entry holds separate scores
 * and alignments for ending in blank and in its last token, because a repeated unit is a new token
 * only after a blank. The result lists are rebuilt from mRanked once per chunk, not per frame.
 * FinalizeSearch belongs after the last chunk, and Reset before the next utterance.
 */
#include "conformer/CtcPrefixBeamSearch.h"

#include <algorithm>
#include <numeric>

#include "conformer/ConformerContextGraph.h"
#include "conformer/ConformerDecoderResource.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "CtcPrefixBeamSearch";

// A (times, probabilities) pair of an alignment, perhaps with one more token (frame, logp) appended.
// Candidates are compared by length and sum before anything is copied.
struct Alignment {
    // Borrowed, so both vectors must outlive the Alignment and stay unchanged until Assign has
    // read them. Null means that there is no alignment.
    const std::vector<int32_t>* times = nullptr;
    const std::vector<float>* probs = nullptr;
    bool extended = false;
    int32_t frame = 0;
    float logp = 0.0F;

    size_t TimesSize() const { return times == nullptr ? 0 : times->size() + (extended ? 1 : 0); }
    size_t ProbsSize() const { return probs == nullptr ? 0 : probs->size() + (extended ? 1 : 0); }
    bool Empty() const { return ProbsSize() == 0; }
    // Must not be called on a null alignment, since it reads through probs. Best returns early for
    // empty ones before it compares sums.
    float Sum() const {
        double sum = std::accumulate(probs->begin(), probs->end(), 0.0);
        if (extended) {
            sum += logp;
        }
        return static_cast<float>(sum);
    }
};

Alignment Of(const std::vector<int32_t>& times, const std::vector<float>& probs) {
    return {&times, &probs};
}

Alignment Extended(const std::vector<int32_t>& times, const std::vector<float>& probs, int32_t frame,
                   float logp) {
    return {&times, &probs, true, frame, logp};
}

// The better of two alignments: the longer one, or of equal lengths the one with the greater sum (the
// second on a tie). An empty alignment when a pair is inconsistent.
Alignment Best(const Alignment& first, const Alignment& second) {
    if (first.TimesSize() != first.ProbsSize() || second.TimesSize() != second.ProbsSize()) {
        LOGE("CompareTimesProbs: times size is not equal probs size");
        return {};
    }
    // A prefix without tokens has empty lists, but once extended its alignment has length one and
    // takes part in the comparison.
    if (first.Empty()) {
        return second;
    }
    if (second.Empty()) {
        return first;
    }
    if (first.ProbsSize() == second.ProbsSize()) {
        // Callers pass the alignment already stored in the next entry as the second argument, so
        // on a tie it stays and Assign copies nothing.
        return first.Sum() > second.Sum() ? first : second;
    }
    const bool firstLonger = first.ProbsSize() > second.ProbsSize();
    // Length one is the expected mismatch. After token 7 was just emitted, the prefix [7] has
    // empty blank lists and one non-blank time. Extending both by a new unit gives lengths 1 and
    // 2, and the longer one, which covers both tokens, wins. Other mismatches are logged, and the
    // longer one is still taken.
    if ((firstLonger ? second : first).ProbsSize() != 1) {
        LOGE("CompareTimesProbs: times prob size is invalid");
    }
    return firstLonger ? first : second;
}

// Stores `chosen` into the pair (times, probs), which may be one of its sources.
void Assign(const Alignment& chosen, std::vector<int32_t>& times, std::vector<float>& probs) {
    if (chosen.times == nullptr) {
        times.clear();
        probs.clear();
        return;
    }
    // When the target is its own source, the lists already hold the right content. The extra token
    // is appended only after the copy, which would otherwise overwrite it.
    if (chosen.times != &times) {
        times = *chosen.times;
        probs = *chosen.probs;
    }
    if (chosen.extended) {
        times.push_back(chosen.frame);
        probs.push_back(chosen.logp);
    }
}

// Sorts in descending order of the total, which includes the hot-word bonus, so biasing also
// decides which prefixes survive pruning.
bool BetterTotal(const PrefixHypothesis& a, const PrefixHypothesis& b) {
    return a.second.Total() > b.second.Total();
}

}  // namespace

const std::vector<float>& PrefixScore::TimesProb() const {
    if (blankTimesProb.empty()) {
        return nonBlankTimesProb;
    }
    if (nonBlankTimesProb.empty()) {
        return blankTimesProb;
    }
    if (blankTimesProb.size() != nonBlankTimesProb.size()) {
        LOGE("times s prob size not equal times ns prob");
    }
    return SumOf(blankTimesProb) > SumOf(nonBlankTimesProb) ? blankTimesProb : nonBlankTimesProb;
}

// Leaves hasContext alone: it tells whether this entry was set in the current frame, and the
// caller raises it. The scores and alignments are not touched either.
void PrefixScore::CopyContext(const PrefixScore& source) {
    if (&source == this) {
        return;
    }
    contextState = source.contextState;
    contextScore = source.contextScore;
    contextStarts = source.contextStarts;
    contextEnds = source.contextEnds;
}

void PrefixScore::UpdateContext(const ConformerContextGraph* graph, const PrefixScore& source, int unit,
                                int position) {
    if (graph == nullptr) {
        return;
    }
    // The context of the source replaces the old one before the new score is added, so calling
    // this again for the same source and unit does not count the bonus twice.
    CopyContext(source);
    float score = 0.0F;
    bool isStart = false;
    bool isEnd = false;
    contextState = graph->GetNextState(source.contextState, unit, &score, &isStart, &isEnd);
    contextScore += score;
    if (isStart) {
        contextStarts.push_back(position);
    }
    if (isEnd) {
        contextEnds.push_back(position);
    }
}

// Polynomial hash in which order matters: {1, 2} gives 1 * 31 + 2 = 33 and {2, 1} gives 63.
// Overflow wraps, as the arithmetic is unsigned. Equal hashes of different prefixes are harmless,
// because the map compares the keys.
size_t PrefixHash::operator()(const std::vector<int>& prefix) const {
    uint64_t hash = 0;
    for (int token : prefix) {
        hash = hash * 31 + static_cast<uint64_t>(static_cast<int64_t>(token));
    }
    return static_cast<size_t>(hash);
}

CtcPrefixBeamSearch::CtcPrefixBeamSearch(unsigned channel, const CtcPrefixBeamSearchOptions& options,
                                         const std::shared_ptr<ConformerDecoderResource>& resource,
                                         Observer observer)
    : mChannel(channel), mOptions(options), mResource(resource), mObserver(std::move(observer)) {
    mCurrent.max_load_factor(1.0F);
    mNext.max_load_factor(1.0F);
    // Seeds the empty prefix, so that Search can run without a Reset first.
    InternalReset();
}

// Null turns hot-word biasing off: contexts are not updated, no tags are written and
// FinalizeSearch changes nothing.
const ConformerContextGraph* CtcPrefixBeamSearch::ContextGraph() const {
    return mResource == nullptr ? nullptr : mResource->mContextGraph.get();
}

void CtcPrefixBeamSearch::InternalReset() {
    mCurrent.clear();
    mRanked.clear();
    mFrameIndex = 0;
    PrefixScore empty;
    // Before the first frame the empty sequence has probability 1, which is 0 in the log domain,
    // and counts as ending in blank. With the default kLogZero in both scores, no extension could
    // gain any probability.
    empty.blankScore = 0.0F;
    mCurrent.emplace(std::vector<int>(), empty);
    mRanked.emplace_back(std::vector<int>(), empty);
    UpdateResultLists();
}

void CtcPrefixBeamSearch::Search(const std::vector<std::vector<float>>& logp) {
    if (logp.empty()) {
        return;
    }
    // The width of the first frame bounds the candidates for the whole chunk. A beam of 10 over 6
    // units gives k = 6.
    const int k = std::min(mOptions.beamSize, static_cast<int32_t>(logp[0].size()));
    for (const std::vector<float>& frame : logp) {
        mNext.clear();
        TopK(frame, k, &mTopValues, &mTopUnits);
        for (size_t c = 0; c < mTopUnits.size(); ++c) {
            // mCurrent is only read here and all updates go to mNext, so the order in which units
            // and prefixes are visited does not feed one update of this frame into another.
            for (const auto& [prefix, score] : mCurrent) {
                UpdateNextHyps(mTopUnits[c], mTopValues[c], prefix, score);
            }
        }
        std::vector<PrefixHypothesis> list;
        list.reserve(mNext.size());
        for (auto& entry : mNext) {
            // The scores can be moved out because mNext is cleared before its next use. The key of
            // a map entry is const and has to be copied.
            list.emplace_back(entry.first, std::move(entry.second));
        }
        KeepBest(list, true);
        // Runs on across chunks and returns to 0 only on a reset, so token times count from the
        // start of the utterance.
        ++mFrameIndex;
    }
    UpdateResultLists();
}

// Finds or creates the entry for prefix + unit. A new entry starts at kLogZero, so the first
// LogAdd simply takes the incoming score. The map copies mKey, which leaves the buffer free for
// the next lookup.
PrefixScore& CtcPrefixBeamSearch::NextEntry(const std::vector<int>& prefix, int unit) {
    mKey.assign(prefix.begin(), prefix.end());
    mKey.push_back(unit);
    auto found = mNext.find(mKey);
    if (found != mNext.end()) {
        return found->second;
    }
    return mNext.emplace(mKey, PrefixScore()).first->second;
}

// Looks up prefix + unit among the hypotheses of the previous frame; null when it was not in the
// beam. It overwrites mKey although it is const, so even lookups must stay on one thread.
const PrefixScore* CtcPrefixBeamSearch::CurrentEntry(const std::vector<int>& prefix, int unit) const {
    mKey.assign(prefix.begin(), prefix.end());
    mKey.push_back(unit);
    auto found = mCurrent.find(mKey);
    return found == mCurrent.end() ? nullptr : &found->second;
}

// Adds what one unit contributes to one prefix. With prefix [7], blank keeps [7], unit 7 both
// keeps [7] and creates [7, 7], and unit 9 creates [7, 9]. One entry can be reached from several
// prefixes, so scores accumulate, while the context, which follows the token sequence, is set by
// the first arrival in the frame.
void CtcPrefixBeamSearch::UpdateNextHyps(int unit, float logp, const std::vector<int>& prefix,
                                         const PrefixScore& score) {
    const ConformerContextGraph* graph = ContextGraph();
    const bool hasGraph = graph != nullptr;
    const int position = static_cast<int>(prefix.size());
    if (unit == mOptions.blankId) {
        PrefixScore& next = mNext[prefix];
        UpdateNextScoreCase0(next, score, logp);
        if (hasGraph && !next.hasContext) {
            next.CopyContext(score);
            next.hasContext = true;
        }
        return;
    }
    if (!prefix.empty() && prefix.back() == unit) {
        PrefixScore& same = mNext[prefix];
        UpdateNextScoreCase1(same, score, logp);
        if (hasGraph && !same.hasContext) {
            same.CopyContext(score);
            same.hasContext = true;
        }
        const PrefixScore* current = CurrentEntry(prefix, unit);
        PrefixScore& next = NextEntry(prefix, unit);
        UpdateNextScoreCase2(next, score, current, logp);
        if (hasGraph && !next.hasContext) {
            next.UpdateContext(graph, score, unit, position);
            next.hasContext = true;
        }
        return;
    }
    const PrefixScore* current = CurrentEntry(prefix, unit);
    PrefixScore& next = NextEntry(prefix, unit);
    UpdateNextScoreCase3(next, score, current, logp);
    if (hasGraph && !next.hasContext) {
        next.UpdateContext(graph, score, unit, position);
        next.hasContext = true;
    }
}

// A blank: the sequence stays, now ending in blank.
void CtcPrefixBeamSearch::UpdateNextScoreCase0(PrefixScore& next, const PrefixScore& score,
                                               float logp) const {
    // Both endings may be followed by a blank, so their probabilities are added first. Scores of
    // -1 and -2 join to about -0.69, and a blank of -0.5 makes that about -1.19.
    next.blankScore = LogAdd(next.blankScore, LogAdd(score.blankScore, score.nonBlankScore) + logp);
    const Alignment own =
        Best(Of(score.blankTimes, score.blankTimesProb), Of(score.nonBlankTimes, score.nonBlankTimesProb));
    Assign(Best(own, Of(next.blankTimes, next.blankTimesProb)), next.blankTimes, next.blankTimesProb);
    // The non-blank score gains nothing from a blank, but its alignment is carried over. Without
    // this, a prefix that only received a blank in this frame would lose the token times that
    // UpdateResultLists reports.
    Assign(Best(Of(score.nonBlankTimes, score.nonBlankTimesProb),
                Of(next.nonBlankTimes, next.nonBlankTimesProb)),
           next.nonBlankTimes, next.nonBlankTimesProb);
}

// The last token repeated without a blank between: it merges, and moves to the frame where it is
// most probable.
void CtcPrefixBeamSearch::UpdateNextScoreCase1(PrefixScore& next, const PrefixScore& score,
                                               float logp) const {
    // Only the non-blank score counts here. The part of the prefix that ends in blank goes to the
    // longer sequence in UpdateNextScoreCase2.
    next.nonBlankScore = LogAdd(next.nonBlankScore, score.nonBlankScore + logp);
    Assign(Best(Of(score.nonBlankTimes, score.nonBlankTimesProb),
                Of(next.nonBlankTimes, next.nonBlankTimesProb)),
           next.nonBlankTimes, next.nonBlankTimesProb);
    // A token placed at frame 4 with -1.2 moves to frame 5 if it scores -0.3 there. The length
    // stays the same, as no token was added.
    if (!next.nonBlankTimesProb.empty() && next.nonBlankTimesProb.back() < logp) {
        next.nonBlankTimesProb.back() = logp;
        next.nonBlankTimes.back() = mFrameIndex;
    }
    const Alignment own =
        Best(Of(score.blankTimes, score.blankTimesProb), Of(score.nonBlankTimes, score.nonBlankTimesProb));
    Assign(Best(own, Of(next.blankTimes, next.blankTimesProb)), next.blankTimes, next.blankTimesProb);
}

// The last token again after a blank: a new token.
void CtcPrefixBeamSearch::UpdateNextScoreCase2(PrefixScore& next, const PrefixScore& score,
                                               const PrefixScore* current, float logp) const {
    // Takes the blank score alone, because without a blank between them the two equal units would
    // collapse into one token.
    next.nonBlankScore = LogAdd(next.nonBlankScore, score.blankScore + logp);
    Assign(Best(Extended(score.blankTimes, score.blankTimesProb, mFrameIndex, logp),
                Of(next.nonBlankTimes, next.nonBlankTimesProb)),
           next.nonBlankTimes, next.nonBlankTimesProb);
    // The longer sequence may itself have been a hypothesis in the previous frame. Its better
    // alignment is kept in the blank lists, so that it competes with the new one when a later
    // frame extends this entry.
    if (current != nullptr) {
        const Alignment kept = Best(Of(current->blankTimes, current->blankTimesProb),
                                    Of(current->nonBlankTimes, current->nonBlankTimesProb));
        Assign(Best(kept, Of(next.blankTimes, next.blankTimesProb)), next.blankTimes, next.blankTimesProb);
    }
}

// Another unit: a new token.
void CtcPrefixBeamSearch::UpdateNextScoreCase3(PrefixScore& next, const PrefixScore& score,
                                               const PrefixScore* current, float logp) const {
    // The unit differs from the last token, so no blank is needed between them and both endings
    // contribute.
    next.nonBlankScore = LogAdd(next.nonBlankScore, LogAdd(score.blankScore, score.nonBlankScore) + logp);
    const Alignment own = Best(Extended(score.blankTimes, score.blankTimesProb, mFrameIndex, logp),
                               Extended(score.nonBlankTimes, score.nonBlankTimesProb, mFrameIndex, logp));
    Assign(Best(own, Of(next.nonBlankTimes, next.nonBlankTimesProb)), next.nonBlankTimes,
           next.nonBlankTimesProb);
    if (current != nullptr) {
        const Alignment kept = Best(Of(current->blankTimes, current->blankTimesProb),
                                    Of(current->nonBlankTimes, current->nonBlankTimesProb));
        Assign(Best(kept, Of(next.blankTimes, next.blankTimesProb)), next.blankTimes, next.blankTimesProb);
    }
}

// Makes `list`, best first and cut to the beam when pruning, the current hypotheses.
void CtcPrefixBeamSearch::KeepBest(std::vector<PrefixHypothesis>& list, bool prune) {
    if (prune) {
        // At least one hypothesis is kept whatever the beam size, unless the list is empty. Only
        // the kept part needs to be in order, hence the partial sort.
        const size_t keep = std::min(static_cast<size_t>(std::max(mOptions.beamSize, 1)), list.size());
        std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(keep), list.end(),
                          BetterTotal);
        list.resize(keep);
    } else {
        std::sort(list.begin(), list.end(), BetterTotal);
    }
    // mCurrent has to be filled before the list is moved into mRanked. Both then hold the same
    // hypotheses, one for lookup and one for rank.
    mCurrent.clear();
    for (const PrefixHypothesis& hypothesis : list) {
        mCurrent.emplace(hypothesis.first, hypothesis.second);
    }
    mRanked = std::move(list);
    // Called after each frame and once more on finalizing with a graph, before the result lists
    // are updated.
    if (mObserver) {
        mObserver(mChannel, mRanked);
    }
}

void CtcPrefixBeamSearch::UpdateResultLists() {
    mHypotheses.resize(mRanked.size());
    mOutputs.resize(mRanked.size());
    mLikelihood.resize(mRanked.size());
    mTimes.resize(mRanked.size());
    mTimesProb.resize(mRanked.size());
    // Index i means the same hypothesis in all five lists.
    for (size_t i = 0; i < mRanked.size(); ++i) {
        const auto& [sequence, score] = mRanked[i];
        mHypotheses[i] = sequence;
        UpdateOutputs(sequence, score, mOutputs[i]);
        mLikelihood[i] = score.Total();
        mTimes[i] = score.nonBlankTimes;
        mTimesProb[i] = score.TimesProb();
    }
}

// The sequence with the tags of the hot-word phrases it holds.
void CtcPrefixBeamSearch::UpdateOutputs(const std::vector<int>& sequence, const PrefixScore& score,
                                        std::vector<int>& out) const {
    out.clear();
    const ConformerContextGraph* graph = ContextGraph();
    // Both cursors only move forward, which relies on the positions being stored in ascending
    // order. Sequence [5, 6, 7] with a start at 1 and an end at 2 becomes [5, start tag, 6, 7, end
    // tag].
    size_t s = 0;
    size_t e = 0;
    for (size_t i = 0; i < sequence.size(); ++i) {
        const auto position = static_cast<int32_t>(i);
        if (graph != nullptr && s < score.contextStarts.size() && score.contextStarts[s] == position) {
            out.push_back(graph->StartTagId());
            ++s;
        }
        out.push_back(sequence[i]);
        if (graph != nullptr && e < score.contextEnds.size() && score.contextEnds[e] == position) {
            out.push_back(graph->EndTagId());
            ++e;
        }
    }
}

void CtcPrefixBeamSearch::FinalizeSearch() {
    UpdateFinalContext();
}

void CtcPrefixBeamSearch::UpdateFinalContext() {
    const ConformerContextGraph* graph = ContextGraph();
    // Without a graph there is no bonus to take back, so the lists of the last Search stand.
    if (graph == nullptr) {
        return;
    }
    if (mHypotheses.size() != mCurrent.size()) {
        LOGE("hypotheses size not equal cur hyps size");
    }
    if (mHypotheses.size() != mLikelihood.size()) {
        LOGE("hypotheses size not equal likelihood size");
    }
    for (const std::vector<int>& sequence : mHypotheses) {
        PrefixScore& entry = mCurrent[sequence];
        // State 0 means that no phrase is open. For other states, a back-off score of -3 turns a
        // context score of 5 into 2 and lowers the total by 3. The position passed on is one past
        // the last token, so a mark set there would produce no tag.
        if (entry.contextState != 0) {
            // Unit 0 continues no phrase, so the back-off takes the partial bonus away.
            entry.UpdateContext(graph, entry, 0, static_cast<int>(sequence.size()));
        }
    }
    // Copied, not moved or referenced, as KeepBest clears mCurrent while it still needs the list.
    std::vector<PrefixHypothesis> list;
    list.reserve(mCurrent.size());
    for (const auto& entry : mCurrent) {
        list.push_back(entry);
    }
    // The bonuses have changed, so the order may have too, but no hypothesis is dropped at this
    // point.
    KeepBest(list, false);
    UpdateResultLists();
}

}  // namespace AudioEngine::Speech::Asr
