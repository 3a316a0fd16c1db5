// What a TDNN decoder reports: the texts of its chunks, and the end of the recognition.
#include <algorithm>
#include <cstddef>

#include <json/value.h>

#include <murmel/EngineTypes.h>

#include "config/LocalAsrEngineParams.h"
#include "decoder/tdnn/TdnnDecoder.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

// Every step of the path, the first arc without labels and the epsilon arcs included, since the
// verification counts frames on all of them. The first `same` steps are those of the last path.
void ToPathArcs(const kaldi::Lattice& path, size_t same, const kaldi::TransitionModel& model,
                std::vector<PathArc>& arcs) {
    // Keeps the shared steps and drops the rest. With 8 arcs held and same = 5, 5 stay and copying
    // starts at the sixth arc of the path; with only 3 held, 3 stay and it starts at the fourth.
    // The path must have at least as many arcs as are kept, or the start would lie beyond its end.
    arcs.resize(std::min(same, arcs.size()));
    for (auto arc = path.Arcs().begin() + static_cast<std::ptrdiff_t>(arcs.size()); arc != path.Arcs().end();
         ++arc) {
        // Label 0 is epsilon and no transition id, so it must not reach the model; such a step
        // gets phone 0.
        const int32_t phone = arc->ilabel != 0 ? model.TransitionIdToPhone(arc->ilabel) : 0;
        arcs.push_back({arc->ilabel, phone, arc->olabel, arc->weight.graphCost, arc->weight.acousticCost});
    }
}

}  // namespace

// Brings mInfo.bestPath up to date with the search's best path and has it post-processed.
// mPathFollower carries over from call to call and tells how many leading arcs are unchanged, so
// it and bestPath have to advance together. True means that there is text, not merely that a path
// was found.
bool TdnnDecoder::GetBestResult(bool final, std::string& text) {
    if (!GetFramesDecoded()) {
        return false;
    }
    mKaldiDecoder->GetBestPath(final, &mLattice, &mLattice2, &mPathFollower);
    if (mLattice.NumStates() == 0 && mLattice2.NumStates() == 0) {
        LOGW("Empty mLattice");
        mPathFollower = {};  // mInfo.bestPath stays as it was
        return false;
    }
    ToPathArcs(mLattice, mPathFollower.sameArcs, mDecoderResource->TransModel(), mInfo.bestPath);
    // Limited to the arcs really held, since the post-processor gets this count together with
    // bestPath.
    mInfo.sameArcs = std::min(mPathFollower.sameArcs, mInfo.bestPath.size());
    ++mInfo.pathNumber;
    GetPostProcessResult(final, false, text);
    mResultText = text;
    return !text.empty();
}

// The two flags are separate: partial results pass false and false, the last decoded path has
// final true with end still false, and only the closing call of FinalDecodeProcess() sets both.
void TdnnDecoder::GetPostProcessResult(bool final, bool end, std::string& text) {
    PostProcessInfo& info = mInfo;
    info.reportPcm = mReport.Ring();
    info.useFinalThres = final;
    info.isFinal = end;
    info.lowThresEnabled = mLowThresReport;
    int32_t base = 0;
    if (mKaldiDecoder != nullptr) {
        mKaldiDecoder->GetBaseFrame(base);
    }
    // Makes frame numbers count from before this Kaldi decoder: 300 earlier frames and a base of
    // 120 give 420. Without a decoder the base stays 0.
    info.frameOffset = static_cast<int>(mFramesBeforeDecoder + base);
    info.channel = mChannel;
    info.trunksDecoded = mDecodedChunks;
    info.framesPerChunk = static_cast<int>(mChunkSamples / kSamplesPerFrame);
    info.decoderId = GetDecoderId();
    text.clear();
    const auto lock = mEngineParams->LockForReading();
    mPostProcessor->PostProcess(info, text);
}

// Decodes what is left, then reports once. An early stop skips the decoding but still gets its
// final result, while a cancellation, tested before and after the decoding, reports nothing.
void TdnnDecoder::FinalDecodeProcess() {
    if (mToCancel) {
        LOGI("decoder cancelled");
        return;
    }
    std::string text;
    if (!mEarlyStop) {
        if (mChunkFill > 0) {
            LOGI("decode remain chunk");
            DecodeOneChunk(mChunkFill, false, true);
            GetBestResult(false, text);
            // Counted after its result, so the post-processor saw the number of chunks before this
            // one. The final chunk below is not counted.
            ++mDecodedChunks;
        }
        {
            // The lock ends with this block, because GetBestResult() below takes it again for
            // post-processing.
            const auto lock = mEngineParams->LockForReading();
            mEarlyStop = mPostProcessor->CheckQuit();
        }
        if (!mEarlyStop) {
            LOGI("decode final chunk");
            DecodeOneChunk(0, true, true);
            if (GetBestResult(true, text)) {
                Notify(ASR_EVENT_PARTIAL_RESULT, text);
            }
        }
    }
    if (mToCancel) {
        LOGI("decoder cancel bef resc");
        return;
    }
    // This clears the text first, so the final result comes from this call alone, made on the best
    // path that the last GetBestResult() left.
    GetPostProcessResult(true, true, text);
    CallbackResult(text);
}

// An empty result becomes a "no_speech" object, so listeners get JSON in either case. The events
// keep a fixed order: decoding finished, partial text, result, end of recognition, and a timeout
// error last.
void TdnnDecoder::CallbackResult(std::string& result) {
    if (result.empty()) {
        Json::Value noSpeech;
        noSpeech["result_type"] = "no_speech";
        noSpeech["channel"] = mChannel;
        result = noSpeech.toStyledString();
    }
    if (mDecodedChunks != 0) {
        Notify(ASR_EVENT_DECODE_FINISHED);
    }
    NofifyPartialRestult(ParseFinalResult(result));
    Notify(ASR_EVENT_RESULT, result);
    if (!mToStop) {
        Notify(ASR_EVENT_RECOGNITION_END);  // the engine is to stop the recognition
    }
    // Widened to 64 bits before multiplying, so a long recognition does not wrap. The limit itself
    // still passes: with 40 ms chunks and 10000 ms, 250 chunks are in time and 251 (10040 ms) are
    // not. The error follows the result and does not replace it.
    if (uint64_t{mDecodedChunks} * mSettings.chunkMs > mSettings.timeoutMs) {
        LOGI("recongnize timeOut");
        if (mListener != nullptr) {
            mListener->Notify(ASR_EVENT_ERROR, ENGINE_ERROR_TIMEOUT, 0, "");
        }
    }
}

// Joins the words of a "raw" result without separators: "ab" and "cd" give "abcd". Another type,
// "no_speech" included, gives an empty string.
std::string TdnnDecoder::ParseFinalResult(const std::string& result) const {
    Json::Value root;
    if (!Utils::StringUtil::ParseJsonStr(result, root) || !root.isObject()) {
        LOGW("Parse json failed");
        return "";
    }
    if (!root.isMember("result_type")) {
        LOGW("json result no type");
        return "";
    }
    std::string words;
    // A missing "result" reads as null, which is no array, and so yields no words.
    const Json::Value& items = root["result"];
    if (root["result_type"] == "raw" && items.isArray()) {
        for (const Json::Value& item : items) {
            if (item.isObject() && item["word"].isString()) {
                words += item["word"].asString();
            }
        }
    }
    return words;
}

}  // namespace AudioEngine::Speech::Asr
