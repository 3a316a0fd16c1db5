/*
 * Drives two or three child decoders as one: a normal one, a boundary one and, when enabled, an
 * end-to-end one. InitBufferQueue() makes the children, LoadResource() loads their models side by
 * side, InitDecoder() opens the queue and starts the thread, and StartDecoding() sets the children
 * going. A write of audio goes to a single child, picked by the arbiter's mode. The children's
 * reports come back through the queue to the composite's thread, where the arbiter judges the
 * results, and that can change the mode that steers the next audio. A release ends the thread
 * before it releases the children.
 */
#include "composite/PhoneDecoderComposite.h"

#include <array>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include <json/value.h>

#include <murmel/EngineTypes.h>

#include "composite/CompositeDecoderFactory.h"
#include "composite/DecoderCompositeListener.h"
#include "config/AsrEventType.h"
#include "decoder/PostProcessor.h"
#include "decoder/PostProcessorFactory.h"
#include "decoder/tdnn/TdnnNnet2Decoder.h"
#include "decoder/tdnn/TdnnNnet2DecoderResource.h"
#include "decoder/tdnn/TdnnNnet3Decoder.h"
#include "decoder/tdnn/TdnnNnet3DecoderResource.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "PhoneDecoderComposite";

constexpr uint32_t kQueueCapacity = 100;
constexpr unsigned kChildDecoderId = 0;
constexpr char kBoundaryModelFile[] = "/kws2_acousticsModel3.pb";
constexpr int kNnet3NormalDecoder = 1;

// Loads one resource on a thread of its own, so that the TDNN resources load side by side.
class Kws2ResLoader {
public:
    explicit Kws2ResLoader(std::shared_ptr<KaldiDecoderResource> resource) : mResource(std::move(resource)) {}
    // The thread uses this object through the captured pointer, so it must end before the object
    // does.
    ~Kws2ResLoader() { Join(); }
    Kws2ResLoader(const Kws2ResLoader&) = delete;
    Kws2ResLoader& operator=(const Kws2ResLoader&) = delete;

    void Start() {
        if (mResource == nullptr) {
            LOGW("res is null");
            return;
        }
        try {
            mThread = std::thread([this] { LoadRes(); });
        } catch (const std::exception&) {
            // No thread leaves mLoadSuccess false, so Join() later reports the failure.
            LOGW("create res loader thread fail");
        }
    }

    // Waits for the thread. True when the resource has loaded.
    bool Join() {
        if (mThread.joinable()) {
            mThread.join();
        }
        return mLoadSuccess;
    }

private:
    void LoadRes() {
        mLoadSuccess = mResource->LoadResource(nullptr);
        if (!mLoadSuccess) {
            LOGW("LoadRes error");
        }
    }

    const std::shared_ptr<KaldiDecoderResource> mResource;
    std::thread mThread;
    bool mLoadSuccess = false;  // written by the thread, read after the join
};

// Waits for every loader that was made. True when none failed; an empty slot counts as success.
bool ReleaseResLoader(std::array<std::unique_ptr<Kws2ResLoader>, 3>& loaders) {
    bool ok = true;
    for (std::unique_ptr<Kws2ResLoader>& loader : loaders) {
        // The loop goes on after a failure, so that the remaining threads are waited for as well.
        if (loader != nullptr && !loader->Join()) {
            LOGW("load resource failed");
            ok = false;
        }
        loader.reset();
    }
    return ok;
}

}  // namespace

PhoneDecoderComposite::PhoneDecoderComposite() {
    mArbiter.ResetInfo();
}

PhoneDecoderComposite::~PhoneDecoderComposite() {
    // Ends the thread first of all, because its handler holds a plain `this`.
    InternalRelease();
    mArbiter.ResetInfo();
}

// ---- Set-up ----

void PhoneDecoderComposite::SetCompositeFeature(bool supportE2E) {
    mCompositeFeature = supportE2E;
    // CreateDecoders() compares the children it has with this number, so switching the feature
    // makes the next InitBufferQueue() build a new set.
    mDecoderNum = supportE2E ? 3 : 2;
}

