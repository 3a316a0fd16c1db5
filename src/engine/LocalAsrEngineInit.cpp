// Initialisation: the request, the scenario's configuration, the decoder and the lexicon builder.
#include <algorithm>
#include <exception>

#include <json/value.h>

#include "config/ScenarioType.h"
#include "decoder/SilenceDetector.h"
#include "engine/DecoderFactory.h"
#include "engine/LocalAsrDecoderListener.h"
#include "engine/LocalAsrEngine.h"
#include "support/AsrConstant.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FileUtil;

constexpr char kLogTag[] = "LocalAsrEngine";

// Both counts work out at 40 ms a buffer: 125 buffers give 5 s and 640 give 25.6 s. CreateDecoder
// picks between them by scenario.
constexpr unsigned kKwsBufferCount = 125;    // 5 s of one channel
constexpr unsigned kOtherBufferCount = 640;  // 25.6 s
constexpr uint64_t kMaxHotwordFileBytes = 1048576;

// Reads an optional key of one JSON type; a value of another type leaves `out` as it is.
void ReadBool(const Json::Value& root, const char* key, bool& out) {
    // Because a missing key changes nothing, a flag set by one initialisation carries over to the
    // next one that leaves the key out; destruction does not reset these members.
    if (root.isMember(key) && root[key].isBool()) {
        out = root[key].asBool();
    }
}

void ReadInt(const Json::Value& root, const char* key, int& out) {
    // isInt also refuses numbers outside the int range, so such a value is ignored here and asInt
    // never throws for it.
    if (root.isMember(key) && root[key].isInt()) {
        out = root[key].asInt();
    }
}

// A required text key.
bool ReadString(const Json::Value& root, const char* key, std::string& out) {
    // An empty string counts as present and is accepted; on failure `out` keeps its old value.
    if (!root.isMember(key) || !root[key].isString()) {
        return false;
    }
    out = root[key].asString();
    return true;
}

// Runs one initialisation step: 0 when it succeeds, otherwise `failCode`.
template <typename Step>
int RunInitStep(int failCode, Step&& step) {
    // JsonCpp conversions such as asInt throw on a value they cannot convert, for example an
    // object given as the channel count. Caught here, that becomes the failing step's code and
    // does not unwind into the caller.
    try {
        return step() ? 0 : failCode;
    } catch (const std::exception& error) {
        LOGE("init engine, %{public}s", error.what());
        return failCode;
    }
}

}  // namespace

// Runs the steps and turns their outcome into the engine state. A failure drops whatever was
// already built, because CreateDecoder publishes mDecoder before it has finished configuring it.
int LocalAsrEngine::HandleInitEngine() {
    const int code = RunInitSteps();
    if (code != 0) {
        LOGW("init engine fail, ret %{public}d", code);
        {
            // Exclusive, so a WriteAudio or GetCloudReportData call that is using the decoder
            // under the shared lock finishes before the pointer is cleared.
            const std::unique_lock intake(mIntakeMutex);
            mDecoder.reset();
        }
        SetLexicon(nullptr);
        // The error state has no bits set, so every HasState test is false. DestroyEngine
        // therefore does not take the engine for an already destroyed one and still ends its
        // threads.
        mState.store(ENGINE_STATE_ERROR);
        return code;
    }
    mState.store(ENGINE_STATE_INITIALIZED);
    LOGI("init engine success");
    return 0;
}

// Each step fails with its own code, also when it throws. Every failure to make the decoder is the
// general one.
int LocalAsrEngine::RunInitSteps() {
    // Inside a lambda __func__ would name the lambda's call operator, so the name for the log is
    // taken out here.
    const char* const function = __func__;
    // The order matters: parsing sets the scenario and paths that the later steps choose by, and
    // the resource load needs the decoder. Once a step fails, the remaining ones are skipped and
    // its code is returned.
    int code = RunInitStep(ENGINE_ERROR_BAD_REQUEST, [this] { return ParseInitParams(); });
    if (code == 0) {
        code = RunInitStep(ENGINE_ERROR_FAILED, [this, function] {
            if (CreateDecoder() != 0) {
                LOGE_FROM(function, "Create decoder failed");
                return false;
            }
            // A new decoder holds no resources yet. The large-vocabulary step below loads them at
            // once and clears the flag; for other scenarios it stays set.
            mReloadResource = true;
            return true;
        });
    }
    if (code == 0 && IsLvcsr()) {
        code = RunInitStep(ENGINE_ERROR_DECODER_INIT, [this, function] {
            if (!mDecoder->LoadResource(MakeResourceConfigs(false), nullptr)) {
                LOGE_FROM(function, "lvcsr load res fail");
                return false;
            }
            mReloadResource = false;
            return true;
        });
    }
    if (code == 0) {
        code = RunInitStep(ENGINE_ERROR_FAILED, [this, function] {
            if (CreateLexiconBuilder() != 0) {
                LOGE_FROM(function, "Create lexicon builder failed");
                return false;
            }
            return true;
        });
    }
    return code;
}

