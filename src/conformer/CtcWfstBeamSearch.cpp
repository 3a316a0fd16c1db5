/*
 * Runs the CTC search over a decoding graph with Kaldi's lattice decoder. Search leaves out frames
 * that are almost surely blank and passes the others one at a time through mDecodable to the
 * decoder. As the decoder counts only the frames it was given, mDecodedFrames and mDecodedHistory
 * record the utterance frame and the scores behind each of them. SearchProcess then fetches the
 * best paths and uses both records to turn alignments into units, times and probabilities. Reset
 * must come between utterances, and FinalizeSearch ends one.
 */
#include "conformer/CtcWfstBeamSearch.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "conformer/ConformerContextGraph.h"
#include "conformer/ConformerDecoderResource.h"
#include "kaldi_ext/search/LatticeFasterOnlineDecoder.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "CtcWfstBeamSearch";

constexpr int32_t kBlankLabel = 1;  // graph labels are units + 1; 0 is epsilon

}  // namespace

// Index is a graph label, one above the unit: label 1 reads mFrame[0]. With a scale of 2, a
// log-probability of -1.5 is returned as -3. An invalid index or a frame not yet accepted gives
// minus infinity, which rules the arc out.
kaldi::BaseFloat DecodableTensorScaled::LogLikelihood(kaldi::int32 frame, kaldi::int32 index) {
    if (index < 1 || index > static_cast<kaldi::int32>(mFrame.size())) {
        LOGE("index is invalid, %{public}d", index);
        return -std::numeric_limits<float>::infinity();
    }
    if (frame >= mFramesAccepted) {
        LOGE("frame is invalid, %{public}d", frame);
        return -std::numeric_limits<float>::infinity();
    }
    // Only the newest frame is stored, and the frame number does not select another one. The
    // decoder must therefore consume each frame before the next is accepted, as DecodeFrame does.
    return mScale * mFrame[static_cast<size_t>(index - 1)];
}

bool DecodableTensorScaled::IsLastFrame(kaldi::int32 frame) const {
    if (frame >= mFramesAccepted) {
        return false;
    }
    // Frames count from 0, so after three accepted frames the last is number 2, and only once the
    // input was marked as done.
    return mDone && frame == mFramesAccepted - 1;
}

kaldi::int32 DecodableTensorScaled::NumIndices() const {
    LOGE("not implement error");
    return 0;
}

void DecodableTensorScaled::AcceptFrame(const std::vector<float>& logp) {
    ++mFramesAccepted;
    mFrame = logp;
}

void DecodableTensorScaled::Reset() {
    mFramesAccepted = 0;
    mDone = false;
    mFrame.clear();
}

CtcWfstBeamSearch::CtcWfstBeamSearch(unsigned channel, const CtcWfstBeamSearchOptions& options,
                                     const std::shared_ptr<ConformerDecoderResource>& resource)
    : mChannel(channel), mOptions(options), mResource(resource), mDecodable(options.acousticScale) {
    // Construction does not fail on a missing graph or a decoder that throws. mDecoder stays null,
    // each use of it is guarded, and extraction then yields no hypotheses.
    if (resource == nullptr || resource->mWakeupFst == nullptr) {
        LOGE("wakeup fst is null");
    } else {
        try {
            mDecoder = std::make_unique<kaldi::LatticeFasterOnlineDecoder>(*resource->mWakeupFst,
                                                                           options.decoderConfig);
        } catch (const std::exception& error) {
            LOGE("create decoder failed, %{public}s", error.what());
        }
    }
    // Must follow the creation of the decoder, because it also calls InitDecoding, which has to
    // happen before the first frame is advanced.
    InternalReset();
}

CtcWfstBeamSearch::~CtcWfstBeamSearch() = default;

void CtcWfstBeamSearch::Reset() {
    InternalReset();
    LOGI("reset cmpl");
}

void CtcWfstBeamSearch::InternalReset() {
    mFrameCounter = 0;
    mPreviousSkipped = false;
    mLastBestUnit = 0;
    mDecodedFrames.clear();
    mDecodedHistory.clear();
    mDecodedAtLastExtraction = 0;
    mLastSkippedFrame.clear();
    mInputs.clear();
    mOutputs.clear();
    mLikelihood.clear();
    mTimes.clear();
    mTimesProb.clear();
    mDecodable.Reset();
    if (mDecoder != nullptr) {
        mDecoder->InitDecoding();
    }
}

