// How the multi-channel composite weighs its children's results.
#include <memory>
#include <set>
#include <string>

#include <json/value.h>

#include "composite/CdcDecoderComposite.h"
#include "config/AsrEventType.h"
#include "conformer/ConformerDecoderResource.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "CdcDecoderComposite";

constexpr char kWakePhrase[] = "柯瓦柯瓦";
constexpr char kWakePhraseKey[] = "(ke1)^(wa1)^(ke1)^(wa1)";
// Stands for "no id in the message". UnsignedOf() returns it as the fallback, so both strategies
// can drop such a message before looking up a child.
constexpr unsigned kNoDecoderId = UINT32_MAX;
// Strategy 0 turns away this value and anything above it, strategy 1 tests for equality. A new
// decoder type numbered 9 or higher would be dropped by strategy 0.
constexpr unsigned kUnknownType = 9;
// Counted in calls of HoldPreWakeup(), not in time: the 51st call with the flag set clears it.
constexpr int32_t kPreWakeupHoldWrites = 51;
// Has its own leading slash because it is appended directly to mFstFolder.
constexpr char kSelfDefWordsFile[] = "/wakeup_word.txt";

// The phrase can arrive as characters or as its pronunciation key, and both count. The match is
// exact, so a longer word containing the phrase does not.
bool IsWakePhrase(const std::string& word) {
    return word == kWakePhrase || word == kWakePhraseKey;
}

// The value of `key` when it is a number that fits, else `fallback`.
unsigned UnsignedOf(const Json::Value& root, const char* key, unsigned fallback) {
    // The const lookup yields a null value for a missing key and adds nothing. It needs an object,
    // which is why callers check isObject() before passing a root or a row.
    const Json::Value& value = root[key];
    // Missing keys, strings and negative numbers all end in the fallback.
    return value.isUInt() ? value.asUInt() : fallback;
}

std::string TypeOf(const Json::Value& root) {
    // A missing or non-string type becomes an empty string, which matches none of the known types
    // and so ends in the callers' "invalid result type" branch.
    const Json::Value& value = root["result_type"];
    return value.isString() ? value.asString() : std::string();
}

}  // namespace

bool CdcDecoderComposite::ReportDirectly(const MessagePtr& message, const Json::Value& root) {
    // Without a listener this returns false even for a matching report, and the caller then
    // handles the message as an ordinary result.
    if (!root.isObject() || !root["report_type"].isString() ||
        root["report_type"].asString() != "multi_channel_report" || mListener == nullptr) {
        return false;
    }
    LOGI("multi_channel_report");
    // The message goes out with its own id, arguments and text. BuildResult() is not involved and
    // the state of the running cycle stays as it was.
    mListener->Notify(static_cast<int>(message->mId), message->mArg1, message->mArg2, message->mText);
    return true;
}

bool CdcDecoderComposite::IsCycleComplete() const {
    // Zero means that no cycle is open. With three synchronising children the waking one counts 1
    // and the two others bring it to 3. The comparison is >= because a waking child that is not
    // itself a synchronising one is counted too, which can take the sum past the total.
    return mSyncSignalCnt > 0 && mSyncSignalCnt >= mSyncDecoderNum;
}

// ---- Strategy 0: TDNN and end-to-end children ----

