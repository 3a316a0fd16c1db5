/*
 * Turns feature frames into label sequences, one frame per channel and call of Infer. Infer queues
 * the frame, moves each channel's state on from its speech history, then cuts the queues into
 * chunks; Compute encodes a chunk for all channels together and hands the encoder frames one by
 * one to BeamSearch. The beams in mKeptHyps carry the search from frame to frame and from call to
 * call. mDecodeState and mChannelDrained describe the chunk in hand and must be set before the
 * beams are touched. Init must have succeeded before Infer gives results.
 */
#include "semantic/Asr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "compute/NnetTensorList.h"
#include "semantic/AsrEncode.h"
#include "semantic/AsrJoint.h"
#include "semantic/AsrPredict.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {

// NORMAL is a full chunk that advances the stream. FIRST_FINAL holds the frames left when a
// segment ends, filled up with padding, and NEXT_FINAL is padding alone that goes on from the
// first one's encoder caches.
enum class Asr::ChunkKind { NORMAL, FIRST_FINAL, NEXT_FINAL };

namespace {

constexpr char kLogTag[] = "SemanticAsr";

constexpr size_t kChunkFrames = 16;
constexpr size_t kFeatureBins = 128;
constexpr size_t kChunkValues = kChunkFrames * kFeatureBins;
constexpr float kPadValue = -4.0F;
// When speech starts, the queue can hold 34 frames: two chunks of 16 are encoded at once and 2
// frames stay, so frames from before the detected start are decoded too.
constexpr size_t kMaxBufferedFrames = 34;
constexpr size_t kPaddedTailFrames = 8;  // a longer tail gets a chunk of padding after it
constexpr size_t kSyncFrames = 10;
constexpr size_t kKeptDecoderFrames = 4;
constexpr unsigned kExpandSteps = 2;
constexpr float kTemperature = 1.4F;
// One more than the beam, so that two labels remain when one of the candidates is the blank.
constexpr size_t kCandidates = Asr::kBeamSize + 1;
constexpr uint32_t kSpeechNow = 0x1;
constexpr uint32_t kSpeechBoth = 0x3;  // the two newest decisions

}  // namespace

// Defined here, as is the destructor, because the header only declares Encode, Predict and Joint,
// and a unique_ptr must see the whole type to delete it.
Asr::Asr() = default;

Asr::~Asr() {
    Uninit();
}

// May be called again, as it first drops what an earlier call built. A failed step undoes the ones
// before it; mEncode is then null, which makes Infer refuse its input.
bool Asr::Init(const std::string& folder, unsigned channelCount,
               std::shared_ptr<const SemanticDictionary> dictionary) {
    Uninit();
    mEncode = MakeUniqueNoThrow<Encode>();
    if (!mEncode || !mEncode->Init(folder, channelCount)) {
        LOGE("Init Encoder Infer failed");
        Uninit();
        return false;
    }
    mPredict = MakeUniqueNoThrow<Predict>();
    if (!mPredict || !mPredict->Init(folder, channelCount)) {
        LOGE("Init Predict Infer failed");
        Uninit();
        return false;
    }
    mJoint = MakeUniqueNoThrow<Joint>();
    if (!mJoint || !mJoint->Init(folder)) {
        LOGE("Init Joint Infer failed");
        Uninit();
        return false;
    }
    mDictionary = std::move(dictionary);
    mChannelCount = channelCount;
    mDecoderBuf.assign(channelCount, {});
    mAsrBuf.assign(channelCount, {});
    mBlankHyps.assign(channelCount, {});
    mAsrState.assign(channelCount, CHANNEL_IDLE);
    mChannelDrained.assign(channelCount, false);
    mEncodeState = ENCODE_IDLE;
    InitKeptHyps();
    LOGI("asr compute inference init success");
    return true;
}