// Accepts the frame first and then advances by exactly one, so that the decoder finds its scores
// in mDecodable. The two records grow together: entry i of both belongs to the decoder's frame i.
void CtcWfstBeamSearch::DecodeFrame(const std::vector<float>& frame, int32_t frameNumber) {
    mDecodable.AcceptFrame(frame);
    if (mDecoder != nullptr) {
        mDecoder->AdvanceDecoding(&mDecodable, 1);
    }
    mDecodedFrames.push_back(frameNumber);
    mDecodedHistory.push_back(frame);
}

void CtcWfstBeamSearch::Search(const std::vector<std::vector<float>>& logp) {
    if (logp.empty()) {
        LOGE("search failed, no decode data");
        return;
    }
    // Compared with a linear probability, not a logarithm. A threshold of 0.9 and a scale of 0.5
    // skip frames whose blank probability is above 0.45.
    const float skipThreshold = mOptions.blankSkipThreshold * mOptions.blankScale;
    try {
        for (size_t t = 0; t < logp.size(); ++t) {
            const std::vector<float>& frame = logp[t];
            if (frame.empty()) {
                LOGE("search failed, logp %{public}lu is empty", static_cast<unsigned long>(t));
                continue;
            }
            const float blank = std::exp(frame[0]);
            if (blank > skipThreshold) {
                mPreviousSkipped = true;
                // Kept in case the next decoded frame repeats the last unit and a blank has to be
                // put back between the two.
                mLastSkippedFrame = frame;
                LOGI("skipping frame: %{public}d, score: %{public}f", mFrameCounter,
                     static_cast<double>(blank));
            } else {
                const int best =
                    static_cast<int>(std::max_element(frame.begin(), frame.end()) - frame.begin());
                // A unit on both sides of skipped frames is two tokens: decode the blank between them.
                if (best != 0 && mPreviousSkipped && best == mLastBestUnit) {
                    // Say unit 7 was best at frame 5, frames 6 to 8 were skipped and 7 is best
                    // again at frame 9. Frame 8 is then decoded before frame 9. Without it the
                    // decoder would see 7 twice in a row and merge them into one token.
                    DecodeFrame(mLastSkippedFrame, mFrameCounter - 1);
                    LOGI("add blank frame at symbol, %{public}d", best);
                }
                // Becomes 0 when a blank was best but not certain enough to be skipped. That blank
                // was decoded and separates the units already, so none is added later.
                mLastBestUnit = best;
                DecodeFrame(frame, mFrameCounter);
                mPreviousSkipped = false;
            }
            ++mFrameCounter;
        }
    } catch (const std::exception& error) {
        LOGE("decode failed, %{public}s", error.what());
    }
    // Nothing new decoded: the last lists stand.
    if (!mDecodedFrames.empty() && mDecodedFrames.size() == mDecodedAtLastExtraction) {
        return;
    }
    SearchProcess(static_cast<unsigned>(mOptions.nbest), false);
}

void CtcWfstBeamSearch::FinalizeSearch() {
    // Has to precede FinalizeDecoding, so that the decodable can report its newest frame as the
    // last.
    mDecodable.SetDone();
    try {
        if (mDecoder != nullptr) {
            mDecoder->FinalizeDecoding();
        }
    } catch (const std::exception& error) {
        LOGE("finalize failed, %{public}s", error.what());
    }
    // Extracts even if no frame was added since the last Search, because final probabilities now
    // count and can change the ranking.
    SearchProcess(static_cast<unsigned>(mOptions.nbest), true);
}