void CdcDecoderComposite::HandleWhatResultMsg(const MessagePtr& message) {
    Json::Value root;
    // Text that does not parse skips the dispatch but still reaches the test at the end, whereas a
    // missing id or an invalid type returns before it.
    if (Utils::StringUtil::ParseJsonStr(message->mText, root) && root.isObject()) {
        if (ReportDirectly(message, root)) {
            return;
        }
        const unsigned decoderId = UnsignedOf(root, "DecoderId", kNoDecoderId);
        if (decoderId == kNoDecoderId) {
            LOGE("handle e2e and tdnn composite, decoder id not exist");
            return;
        }
        const unsigned type = GetDecoderTypeByDecoderId(decoderId);
        if (type >= kUnknownType) {
            LOGE("handle e2e and tdnn composite, decoder type is invalid");
            return;
        }
        if (type == DECODER_TYPE_E2E) {
            HandleE2EResult(root);
        } else if (type == DECODER_TYPE_SEMANTIC_CMD || type == DECODER_TYPE_STREAM_CONFORMER) {
            LOGE("handle e2e and tdnn composite, decoder msg no need process");
        } else {
            HandleTdnnResult(root);
        }
    }
    // A pre-wake-up or low-threshold report goes out at once, without asking the other children. A
    // wake-up passes here only if the count is already full, for instance when the waking child is
    // the sole synchronising one; otherwise HandleSyncMsg() finishes the cycle.
    if (mIsPreWakeup || mIsLowThresReport || IsCycleComplete()) {
        CallbackResult(message);
    }
}

void CdcDecoderComposite::HandleSyncMsg(const MessagePtr& message) {
    // One answer to SetSyncChunk() is one count. The answer that fills the count triggers the
    // callback, so the message handed on is then the sync answer, not the wake-up that opened the
    // cycle.
    ++mSyncSignalCnt;
    if (IsCycleComplete()) {
        CallbackResult(message);
    }
}

void CdcDecoderComposite::HandleTdnnResult(const Json::Value& root) {
    const std::string type = TypeOf(root);
    if (type == "low_thres_report") {
        // Raising the flag during a cycle would make HandleWhatResultMsg() call back at once, and
        // the reset after it would throw away the wake-up still waiting for the other children.
        if (mIsWakeup) {
            LOGI("low thres report cancel, has wakeup");
        } else {
            mIsLowThresReport = true;
            LOGI("low thres report");
        }
        return;
    }
    unsigned decoderId = UnsignedOf(root, "DecoderId", kNoDecoderId);
    if (decoderId == kNoDecoderId) {
        LOGE("handle tdnn result, decoder id not exist");
        decoderId = 0;
    }
    // A report leaves before GetRecognizedWord(), so its word plays no part in the veto of
    // CheckNotNotify().
    if (type == "report") {
        ChannelRecognizedResult result;
        result.decoderId = decoderId;
        if (ParseChannelInfo(root, result)) {
            HandleReportResultMsg(result);
        }
        return;
    }
    // Runs before the type is examined: a result that wakes nothing still leaves its word behind,
    // and that is how a mistaken command can count against a wake-up on another channel.
    GetRecognizedWord(root);
    // Ignored once a wake-up is pending, for the same reason as the low-threshold report: the
    // callback it triggers ends in ResetResult().
    if (type == "pre_wakeup" && !mIsWakeup && !mIsPreWakeup) {
        mIsPreWakeup = true;
        LOGI("recognize pre wakeup");
    } else if (type == "wakeup") {
        HandleWakeupResultMsg(root, decoderId, false);
    } else {
        LOGI("recognize failed, invalid result type");
    }
}

void CdcDecoderComposite::HandleE2EResult(const Json::Value& root) {
    // A missing "BatchNum" gives 0 rows, so nothing is handled.
    const int rows = root["BatchNum"].isInt() ? root["BatchNum"].asInt() : 0;
    unsigned decoderId = UnsignedOf(root, "DecoderId", kNoDecoderId);
    if (decoderId == kNoDecoderId) {
        LOGE("handle e2e result, decoder id not exist");
        decoderId = 0;
    }
    const Json::Value& list = root["BatchResultInfo"];
    if (!list.isArray()) {
        return;
    }
    // Bounded by both the announced number and the real array size: "BatchNum" 4 with two entries
    // handles two rows.
    for (int i = 0; i < rows && static_cast<Json::ArrayIndex>(i) < list.size(); ++i) {
        const Json::Value& row = list[static_cast<Json::ArrayIndex>(i)];
        if (!row.isObject()) {
            continue;
        }
        const std::string type = TypeOf(row);
        // The first report row ends the whole message. Rows before it have already taken effect,
        // rows after it are not read.
        if (type == "report") {
            ChannelRecognizedResult result;
            result.decoderId = decoderId;
            if (ParseChannelInfo(row, result)) {
                HandleReportResultMsg(result);
            }
            return;
        }
        GetRecognizedWord(row);
        if (type == "wakeup") {
            // The batch flag only reaches the log line in SetSyncChunkNum(); it does not change
            // the arbitration.
            HandleWakeupResultMsg(row, decoderId, rows > 1);
        } else {
            LOGI("recognize failed, invalid result type");
        }
    }
}

