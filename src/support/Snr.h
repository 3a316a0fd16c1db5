#pragma once

#include <cstdint>

namespace AudioEngine::Speech::Utils {

// Where the speech lies in an utterance, and what Snr measured. A frame is 160 samples.
struct SnrInfo {
    int32_t bufLen = 0;  // samples in the utterance
    uint32_t startFrameId = 0;
    int32_t endFrameId = 0;  // the frame after the speech
    float energyValue = 0;   // out: dB above one quantisation step
    float snr = 0;           // out: dB; minus infinity if there was nothing to measure
};

// Measures how loud a stretch of speech is, and how far it stands above the 200 ms before it. Stateless.
class Snr {
public:
    // Returns false, and leaves `energyValue`, for a range that is empty or starts at frame 0, and
    // for digital silence. Speech that is no louder than its background gets an SNR of 4 dB.
    static bool SnrCalc(const int16_t* pcm, SnrInfo& info);

    // The mean of the squared samples.
    static float CalEnergy(const int16_t* samples, int count);
};

}  // namespace AudioEngine::Speech::Utils