void Asr::Uninit() {
    if (mEncode) {
        mEncode->Uninit();
        mEncode.reset();
    }
    if (mPredict) {
        mPredict->Uninit();
        mPredict.reset();
    }
    if (mJoint) {
        mJoint->Uninit();
        mJoint.reset();
    }
    mAsrBuf.clear();
    mDictionary.reset();
}

size_t Asr::CachedSequences() const {
    return mPredict ? mPredict->CachedSequences() : 0;
}

Asr::Labels Asr::Infer(const std::vector<std::vector<float>>& frames, const VadResult& vad) {
    if (!mEncode || frames.size() != mChannelCount || vad.second.size() != mChannelCount) {
        LOGE("invalid AsrInfer input");
        return {};
    }
    FillAsrBuf(frames);
    // The frame is already queued, so a call without the flag keeps it for a later chunk and
    // leaves the states and the search as they were.
    if (!vad.first) {
        return {};
    }
    const std::vector<uint32_t>& histories = vad.second;
    // Must run before UpdateAsrState. A channel about to end is still CHANNEL_SPEECH here, so its
    // cache survives for the final chunks; after the update it would count as silent and be wiped.
    ClearSpecEncodeCache(histories);
    UpdateAsrState(histories);
    UpdateEncodeState(histories);
    // Reset leaves the feature queues alone, so idle calls still build up the frames that precede
    // the next speech.
    if (mEncodeState == ENCODE_IDLE) {
        Reset();
        return {};
    }
    Labels result;
    if (!HandleAsrBuf(result)) {
        Reset();
        return {};
    }
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        if (mAsrState[channel] == CHANNEL_ENDED) {
            mEncode->ClearSingleChannelCache(channel);
        }
    }
    // Each chunk encodes all channels, so the silent ones have gathered cache content too. Wiping
    // it keeps silence out of the context from which their next speech starts.
    ClearSpecEncodeCache(histories);
    ClearSpecKeptHyps();
    PostProcess(result);
    return result;
}

// Adds one frame to each queue after dropping the oldest at the limit. DumpAsrBuf also takes
// equally many from each, so all queues have the same length and mAsrBuf[0] can stand for them.
void Asr::FillAsrBuf(const std::vector<std::vector<float>>& frames) {
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        std::deque<std::vector<float>>& queue = mAsrBuf[channel];
        while (queue.size() >= kMaxBufferedFrames) {
            queue.pop_front();
        }
        queue.push_back(frames[channel]);
    }
}

void Asr::ClearSpecEncodeCache(const std::vector<uint32_t>& histories) {
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        if (mAsrState[channel] != CHANNEL_SPEECH && (histories[channel] & kSpeechNow) == 0) {
            mEncode->ClearSingleChannelCache(channel);
        }
    }
}

// Two speech decisions in a row start speech, two non-speech decisions end it.
void Asr::UpdateAsrState(const std::vector<uint32_t>& histories) {
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        int32_t& state = mAsrState[channel];
        const uint32_t newest = histories[channel] & kSpeechBoth;
        // The ended state lasts for one update. With low history bits of 1, 3, 2, 0, 0 on
        // successive calls, a channel is idle, speech, speech, ended, idle.
        if (state == CHANNEL_ENDED) {
            state = CHANNEL_IDLE;
        } else if (newest == kSpeechBoth) {
            state = CHANNEL_SPEECH;
        } else if (state == CHANNEL_SPEECH && newest == 0) {
            state = CHANNEL_ENDED;
        }
    }
}

void Asr::UpdateEncodeState(const std::vector<uint32_t>& histories) {
    const auto any = [this](int32_t state) {
        return std::find(mAsrState.begin(), mAsrState.end(), state) != mAsrState.end();
    };
    // An ended channel outranks speaking ones, because HandleAsrBuf then runs the whole chunks and
    // the final ones, which serves both. With neither, the state stays as it is while some history
    // shows speech in its two newest bits.
    if (any(CHANNEL_ENDED)) {
        mEncodeState = ENCODE_SEGMENT_END;
    } else if (any(CHANNEL_SPEECH)) {
        mEncodeState = ENCODE_SPEECH;
    } else if (mEncodeState != ENCODE_IDLE && std::all_of(histories.begin(), histories.end(), [](uint32_t h) {
                   return (h & kSpeechBoth) == 0;
               })) {
        Reset();
        mEncodeState = ENCODE_IDLE;
    }
}