bool CdcDecoderComposite::HandleWakeupResultMsg(const Json::Value& root, unsigned decoderId, bool batch) {
    ChannelRecognizedResult result;
    result.decoderId = decoderId;
    if (!ParseChannelInfo(root, result)) {
        return false;
    }
    // Must come before SetSyncChunkNum(), which does nothing until mIsWakeup is set here. Saving
    // the channel last is fine, since the children's answers are queued for this same thread and
    // cannot be handled before this handler returns.
    UpdateHighestScoreChannelInfo(result);
    SetSyncChunkNum(UnsignedOf(root, "trunk_cnt_decoded", 0), decoderId, result.channel, batch);
    SaveChannelInfo(result);
    return true;
}

void CdcDecoderComposite::UpdateHighestScoreChannelInfo(const ChannelRecognizedResult& result) {
    // Strictly greater, so of two channels that both score 0.8 the first to arrive stays the
    // winner. The stored channel number is the raw one, unlike the copy that SaveChannelInfo()
    // makes.
    if (mHighestScoreResult.score < result.score) {
        mHighestScoreResult = result;
        mIsWakeup = true;
        // The wake-up supersedes a pending pre-wake-up, so the hold and its counter are dropped
        // together.
        mIsPreWakeup = false;
        mPreWakeupHoldCnt = 0;
    }
}

void CdcDecoderComposite::SetSyncChunkNum(unsigned chunk, unsigned decoderId, int channel, bool batch) {
    LOGI(
        "is wakeup: %{public}d, sync signal cnt: %{public}u, decoder id: %{public}u, channel: %{public}d, "
        "isBatchMode: %{public}d",
        static_cast<int>(mIsWakeup), static_cast<unsigned>(mSyncSignalCnt), decoderId, channel,
        static_cast<int>(batch));
    // Only the first wake-up of a cycle asks the other children. A later one, arriving while the
    // count is running, just adds its score and channel to the results.
    if (!mIsWakeup || mSyncSignalCnt != 0) {
        return;
    }
    const unsigned type = GetDecoderTypeByDecoderId(decoderId);
    mSyncSignalCnt = 1;  // the child that woke
    // The checks inside run left to right, so SetSyncChunk() is not called on the waking child or
    // on one that does not synchronise. With three synchronising children, one of them already
    // ended, the count is 2 after this loop and a single answer completes the cycle.
    for (const auto& [key, info] : mDecoderMap) {
        // A child whose decoding has ended by itself will not answer, and counts as answered now.
        if (info.synchronises && info.decoder->GetDecoderId() != decoderId &&
            !info.decoder->SetSyncChunk(chunk, type)) {
            ++mSyncSignalCnt;
        }
    }
}

void CdcDecoderComposite::SaveChannelInfo(const ChannelRecognizedResult& result) {
    ChannelRecognizedResult copy = result;
    // Folds the two sides onto one numbering: with mCompositeNum 4, TDNN channel 1 and end-to-end
    // channel 5 both become 1 and share an entry. The test for a positive number also avoids a
    // modulo by zero.
    copy.channel = mCompositeNum > 0 ? result.channel % mCompositeNum : result.channel;
    bool found = false;
    for (ChannelRecognizedResult& entry : mChannelResults) {
        if (entry.channel == copy.channel) {
            // One entry a channel: the better score replaces the whole entry, and on a tie the
            // earlier one stays.
            if (copy.score > entry.score) {
                entry = copy;
            }
            found = true;
            break;
        }
    }
    if (!found) {
        mChannelResults.push_back(copy);
    }
    // Fills the list already at the first wake-up, so a later channel usually finds a placeholder
    // and takes its place if it scores higher than a default entry.
    FillChannelRecognizeResult();
}