void PhoneDecoderComposite::SetNormalDecoderType(int type) {
    mNormalDecoderType = type;
}

void PhoneDecoderComposite::SetPlatformFeature(bool on) {
    ForEachChild([&](AsrDecoder& child) { child.SetPlatformFeature(on); });
}

// The children are made here, not in the constructor, so SetCompositeFeature() and
// SetNormalDecoderType() have to come first. The result is 0 or ENGINE_ERROR_FAILED.
int PhoneDecoderComposite::InitBufferQueue(unsigned count) {
    if (!CreateDecoders()) {
        return ENGINE_ERROR_FAILED;
    }
    for (const Child& child : mDecoders) {
        if (child.decoder->InitBufferQueue(count) != 0) {
            return ENGINE_ERROR_FAILED;
        }
    }
    return 0;
}

bool PhoneDecoderComposite::CreateDecoders() {
    if (mDecoders.size() == mDecoderNum) {
        return true;
    }
    mDecoders.clear();
    std::shared_ptr<AsrDecoder> normal = GetNormalDecoder();
    if (normal == nullptr) {
        LOGE("Malloc Normal Conformer decoder failed");
        return false;
    }
    // The position matters later: mChildResConfigs and the loaders are indexed like mDecoders, so
    // the list must not change between loading and unloading.
    mDecoders.push_back({std::move(normal), DECODER_CHANNEL_NORMAL});
    if (mCompositeFeature) {
        std::shared_ptr<AsrDecoder> e2e =
            CompositeDecoderFactory::CreateDecoder(DECODER_TYPE_E2E, kChildDecoderId, DECODER_CHANNEL_E2E, 1);
        if (e2e == nullptr) {
            LOGE("Malloc E2E decoder failed");
            // No part of a set may stay: normal and end-to-end alone make 2, which would pass for
            // a full set once the feature is off.
            mDecoders.clear();
            return false;
        }
        mDecoders.push_back({std::move(e2e), DECODER_CHANNEL_E2E});
    }
    auto boundary = MakeSharedNoThrow<TdnnNnet2Decoder>(kChildDecoderId, DECODER_CHANNEL_BOUNDARY);
    if (boundary == nullptr) {
        LOGE("Malloc Boundary KaldiNnet2 decoder failed");
        mDecoders.clear();
        return false;
    }
    mDecoders.push_back({std::move(boundary), DECODER_CHANNEL_BOUNDARY});
    return true;
}

std::shared_ptr<AsrDecoder> PhoneDecoderComposite::GetNormalDecoder() const {
    switch (mNormalDecoderType) {
        case DECODER_TYPE_TDNN_NNET2:
            return MakeSharedNoThrow<TdnnNnet2Decoder>(kChildDecoderId, DECODER_CHANNEL_NORMAL);
        case DECODER_TYPE_TDNN_NNET3:
            return MakeSharedNoThrow<TdnnNnet3Decoder>(kChildDecoderId, DECODER_CHANNEL_NORMAL, 1);
        default:
            LOGW("invalid normal decoder type:%{public}d", mNormalDecoderType);
            return nullptr;
    }
}

void PhoneDecoderComposite::SetVoiceDetector(std::shared_ptr<VoiceDetector> detector) {
    ForEachChild([&](AsrDecoder& child) { child.SetVoiceDetector(detector); });
}

// ---- One recognition ----

void PhoneDecoderComposite::SetDecExtFunction(const DecExtFunction& ext) {
    ForEachChild([&](AsrDecoder& child) { child.SetDecExtFunction(ext); });
}