// Whole chunks first; at a segment's end the frames left over, and after a long tail a chunk of padding.
bool Asr::HandleAsrBuf(Labels& result) {
    std::vector<std::vector<float>> chunk(mChannelCount);
    while (mAsrBuf[0].size() >= kChunkFrames) {
        DumpAsrBuf(kChunkFrames, true, chunk);
        if (!Compute(chunk, result, ChunkKind::NORMAL)) {
            LOGE("asr compute fail");
            return false;
        }
    }
    if (mEncodeState != ENCODE_SEGMENT_END) {
        return true;
    }
    // Fewer than 16 frames are left, possibly none. They stay in the queue, because channels still
    // speaking need them again in their next normal chunk.
    const size_t remaining = mAsrBuf[0].size();
    DumpAsrBuf(remaining, false, chunk);
    if (!Compute(chunk, result, ChunkKind::FIRST_FINAL)) {
        LOGE("asr compute fail");
        return false;
    }
    // With 8 frames left, one padded chunk is enough; with 9, the first holds 9 frames and 7 of
    // padding, and a second, all padding, follows.
    if (remaining > kPaddedTailFrames) {
        // Compute only extends a vector to full length, so without the clear the old tail would be
        // encoded again.
        for (std::vector<float>& values : chunk) {
            values.clear();
        }
        if (!Compute(chunk, result, ChunkKind::NEXT_FINAL)) {
            LOGE("asr compute fail");
            return false;
        }
    }
    return true;
}

// Up to `frames` frames of each channel, from the front of its queue, one after the other.
void Asr::DumpAsrBuf(size_t frames, bool remove, std::vector<std::vector<float>>& chunk) {
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        std::deque<std::vector<float>>& queue = mAsrBuf[channel];
        const size_t taken = std::min(frames, queue.size());
        chunk[channel].clear();
        for (size_t frame = 0; frame < taken; ++frame) {
            chunk[channel].insert(chunk[channel].end(), queue[frame].begin(), queue[frame].end());
        }
        if (remove) {
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
        }
    }
}

// Each search step rewrites the result, so what remains is the outcome after the last encoder
// frame. When no channel is flagged, the result is left untouched.
bool Asr::Compute(std::vector<std::vector<float>>& chunk, Labels& result, ChunkKind kind) {
    for (std::vector<float>& values : chunk) {
        values.resize(kChunkValues, kPadValue);
    }
    std::vector<std::vector<std::vector<uint16_t>>> encoded;
    const auto encodeKind = kind == ChunkKind::NORMAL        ? Encode::Chunk::NORMAL
                            : kind == ChunkKind::FIRST_FINAL ? Encode::Chunk::FIRST_FINAL
                                                             : Encode::Chunk::NEXT_FINAL;
    if (!mEncode->Infer(chunk, encoded, encodeKind)) {
        return false;
    }
    const bool final = kind != ChunkKind::NORMAL;
    UpdateDecodeStateInfo(final);
    PrintfSemanticDecoderInfo();
    FrameQueues working;
    GetDecoderBuffer(encoded, final, working);
    const std::vector<uint8_t>& flags = mDecodeState.decodeFlags;
    // The queues above are updated even when nothing is decoded, so a channel that starts speaking
    // later finds its last encoder frames waiting.
    if (std::find(flags.begin(), flags.end(), 1) == flags.end()) {
        return true;
    }
    const size_t frameSize = encoded.empty() || encoded[0].empty() ? 0 : encoded[0][0].size();
    mChannelDrained.assign(mChannelCount, false);
    std::vector<std::vector<uint16_t>> frames;
    // Queues may differ in length: a channel that just began speaking may bring 4 frames, another
    // 2. The loop then runs 4 times, and the shorter channel sits out the last two.
    while (!IsDecoderBufferEmpty(working)) {
        GetDecoderInput(working, frameSize, frames);
        if (!BeamSearch(frames, result)) {
            return false;
        }
    }
    // Decoded frames are gone from the working copy but still in mDecoderBuf; without the clear
    // the next chunk would decode them twice. Channels not decoded still have theirs in the copy
    // and keep them.
    if (!final) {
        for (unsigned channel = 0; channel < mChannelCount; ++channel) {
            if (working[channel].empty()) {
                mDecoderBuf[channel].clear();
            }
        }
    }
    mChannelDrained.assign(mChannelCount, false);
    return true;
}

