/*
 * Cuts a chunk into pieces of 100 ms and runs the keyword network on them in order, stopping at
 * the first wake-up. GetMfcc() slides a window of two hops per channel to make the features,
 * GetNpuComputeResult() runs them with the carried state, and the decoder turns the outputs into a
 * verdict. Windows and state pass from piece to piece, so audio has to arrive in sequence. The hop
 * count decides when runs begin and when the state is zeroed.
 */
#include "kws/NnetStream.h"

#include <algorithm>
#include <cstring>

#include "kws/E2EDecoder.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "E2EDecoder";
constexpr uint32_t kHopBytes = 640;  // 20 ms of one channel
constexpr uint32_t kHopSamples = kHopBytes / sizeof(int16_t);
constexpr uint32_t kPieceBytes = 3200;        // 100 ms of one channel: one network run
constexpr uint32_t kFeaturesPerChannel = 50;  // five frames of ten
constexpr uint32_t kStateResetHops = 200;     // 4 s
constexpr int kBatchLoadTimeoutMs = 2000;

}  // namespace

NnetStream::NnetStream(E2EDecoder* decoder, int32_t offset, int32_t streamId)
    : mDecoder(decoder), mOffset(offset), mStreamId(streamId) {
    const auto channels = static_cast<size_t>(mDecoder->mDataChannelNum);
    mLastState.assign(size_t{mDecoder->mLastStateSize} * channels, 0.0F);
    mMfccWindows.assign(channels, std::vector<short>(2 * kHopSamples, 0));
    mFeatures.assign(channels * kFeaturesPerChannel, 0.0F);
}

bool NnetStream::Decode(const unsigned char* chunk, ChunkFrames& frames, E2EResult& result) {
    E2EDecoder& decoder = *mDecoder;
    const auto channels = static_cast<uint32_t>(decoder.mDataChannelNum);
    // Hops are counted before the checks below, so the stream's clock also advances on calls that
    // run nothing. With an offset of 100 and chunks of 5 hops, the first 20 calls return here and
    // the 21st, at hop 105, goes on.
    mHopCount += decoder.mChunkBytes / (channels * kHopBytes);
    if (mHopCount <= static_cast<uint32_t>(mOffset)) {
        return false;  // the second stream waits 2 s after each reset
    }
    if (chunk == nullptr) {
        return false;
    }
    const uint32_t piece = channels * kPieceBytes;
    // Only whole pieces are run. One channel with a chunk of 6400 bytes gives pieces at bytes 0
    // and 3200, whose first hops are 0 and 5.
    for (uint32_t at = 0; at + piece <= decoder.mChunkBytes; at += piece) {
        // Outputs are appended by the run, so without this the verdict would also see those of the
        // piece before.
        mOutputs.clear();
        if (!GetMfcc(chunk + at, piece, at / (channels * kHopBytes), frames, mFeatures) ||
            !GetNpuComputeResult(mFeatures, kFeaturesPerChannel, mOutputs)) {
            return false;
        }
        decoder.GetPostProcessResult(mOutputs, result);
        if (!result.valid) {
            LOGW("no result for the piece");
            return false;
        }
        // The remaining pieces of the chunk are not run after a wake-up, but the periodic reset
        // still gets its turn.
        if (IsWakeup(result)) {
            ResetPeriodicity();
            return true;
        }
    }
    ResetPeriodicity();
    return false;
}

// In batch form any of the decoder's channels.
bool NnetStream::IsWakeup(const E2EResult& result) const {
    const bool batch = mDecoder->mBatchMode;
    const size_t channels = batch ? static_cast<size_t>(mDecoder->mDataChannelNum) : 1;
    for (size_t r = 0; r < channels; ++r) {
        const E2EChannelVerdict* verdict = result.VerdictOf(r, batch);
        if (verdict != nullptr && verdict->type == E2EResultType::kWakeup) {
            return true;
        }
    }
    return false;
}

// Runs after each decoded chunk, so the resets fall on chunk ends at 200 k + offset hops.
void NnetStream::ResetPeriodicity() {
    // The test is for an exact multiple, so the chunk length matters: at offset 0, chunks of 5
    // hops meet it every 200 hops, but chunks of 15 hops only every 600. The signed type keeps a
    // count below the offset from wrapping around.
    if ((static_cast<int64_t>(mHopCount) - mOffset) % kStateResetHops == 0) {
        std::fill(mLastState.begin(), mLastState.end(), 0.0F);
    }
}

