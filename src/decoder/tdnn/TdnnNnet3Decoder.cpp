/*
 * Builds a looped nnet3 search from three parts: a loaded resource, a parameter set and a graph.
 * LoadResource stores the configuration, LoadParams chooses by the scenario found in it, and
 * CreateDecoder joins the results and hands the finished objects to the base class. The info and
 * options behind the looped computation stay in this class, and they have to live as long as the
 * search that uses them.
 */
#include "decoder/tdnn/TdnnNnet3Decoder.h"

#include <exception>
#include <new>

#include "config/LocalAsrEngineParams.h"
#include "decoder/tdnn/TdnnNnet3DecoderParams.h"
#include "decoder/tdnn/TdnnNnet3DecoderResource.h"
#include "kaldi_ext/search/SingleUtteranceNnet3DecoderExt.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kTag[] = "TdnnNnet3Decoder";

// Both ends of the range count: 401 and 419 are accepted, while 400 and 420 are not, and
// LoadParams then fails for them.
bool IsKeywordScenario(int scenario) {
    return scenario == 7 || (scenario >= 401 && scenario <= 419);
}

}  // namespace

TdnnNnet3Decoder::TdnnNnet3Decoder(unsigned decoderId, int channel, int channelCnt)
    : TdnnDecoder(kTag, decoderId, channel, channelCnt, kDefaultBufferSize) {}

TdnnNnet3Decoder::~TdnnNnet3Decoder() {
    // The Kaldi decoder reads the looped computation, so it goes first.
    InternalRelease();
    // The info was built from the options, so it is released before them.
    mDecodableInfo.reset();
    mLoopedOpts.reset();
}

bool TdnnNnet3Decoder::LoadParams(bool addPitch) {
    // Cleared first, so that a scenario without a parameter set ends with null in both pointers
    // and not with the set of an earlier load.
    mNnet3Params.reset();
    if (IsKeywordScenario(mResourceConfigs.mScenario)) {
        mNnet3Params = MakeSharedNoThrow<TdnnNnet3DecoderParams>();
        // Missing feature info does not fail the load here; CreateDecoder refuses it later.
        if (mNnet3Params != nullptr && mNnet3Params->mFeatureInfo != nullptr) {
            mNnet3Params->mFeatureInfo->add_pitch = addPitch;
        }
    }
    mDecoderParams = mNnet3Params;
    if (mNnet3Params == nullptr) {
        LOGE("create DecoderParams fail");
        return false;
    }
    return true;
}

bool TdnnNnet3Decoder::LoadResource(const DecoderResourceConfigs& configs,
                                    const std::shared_ptr<LocalAsrEngineParams>& /*params*/) {
    mResourceConfigs = configs;
    auto resource = MakeSharedNoThrow<TdnnNnet3DecoderResource>(configs);
    mDecoderResource = resource;
    if (resource == nullptr) {
        LOGE("creat DecoderResource fail");
        return false;
    }
    return resource->LoadResource(nullptr);
}

bool TdnnNnet3Decoder::CreateDecoder(const fst::StdVectorFst* graph) {
    // A composite may have handed over a resource of another kind.
    const auto* resource = dynamic_cast<const TdnnNnet3DecoderResource*>(mDecoderResource.get());
    // The cast gives null both for a resource of another kind and for no resource at all.
    if (resource == nullptr || graph == nullptr) {
        LOGE("decoder resource is not an nnet3 resource with a graph");
        return false;
    }
    if (mNnet3Params == nullptr || mNnet3Params->mFeatureInfo == nullptr) {
        LOGE("create nnet2 components FeaturePipeline fail");
        return false;
    }
    auto options = MakeSharedNoThrow<kaldi::nnet3::NnetSimpleLoopedComputationOptions>();
    if (options == nullptr) {
        LOGE("nnet3 decodable opts is null");
        return false;
    }
    try {
        auto info =
            std::make_shared<kaldi::nnet3::DecodableNnetSimpleLoopedInfo>(*options, resource->AmNnetSimple());
        auto pipeline = std::make_unique<kaldi::OnlineNnet2FeaturePipeline>(*mNnet3Params->mFeatureInfo);
        LOGI("create kaldi nnet3 decoder");
        // Only best paths are read: see TdnnNnet2Decoder.
        kaldi::LatticeFasterDecoderConfig search = mNnet3Params->mDecoderConfig;
        search.best_path_only = true;
        auto decoder = std::make_shared<kaldi::SingleUtteranceNnet3DecoderExt>(search, resource->TransModel(),
                                                                               *info, *graph, pipeline.get());
        // The new objects are held in locals up to this point, so an exception while they are
        // built leaves the previous decoder with its own info and options. The search was given
        // the bare pipeline pointer, so the two are handed over together; moving the unique_ptr
        // does not change that address.
        SetKaldiObjects(std::move(pipeline), std::move(decoder));
        // Only now may the computation of the decoder that was replaced go.
        mDecodableInfo = std::move(info);
        mLoopedOpts = std::move(options);
    } catch (const std::bad_alloc&) {
        LOGI("create nnet3 decoder fail");
        return false;
    } catch (const std::exception& error) {
        LOGE("create nnet3 decoder fail: %{public}s", error.what());
        return false;
    }
    return true;
}

void TdnnNnet3Decoder::AdjustEngineParams() {
    // The parameters are shared with the engine, so the write lock is held until the method
    // returns.
    const auto lock = mEngineParams->LockForWriting();
    mEngineParams->mJudgeParams.short_ph_frame_num_thres_ = 1;
}

}  // namespace AudioEngine::Speech::Asr