void Asr::UpdateDecodeStateInfo(bool final) {
    mDecodeState.needPadding = final;
    mDecodeState.syncBufferFlag = mAsrBuf[0].size() > kSyncFrames;
    mDecodeState.decodeFlags.assign(mChannelCount, 0);
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        const int32_t state = mAsrState[channel];
        // A final chunk is for ended channels alone. In a normal one an ended channel still takes
        // part, since its last whole chunks come before the tail.
        const bool decoded =
            final ? state == CHANNEL_ENDED : state == CHANNEL_SPEECH || state == CHANNEL_ENDED;
        mDecodeState.decodeFlags[channel] = decoded ? 1 : 0;
    }
}

void Asr::PrintfSemanticDecoderInfo() const {
    std::string text = "SemanticDecoderInfo:";
    for (const uint8_t flag : mDecodeState.decodeFlags) {
        text += std::to_string(flag);
    }
    LOGI("%{public}s needPadding:%{public}u syncBufferFlag:%{public}u mAsrBuf.size():%{public}lu",
         text.c_str(), static_cast<unsigned>(mDecodeState.needPadding),
         static_cast<unsigned>(mDecodeState.syncBufferFlag), static_cast<unsigned long>(mAsrBuf[0].size()));
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        LOGI("SemanticAsrState:asrState[%{public}u]:%{public}d ", channel, mAsrState[channel]);
    }
}

// A final chunk decodes only its own two frames. Otherwise each channel's queue keeps at most the last
// frames before the new ones, one fewer when the feature buffer runs behind.
void Asr::GetDecoderBuffer(const std::vector<std::vector<std::vector<uint16_t>>>& encoded, bool final,
                           FrameQueues& working) {
    working.assign(mChannelCount, {});
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        if (final) {
            working[channel].assign(encoded[channel].begin(), encoded[channel].end());
            continue;
        }
        std::deque<std::vector<uint16_t>>& queue = mDecoderBuf[channel];
        // At most 3 older frames remain, so at most 5 are queued afterwards. From 4, two are
        // dropped; with syncBufferFlag one more goes, and the 2 new ones make 3.
        while (queue.size() >= kKeptDecoderFrames) {
            queue.pop_front();
            queue.pop_front();
        }
        if (!queue.empty() && mDecodeState.syncBufferFlag) {
            queue.pop_front();
        }
        queue.insert(queue.end(), encoded[channel].begin(), encoded[channel].end());
        working[channel] = queue;
    }
}

bool Asr::IsDecoderBufferEmpty(const FrameQueues& working) const {
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        if (mDecodeState.decodeFlags[channel] != 0 && !working[channel].empty()) {
            return false;
        }
    }
    return true;
}