// The hop count goes back with the audio history, so a stream with an offset waits it out again.
void NnetStream::Reset() {
    for (std::vector<short>& window : mMfccWindows) {
        std::fill(window.begin(), window.end(), 0);
    }
    std::fill(mLastState.begin(), mLastState.end(), 0.0F);
    mHopCount = 0;
}

bool NnetStream::GetMfcc(const unsigned char* pcm, uint32_t length, uint32_t firstHop, ChunkFrames& frames,
                         std::vector<float>& features) {
    E2EDecoder& decoder = *mDecoder;
    const auto channels = static_cast<uint32_t>(mMfccWindows.size());
    // The test for no channels comes first because the division depends on it. Less than one hop
    // per channel is not an error and leaves the features untouched.
    if (channels == 0 || length / channels < kHopBytes) {
        return true;
    }
    const uint32_t hops = length / channels / kHopBytes;
    const uint32_t dimension = decoder.mDimension;
    for (uint32_t i = 0; i < hops; ++i) {
        for (uint32_t j = 0; j < channels; ++j) {
            std::vector<short>& window = mMfccWindows[j];
            // The newer hop moves to the front half and the next one fills the back half, so
            // neighbouring frames overlap by one hop.
            std::copy(window.begin() + kHopSamples, window.end(), window.begin());
            // Channels alternate in blocks of a whole hop, not sample by sample: with two
            // channels, hop 1 of channel 0 starts at byte 1280.
            std::memcpy(window.data() + kHopSamples, pcm + (i * channels + j) * kHopBytes, kHopBytes);
            const std::vector<float>* frame = frames.Frame(firstHop + i, j, window, *decoder.mMfccProcessor);
            // With a dimension of 10, hop 4 of channel 1 goes to float 90, the last ten of the 100
            // that two channels have.
            const size_t at = size_t{i} * dimension + size_t{kFeaturesPerChannel} * j;
            if (frame == nullptr || frame->size() != dimension || at + dimension > features.size()) {
                return false;
            }
            std::copy(frame->begin(), frame->end(), features.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    return true;
}

bool NnetStream::GetNpuComputeResult(std::vector<float>& features, uint32_t perChannel,
                                     std::vector<float>& outputs) {
    E2EDecoder& decoder = *mDecoder;
    if (decoder.mNnetComputer == nullptr) {
        LOGE("nn computer is nullptr");
        return false;
    }
    Utils::NnetTensorList inputs;
    if (!CreateInputForNpu(features, perChannel, inputs)) {
        return false;
    }
    Utils::NnetTensorList results;
    decoder.mNnetComputer->Compute(inputs, results, Utils::kNnetRunTimeoutMs,
                                   decoder.mBatchMode ? kBatchLoadTimeoutMs : Utils::kNnetLoadTimeoutMs);
    // A run counts only when both outputs are there and not empty; otherwise the carried state
    // stays as it was.
    if (results.size() < 2 || results[0].first == nullptr || results[0].second == 0 ||
        results[1].first == nullptr || results[1].second == 0) {
        LOGE("invalid output");
        return false;
    }
    const auto* scores = static_cast<const float*>(results[0].first.get());
    outputs.insert(outputs.end(), scores, scores + results[0].second / sizeof(float));
    // The copy is bounded by the state's own size, so a longer output cannot write past it, and a
    // shorter one leaves the rest of the old state.
    const size_t state = std::min<size_t>(results[1].second / sizeof(float), mLastState.size());
    std::memcpy(mLastState.data(), results[1].first.get(), state * sizeof(float));
    return true;
}

// The features first, the state second; the computer copies both before Compute returns.
bool NnetStream::CreateInputForNpu(std::vector<float>& features, uint32_t perChannel,
                                   Utils::NnetTensorList& inputs) {
    if (features.size() < size_t{perChannel} * mMfccWindows.size() || mLastState.empty()) {
        LOGE("mfcc and state memory allocation failed");
        return false;
    }
    inputs.push_back(Utils::BorrowTensor(features));
    inputs.push_back(Utils::BorrowTensor(mLastState));
    return true;
}

}  // namespace AudioEngine::Speech::Asr
