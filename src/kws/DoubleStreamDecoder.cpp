/*
 * Decodes each whole chunk with two staggered streams and sends on the better of their results.
 * Decode copies the chunk out of the decoder's buffer, runs both streams over it with a shared
 * frame cache, then picks a result twice: for a wake-up and for a report. The chunk counters and
 * the wake-up flag belong to the E2EDecoder and are changed here on its decode thread. The text
 * variants make the same choice over JSON through the same PickStream.
 */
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
constexpr uint32_t kHopBytes = 640;           // 20 ms of one channel

// Which stream's result to send, 1 or 2, or 0 for neither, for results as values and as texts alike:
// the one that matches on the first row where either does; where both do, the one whose last row scores
// higher, the second on a tie. `rowOf(result, r)` gives row r, `matches(row)` and `scoreOf(row)` read it.
template <typename Result, typename RowOf, typename Matches, typename ScoreOf>
int PickStream(const Result* first, const Result* second, uint32_t rows, RowOf rowOf, Matches matches,
               ScoreOf scoreOf) {
    if (first == nullptr && second == nullptr) {
        LOGW("get result string failed");
        return 0;
    }
    bool match1 = false;
    bool match2 = false;
    // Both streams are tested on a row before the loop can end, so a match of both on the same row
    // is seen. If the first matches on row 0 and the second only on row 1, the first is taken,
    // whatever the scores.
    for (uint32_t r = 0; r < rows && !match1 && !match2; ++r) {
        match1 = first != nullptr && matches(rowOf(*first, r));
        match2 = second != nullptr && matches(rowOf(*second, r));
    }
    if (!match1 || !match2) {
        return match1 ? 1 : match2 ? 2 : 0;
    }
    // With two rows, both matching on row 0 and row 1 scoring 0.4 and 0.6, the second stream is
    // taken. Rows must be at least 1 here, which a match implies.
    return scoreOf(rowOf(*first, rows - 1)) > scoreOf(rowOf(*second, rows - 1)) ? 1 : 2;
}

bool Parse(const std::string& text, Json::Value& root) {
    return !text.empty() && Utils::StringUtil::ParseJsonStr(text, root) && root.isObject();
}

bool Matches(const Json::Value& object, const std::string& key, const std::string& value) {
    if (!object.isObject() || !object.isMember(key)) {
        return false;
    }
    const Json::Value& field = object[key];
    // The type is tested first because asString throws on an array or object. A boolean true
    // compares equal to the text "true".
    return field.isConvertibleTo(Json::stringValue) && field.asString() == value;
}

double ScoreOf(const Json::Value& object) {
    const Json::Value& score = object["score"];
    return score.isNumeric() ? score.asDouble() : 0.0;
}

const Json::Value& Row(const Json::Value& root, Json::ArrayIndex index) {
    // Static, because the caller keeps a pointer to the returned row; a missing row becomes a null
    // value, which matches nothing.
    static const Json::Value kNone;
    const Json::Value& rows = root["BatchResultInfo"];
    return rows.isArray() && index < rows.size() ? rows[index] : kNone;
}

}  // namespace

// The decoder must know its chunk size by now, since mPcm takes it once and ReadChunk always asks
// for that many bytes. A stream that could not be allocated stays null and is caught by
// CheckNeedToDecode.
DoubleStreamDecoder::DoubleStreamDecoder(E2EDecoder* decoder)
    : Decoder(decoder),
      mFirst(MakeSharedNoThrow<NnetStream>(decoder, 0, 0)),
      mSecond(MakeSharedNoThrow<NnetStream>(decoder, kSecondStreamOffset, 1)),
      mPcm(decoder->mChunkBytes, 0) {}

DoubleStreamDecoder::~DoubleStreamDecoder() = default;

bool DoubleStreamDecoder::CheckNeedToDecode() const {
    if (mDecoder == nullptr || mFirst == nullptr || mSecond == nullptr) {
        LOGW("decoder or nnet stream is null");
        return false;
    }
    // True once a further whole chunk has arrived. Outside batch form a reported wake-up makes it
    // false for the rest of the recognition.
    return mDecoder->mReceivedChunks > mDecoder->mDecodedChunks &&
           (mDecoder->mBatchMode || !mDecoder->mWakeupReported);
}