// Takes one frame from each flagged channel. The others get zeros, so that the joint network still
// receives a frame for each channel, and a channel that is not flagged keeps its queue untouched.
void Asr::GetDecoderInput(FrameQueues& working, size_t frameSize,
                          std::vector<std::vector<uint16_t>>& frames) {
    frames.assign(mChannelCount, {});
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        const bool flagged = mDecodeState.decodeFlags[channel] != 0;
        if (working[channel].empty()) {
            frames[channel].assign(frameSize, 0);
            if (flagged) {
                mChannelDrained[channel] = true;
            }
        } else if (flagged) {
            frames[channel] = std::move(working[channel].front());
            working[channel].pop_front();
        } else {
            frames[channel].assign(working[channel].front().size(), 0);
        }
    }
}

// Each encoder frame emits at most one label per hypothesis: the first step's label extensions are kept
// only to score their blank continuation in the second step.
bool Asr::BeamSearch(const std::vector<std::vector<uint16_t>>& frames, Labels& result) {
    LOGI("beamsearch start");
    // The list spans both steps: the first adds each hypothesis with nothing emitted, the second
    // those with one label added. Equal sequences merge there: with beams a and ab, adding b to a
    // meets ab followed by blank.
    for (std::vector<Hyp>& hyps : mBlankHyps) {
        hyps.clear();
    }
    for (unsigned step = 1; step <= kExpandSteps; ++step) {
        Beams newHyps(mChannelCount);
        if (!ExtendHyps(frames, newHyps, mBlankHyps)) {
            return false;
        }
        // With the blanks filtered out, step two extends label hypotheses alone. Should the best
        // two both be blanks, its beam is empty and the blank list of step one decides the result.
        if (step == 1) {
            UpdateKeptHyps(newHyps, true);
        } else {
            UpdateKeptHyps(mBlankHyps, false);
        }
    }
    if (!HasAsrResult()) {
        LOGE("mKeptHyps is empty");
        return false;
    }
    SetDecoderOutput(result);
    mPredict->KeepOnly(mKeptHyps);
    LOGI("beamsearch success");
    return true;
}

bool Asr::HasAsrResult() const {
    return std::any_of(mKeptHyps.begin(), mKeptHyps.end(),
                       [](const std::vector<Hyp>& beam) { return !beam.empty(); });
}

bool Asr::ExtendHyps(const std::vector<std::vector<uint16_t>>& frames, Beams& newHyps, Beams& blankHyps) {
    Utils::NnetTensorList prediction;
    if (!mPredict->Infer(mKeptHyps, prediction)) {
        return false;
    }
    if (!mJoint->Infer(frames, prediction, mJointScores) || mJointScores.size() < kBeamSize * mChannelCount) {
        LOGE("jointResultSize %{public}zu", mJointScores.size());
        return false;
    }
    // Channels left out of this chunk would only be thrown away.
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        if (mDecodeState.decodeFlags[channel] == 0 || mChannelDrained[channel]) {
            continue;
        }
        // Score rows are laid out two per channel, whether or not the beam is full: hypothesis 1
        // of channel 2 is row 5. UpdateKeptHyps stores at most two, so j stays within its
        // channel's rows.
        for (size_t j = 0; j < mKeptHyps[channel].size(); ++j) {
            const Hyp& parent = mKeptHyps[channel][j];
            float blankScore = 0.0F;
            if (!ComputeScore(mJointScores[kBeamSize * channel + j], parent.score, blankScore)) {
                return false;
            }
            // Must follow its ComputeScore at once, as the candidates are handed over in the
            // shared mCandidates.
            CreateHyps(parent, newHyps[channel], blankHyps[channel], blankScore);
        }
    }
    return true;
}

