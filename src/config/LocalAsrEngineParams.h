#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "config/DecoderInfo.h"
#include "config/NevoAiConfParams.h"
#include "config/ScoreJudgeParams.h"
#include "config/StreamConformerConfig.h"
#include "support/AsrConstant.h"

namespace AudioEngine::Speech::Asr {

struct CloudReportParams {
    uint32_t reportWaitWrites = 100;  // audio writes after a report before the next may be sent
};

// An engine's configuration, shared with its decoder, post-processors and judges. It is loaded from the
// scenario's file at initialisation and at every start, and SetParameter changes it while audio is decoded.
// Members with an underscore are named after their configuration keys.
//
// Threading. Only the engine writes, under its own mutex and under LockForWriting(), and it never calls a
// decoder while it holds the latter. Therefore:
//  - Code that the engine calls under its mutex (LoadResource, InitDecoder, UpdateWordConfThres, the setters)
//    reads without a lock. What is fixed for a recognition is best copied there.
//  - Every other thread (decode threads, a composite's thread, WriteAudio) holds LockForReading() while it
//    reads or uses a reference into the record, typically around one call of its post-processor. A change
//    thus applies from the next chunk. Take the lock once, never nested, and do not wait while holding it.
//  - The lock guards only this record. A decoder passes UpdateWordConfThres to its post-processor under a
//    lock of its own, or by a flag that its decode thread reads.
class LocalAsrEngineParams {
public:
    using ScoreJudgeParams = Asr::ScoreJudgeParams;
    using NevoAiConfParams = Asr::NevoAiConfParams;
    using StreamConformerConfig = Asr::StreamConformerConfig;

    LocalAsrEngineParams();

    [[nodiscard]] std::shared_lock<std::shared_mutex> LockForReading() const {
        return std::shared_lock(mMutex);
    }

    [[nodiscard]] std::unique_lock<std::shared_mutex> LockForWriting() { return std::unique_lock(mMutex); }

    static std::string GetConfigFilePath(int scenario, const std::string& resPath, bool userDefined);

    // The three loaders take the write lock themselves. A value of the wrong JSON type makes LoadParams
    // and UpdateParams return false, with the record partly loaded, and LoadReportDelta throw
    // Json::Exception.

    // Loads the scenario's file. Returns false, and changes nothing, if it cannot be opened or parsed.
    // Most keys that the file lacks become 0 or false; they do not keep the defaults below.
    bool LoadParams(int scenario, const std::string& resPath, bool userDefined);

    // Switches a keyword scenario to the parameter sets of one record of the update table.
    // Returns false like LoadParams, and for any other scenario.
    bool UpdateParams(int scenario, int record, const std::string& resPath, bool userDefined);

    // Reads a parameter set into mReportDeltaParams. The next load or update adds it to the thresholds.
    void LoadReportDelta(const Json::Value& parameterSet);

    ScoreJudgeParams mJudgeParams;

    int32_t vad_front_wait_time_ms_ = 6000;
    int32_t vad_end_wait_time_ms_ = 500;
    int32_t vad_short_voice_frame_length_ms_ = 400;
    int32_t chunk_length_ms_ = 200;
    int32_t reset_decoder_ms_ = 30000;
    int32_t skip_noise_ms_ = 40;
    int32_t timeout_thres_ms_ = 20000;
    int32_t sentence_len_thres_ = 20;
    int32_t new_words_wait_time_ms_ = 1000;
    int32_t long_hotwords_thres_ = 4;
    int32_t vad_end_wait_time_ms_vui = 700;
    uint32_t mDynamicThresIntervalSec = 60;  // between two restorations of the high word threshold
    int32_t mLanguageType = 0;               // 1: English
    bool support_long_voice = false;
    int32_t mReportBlockNum = 50;  // audio buffers kept for a report; the multi-channel composite raises it

    // The voice detector.
    int32_t voice_variance_thres_ = 13500;
    int16_t curr_ave_amp_thd = 300;
    int16_t smooth_amp_thd = 200;
    int16_t smooth_update_thd = 300;
    int16_t smooth_frm_alpha = 22937;
    int16_t curr_frm_alpha = 9830;
    int16_t beta = 12;
    int16_t arti_speech_thd_ = 300;
    int16_t chop_num_thd_ = 8;
    int16_t block_vad_enable_ = 0;