// The streams run once per chunk, on the buffer that completes it.
void DoubleStreamDecoder::Decode(unsigned char* /*data*/, unsigned /*length*/) {
    if (!CheckNeedToDecode()) {
        return;
    }
    E2EDecoder& decoder = *mDecoder;
    // Counted before anything can fail, so that a chunk that cannot be decoded is passed over and
    // not tried again with the next buffer.
    ++decoder.mDecodedChunks;
    // The user's own wake words are not this network's; the chunks are still counted for the
    // synchronisation points.
    if (decoder.mBatchMode && decoder.mHasSelfDefWords) {
        return;
    }
    // Returns at once when the computer exists; otherwise this is a new attempt after a failed
    // creation.
    if (!decoder.CreateNNComputer()) {
        LOGE("recreate nnet computer fail");
        return;
    }
    const unsigned char* chunk = ReadChunk();
    // The results are reused members, so the last chunk's verdicts must not pass for this one's.
    mFirstResult.valid = false;
    mSecondResult.valid = false;
    // Two separate statements, not one || expression: the second stream has to take in the chunk
    // even when the first has found a word.
    const bool firstFound = mFirst->Decode(chunk, mFrames, mFirstResult);
    const bool secondFound = mSecond->Decode(chunk, mFrames, mSecondResult);
    if (firstFound || secondFound) {
        decoder.mWakeupReported = true;
        decoder.CallbackResult(Choose(mFirstResult, mSecondResult, Sought::kWakeup));
        // Empties the chunk buffer and both streams, so that the audio of this wake-up is not
        // found again. The two results are left alone, as the choice below still reads them.
        Reset();
        LOGI("e2e recognize success");
    }
    // Also reached after a wake-up, so that a report already waiting moves on by this chunk.
    decoder.ReportChunk(Choose(mFirstResult, mSecondResult, Sought::kReport));
}

const unsigned char* DoubleStreamDecoder::ReadChunk() {
    const E2EDecoder& decoder = *mDecoder;
    if (decoder.mChunkBuf == nullptr ||
        decoder.mChunkBuf->WriteSilenceBuf(mPcm.data(), static_cast<unsigned>(mPcm.size())) < mPcm.size()) {
        return nullptr;
    }
    const auto channels = static_cast<uint32_t>(decoder.mDataChannelNum);
    // With 2 channels, a chunk of 25600 bytes holds 25600 / (2 * 640) = 20 hops per channel.
    mFrames.Begin(static_cast<uint32_t>(mPcm.size()) / (channels * kHopBytes), channels);
    return mPcm.data();
}

void DoubleStreamDecoder::FinalDecodeProcess() {
    if (mDecoder == nullptr) {
        LOGW("decoder is null");
        return;
    }
    if (mDecoder->mBatchMode) {
        return;
    }
    // A recognition that is stopped or cancelled from outside ends without a no-speech result.
    if (mDecoder->IsStopping() || mDecoder->IsCancelling()) {
        LOGI("decoder finish, cancal: %{public}d, stop: %{public}d", mDecoder->IsCancelling(),
             mDecoder->IsStopping());
        return;
    }
    if (!mDecoder->mWakeupReported) {
        mDecoder->CallbackResult(nullptr);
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

const E2EResult* DoubleStreamDecoder::Choose(const E2EResult& first, const E2EResult& second,
                                             Sought sought) const {
    const bool batch = mDecoder->mBatchMode;
    const auto rowOf = [batch](const E2EResult& result, uint32_t r) { return result.VerdictOf(r, batch); };
    const auto matches = [sought](const E2EChannelVerdict* verdict) {
        return verdict != nullptr && (sought == Sought::kWakeup ? verdict->type == E2EResultType::kWakeup
                                                                : verdict->hasReport && verdict->report);
    };
    const auto scoreOf = [](const E2EChannelVerdict* verdict) {
        return verdict != nullptr ? verdict->score : 0.0;
    };
    const uint32_t rows = batch ? static_cast<uint32_t>(mDecoder->mDataChannelNum) : 1;
    // An invalid result goes in as null, so its old verdicts cannot match.
    const int chosen = PickStream(first.valid ? &first : nullptr, second.valid ? &second : nullptr, rows,
                                  rowOf, matches, scoreOf);
    return chosen == 1 ? &first : chosen == 2 ? &second : nullptr;
}

std::string DoubleStreamDecoder::GetPhoneResultString(const std::string& text1, const std::string& text2,
                                                      const std::string& key,
                                                      const std::string& value) const {
    return ResultText(text1, text2, key, value, false);
}

std::string DoubleStreamDecoder::GetCdcResultString(const std::string& text1, const std::string& text2,
                                                    const std::string& key, const std::string& value) const {
    return ResultText(text1, text2, key, value, true);
}

std::string DoubleStreamDecoder::ResultText(const std::string& text1, const std::string& text2,
                                            const std::string& key, const std::string& value,
                                            bool batch) const {
    Json::Value root1;
    Json::Value root2;
    const bool parsed1 = Parse(text1, root1);
    const bool parsed2 = Parse(text2, root2);
    // Outside batch form the root object itself serves as the only row.
    const auto rowOf = [batch](const Json::Value& root, uint32_t r) { return batch ? &Row(root, r) : &root; };
    const auto matches = [&](const Json::Value* row) { return Matches(*row, key, value); };
    const auto scoreOf = [](const Json::Value* row) { return ScoreOf(*row); };
    const uint32_t rows = batch ? static_cast<uint32_t>(mDecoder->mDataChannelNum) : 1;
    const int chosen =
        PickStream(parsed1 ? &root1 : nullptr, parsed2 ? &root2 : nullptr, rows, rowOf, matches, scoreOf);
    // Returns the input text as it came, not a rewritten form of the parsed JSON.
    return chosen == 1 ? text1 : chosen == 2 ? text2 : std::string();
}

}  // namespace AudioEngine::Speech::Asr