bool LocalAsrEngine::ParseInitParams() {
    Json::Value root;
    // The object check comes before any key lookup, since looking up a key in an array or a plain
    // value is an error in JsonCpp.
    if (!Utils::StringUtil::ParseJsonStr(mInitJson, root) || !root.isObject()) {
        LOGE("ParseInitParams, json string invalid ");
        return false;
    }
    // Without an integer scenario the request still goes on, with the value mScenario already has:
    // 0 in a new engine or after a destruction.
    if (root[kKeyScenarioType].isInt()) {
        mScenario = root[kKeyScenarioType].asInt();
        LOGI("init scene:%{public}d", mScenario);
        if (!IsValidScenario(mScenario)) {
            LOGE("ParseInitParams, invalid scenario type %{public}d", mScenario);
            return false;
        }
    } else {
        LOGW("ParseInitParams, scenario type is null");
    }
    if (IsLvcsr()) {
        return ParseNnet3InitParams(root) && CheckPathValid();
    }
    // This branch skips CheckPathValid, which insists on an acoustic model path that a whisper
    // request does not supply.
    if (mScenario == SCENARIO_WHISPER) {
        return ParseWhisperInitParams(root);
    }
    return ParseNnet2InitParams(root) && CheckPathValid();
}

bool LocalAsrEngine::ParseNnet2InitParams(const Json::Value& root) {
    if (!ReadString(root, kKeyResPath, mResPath)) {
        LOGE("res_path is null");
        return false;
    }
    if (!ReadString(root, kKeyLexiconPath, mOnlineLexiconResPath)) {
        LOGE("mOnlineLexiconResPath is null");
        return false;
    }
    // Outside keyword spotting the model path is derived by plain concatenation, with no separator
    // added here. Keyword spotting has to name both its model and its data path.
    if (!IsKwsScenario(mScenario)) {
        mAcMdlPath = mResPath + kNnet2ModelFile;
    } else if (!ReadString(root, kKeyAcousticsModel, mAcMdlPath)) {
        LOGW("wakeup mAcMdlPath is null");
        return false;
    } else if (!ReadString(root, kKeyDataPath, mDataPath)) {
        LOGE("wakeup data path is null");
        return false;
    }
    mChannelCnt = root.get(kKeyChannelCnt, 0).asInt();
    // JsonCpp renders a boolean as text, so both true and "true" switch this on, while 1 or "TRUE"
    // do not. Unlike the ReadBool keys below, leaving it out resets it to false.
    mUserDefined = root.get(kKeyUserDefined, "false").asString() == "true";
    // A failed load does not fail the initialisation; the channel count then stays as requested.
    // After a successful load it is capped: 4 requested with a composite number of 2 gives 2.
    if (mEngineParams->LoadParams(mScenario, mResPath, false)) {
        const auto lock = mEngineParams->LockForReading();
        mChannelCnt = std::min<int64_t>(mChannelCnt, mEngineParams->mCompositeNum);
    }
    ReadBool(root, kKeySupportDecoderComposite, mSupportComposite);
    ReadBool(root, kKeyKws2SupportE2E, mSupportE2E);
    ReadInt(root, kKeyDecoderType, mNormalDecoderType);
    ReadBool(root, kKeyPlatformFeature, mPlatformFeature);
    return true;
}