void CdcDecoderComposite::FillChannelRecognizeResult() {
    if (mCompositeNum <= 0 || mChannelResults.size() >= static_cast<size_t>(mCompositeNum)) {
        return;
    }
    // Missing channels are appended, not inserted in order: with mCompositeNum 4 and only channel
    // 2 present, the list becomes 2, 0, 1, 3. Do not index it by channel.
    for (int32_t channel = 0; channel < mCompositeNum; ++channel) {
        bool present = false;
        for (const ChannelRecognizedResult& entry : mChannelResults) {
            present = present || entry.channel == channel;
        }
        if (!present) {
            ChannelRecognizedResult entry;
            entry.channel = channel;
            mChannelResults.push_back(entry);
        }
    }
}

void CdcDecoderComposite::GetRecognizedWord(const Json::Value& root) {
    if (!root["word"].isString()) {
        LOGI("can not parse recognized word");
        return;
    }
    if (!root["channel"].isInt()) {
        LOGI("can not parse channel");
        return;
    }
    // The raw channel number, not folded as in SaveChannelInfo(): CheckNotNotify() tells the TDNN
    // side from the end-to-end side by comparing this index with mCompositeNum.
    const int channel = root["channel"].asInt();
    if (channel < 0 || channel >= mChannelNum || static_cast<size_t>(channel) >= mRecognizedWords.size()) {
        LOGE("invalid channel: %{public}d", channel);
        return;
    }
    // The latest word of a channel overwrites the earlier one and stays until ResetResult().
    mRecognizedWords[static_cast<size_t>(channel)] = root["word"].asString();
}

bool CdcDecoderComposite::CheckNotNotify() const {
    int count = 0;
    bool e2eWakeup = false;
    for (size_t e = 0; e < mRecognizedWords.size(); ++e) {
        const std::string& word = mRecognizedWords[e];
        const int channel = static_cast<int>(e);
        // A wake phrase from a TDNN channel settles it: the result is notified whatever mistaken
        // commands were heard. With mCompositeNum 2, a phrase on channel 2 and a mistaken command
        // on channel 3 are vetoed, but the phrase on channel 0 as well lifts the veto.
        if (IsWakePhrase(word) && channel < mCompositeNum) {
            LOGI("find tdnn wakeup word, channel: %{public}d, word: %{public}s", channel, word.c_str());
            return false;
        }
        // Counts on either side, so a mistaken command heard by a TDNN channel also speaks against
        // an end-to-end wake-up.
        if (!mMistakeCmdWords.empty() && mMistakeCmdWords.count(word) != 0) {
            ++count;
            LOGI("find target word, channel: %{public}d, cnt: %{public}d, word: %{public}s", channel, count,
                 word.c_str());
        }
        // Only channels from mCompositeNum on get here with the phrase, since the lower ones
        // returned above.
        if (IsWakePhrase(word)) {
            LOGI("find e2e wakeup word, channel: %{public}d, word: %{public}s", channel, word.c_str());
            e2eWakeup = true;
        }
    }
    return e2eWakeup && count > 0;
}

void CdcDecoderComposite::CallbackResult(const MessagePtr& message) {
    // Built before the reset, which clears the winner and the channel list.
    const std::string text = BuildResult(message);
    if (!text.empty() && mListener != nullptr && !CheckNotNotify()) {
        mListener->Notify(ASR_EVENT_RESULT, 0, 0, text);
    }
    // Runs even when the result was empty or vetoed; otherwise the full count would stay and the
    // next wake-up could not open a cycle.
    ResetResult();
}

