/*
 * Builds the Kaldi search for an nnet2 model from a parameter set, a loaded resource and a graph.
 * LoadResource() keeps the configs, from whose scenario LoadParams() chooses between built-in
 * values and a file. CreateDecoder() needs the outcome of both and may put the network on the NPU.
 * The search and its feature pipeline are then handed to the base class together.
 */
#include "decoder/tdnn/TdnnNnet2Decoder.h"

#include <algorithm>
#include <exception>
#include <new>

#include "config/LocalAsrEngineParams.h"
#include "decoder/tdnn/TdnnNnet2DecoderParams.h"
#include "decoder/tdnn/TdnnNnet2DecoderResource.h"
#include "support/AsrConstant.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kTag[] = "TdnnNnet2Decoder";

// The same scenarios as in IsKeywordGraphScenario() of TdnnDecoderResource.cpp. If the lists
// differed, a scenario could use a keyword group's graph and still demand a "config.json".
bool IsKeywordScenario(int scenario) {
    return scenario == 7 || (scenario >= 401 && scenario <= 419);
}

}  // namespace

TdnnNnet2Decoder::TdnnNnet2Decoder() : TdnnNnet2Decoder(kTag, 0, 0, 1) {}

TdnnNnet2Decoder::TdnnNnet2Decoder(unsigned decoderId, int channel)
    : TdnnNnet2Decoder(kTag, decoderId, channel, 1) {}

TdnnNnet2Decoder::TdnnNnet2Decoder(const char* logTag, unsigned decoderId, int channel, int channelCnt)
    : TdnnDecoder(logTag, decoderId, channel, channelCnt, kDefaultBufferSize) {}

TdnnNnet2Decoder::~TdnnNnet2Decoder() {
    // The search goes before the NPU computer, since its compute function calls into that
    // computer.
    InternalRelease();
    DestroyNnetComputer();
}

void TdnnNnet2Decoder::ReleaseDecoder() {
    InternalRelease();
    DestroyNnetComputer();
}

// The pitch argument counts only for keyword scenarios; for the others "add_pitch" of the file
// decides. Missing feature info does not fail a keyword scenario here, but CreateDecoder() refuses
// it later.
bool TdnnNnet2Decoder::LoadParams(bool addPitch) {
    const int scenario = mResourceConfigs.mScenario;
    if (IsKeywordScenario(scenario)) {
        mNnet2Params = MakeSharedNoThrow<TdnnNnet2DecoderParams>();
        if (mNnet2Params != nullptr && mNnet2Params->mFeatureInfo != nullptr) {
            mNnet2Params->mFeatureInfo->add_pitch = addPitch;
        }
    } else {
        mNnet2Params = MakeSharedNoThrow<TdnnNnet2DecoderParams>(
            mResourceConfigs.mResFolder + kFstDir + GetScenarioFolder(scenario) + "/config.json");
    }
    // Both pointers share one set, also when it is null, so the base class never keeps an older
    // one.
    mDecoderParams = mNnet2Params;
    if (mNnet2Params == nullptr) {
        LOGE("create nnet2 DecoderParams fail");
        return false;
    }
    return IsKeywordScenario(scenario) || mNnet2Params->LoadParams();
}

bool TdnnNnet2Decoder::LoadResource(const DecoderResourceConfigs& configs,
                                    const std::shared_ptr<LocalAsrEngineParams>& /*params*/) {
    mResourceConfigs = configs;
    auto resource = MakeSharedNoThrow<TdnnNnet2DecoderResource>(configs);
    // Stored before loading, so after a failed load the member holds the new, incomplete resource
    // and not the previous one.
    mDecoderResource = resource;
    if (resource == nullptr) {
        LOGE("creat nnet2 DecoderResource fail");
        return false;
    }
    // TdnnDecoderResource::LoadResource() ignores its parameters, so null will do.
    return resource->LoadResource(nullptr);
}

bool TdnnNnet2Decoder::CreateDecoder(const fst::StdVectorFst* graph) {
    // A composite may have handed over a resource of another kind.
    const auto* resource = dynamic_cast<const TdnnNnet2DecoderResource*>(mDecoderResource.get());
    if (resource == nullptr || graph == nullptr) {
        LOGE("decoder resource is not an nnet2 resource with a graph");
        return false;
    }
    if (mNnet2Params == nullptr || mNnet2Params->mFeatureInfo == nullptr) {
        LOGE("create nnet2 components FeaturePipeline fail");
        return false;
    }
    // A copy, so the changes below do not reach the parameter set and a rebuild starts from the
    // loaded values again.
    kaldi::OnlineNnet2DecodingConfig config = mNnet2Params->mDecodingConfig;
    // Only best paths are read. A lattice would grow with every frame until the search is reset, which
    // unbroken speech can put off for minutes.
    config.decoder_opts.best_path_only = true;
    if (mUseCustNnet) {
        if (!NnetComputerInit()) {
            LOGE("nnet computer init failed");
            return false;
        }
        // The function below captures this object, so the search must not outlive it. The batch
        // limit is only ever lowered: 512 with a ChunkFrames() of 50 becomes 50, and a smaller
        // setting stays.
        config.decodable_opts.use_nnet_compute_func = true;
        config.decodable_opts.nnet_compute_func = [this](kaldi::Matrix<float>& input,
                                                         kaldi::Matrix<float>& output, int rows) {
            return NnetCompute(input, output, rows);
        };
        // A longer block would not fit the NPU model.
        config.decodable_opts.max_nnet_batch_size =
            std::min(config.decodable_opts.max_nnet_batch_size, mNpuComputation.ChunkFrames());
    }
    try {
        auto pipeline = std::make_unique<kaldi::OnlineNnet2FeaturePipeline>(*mNnet2Params->mFeatureInfo);
        LOGI("create kaldi nnet2 decoder");
        // The search gets a plain pointer to the pipeline, which therefore has to live as long as
        // the search does. If making either one throws, SetKaldiObjects() is not reached and the
        // new pipeline is freed.
        auto decoder = std::make_shared<kaldi::SingleUtteranceNnet2DecoderExt>(
            config, config, resource->TransModel(), resource->AmNnet(), *graph, nullptr, pipeline.get());
        SetKaldiObjects(std::move(pipeline), std::move(decoder));
    } catch (const std::bad_alloc&) {
        // Handled ahead of std::exception, its base class, which would otherwise catch it first.
        LOGE("create nnet2 decoder fail, out of memory");
        return false;
    } catch (const std::exception& error) {
        LOGE("create nnet2 decoder fail: %{public}s", error.what());
        return false;
    }
    return true;
}

}  // namespace AudioEngine::Speech::Asr