bool LocalAsrEngine::ParseNnet3InitParams(const Json::Value& root) {
    std::string path;
    if (!ReadString(root, kKeyDomainDict, path)) {
        LOGE("domain dict is null");
        return false;
    }
    // The request names files, but the engine keeps their folders, here for the resources and
    // below for the lexicon graph.
    if (!GetFolderEnd(path, mResPath)) {
        return false;
    }
    if (!ReadString(root, kKeyAcousticsModel, mAcMdlPath)) {
        LOGE("mAcMdlPath is null");
        return false;
    }
    if (!ReadString(root, kKeyFst, path)) {
        LOGE("fst path is null");
        return false;
    }
    if (!GetFolderEnd(path, mOnlineLexiconResPath)) {
        return false;
    }
    if (!ReadString(root, kKeyDataPath, mDataPath)) {
        LOGE("data path is null");
        return false;
    }
    std::string package;
    if (!ReadString(root, kKeyPackageName, package)) {
        LOGE("replaceFst pack name is null");
        return false;
    }
    mReplaceFstPackage = "/" + package;
    return true;
}

bool LocalAsrEngine::ParseWhisperInitParams(const Json::Value& root) {
    if (!ReadString(root, kKeyResPath, mResPath)) {
        LOGE("res_path is null");
        return false;
    }
    if (!ReadString(root, kKeyDataPath, mDataPath)) {
        LOGE("wakeup data path is null");
        return false;
    }
    ReadInt(root, kKeyDecoderType, mNormalDecoderType);
    return true;
}

bool LocalAsrEngine::CheckPathValid() {
    mAcMdlPath = FileUtil::GetRealPath(mAcMdlPath);
    mResPath = FileUtil::GetRealPath(mResPath);
    for (std::string* path : {&mOnlineLexiconResPath, &mDataPath}) {
        // The lexicon and data paths may be empty or not exist yet and are then kept as given. One
        // that exists must resolve, and the model and resource paths must resolve in any case.
        if (!path->empty() && FileUtil::FileExist(*path)) {
            *path = FileUtil::GetRealPath(*path);
            if (path->empty()) {
                return false;
            }
        }
    }
    return !mAcMdlPath.empty() && !mResPath.empty();
}

bool LocalAsrEngine::GetFolderEnd(const std::string& path, std::string& out) {
    // "/a/b/words.txt" gives "/a/b" and "/words.txt" gives an empty folder; a bare "words.txt" has
    // no slash and fails.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        LOGE("cannot find res folder");
        return false;
    }
    out = path.substr(0, slash);
    return true;
}

int LocalAsrEngine::CreateDecoder() {
    // The first match wins, so the composite switch has no effect on large-vocabulary or CDC
    // scenarios. What matches nothing keeps the nnet2 type.
    DecoderType type = DECODER_TYPE_TDNN_NNET2;
    if (IsLvcsr()) {
        type = DECODER_TYPE_TDNN_NNET3;
    } else if (IsCdcScenario(mScenario)) {
        type = DECODER_TYPE_CDC_COMPOSITE;
    } else if (mSupportComposite) {
        type = DECODER_TYPE_PHONE_COMPOSITE;
    } else if (mScenario == SCENARIO_WHISPER) {
        type = DECODER_TYPE_VAD;
    }
    std::shared_ptr<AsrDecoder> decoder = DecoderFactory::CreateDecoder(type);
    if (decoder == nullptr) {
        LOGE("create decoder failed");
        return ENGINE_ERROR_NO_DECODER;
    }
    {
        const std::unique_lock intake(mIntakeMutex);
        mDecoder = decoder;
    }
    uint32_t compositeNum = 0;
    std::vector<DecoderInfo> infos;
    {
        // Copied out so that the parameter lock is not held during the decoder calls below.
        const auto lock = mEngineParams->LockForReading();
        compositeNum = mEngineParams->mCompositeNum;
        infos = mEngineParams->mDecoderInfos;
    }
    decoder->SetCompositeNum(mChannelCnt, static_cast<int>(compositeNum));
    decoder->SetCompositeFeature(mSupportE2E);
    decoder->SetDecoderInfos(infos);
    decoder->SetNormalDecoderType(mNormalDecoderType);
    const bool kws = IsKwsScenario(mScenario);
    if (decoder->InitBufferQueue(kws ? kKwsBufferCount : kOtherBufferCount) != 0) {
        LOGE("init decoder buffer queue failed");
        return ENGINE_ERROR_FAILED;
    }
    auto detector = MakeSharedNoThrow<SilenceDetector>();
    if (detector == nullptr) {
        LOGE("detector is null");
        return ENGINE_ERROR_FAILED;
    }
    decoder->SetVoiceDetector(detector);
    mDecoderListener = MakeSharedNoThrow<LocalAsrDecoderListener>(this);
    if (mDecoderListener == nullptr) {
        LOGE("creat decoder listener failed");
        return ENGINE_ERROR_DECODER_INIT;
    }
    decoder->SetListener(mDecoderListener);
    decoder->SetPlatformFeature(mPlatformFeature);
    return 0;
}