// p_i = x_i / T - m - ln sum_j exp(x_j / T - m), with m the largest x_i / T. The best three of p_i + s go to
// mCandidates, in one pass, and the blank's to `blankScore`.
bool Asr::ComputeScore(const std::vector<float>& scores, float hypScore, float& blankScore) {
    mCandidates.clear();
    // Also makes scores[kBlank] valid below, the blank being the last of the labels.
    if (scores.size() < kLabelCount) {
        LOGE("ComputeScore error scoresSize %{public}zu", scores.size());
        return false;
    }
    std::pair<float, uint32_t> best[kCandidates];
    std::fill(std::begin(best), std::end(best), std::make_pair(-std::numeric_limits<float>::infinity(), 0U));
    for (uint32_t label = 0; label < scores.size(); ++label) {
        const float scaled = scores[label] / kTemperature;
        // The negated test skips a NaN too. On equal scores the lower label keeps the better
        // place.
        if (!(scaled > best[kCandidates - 1].first)) {
            continue;
        }
        size_t place = kCandidates - 1;
        while (place > 0 && scaled > best[place - 1].first) {
            best[place] = best[place - 1];
            --place;
        }
        best[place] = {scaled, label};
    }
    // Taking off the largest value keeps the exponents at or below 0, so exp cannot overflow.
    // Scores 2.8, 1.4 and 0 scale to 2, 1 and 0; the sum is 1 + 0.368 + 0.135 = 1.503, its
    // logarithm 0.408, and the results are -0.408, -1.408 and -2.408 before hypScore is added.
    const float shift = best[0].first;
    float sum = 0.0F;
    for (const float score : scores) {
        sum += std::exp(score / kTemperature - shift);
    }
    const float logSum = std::log(sum);
    for (const auto& [scaled, label] : best) {
        mCandidates.emplace_back(scaled - shift - logSum + hypScore, label);
    }
    blankScore = scores[kBlank] / kTemperature - shift - logSum + hypScore;
    return true;
}

void Asr::CreateHyps(const Hyp& parent, std::vector<Hyp>& newHyps, std::vector<Hyp>& blankHyps,
                     float blankScore) {
    bool blankCandidate = false;
    for (const auto& [score, label] : mCandidates) {
        Hyp hyp{score, parent.labels, label};
        // The blank candidate goes to both lists. In newHyps it only takes up a place in the
        // ranking, and its lastLabel marks it for the filter in SaveNewHyp.
        if (label == kBlank) {
            blankCandidate = true;
            CombineBlankHyps(hyp, blankHyps);
        } else {
            hyp.labels.push_back(label);
        }
        newHyps.push_back(std::move(hyp));
    }
    // Gives each parent a blank continuation even when the blank missed the best three. Here
    // lastLabel stays the parent's.
    if (!blankCandidate) {
        CombineBlankHyps(Hyp{blankScore, parent.labels, parent.lastLabel}, blankHyps);
    }
}

// Hypotheses with equal labels merge into one whose score is the log-sum of theirs.
void Asr::CombineBlankHyps(const Hyp& blank, std::vector<Hyp>& hyps) {
    bool merged = false;
    for (Hyp& hyp : hyps) {
        if (hyp.labels != blank.labels) {
            continue;
        }
        merged = true;
        // Adds probabilities in the log domain: the larger score plus ln(1 + exp(-|d|)). For -1
        // and -2 that is -1 + ln(1.368) = -0.687. The entry keeps the lastLabel it had.
        const float a = hyp.score;
        const float d = a - blank.score;
        if (std::fabs(d) < 1e-6F) {
            hyp.score = static_cast<float>(static_cast<double>(a) + std::log(2.0));
        } else if (d > 0) {
            hyp.score = a + std::log(1.0F + std::exp(-d));
        } else if (d < 0) {
            hyp.score = blank.score + std::log(1.0F + std::exp(d));
        } else {
            // Reached when d is NaN, as with two scores of minus infinity; their sum is again
            // minus infinity, the logarithm of zero plus zero.
            hyp.score = a + blank.score;
        }
    }
    if (!merged) {
        hyps.push_back(blank);
    }
}

// A final chunk empties the beams it decodes; any other chunk empties all but those of the decoded
// channels that ran out of frames, which the step did not extend.
void Asr::ClearKeptHyps() {
    const bool final = mDecodeState.needPadding;
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        const bool flagged = mDecodeState.decodeFlags[channel] != 0;
        // A final chunk decodes ended channels alone, so the beams of channels still speaking must
        // come through it unchanged.
        const bool keep = final ? !flagged : flagged && mChannelDrained[channel];
        if (!keep) {
            mKeptHyps[channel].clear();
        }
    }
}

