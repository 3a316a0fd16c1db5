/*
 * Compares the energy of a stretch of speech with that of the sound just before it. The frame
 * range is checked and turned into samples first, then the noise is measured, then the speech, and
 * the ratio is given in decibels. The noise must be known before the speech is rated, as its
 * energy is subtracted from that of the speech.
 */
#include "support/Snr.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "VQT Snr";
constexpr int64_t kFrameSamples = 160;
constexpr int kMaxBackgroundSamples = 3200;
constexpr int kNoiseEnergySamples = 400;
constexpr int kSoundOnsetSamples = 3;
constexpr float kMinSpeechEnergy = 1e-6F;
constexpr float kDefaultSnr = 4;
constexpr float kNoMeasurement = -std::numeric_limits<float>::infinity();

struct SpeechInfo {
    int startIndex;
    int speechLen;
};

// The background before the speech, and all that follows it.
struct NoiseBufferInfo {
    const int16_t* pcm;
    int buffLen;  // samples from `pcm` to the end of the utterance
    int speechLen;
    int backgdMaxLen;
};

bool SnrParamsCheck(const SnrInfo& info) {
    // Speech from frame 0 has no background to compare with. A negative `endFrameId` passes here
    // as a large unsigned number, and is refused in GetSpeech(), where `last` falls below `first`.
    if (info.startFrameId == 0 || info.startFrameId >= static_cast<uint32_t>(info.endFrameId) ||
        info.bufLen == 0) {
        LOGE("param in error");
        return false;
    }
    return true;
}

bool GetSpeech(const SnrInfo& info, SpeechInfo& speech) {
    const int64_t first = info.startFrameId * kFrameSamples;
    int64_t last = info.endFrameId * kFrameSamples - 1;
    // Frames 10 to 20 give samples 1600 to 3199. In an utterance of 3,000 samples the range is cut
    // to end at 2999, which leaves 1,400.
    if (last >= info.bufLen) {
        LOGI("end frame id: %{public}u more than bufLen", static_cast<unsigned>(last));
        last = int64_t{info.bufLen} - 1;
    }
    if (last < first) {
        LOGE("speech length is less than 0");
        return false;
    }
    speech = {static_cast<int>(first), static_cast<int>(last - first + 1)};
    return true;
}

// Digital silence is no measure of noise: the window starts at the first three non-zero samples.
bool CalNoiceEnergy(const NoiseBufferInfo& noise, float& energy) {
    if (noise.pcm == nullptr || noise.backgdMaxLen <= 0) {
        LOGE("backgdMaxLen invalid");
        return false;
    }
    if (noise.buffLen <= 2) {
        LOGE("buffLen invalid");
        return false;
    }
    // The search goes on into the speech, so a background of pure zeros still yields a measurement
    // if the speech has three non-zero samples in a row before its last sample.
    const int16_t* searchEnd = noise.pcm + noise.backgdMaxLen + noise.speechLen - 1;
    const int16_t* onset = std::search_n(noise.pcm, searchEnd, kSoundOnsetSamples, 0, std::not_equal_to<>());
    if (onset == searchEnd) {
        energy = kNoMeasurement;
        return false;
    }
    const auto skipped = static_cast<int>(onset - noise.pcm);
    // If zeros were skipped, at most 400 samples are measured from the onset; otherwise the whole
    // background is.
    const int window = skipped > 0 ? std::min(kNoiseEnergySamples, noise.backgdMaxLen) : noise.backgdMaxLen;
    energy = Snr::CalEnergy(onset, std::min(window, noise.buffLen - skipped));
    return true;
}

bool GetSpeechEnergy(const SnrInfo& info, const SpeechInfo& speech, const int16_t* pcm, float& noiseEnergy) {
    // Speech at sample 4800 has its background cut to samples 1600 to 4799; at sample 1600 all
    // that precedes it is used.
    const int background = std::min(speech.startIndex, kMaxBackgroundSamples);
    const int first = speech.startIndex - background;
    const bool found =
        CalNoiceEnergy({pcm + first, info.bufLen - first, speech.speechLen, background}, noiseEnergy);
    LOGI("noise energy is %{public}lf, noise len is %{public}u, %{public}d", noiseEnergy, speech.startIndex,
         found);
    return found;
}

}  // namespace

float Snr::CalEnergy(const int16_t* samples, int count) {
    if (count == 0) {
        LOGE("len is 0");
    }
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += static_cast<float>(samples[i] * samples[i]);
    }
    // The count is tested again because an empty range is logged above but not returned from; it
    // yields 0.
    return count > 0 ? static_cast<float>(static_cast<double>(sum) / count) : 0;
}

bool Snr::SnrCalc(const int16_t* pcm, SnrInfo& info) {
    SpeechInfo speech{};
    if (pcm == nullptr || !SnrParamsCheck(info) || !GetSpeech(info, speech)) {
        return false;
    }
    // Set before measuring, so that the failures below leave minus infinity.
    info.snr = kNoMeasurement;
    float noise = 0;
    if (!GetSpeechEnergy(info, speech, pcm, noise)) {
        LOGE("no valid noise and voice");
        return false;
    }
    const float energy = CalEnergy(pcm + speech.startIndex, speech.speechLen);
    if (energy < kMinSpeechEnergy) {
        LOGE("no valid voice");
        return false;
    }
    info.energyValue = 10 * std::log10(energy);
    // The logarithm below needs a positive difference, so equal or louder noise is dealt with
    // here.
    if (energy <= noise) {
        info.snr = kDefaultSnr;
        LOGI("the noise is too large, use default SNR is %{public}f, exit", info.snr);
        return true;
    }
    // An energy of 10,100 over a noise of 100 gives 10,000 / 100, or 20 dB. The noise is above 0,
    // as its window starts with non-zero samples.
    info.snr = 10 * std::log10((energy - noise) / noise);
    LOGI("energyValue is %{public}f, SNR is %{public}f, exit", info.energyValue, info.snr);
    return true;
}

}  // namespace AudioEngine::Speech::Utils