bool PhoneDecoderComposite::SetPostProcessor(int scenario) {
    std::shared_ptr<PostProcessor> processor = PostProcessorFactory::CreatePostProcessor(scenario);
    if (processor == nullptr) {
        LOGE("post processor is null");
        mCompositeListener.reset();
        ReleaseDecoder();
        return false;
    }
    mPostProcessor = std::move(processor);
    for (const Child& child : mDecoders) {
        // One refusal undoes the whole start: the loop is stopped and the children, those already
        // set too, are released.
        if (!child.decoder->SetPostProcessor(scenario)) {
            LOGE("set post processor failed");
            ReleaseDecoder();
            return false;
        }
    }
    return true;
}

bool PhoneDecoderComposite::LoadResource(const DecoderResourceConfigs& configs,
                                         const std::shared_ptr<LocalAsrEngineParams>& /*params*/) {
    mResourceConfigs = configs;
    mKaldiResources.clear();
    std::array<std::unique_ptr<Kws2ResLoader>, kMaxChildren> loaders;
    // The size is checked before the loop because the loader and config arrays have fixed slots.
    // ReleaseResLoader() takes 3 of them, so kMaxChildren has to stay 3 with it.
    if (mDecoders.size() > kMaxChildren) {
        LOGE("mDecoders size (%{public}u) is error", static_cast<unsigned>(mDecoders.size()));
        return false;
    }
    bool ok = true;
    for (size_t i = 0; ok && i < mDecoders.size(); ++i) {
        const Child& child = mDecoders[i];
        DecoderResourceConfigs& childConfigs = mChildResConfigs[i];
        childConfigs = configs;
        if (child.type == DECODER_CHANNEL_BOUNDARY) {
            // The boundary child gets another model from the same directory; the copy made above
            // keeps this change out of the other children's configs.
            childConfigs.mAcousticModel =
                Utils::FileUtil::GetParentDirName(childConfigs.mAcousticModel) + kBoundaryModelFile;
        }
        if (child.type == DECODER_CHANNEL_E2E) {
            child.decoder->SetLoadResource(nullptr, childConfigs);  // it loads its own
            // Its loader slot stays empty, so this method's return value says nothing about its
            // load.
            continue;
        }
        std::shared_ptr<KaldiDecoderResource> resource = MakeKaldiResource(child, childConfigs);
        if (resource == nullptr) {
            LOGE("malloc decoder resource failed");
            ok = false;
            break;
        }
        // The child gets the resource while it is still unloaded; the load has ended by the time
        // this method returns.
        child.decoder->SetLoadResource(resource, childConfigs);
        mKaldiResources.push_back(resource);
        loaders[i] = MakeUniqueNoThrow<Kws2ResLoader>(resource);
        if (loaders[i] == nullptr) {
            LOGE("malloc resource loader failed");
            ok = false;
            break;
        }
        loaders[i]->Start();
    }
    // Also after a failure: no loader may outlive the call.
    return ReleaseResLoader(loaders) && ok;
}

// An nnet3 normal child needs a resource of its own kind.
std::shared_ptr<KaldiDecoderResource> PhoneDecoderComposite::MakeKaldiResource(
    const Child& child, const DecoderResourceConfigs& configs) const {
    if (child.type == DECODER_CHANNEL_NORMAL && mNormalDecoderType == kNnet3NormalDecoder) {
        return MakeSharedNoThrow<TdnnNnet3DecoderResource>(configs);
    }
    return MakeSharedNoThrow<TdnnNnet2DecoderResource>(configs);
}

void PhoneDecoderComposite::UnloadResource() {
    for (size_t i = 0; i < mDecoders.size() && i < kMaxChildren; ++i) {
        // The children are handed a null resource first, and the resources are unloaded after
        // that, so that a child is not left with an unloaded one.
        mDecoders[i].decoder->SetLoadResource(nullptr, mChildResConfigs[i]);
    }
    for (const std::shared_ptr<KaldiDecoderResource>& resource : mKaldiResources) {
        resource->UnloadResource();
    }
    mKaldiResources.clear();
}

