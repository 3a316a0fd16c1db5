/*
 * Fills the feature and endpoint settings with the built-in values. The feature info is made from
 * the feature config, so type and pitch flag are set before it and the MFCC and pitch options
 * after it.
 */
#include "decoder/tdnn/TdnnDecoderParams.h"

#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "TdnnDecoderParams";

// The sample voice's phones 1 to 20. The ";" is part of the built-in list, which no search reads.
constexpr char kSilencePhones[] = "1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17:18:19:20;";

}  // namespace

void TdnnDecoderParams::SetDefaultParams() {
    mFeatureConfig.feature_type = "mfcc";
    mFeatureConfig.add_pitch = true;
    mFeatureInfo.reset();
    mFeatureInfo = MakeSharedNoThrow<kaldi::OnlineNnet2FeaturePipelineInfo>(mFeatureConfig);
    if (mFeatureInfo == nullptr) {
        LOGE("feature info malloc fail");
        // The return also skips the silence phones, so callers have to test mFeatureInfo.
        return;
    }
    kaldi::MfccOptions& mfcc = mFeatureInfo->mfcc_opts;
    mfcc.use_energy = false;
    mfcc.mel_opts.num_bins = 40;
    mfcc.num_ceps = 40;
    mfcc.mel_opts.low_freq = 40;
    // A negative limit counts down from the Nyquist frequency: at 16 kHz sampling, 8000 - 200 =
    // 7800 Hz.
    mfcc.mel_opts.high_freq = -200;
    mfcc.frame_opts.dither = 0;
    mFeatureInfo->pitch_process_opts.normalization_left_context = 10;
    mFeatureInfo->pitch_process_opts.normalization_right_context = 10;
    mEndpointConfig.silence_phones = kSilencePhones;
}

}  // namespace AudioEngine::Speech::Asr
