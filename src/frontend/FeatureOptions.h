// The settings of a FeatureExtraction.
#pragma once

#include <cstdint>
#include <string>

namespace AudioEngine::Speech::Asr {

struct MelBankOptions {
    uint32_t numMelBins = 40;
    uint32_t numSpectrumBins = 512;  // half the window's outputSize
    float sampleRate = 16000;
    float lowFreq = 0;
    float highFreq = 8000;
};

struct WindowOptions {
    std::string windowType = "hanning";  // or "hanming", so spelt
    uint32_t windowSize = 400;           // samples in a frame
    uint32_t outputSize = 512;           // after zero fill: the FFT size, a power of two from 512 up
};

struct DctOptions {
    uint32_t inputDim = 40;
    uint32_t outputDim = 10;
};

struct FeatureOptions {
    MelBankOptions melBankOptions;
    WindowOptions windowOptions;
    DctOptions dctOptions;
};

}  // namespace AudioEngine::Speech::Asr