bool PhoneDecoderComposite::InitDecoder(std::shared_ptr<LocalAsrEngineParams> params) {
    if (mLoop.Queue() != nullptr) {
        InternalRelease();  // a start without the release of the one before
    }
    // The queue comes first, for the listener posts into it.
    mCompositeListener = mLoop.Open(kQueueCapacity)
                             ? MakeSharedNoThrow<DecoderCompositeListener>(mLoop.Queue(), mListener)
                             : nullptr;
    if (mCompositeListener == nullptr) {
        LOGE("creat DecoderListener fail");
        // Needed when the queue was made but the listener was not; a queue left open would look
        // like an unreleased start to the next call.
        mLoop.Stop();
        return false;
    }
    bool ok = true;
    for (const Child& child : mDecoders) {
        // Set before the child's own start, so that a report made during it is queued and kept
        // until the thread runs.
        child.decoder->SetListener(mCompositeListener);
        ok = child.type == DECODER_CHANNEL_E2E
                 ? child.decoder->InitDecoder(params)
                 : child.decoder->InitDecoder(params, child.type == DECODER_CHANNEL_NORMAL);
        if (!ok) {
            break;
        }
    }
    // Done before the thread exists, because the arbiter's records have no lock and belong to that
    // thread from then on.
    mArbiter.ResetInfo();
    if (ok && !mLoop.Start([this](const MessagePtr& message) { ProcessDecoderEvents(message); })) {
        LOGE("create msg loop thread failed");
        ok = false;
    }
    if (!ok) {
        mCompositeListener.reset();
        ReleaseDecoder();
    }
    return ok;
}

void PhoneDecoderComposite::SetAutoQuit(bool autoQuit) {
    ForEachChild([&](AsrDecoder& child) { child.SetAutoQuit(autoQuit); });
}

bool PhoneDecoderComposite::StartDecoding() {
    // Comes first, since a child may report as soon as it starts, and an arbiter still settled
    // from the last recognition would drop that result.
    mArbiter.ResetCount();
    for (size_t i = 0; i < mDecoders.size(); ++i) {
        if (!mDecoders[i].decoder->StartDecoding()) {
            // The engine releases the children next; none of them may still be decoding then.
            for (size_t started = 0; started < i; ++started) {
                // With three children and a failure at i = 2, children 0 and 1 are cancelled;
                // child 2 did not start.
                mDecoders[started].decoder->CancelDecoding();
            }
            return false;
        }
    }
    return true;
}

void PhoneDecoderComposite::StopDecoding() {
    ForEachChild([](AsrDecoder& child) { child.StopDecoding(); });
}

void PhoneDecoderComposite::CancelDecoding() {
    ForEachChild([](AsrDecoder& child) { child.CancelDecoding(); });
}

void PhoneDecoderComposite::ReleaseDecoder() {
    InternalRelease();
}

void PhoneDecoderComposite::InternalRelease() {
    // The thread goes first: it finishes the queued messages while the children and the listener
    // are still there. A late report from a child lands in the old queue, which its listener keeps
    // alive, and nobody reads it.
    mLoop.Stop();
    if (mPostProcessor != nullptr) {
        mPostProcessor->ReleaseProcessor();
    }
    ForEachChild([](AsrDecoder& child) { child.ReleaseDecoder(); });
    mCompositeListener.reset();
}

// ---- Audio ----

AsrDecoder* PhoneDecoderComposite::FindChild(int channelType) const {
    for (const Child& child : mDecoders) {
        if (child.type == channelType) {
            return child.decoder.get();
        }
    }
    // This is the case for the end-to-end child when the feature is off; WriteAudio() then drops
    // the audio.
    return nullptr;
}

