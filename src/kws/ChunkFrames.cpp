/*
 * Caches the MFCC frames of one chunk, so that a second request for a hop with the same samples
 * before it costs a comparison instead of a computation.
 */
#include "kws/ChunkFrames.h"

#include <algorithm>

#include "frontend/MfccProcessor.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr size_t kHopSamples = 320;  // 20 ms
constexpr size_t kWindowSamples = 2 * kHopSamples;

}  // namespace

void ChunkFrames::Begin(uint32_t hops, uint32_t channels) {
    mHops = hops;
    mChannels = channels;
    mSlots.resize(size_t{hops} * channels);
    // Only the flags are cleared; the slots that remain keep their vectors' memory for the next
    // chunk.
    for (Slot& slot : mSlots) {
        slot.computed = false;
    }
}

const std::vector<float>* ChunkFrames::Frame(uint32_t hop, uint32_t channel, const std::vector<short>& window,
                                             MfccProcessor& mfcc) {
    if (hop >= mHops || channel >= mChannels || window.size() != kWindowSamples) {
        return nullptr;
    }
    Slot& slot = mSlots[size_t{hop} * mChannels + channel];
    const auto hopBefore = window.begin() + static_cast<std::ptrdiff_t>(kHopSamples);
    // Only the first 320 samples are compared, as the rest is the hop itself, which is the same
    // for both streams.
    if (slot.computed && std::equal(window.begin(), hopBefore, slot.before.begin(), slot.before.end())) {
        return &slot.frame;
    }
    slot.computed = mfcc.Compute(window, kWindowSamples, slot.frame);
    if (!slot.computed) {
        return nullptr;
    }
    slot.before.assign(window.begin(), hopBefore);
    return &slot.frame;
}

}  // namespace AudioEngine::Speech::Asr