int LocalAsrEngine::CreateLexiconBuilder() {
    // The large-vocabulary builder has no implementation in this library.
    auto lexicon = MakeSharedNoThrow<Lexicon>(IsLvcsr() ? LEXICON_TYPE_LVCSR : LEXICON_TYPE_FST_MAKE);
    if (lexicon == nullptr) {
        return ENGINE_ERROR_NO_MEMORY;
    }
    if (lexicon->Init() != 0) {
        return ENGINE_ERROR_FAILED;
    }
    // Published only once Init has succeeded, so a cancel from another thread never picks up a
    // half-made builder. It must precede the call below, which works through mLexicon.
    SetLexicon(lexicon);
    if (IsLvcsr()) {
        HandleLvcsrInitLexicon();
    }
    LOGI("Lexicon build ok");
    return 0;
}

// Brings back a lexicon kept in the data folder: from a graph file if there is one, otherwise by
// rebuilding from the old lexicon file. Finding neither is no error, and the initialisation goes
// on without it.
void LocalAsrEngine::HandleLvcsrInitLexicon() {
    const std::string folder = mDataPath + "/" + mReplaceFstPackage;
    if (FileUtil::FileExist(folder + kLargeVocabGraphFile) ||
        FileUtil::FileExist(folder + kLargeVocabSiteGraphFile)) {
        mLexicon->MakeReplaceFst();
        // Loading is left to the graph thread, and the message goes out only after the builder has
        // been called.
        mFstQueue->SendVitalMsg(std::make_shared<Message>(ASR_EVENT_LOAD_UPDATED_FST));
        return;
    }
    // The parameters are loaded only when there is a file to rebuild from; the hotword threshold
    // and long-voice flag read below come from them.
    if (!FileUtil::FileExist(folder + kOldLexiconFile) ||
        !mEngineParams->LoadParams(mScenario, mResPath, false)) {
        return;
    }
    std::string text;
    ParseLvcsrHotword(folder + kOldLexiconFile, text);
    if (text.empty()) {
        return;
    }
    LexiconInfo info;
    info.mScene = mUpdateScene;
    info.mResourcePath = mResPath;
    info.mRequestJson = text;
    {
        const auto lock = mEngineParams->LockForReading();
        info.mLongHotwordsThres = mEngineParams->long_hotwords_thres_;
        info.mSupportLongVoiceFlag = mEngineParams->support_long_voice;
    }
    mLexicon->Update(info);
    mFstQueue->SendVitalMsg(std::make_shared<Message>(ASR_EVENT_LOAD_UPDATED_FST));
}

void LocalAsrEngine::ParseLvcsrHotword(const std::string& path, std::string& out) {
    // A file of exactly 1048576 bytes is still read. A larger one leaves `out` untouched, so the
    // caller's text stays empty and it skips the rebuild.
    if (FileUtil::GetFileSize(path.c_str()) <= kMaxHotwordFileBytes) {
        FileUtil::ReadFile(path, out);
    }
}

bool LocalAsrEngine::HandleloadDecodableInfo() {
    if (!IsLvcsr()) {
        return true;
    }
    // With no decoder this part is skipped, yet the parameters are still loaded and decide the
    // result.
    if (mDecoder != nullptr && !mDecoder->LoadDecodableInfo()) {
        LOGE("lvcsr load nnet simple fail");
        return false;
    }
    return mEngineParams->LoadParams(mScenario, mResPath, false);
}

}  // namespace AudioEngine::Speech::Asr