void PhoneDecoderComposite::WriteAudio(const unsigned char* data, int len, int offset, int n) {
    // Read once, because the composite's thread may change the mode during this call; the new mode
    // then steers the next write.
    const int mode = mArbiter.DecoderMode();
    int wanted = DECODER_CHANNEL_NORMAL;
    if (mEnableWriteE2E) {
        // End-to-end audio counts in mode 1 alone. In mode 3 it is dropped until the boundary
        // result turns the mode to 1.
        if (mode != PhoneCompositeArbiter::kCouple) {
            LOGI("drop e2e audio. mDecoderMode:%{public}d", mode);
            return;
        }
        wanted = DECODER_CHANNEL_E2E;
    } else if (mode == PhoneCompositeArbiter::kBoundaryToNormal ||
               mode == PhoneCompositeArbiter::kBoundaryToCouple) {
        // In mode 3 the boundary child is fed until its result arrives; the mode is then 1 and the
        // same stream goes to the normal child.
        wanted = DECODER_CHANNEL_BOUNDARY;
    }
    if (AsrDecoder* child = FindChild(wanted)) {
        child->WriteAudio(data, len, offset, n);
    }
}

// ---- Settings ----

void PhoneDecoderComposite::SetSkipFrame(bool skip) {
    ForEachChild([&](AsrDecoder& child) { child.SetSkipFrame(skip); });
}

void PhoneDecoderComposite::EnableDBNorm(uint16_t max) {
    ForEachChild([&](AsrDecoder& child) { child.EnableDBNorm(max); });
}

void PhoneDecoderComposite::SetNativeBind(bool bind) {
    ForEachChild([&](AsrDecoder& child) { child.SetNativeBind(bind); });
}

void PhoneDecoderComposite::SetDecoderMode(int mode) {
    mArbiter.SetDecoderMode(mode);
}

void PhoneDecoderComposite::SetEnableWriteE2E(bool on) {
    mEnableWriteE2E = on;
}

void PhoneDecoderComposite::SetKws1WakeupType(int type) {
    mArbiter.SetKws1WakeupType(type);
}

void PhoneDecoderComposite::SetSupportUnconfWord(bool on) {
    mArbiter.SetSupportUnconfWord(on);
}

void PhoneDecoderComposite::UpdateWordConfThres() {
    ForEachChild([](AsrDecoder& child) { child.UpdateWordConfThres(); });
}

void PhoneDecoderComposite::UpdateResourceScenario(int scenario, int updateIndex) {
    // The arbiter needs the scenario as well, since two of them force a merge in couple mode.
    mArbiter.SetResScenario(scenario);
    ForEachChild([&](AsrDecoder& child) { child.UpdateResourceScenario(scenario, updateIndex); });
}

void PhoneDecoderComposite::SetReloadFstRes() {
    AsrDecoder::SetReloadFstRes();
    ForEachChild([](AsrDecoder& child) { child.SetReloadFstRes(); });
}

// ---- The composite's thread ----

void PhoneDecoderComposite::ProcessDecoderEvents(const MessagePtr& message) {
    MsgInfo info;
    bool send = false;
    try {
        send = ProcessChildEvent(*message, info);
    } catch (const Json::LogicError&) {
        LOGE("process events, json logic error");
    } catch (const std::length_error&) {
        LOGE("process events, length error");
    }
    // Outside the try, so an exception from the listener goes on to the loop, which logs it.
    if (send && mListener != nullptr) {
        mListener->Notify(info.mType, info.mArg1, info.mArg2, std::move(info.mText));
    }
}

bool PhoneDecoderComposite::ProcessChildEvent(const Utils::Message& message, MsgInfo& info) {
    // Results alone pass through the arbiter. Other events go on if their text is JSON, even after
    // the recognition is settled.
    if (message.mId == ASR_EVENT_RESULT) {
        return mArbiter.HandleResult(message.mText, info);
    }
    Json::Value root;
    if (message.mText.empty() || !Utils::StringUtil::ParseJsonStr(message.mText, root)) {
        return false;  // the children's plain notifications stay here
    }
    info = MsgInfo{static_cast<int32_t>(message.mId), message.mArg1, message.mArg2, root.toStyledString()};
    return true;
}

}  // namespace AudioEngine::Speech::Asr