void CdcDecoderComposite::ResetResult() {
    // Back to 0, the value SetSyncChunkNum() requires before it asks the children again.
    mSyncSignalCnt = 0;
    mIsWakeup = false;
    mIsPreWakeup = false;
    mIsLowThresReport = false;
    mPreWakeupHoldCnt = 0;
    mHighestScoreResult.ClearResult();
    mChannelResults.clear();
    // The words are emptied in place so that the vector keeps its size, against which
    // GetRecognizedWord() checks the channel.
    for (std::string& word : mRecognizedWords) {
        word.clear();
    }
    mDecoderResults.clear();
}

void CdcDecoderComposite::HoldPreWakeup() {
    // The counter moves only while the flag is set, as the second operand is not evaluated
    // otherwise. Both are atomic because this runs on the audio writer's thread while the
    // composite's thread sets and clears them.
    if (mIsPreWakeup && ++mPreWakeupHoldCnt >= kPreWakeupHoldWrites) {
        mIsPreWakeup = false;
        mPreWakeupHoldCnt = 0;
    }
}

// ---- Strategy 1: an end-to-end and a conformer child ----

void CdcDecoderComposite::HandleWhatResultMsgStrategy1(const MessagePtr& message) {
    Json::Value root;
    // Unlike strategy 0, invalid text returns here and does not reach the test for a complete
    // cycle.
    if (!Utils::StringUtil::ParseJsonStr(message->mText, root) || !root.isObject()) {
        LOGW("what result msg is invalid");
        return;
    }
    if (ReportDirectly(message, root)) {
        return;
    }
    const unsigned decoderId = UnsignedOf(root, "DecoderId", kNoDecoderId);
    // Read from the root under another key than the per-row "trunk_cnt_decoded" of strategy 0.
    // Here a missing or zero count rejects the message, while strategy 0 goes on with 0.
    const unsigned chunk = UnsignedOf(root, "decoder_trunk_cnt_decoded", 0);
    if (decoderId == kNoDecoderId || chunk == 0) {
        LOGE("handle what result msg, params is invalid, %{public}u, %{public}u", decoderId, chunk);
        return;
    }
    HandleE2EAndConformerComposite(root, decoderId, chunk);
    if (mIsPreWakeup || mIsLowThresReport || IsCycleComplete()) {
        CallbackResultConformer(message);
    }
}

void CdcDecoderComposite::HandleSyncMsgStrategy1(const MessagePtr& message) {
    ++mSyncSignalCnt;
    if (IsCycleComplete()) {
        CallbackResultConformer(message);
    }
}

void CdcDecoderComposite::HandleE2EAndConformerComposite(const Json::Value& root, unsigned decoderId,
                                                         unsigned chunk) {
    std::vector<ChannelRecognizedResult> results;
    if (!ParseRecognizeResult(root, results)) {
        LOGE("handle e2e and conformer composite, parse failed, %{public}u, %{public}u", decoderId, chunk);
        return;
    }
    // Reports are looked for first, over all rows. The first one found is handled alone, and any
    // wake-up rows in the same message are dropped.
    for (const ChannelRecognizedResult& result : results) {
        if (result.resultType == "report") {
            HandleReportResultMsg(result);
            LOGI("handle e2e and conformer composite, report, %{public}u, %{public}u", decoderId, chunk);
            return;
        }
    }
    bool wakeup = false;
    for (const ChannelRecognizedResult& result : results) {
        // An intercept row counts as a wake-up here so that it opens a cycle and gets stored. It
        // is not reported itself; it only serves to block the end-to-end wake-up in
        // E2EWakeupProcess().
        wakeup = wakeup || result.resultType == "wakeup" || result.resultType == "short_words_wakeup" ||
                 result.resultType == "intercep_e2e_wakeup";
    }
    if (!wakeup) {
        LOGE("handle e2e and conformer composite, no wakeup result, %{public}u, %{public}u", decoderId,
             chunk);
        return;
    }
    const unsigned type = GetDecoderTypeByDecoderId(decoderId);
    if (type == kUnknownType) {
        LOGE("handle e2e and conformer composite, decoder type is invalid, %{public}u", decoderId);
        return;
    }
    // Set without comparing scores, since this strategy picks its winner only in
    // CallbackResultConformer(), when the cycle is complete. It has to precede SetSyncChunkNum(),
    // which returns at once otherwise.
    mIsWakeup = true;
    // The channel 0 and the batch flag are only logged.
    SetSyncChunkNum(chunk, decoderId, 0, true);
    UpdateDecoderRecognizeResult(type, results);
    LOGI("handle e2e and conformer composite, cmpl: %{public}u, %{public}u", decoderId, chunk);
}

