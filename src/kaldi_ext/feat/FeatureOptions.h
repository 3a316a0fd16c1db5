// The settings of the features, under Kaldi's names and with its defaults. What is not here is fixed at
// Kaldi's default: 25 ms frames every 10 ms of 16 kHz audio, pre-emphasis 0.97, the "povey" window, no VTLN.
#pragma once

#include <string>

#include "kaldi_ext/io/Types.h"

namespace kaldi {

constexpr int32 kSampleRate = 16000;

struct FrameExtractionOptions {
    BaseFloat dither = 1;  // standard deviation of the noise added to each sample
};

struct MelBanksOptions {
    int32 num_bins = 23;
    BaseFloat low_freq = 20;
    BaseFloat high_freq = 0;  // 0 or less counts from the Nyquist frequency
};

struct FbankOptions {
    FrameExtractionOptions frame_opts;
    MelBanksOptions mel_opts;
};

struct MfccOptions {
    FrameExtractionOptions frame_opts;
    MelBanksOptions mel_opts;
    int32 num_ceps = 13;
    bool use_energy = true;  // the log energy replaces the first cepstrum
};

struct PlpOptions {
    FrameExtractionOptions frame_opts;
    MelBanksOptions mel_opts;
};

struct ProcessPitchOptions {
    BaseFloat delta_pitch_noise_stddev = 0.005F;
    int32 normalization_left_context = 75;
    int32 normalization_right_context = 75;  // frames become ready this much later
};

// Decoder configurations carry these two, but no i-vector extractor is ever configured: they have no effect.
struct OnlineIvectorExtractionInfo {
    bool use_most_recent_ivector = true;
    bool greedy_ivector_extractor = false;
};

struct OnlineNnet2FeaturePipelineConfig {
    std::string feature_type = "mfcc";  // or "plp" or "fbank"
    bool add_pitch = false;
};

// All that a pipeline is built from. Values are checked when one is built.
struct OnlineNnet2FeaturePipelineInfo {
    explicit OnlineNnet2FeaturePipelineInfo(const OnlineNnet2FeaturePipelineConfig& config = {})
        : feature_type(config.feature_type), add_pitch(config.add_pitch) {}

    std::string feature_type;
    bool add_pitch;
    MfccOptions mfcc_opts;
    PlpOptions plp_opts;
    FbankOptions fbank_opts;
    ProcessPitchOptions pitch_process_opts;
    OnlineIvectorExtractionInfo ivector_extractor_info;
};

}  // namespace kaldi
