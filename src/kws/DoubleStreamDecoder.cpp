#include "kws/DoubleStreamDecoder.h"

#include <json/value.h>

#include "kws/E2EDecoder.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "E2EDecoder";
constexpr int32_t kSecondStreamOffset = 100;  // hops: 2 s

bool Parse(const std::string& text, Json::Value& root) {
    return !text.empty() && Utils::StringUtil::ParseJsonStr(text, root) && root.isObject();
}

bool Matches(const Json::Value& object, const std::string& key, const std::string& value) {
    if (!object.isObject() || !object.isMember(key)) {
        return false;
    }
    const Json::Value& field = object[key];
    return field.isConvertibleTo(Json::stringValue) && field.asString() == value;
}

double ScoreOf(const Json::Value& object) {
    const Json::Value& score = object["score"];
    return score.isNumeric() ? score.asDouble() : 0.0;
}

const Json::Value& Row(const Json::Value& root, Json::ArrayIndex index) {
    static const Json::Value kNone;
    const Json::Value& rows = root["BatchResultInfo"];
    return rows.isArray() && index < rows.size() ? rows[index] : kNone;
}

}  // namespace

DoubleStreamDecoder::DoubleStreamDecoder(E2EDecoder* decoder)
    : Decoder(decoder),
      mFirst(MakeSharedNoThrow<NnetStream>(decoder, 0, 0)),
      mSecond(MakeSharedNoThrow<NnetStream>(decoder, kSecondStreamOffset, 1)) {}

DoubleStreamDecoder::~DoubleStreamDecoder() = default;

bool DoubleStreamDecoder::CheckNeedToDecode() const {
    if (mDecoder == nullptr || mFirst == nullptr || mSecond == nullptr) {
        LOGW("decoder or nnet stream is null");
        return false;
    }
    return mDecoder->mReceivedChunks > mDecoder->mDecodedChunks &&
           (mDecoder->mBatchMode || !mDecoder->mWakeupReported);
}

// The streams run once per chunk, on the buffer that completes it.
void DoubleStreamDecoder::Decode(unsigned char* /*data*/, unsigned /*length*/) {
    if (!CheckNeedToDecode()) {
        return;
    }
    E2EDecoder& decoder = *mDecoder;
    ++decoder.mDecodedChunks;
    // The user's own wake words are not this network's; the chunks are still counted for the
    // synchronisation points.
    if (decoder.mBatchMode && decoder.mHasSelfDefWords) {
        return;
    }
    if (!decoder.CreateNNComputer()) {
        LOGE("recreate nnet computer fail");
        return;
    }
    std::string first;
    std::string second;
    const bool firstFound = mFirst->Decode(first);
    const bool secondFound = mSecond->Decode(second);
    if (firstFound || secondFound) {
        decoder.mWakeupReported = true;
        decoder.CallbackResult(ResultString(first, second, "result_type", "wakeup"));
        Reset();
        LOGI("e2e recognize success");
    }
    decoder.HandleReportPcm(ResultString(first, second, "ReportResult", "true"));
}

void DoubleStreamDecoder::FinalDecodeProcess() {
    if (mDecoder == nullptr) {
        LOGW("decoder is null");
        return;
    }
    if (mDecoder->mBatchMode) {
        return;
    }
    if (mDecoder->IsStopping() || mDecoder->IsCancelling()) {
        LOGI("decoder finish, cancal: %{public}d, stop: %{public}d", mDecoder->IsCancelling(),
             mDecoder->IsStopping());
        return;
    }
    if (!mDecoder->mWakeupReported) {
        mDecoder->CallbackResult({});
    }
}

void DoubleStreamDecoder::Reset() {
    if (mDecoder != nullptr && mDecoder->mChunkBuf != nullptr) {
        mDecoder->mChunkBuf->Clear();
    }
    for (const auto& stream : {mFirst, mSecond}) {
        if (stream != nullptr) {
            stream->Reset();
        }
    }
}

std::string DoubleStreamDecoder::ResultString(const std::string& text1, const std::string& text2,
                                              const std::string& key, const std::string& value) const {
    return mDecoder->mBatchMode ? GetCdcResultString(text1, text2, key, value)
                                : GetPhoneResultString(text1, text2, key, value);
}

std::string DoubleStreamDecoder::GetPhoneResultString(const std::string& text1, const std::string& text2,
                                                      const std::string& key,
                                                      const std::string& value) const {
    Json::Value root1;
    Json::Value root2;
    const bool parsed1 = Parse(text1, root1);
    const bool parsed2 = Parse(text2, root2);
    if (!parsed1 && !parsed2) {
        LOGW("get result string failed");
        return {};
    }
    const bool match1 = parsed1 && Matches(root1, key, value);
    const bool match2 = parsed2 && Matches(root2, key, value);
    if (match1 && match2) {
        return ScoreOf(root1) > ScoreOf(root2) ? text1 : text2;
    }
    return match1 ? text1 : match2 ? text2 : std::string();
}

std::string DoubleStreamDecoder::GetCdcResultString(const std::string& text1, const std::string& text2,
                                                    const std::string& key, const std::string& value) const {
    Json::Value root1;
    Json::Value root2;
    const bool parsed1 = Parse(text1, root1);
    const bool parsed2 = Parse(text2, root2);
    if (!parsed1 && !parsed2) {
        LOGW("get result string failed");
        return {};
    }
    const auto rows = static_cast<Json::ArrayIndex>(mDecoder->mDataChannelNum);
    bool match1 = false;
    bool match2 = false;
    for (Json::ArrayIndex r = 0; r < rows && !match1 && !match2; ++r) {
        match1 = parsed1 && Matches(Row(root1, r), key, value);
        match2 = parsed2 && Matches(Row(root2, r), key, value);
    }
    if (!match1 || !match2) {
        return match1 ? text1 : match2 ? text2 : std::string();
    }
    const std::string* chosen = &text2;
    for (Json::ArrayIndex r = 0; r < rows; ++r) {
        chosen = ScoreOf(Row(root1, r)) > ScoreOf(Row(root2, r)) ? &text1 : &text2;
    }
    return *chosen;
}

}  // namespace AudioEngine::Speech::Asr