// The best two of each decoded channel. A blank the filter drops still takes its place.
void Asr::UpdateKeptHyps(Beams& hyps, bool dropBlank) {
    const bool final = mDecodeState.needPadding;
    ClearKeptHyps();
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        if (mDecodeState.decodeFlags[channel] == 0) {
            if (!final) {
                // A channel left out of a normal chunk restarts from the empty sequence, so that
                // later speech does not continue old labels.
                mKeptHyps[channel].assign(1, Hyp{});
            }
            continue;
        }
        std::vector<Hyp>& candidates = hyps[channel];
        const size_t n = std::min<size_t>(kBeamSize, candidates.size());
        std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(n),
                          candidates.end(), [](const Hyp& a, const Hyp& b) { return a.score > b.score; });
        for (size_t i = 0; i < n; ++i) {
            SaveNewHyp(candidates[i], dropBlank, mKeptHyps[channel]);
        }
    }
}

void Asr::SaveNewHyp(const Hyp& hyp, bool dropBlank, std::vector<Hyp>& beam) {
    if (!(dropBlank && hyp.lastLabel == kBlank)) {
        beam.push_back(hyp);
    }
}

void Asr::SetDecoderOutput(Labels& result) {
    result.assign(mChannelCount, {});
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        std::vector<Hyp>& beam = mKeptHyps[channel];
        if (beam.empty()) {
            continue;  // nothing to say for this channel
        }
        std::sort(beam.begin(), beam.end(), [](const Hyp& a, const Hyp& b) { return a.score > b.score; });
        result[channel] = beam.front().labels;
        PrintHypsDetail("beamsearch output lable", beam.front());
    }
}

void Asr::PrintHypsDetail(const char* text, const Hyp& hyp) const {
    std::string line = std::string(text) + ": labels = ";
    if (mDictionary) {
        line += mDictionary->GetLabels(hyp.labels);
    }
    if (!hyp.labels.empty()) {
        line += " labels = " + std::to_string(hyp.labels.front());
    }
    char score[32];
    std::snprintf(score, sizeof(score), "%.6f", static_cast<double>(hyp.score));
    line += std::string(" score = ") + score + " lastLabel = " + std::to_string(hyp.lastLabel);
    if (mDictionary) {
        line += " lastLabel = " + mDictionary->GetLabel(hyp.lastLabel);
    }
    LOGI("%{public}s", line.c_str());
}

// Clears the partial sequences of channels still speaking, which SetDecoderOutput fills in as
// well. An empty result, from a call in which no search ran, stays empty.
void Asr::PostProcess(Labels& result) const {
    for (size_t channel = 0; channel < result.size(); ++channel) {
        if (mAsrState[channel] != CHANNEL_ENDED) {
            result[channel].clear();
        }
    }
}

// One hypothesis with no labels and score 0, the logarithm of 1. An empty beam would give the
// search nothing to extend.
void Asr::InitKeptHyps() {
    mKeptHyps.assign(mChannelCount, std::vector<Hyp>(1));
}

void Asr::ClearSpecKeptHyps() {
    for (unsigned channel = 0; channel < mChannelCount; ++channel) {
        if (mAsrState[channel] == CHANNEL_ENDED) {
            mKeptHyps[channel].assign(1, Hyp{});
        }
    }
}

// Keeps mAsrState, mEncodeState and the queued features, so after a failed chunk a speaking
// channel goes on with a fresh search on the next call.
void Asr::Reset() {
    InitKeptHyps();
    for (auto& queue : mDecoderBuf) {
        queue.clear();
    }
    if (mEncode) {
        mEncode->Reset();
    }
    if (mPredict) {
        mPredict->Reset();
    }
}

}  // namespace AudioEngine::Speech::Asr