    // The graph builder.
    bool conv2pinyin_enable_ = true;
    bool tgt_words_add_backoff = true;
    bool aux_words_add_backoff = true;
    bool tgt_words_insert_silence = false;
    bool aux_words_insert_silence = false;
    bool tgt_words_is_usr = true;
    bool aux_words_is_usr = false;

    // Call handling.
    float phone_answer_thres_ = 0.32F;
    float hang_up_thres_ = 0.32F;
    float speaker_answer_thres_ = 0.32F;
    float tv_answer_thres_ = 0.32F;
    float tablet_answer_thres_ = 0.3F;
    float voice_answer_thres_ = 0.32F;
    float pad_answer_thres_ = 0.3F;
    float smart_screen_answer_thres_ = 0.3F;
    float mobile_answer_thres_ = 0.3F;

    // Neural models.
    NevoAiConfParams mE2EConfParams;
    NevoAiConfParams mConformerConfParams;
    bool mUseCustNnet = false;  // the TDNN is computed on the NPU, by mTdnnCustNnetParams
    NevoAiConfParams mTdnnCustNnetParams;
    StreamConformerConfig mStreamConformerConfig;

    // The thresholds for reporting audio: mJudgeParams + mReportDeltaParams, once the host has sent a delta.
    ScoreJudgeParams mReportJudgeParams;
    ScoreJudgeParams mReportDeltaParams;

    // The multi-channel composite. The two word lists and mE2ECloudThres keep what was first loaded.
    std::vector<DecoderInfo> mDecoderInfos;
    uint32_t mCompositeNum = 0;
    uint32_t mCompositeWakeupStrategy = 0;
    std::set<std::string> mMistakeCmdWords;
    WordKeysMap mMistakeCmdWordsMap;
    std::vector<float> mE2ECloudThres;  // by class id
    CloudReportParams mCloudReportParams;

    // The wake-phrase confirmer.
    float mVadScoreThres = 0.7F;
    int64_t mFirstRoundCnt = 4;
    int64_t mFinalRoundCnt = 3;

private:
    using KwsKeyLookup = std::function<std::string(Nnet2ConfIndex)>;

    void InitJudgeParams();
    void InitE2EDecoderParams();
    void RefreshReportJudgeParams(int scenario);

    // "config.json"
    void LoadEngineConfig(const Json::Value& root);

    // The keyword parameter files.
    void LoadKwsParams(const Json::Value& root, int scenario);
    void UpdateKwsParams(const Json::Value& root, int scenario, int record);
    void LoadScenarioSets(const Json::Value& root, int scenario, const KwsKeyLookup& keyOf);
    void LoadKwsParamsForKey(const Json::Value& root, const std::string& key);
    void LoadEngParamsForKey(const Json::Value& root, const std::string& engKey, const std::string& phoneKey);
    void LoadDynamicThreshold(const Json::Value& sets);
    void LoadKwsSceneParams(const Json::Value& root, int scenario, int record);
    void LoadMultimodalParams(const Json::Value& root);
    void LoadCompositeInfo(const Json::Value& root);
    void LoadTDNNCloudParams(const Json::Value& root);
    void LoadE2ECloudParams(const Json::Value& root);
    void LoadTdnnCustNnetConfig(const Json::Value& root);
    void LoadStreamConformerConfig(const Json::Value& root);
    void LoadCloudReportParams(const Json::Value& root);
    void LoadVadDecoderParams(const Json::Value& root);
    void LoadMistakeCmdList(const std::string& path);

    // The descriptions of neural models.
    void LoadNevoAiParamsForKey(const Json::Value& root, const std::string& key,
                                NevoAiConfParams& conf) const;
    void ConfNevoAiOutJudge(const Json::Value& set, NevoAiConfParams& conf) const;

    mutable std::shared_mutex mMutex;
};

}  // namespace AudioEngine::Speech::Asr