void CdcDecoderComposite::UpdateDecoderRecognizeResult(unsigned type,
                                                       const std::vector<ChannelRecognizedResult>& results) {
    auto found = mDecoderResults.find(type);
    if (found == mDecoderResults.end()) {
        // Results are kept by decoder type, not by id. The first message of a type is stored as it
        // came; merging by channel starts with the second.
        mDecoderResults[type] = results;
        return;
    }
    std::vector<ChannelRecognizedResult>& stored = found->second;
    for (const ChannelRecognizedResult& result : results) {
        bool merged = false;
        for (ChannelRecognizedResult& entry : stored) {
            if (entry.channel == result.channel) {
                // The better row replaces the stored one with its word and result type: a "wakeup"
                // at 0.9 takes the place of an intercept row at 0.6 on the same channel. Equal
                // scores keep the earlier row.
                if (result.score > entry.score) {
                    entry = result;
                }
                merged = true;
                break;
            }
        }
        if (!merged) {
            stored.push_back(result);
        }
    }
}

void CdcDecoderComposite::UpdateCompositeRecognizeResult(unsigned type) {
    for (const ChannelRecognizedResult& result : mDecoderResults[type]) {
        // Intercept rows are left out, so their channels appear as the empty entries that
        // FillChannelRecognizeResult() adds.
        if (result.resultType == "wakeup" || result.resultType == "short_words_wakeup") {
            ChannelRecognizedResult copy = result;
            copy.channel = mCompositeNum > 0 ? result.channel % mCompositeNum : result.channel;
            mChannelResults.push_back(copy);
        }
    }
    FillChannelRecognizeResult();
}

bool CdcDecoderComposite::ConformerWakeupProcess(const std::string& word, const std::string& resultType) {
    const ChannelRecognizedResult* best = nullptr;
    // Among the matching rows the lowest channel wins, not the highest score: channel 3 at 0.4 is
    // taken over channel 5 at 0.9. An empty `word` matches any word.
    for (const ChannelRecognizedResult& result : mDecoderResults[DECODER_TYPE_STREAM_CONFORMER]) {
        if (result.resultType == resultType && (word.empty() || result.word == word) &&
            (best == nullptr || result.channel < best->channel)) {
            best = &result;
        }
    }
    if (best == nullptr) {
        return false;
    }
    // Holds the chosen row whatever its score, despite the name; its channel is not folded.
    mHighestScoreResult = *best;
    return true;
}

bool CdcDecoderComposite::E2EWakeupProcess() {
    // Both vetoes come before the choice, and a failure leaves mHighestScoreResult as it was.
    if (CheckConformerIntercepE2EWakeup()) {
        LOGE("e2e wakeup failed, conformer contain intercept info");
        return false;
    }
    if (CheckMistakeRecognized()) {
        LOGE("e2e wakeup failed, conformer contain mistake wakeup words");
        return false;
    }
    const ChannelRecognizedResult* best = nullptr;
    for (const ChannelRecognizedResult& result : mDecoderResults[DECODER_TYPE_E2E]) {
        // Unlike the conformer's choice, this one goes by score, and the first row wins a tie.
        if (result.resultType == "wakeup" && (best == nullptr || result.score > best->score)) {
            best = &result;
        }
    }
    if (best == nullptr) {
        LOGE("e2e wakeup failed, not found best recognize result");
        return false;
    }
    mHighestScoreResult = *best;
    return true;
}

