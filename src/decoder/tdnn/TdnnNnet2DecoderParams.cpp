/*
 * Holds the built-in settings of an nnet2 decoder and replaces them from a JSON file on request.
 * The constructors fill in a complete set without touching a file. LoadParams() then overwrites
 * the feature values first and the search, network and endpoint values after them. The small
 * readers at the top turn JSON values into text and parse that, which decides what a missing or
 * odd value becomes.
 */
#include "decoder/tdnn/TdnnNnet2DecoderParams.h"

#include <cstdlib>
#include <fstream>
#include <utility>

#include <json/reader.h>
#include <json/value.h>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "TdnnDecoderParams";

// Every value is read as text, so that a number may also be written as a string.
std::string Text(const Json::Value& object, const char* key) {
    // A missing key reads as null, whose text is empty and ends up as 0 or false. An array or
    // object has no text and throws, which LoadParams() catches.
    return object[key].asString();
}

int Int(const Json::Value& object, const char* key) {
    // Parsing stops at the first character that doesn't fit and reports no error: "25ms" gives 25,
    // "abc" gives 0.
    return std::atoi(Text(object, key).c_str());
}

// As the configuration files have always been read: a fraction is dropped.
float WholeFloat(const Json::Value& object, const char* key) {
    // The cut is towards zero: 10.9 becomes 10 and -200.7 becomes -200.
    return static_cast<float>(Int(object, key));
}

// For values below one, such as a scale of 0.1, which WholeFloat() would turn into 0.
float Float(const Json::Value& object, const char* key) {
    return static_cast<float>(std::atof(Text(object, key).c_str()));
}

bool Flag(const Json::Value& object, const char* key) {
    // Takes the JSON value true and the string "true". Anything else with a text is false, the
    // number 1 and "True" included.
    return Text(object, key) == "true";
}

}  // namespace

TdnnNnet2DecoderParams::TdnnNnet2DecoderParams() {
    // Has to come first, since it makes the feature info changed below. The search values are set
    // even when that failed.
    SetDefaultParams();
    if (mFeatureInfo != nullptr) {
        mFeatureInfo->pitch_process_opts.delta_pitch_noise_stddev = 0;
        mFeatureInfo->ivector_extractor_info.use_most_recent_ivector = true;
        mFeatureInfo->ivector_extractor_info.greedy_ivector_extractor = true;
    }
    kaldi::LatticeFasterDecoderConfig& search = mDecodingConfig.decoder_opts;
    search.beam = 10;
    search.max_active = 7000;
    search.min_active = 200;
    search.lattice_beam = 10;
    search.prune_interval = 25;
    search.prune_scale = 0.1F;
    mDecodingConfig.decodable_opts.acoustic_scale = 0.1F;
    mDecodingConfig.decodable_opts.max_nnet_batch_size = 512;
}

// The built-in values are in place before the path is stored, and the file is not opened until
// LoadParams().
TdnnNnet2DecoderParams::TdnnNnet2DecoderParams(std::string configPath) : TdnnNnet2DecoderParams() {
    mConfigPath = std::move(configPath);
}

// Values are written as they are read, so a failure halfway leaves a mixture of file and built-in
// values. After false the set should not be used.
bool TdnnNnet2DecoderParams::LoadParams() {
    std::ifstream file(mConfigPath);
    if (!file) {
        LOGE("cannot open json file");
        return false;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    Json::Value root;
    std::string errors;
    if (!Json::parseFromStream(builder, file, &root, &errors)) {
        LOGE("parse json fail");
        return false;
    }
    // A member of another JSON type than the format has makes the reads throw.
    try {
        if (!LoadFeatureInfo(root)) {
            return false;
        }
        LoadDecodingConfig(root);
    } catch (const Json::Exception& error) {
        LOGE("decoder params are invalid: %{public}s", error.what());
        return false;
    }
    return true;
}

// Changes the info that the constructor made. mFeatureConfig keeps its built-in values, as do
// options without a key here, such as the dither of 0.
bool TdnnNnet2DecoderParams::LoadFeatureInfo(const Json::Value& root) {
    if (mFeatureInfo == nullptr) {
        return false;
    }
    const Json::Value& feature = root["DecoderParams"]["FeatureInfo"];
    kaldi::OnlineNnet2FeaturePipelineInfo& info = *mFeatureInfo;
    // A missing type becomes an empty string, not the built-in "mfcc".
    info.feature_type = Text(feature, "feature_type");
    info.add_pitch = Flag(feature, "add_pitch");
    info.mfcc_opts.use_energy = Flag(feature, "use_energy");
    info.mfcc_opts.mel_opts.num_bins = Int(feature, "num_bins");
    info.mfcc_opts.num_ceps = Int(feature, "num_ceps");
    info.mfcc_opts.mel_opts.low_freq = WholeFloat(feature, "low_freq");
    info.mfcc_opts.mel_opts.high_freq = WholeFloat(feature, "high_freq");
    info.pitch_process_opts.normalization_left_context = Int(feature, "normalization_left_context");
    info.pitch_process_opts.normalization_right_context = Int(feature, "normalization_right_context");
    info.ivector_extractor_info.use_most_recent_ivector = Flag(feature, "use_most_recent_ivector");
    info.ivector_extractor_info.greedy_ivector_extractor = Flag(feature, "greedy_ivector_extractor");
    return true;
}

// A key left out does not keep its built-in value: without "beam" the beam is 0, not 10. The file
// therefore has to give the full set.
void TdnnNnet2DecoderParams::LoadDecodingConfig(const Json::Value& root) {
    const Json::Value& params = root["DecoderParams"];
    const Json::Value& decoder = params["DecoderConfig"];
    kaldi::LatticeFasterDecoderConfig& search = mDecodingConfig.decoder_opts;
    search.max_active = Int(decoder, "max_active");
    search.min_active = Int(decoder, "min_active");
    search.prune_interval = Int(decoder, "prune_interval");
    // Both beams lose their fraction, so 12.5 searches with 12; the scales below keep theirs.
    search.beam = WholeFloat(decoder, "beam");
    search.lattice_beam = WholeFloat(decoder, "lattice_beam");
    search.prune_scale = Float(decoder, "prune_scale");

    const Json::Value& dnn = params["DnnConfig"];
    mDecodingConfig.decodable_opts.acoustic_scale = Float(dnn, "acoustic_scale");
    mDecodingConfig.decodable_opts.max_nnet_batch_size = Int(dnn, "max_nnet_batch_size");

    // Without an "endpoint" object this replaces the built-in phone list with an empty one.
    mEndpointConfig.silence_phones = Text(params["endpoint"], "silence_phones");
}

}  // namespace AudioEngine::Speech::Asr