void CtcWfstBeamSearch::SearchProcess(unsigned nbest, bool useFinalProbs) {
    // Cleared before anything can fail, so an early return leaves empty lists and not those of an
    // earlier extraction.
    mInputs.clear();
    mOutputs.clear();
    mLikelihood.clear();
    mTimes.clear();
    mTimesProb.clear();
    mDecodedAtLastExtraction = mDecodedFrames.size();
    if (mDecodedFrames.empty()) {
        LOGE("search process failed, decoded frames mapping is empty, %{public}u", mChannel);
        return;
    }
    if (mDecoder == nullptr) {
        return;
    }
    kaldi::CompactLattice paths;
    try {
        // One hypothesis needs just the best path, without an n-best search. If there is none,
        // paths stays empty and so do the lists.
        if (nbest == 1) {
            kaldi::Lattice path;
            if (mDecoder->GetBestPath(&path, useFinalProbs)) {
                paths.push_back(std::move(path));
            }
        } else {
            paths = mDecoder->GetNbestPaths(nbest, useFinalProbs);
        }
    } catch (const std::exception& error) {
        LOGE("get lattice failed, %{public}s", error.what());
        return;
    }
    const size_t count = paths.size();
    mInputs.resize(count);
    mOutputs.resize(count);
    mLikelihood.resize(count);
    mTimes.resize(count);
    mTimesProb.resize(count);
    for (size_t i = 0; i < count; ++i) {
        std::vector<int32_t> alignment;
        std::vector<int32_t> words;
        kaldi::LatticeWeight weight;
        kaldi::GetLinearSymbolSequence(paths[i], &alignment, &words, &weight);
        ConvertToInputsWithAcousticsProbs(alignment, mInputs[i], mTimes[i], mTimesProb[i]);
        mOutputs[i].assign(words.begin(), words.end());
        RemoveContinuousTags(mOutputs[i]);
        // Costs are negated so that greater is better, as in the prefix search. A graph cost of
        // 2.5 and an acoustic cost of 10 give -12.5.
        mLikelihood[i] = -(weight.graphCost + weight.acousticCost);
    }
}

// Units, their frames and network probabilities (before the acoustic scale) along an alignment of one
// label per decoded frame; a unit held over several frames is one token at its most probable frame.
void CtcWfstBeamSearch::ConvertToInputsWithAcousticsProbs(const std::vector<int32_t>& alignment,
                                                          std::vector<int>& units, std::vector<int>& times,
                                                          std::vector<float>& probs) const {
    units.clear();
    times.clear();
    probs.clear();
    // Position i of the alignment is used as an index into both records, so with unequal lengths
    // the three lists are left empty.
    if (alignment.size() != mDecodedFrames.size()) {
        LOGE("alignment size not equal decode frames mapping size");
        return;
    }
    for (size_t i = 0; i < alignment.size(); ++i) {
        const int32_t label = alignment[i];
        if (label == kBlankLabel) {
            continue;
        }
        const std::vector<float>& frame = mDecodedHistory[i];
        if (label < 1 || static_cast<size_t>(label) > frame.size()) {
            LOGE("label is invalid, %{public}d", label);
            continue;
        }
        const float probability = std::exp(frame[static_cast<size_t>(label - 1)]);
        const int32_t frameNumber = mDecodedFrames[i];
        // Alignment [5, 5, 1, 5] gives unit 4 twice: the first two labels merge, and the blank
        // label 1 before the last makes it a new token. If the merged frames are 3 and 4 with
        // probabilities 0.6 and 0.8, the token is reported at frame 4 with 0.8.
        if (i > 0 && label == alignment[i - 1] && !probs.empty()) {
            if (probs.back() < probability) {
                probs.back() = probability;
                times.back() = frameNumber;
            }
            continue;
        }
        units.push_back(label - 1);
        times.push_back(frameNumber);
        probs.push_back(probability);
    }
}

// Each run of one tag becomes a single tag.
void CtcWfstBeamSearch::RemoveContinuousTags(std::vector<int>& words) const {
    if (mResource == nullptr || mResource->mContextGraph == nullptr) {
        return;
    }
    const int start = mResource->mContextGraph->StartTagId();
    const int end = mResource->mContextGraph->EndTagId();
    // True for each tag of a run but the last, which is the one kept. Start, start, 5, end, end
    // becomes start, 5, end. Ordinary symbols may repeat and stay as they are.
    auto repeatedTag = [&](size_t i) {
        return (words[i] == start || words[i] == end) && i + 1 < words.size() && words[i + 1] == words[i];
    };
    size_t kept = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        if (!repeatedTag(i)) {
            // Compacts in place. The write position never passes i, so the look-ahead at i + 1
            // still reads an original entry.
            words[kept++] = words[i];
        }
    }
    words.resize(kept);
}

}  // namespace AudioEngine::Speech::Asr