bool CdcDecoderComposite::CheckConformerIntercepE2EWakeup() const {
    auto found = mDecoderResults.find(DECODER_TYPE_STREAM_CONFORMER);
    if (found == mDecoderResults.end()) {
        return false;
    }
    for (const ChannelRecognizedResult& result : found->second) {
        // One intercept row on any channel is enough; channels are not compared with those of the
        // end-to-end wake-up.
        if (result.resultType == "intercep_e2e_wakeup") {
            return true;
        }
    }
    return false;
}

bool CdcDecoderComposite::CheckMistakeRecognized() const {
    auto found = mDecoderResults.find(DECODER_TYPE_E2E);
    if (found == mDecoderResults.end()) {
        LOGE("no e2e decoder recognize result");
        return false;
    }
    for (const ChannelRecognizedResult& result : found->second) {
        if (result.resultType == "wakeup") {
            // The answer does not depend on which channel woke, so the first end-to-end wake-up
            // row decides.
            return CheckTargetChannelMistakeWords(DECODER_TYPE_STREAM_CONFORMER);
        }
    }
    return false;
}

bool CdcDecoderComposite::CheckTargetChannelMistakeWords(unsigned type) const {
    auto found = mDecoderResults.find(type);
    if (found == mDecoderResults.end()) {
        return false;
    }
    for (const ChannelRecognizedResult& result : found->second) {
        // Looks at the wake-up rows of every channel of that type; no particular channel is
        // singled out.
        if (result.resultType == "wakeup" && mMistakeCmdWords.count(result.word) != 0) {
            return true;
        }
    }
    return false;
}

// A conformer wake-up on a mistaken command that is none of the graph's own words.
bool CdcDecoderComposite::ConformerMistakeWakeupProcess() const {
    auto found = mDecoderResults.find(DECODER_TYPE_STREAM_CONFORMER);
    // The list can exist and be empty, because the [] lookups in CallbackResultConformer() create
    // an entry for a type that reported nothing.
    if (found == mDecoderResults.end() || found->second.empty()) {
        return false;
    }
    // Loaded before the thread starts and unloaded after it ends, so reading it here is safe.
    const auto resource = std::dynamic_pointer_cast<ConformerDecoderResource>(mDecoderResource);
    // The cast gives null for any other kind of resource. Returning false then means "no mistake",
    // and the caller goes on to wake up.
    if (resource == nullptr) {
        LOGE("convert decoder res to conformer res failed");
        return false;
    }
    std::set<std::string> ownWords;
    for (const auto& [key, text] : resource->mWordsToText) {
        // Collects the mapped texts, not the keys, as the recognised words are compared with the
        // texts.
        ownWords.insert(text);
    }
    // A word that is both the graph's own and in the mistaken list is no mistake. One mistaken row
    // is enough for true, even beside a valid wake-up on another channel.
    for (const ChannelRecognizedResult& result : found->second) {
        if (result.resultType == "wakeup" && ownWords.count(result.word) == 0 &&
            mMistakeCmdWords.count(result.word) != 0) {
            return true;
        }
    }
    return false;
}

void CdcDecoderComposite::Emit(const MessagePtr& message) {
    // Does not ask CheckNotNotify(): in this strategy the vetoes are applied before the call. The
    // winner and the channel list must already be set.
    const std::string text = BuildResult(message);
    if (!text.empty() && mListener != nullptr) {
        mListener->Notify(ASR_EVENT_RESULT, 0, 0, text);
    }
}

void CdcDecoderComposite::CallbackResultConformer(const MessagePtr& message) {
    // When this is empty, the first branch is skipped and the built-in phrase has the highest
    // priority.
    const std::string selfWord = GetSelfDefWakeupWords(mResourceConfigs.mFstFolder + kSelfDefWordsFile);
    // A null `word` matches any word. The [] lookup adds an empty list for a type without results,
    // so later lookups with find() succeed for it.
    auto has = [this](unsigned type, const char* resultType, const std::string* word) {
        for (const ChannelRecognizedResult& result : mDecoderResults[type]) {
            if (result.resultType == resultType && (word == nullptr || result.word == *word)) {
                return true;
            }
        }
        return false;
    };
    // Only the written form is compared here, not the pronunciation key that IsWakePhrase() also
    // accepts.
    const std::string wakePhrase = kWakePhrase;
    if (!selfWord.empty() && has(DECODER_TYPE_STREAM_CONFORMER, "wakeup", &selfWord)) {
        // The branches are in order of priority and only the first that applies is tried. In each,
        // the order is fixed: choose the winner, fill the channel list, then emit.
        if (ConformerWakeupProcess(selfWord, "wakeup")) {
            UpdateCompositeRecognizeResult(DECODER_TYPE_STREAM_CONFORMER);
            LOGI("composite wakeup, self words wakeup succ");
            Emit(message);
        } else {
            LOGE("composite wakeup, conformer self words wakeup, not found best recognize result");
        }
    } else if (has(DECODER_TYPE_STREAM_CONFORMER, "wakeup", &wakePhrase)) {
        if (ConformerWakeupProcess(wakePhrase, "wakeup")) {
            UpdateCompositeRecognizeResult(DECODER_TYPE_STREAM_CONFORMER);
            LOGI("composite wakeup, target wakeup succ");
            Emit(message);
        } else {
            LOGE("composite wakeup, conformer target wakeup, not found best recognize result");
        }
    } else if (has(DECODER_TYPE_STREAM_CONFORMER, "short_words_wakeup", nullptr)) {
        if (ConformerWakeupProcess({}, "short_words_wakeup")) {
            UpdateCompositeRecognizeResult(DECODER_TYPE_STREAM_CONFORMER);
            LOGI("composite wakeup, short wakeup succ");
            Emit(message);
        } else {
            LOGE("composite wakeup, short wakeup, not found best recognize result");
        }
    } else if (has(DECODER_TYPE_E2E, "wakeup", nullptr)) {
        // A veto here is final. If the end-to-end child woke and the conformer woke on a mistaken
        // command, nothing is sent, and the last conformer branch below is not tried.
        if (E2EWakeupProcess()) {
            UpdateCompositeRecognizeResult(DECODER_TYPE_E2E);
            LOGI("composite wakeup, e2e wakeup succ");
            Emit(message);
        }
    } else if (has(DECODER_TYPE_STREAM_CONFORMER, "wakeup", nullptr)) {
        // Reached only when the conformer woke on neither the self-defined word nor the wake
        // phrase, and no end-to-end or short-word wake-up exists. Mistaken commands are sorted out
        // first; any other word then wakes.
        if (ConformerMistakeWakeupProcess()) {
            LOGE("composite wakeup, conformer mistake wakeup, no need wakeup");
        } else if (ConformerWakeupProcess({}, "wakeup")) {
            UpdateCompositeRecognizeResult(DECODER_TYPE_STREAM_CONFORMER);
            LOGI("composite wakeup, fix wakeup succ");
            Emit(message);
        } else {
            LOGE("composite wakeup, fix wakeup, not found best recognize result");
        }
    } else {
        LOGE("composite wakeup, no valid wakeup info");
    }
    // Closes the cycle on every path, including those that sent nothing, so the next wake-up
    // starts from empty results.
    ResetResult();
}

}  // namespace AudioEngine::Speech::Asr
