/*
 * Follows the best path from chunk to chunk and derives the accepted words and the signs to quit
 * or reset. Transition and word ids are kept in lists beside the index of the arc that gave them,
 * so a new path costs only its changed tail. PostProcess() reads the path, looks up texts,
 * compares phones with the chunk before and then matches or writes the final result. CheckQuit()
 * and CheckReset() judge the state this leaves, so they belong after it.
 */
#include "kws/Nnet2PostProcessor.h"

#include <algorithm>
#include <utility>

#include "config/LocalAsrEngineParams.h"
#include "decoder/KaldiDecoderResource.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "Nnet2PostProcessor";

// Transition ids up to this one belong to the silence phones.
constexpr int32_t kSilenceTransitionId = 20;
constexpr size_t kResetSilenceFrames = 14;
constexpr int kMinChunksBetweenResets = 15;

}  // namespace

void Nnet2PostProcessor::InitParams() {
    mResource.reset();
    mEngineParams.reset();
    mScoreMatcher.reset();
    mRepeatCount = 0;
    mNoNewWordsMs = 0;
    mUnconfPhoneNum = 0;
    mResetCounter = 0;
    mNoWordsRaised = false;
    mWordsDetected = false;
    mLastWord.clear();
    mMatchedWords.clear();
    mLastPhoneScores.clear();
    mAlignment.clear();
    mAlignmentArcs.clear();
    mWordIds.clear();
    mWordArcs.clear();
    mWords.clear();
    // The path's number and length are cleared together with the id lists: if they survived, arcs
    // could count as kept although their ids are gone.
    mPathNumber = 0;
    mPathArcs = 0;
}

bool Nnet2PostProcessor::InitProcessor(std::shared_ptr<KaldiDecoderResource> resource,
                                       std::shared_ptr<LocalAsrEngineParams> params) {
    if (!resource || !params) {
        LOGE("resource in is null");
        return false;
    }
    // InitParams() drops the resource and parameters too, so it has to run before they are stored.
    // Both came by value, so they stay alive even if they are the very objects being dropped.
    InitParams();
    mResource = std::move(resource);
    mEngineParams = std::move(params);
    mScoreMatcher = MakeSharedNoThrow<KaldiScoreMatcher>(mResource, mEngineParams);
    if (!mScoreMatcher) {
        LOGE("mScoreMatcher malloc error");
        return false;
    }
    return true;
}

void Nnet2PostProcessor::ReleaseProcessor() {
    PostProcessor::ReleaseProcessor();
    mScoreMatcher.reset();
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<int32_t>().swap(mAlignment);
    std::vector<size_t>().swap(mAlignmentArcs);
    std::vector<int>().swap(mWordIds);
    std::vector<size_t>().swap(mWordArcs);
    std::vector<std::string>().swap(mWords);
    mPathNumber = 0;
    mPathArcs = 0;
    MatchedWords().swap(mMatchedWords);
    std::vector<PhonemeScore>().swap(mLastPhoneScores);
    std::vector<PhonemeScore>().swap(mPhoneScoresScratch);
}

void Nnet2PostProcessor::PostProcess(const PostProcessInfo& info, std::string& result) {
    result.clear();
    if (!mScoreMatcher) {
        return;
    }
    GetDecSentence(info);
    Id2Words();
    CheckDetectedWords();
    // Needs the flag from CheckDetectedWords(), which selects the wait that applies.
    mNoWordsRaised = CheckNewWordsRaisedByScore(info.bestPath);
    if (info.isFinal) {
        GenerateResult(result);
    } else {
        MiddleProcess(info, result);
    }
}

void Nnet2PostProcessor::MiddleProcess(const PostProcessInfo& info, std::string& result) {
    const int count = mScoreMatcher->MatchTargetWords({&info, &mWordIds, info.useFinalThres, false},
                                                      mMatchedWords, &mUnconfPhoneNum);
    CalRepeatChunkNum(count, count > 0 ? mMatchedWords.back().first : std::string());
    result.clear();
    for (const auto& matched : mMatchedWords) {
        result += matched.first;
    }
}

void Nnet2PostProcessor::GetDecSentence(const PostProcessInfo& info) {
    const std::vector<PathArc>& path = info.bestPath;
    const size_t same = KeptArcs(info, mPathNumber, mPathArcs);
    // Arc indices ascend, so cutting from the back is enough. With ids from arcs 0, 2, 3 and 5 and
    // the first 3 arcs unchanged, those of 0 and 2 stay and reading goes on at arc 3.
    for (; !mAlignmentArcs.empty() && mAlignmentArcs.back() >= same; mAlignmentArcs.pop_back()) {
        mAlignment.pop_back();
    }
    for (; !mWordArcs.empty() && mWordArcs.back() >= same; mWordArcs.pop_back()) {
        mWordIds.pop_back();
    }
    // Only shrinks: growing would add empty texts that Id2Words() would take for words already
    // looked up.
    mWords.resize(std::min(mWords.size(), mWordIds.size()));
    for (size_t index = same; index < path.size(); ++index) {
        const PathArc& arc = path[index];
        // An id of 0 means that the arc carries none, so one arc can add to both lists, to one or
        // to neither.
        if (arc.transitionId != 0) {
            mAlignment.push_back(arc.transitionId);
            mAlignmentArcs.push_back(index);
        }
        if (arc.wordId != 0) {
            mWordIds.push_back(arc.wordId);
            mWordArcs.push_back(index);
        }
    }
    mPathNumber = info.pathNumber;
    mPathArcs = path.size();
    if (mScoreMatcher) {
        mScoreMatcher->FollowPath(info);
    }
}

// Only the words that are new since the last path are looked up and logged.
void Nnet2PostProcessor::Id2Words() {
    for (size_t i = mWords.size(); i < mWordIds.size(); ++i) {
        mWords.push_back(mResource->FindWord(mWordIds[i], false));
        LOGI("[%{public}lu : %{public}s]", static_cast<unsigned long>(i), mWords.back().c_str());
    }
}

// Accepting A, A, nothing and A in four chunks gives the counts 1, 2, 0 and 1.
void Nnet2PostProcessor::CalRepeatChunkNum(int count, const std::string& text) {
    if (count == 0) {
        mLastWord.clear();
        mRepeatCount = 0;
    } else if (text == mLastWord) {
        ++mRepeatCount;
    } else {
        mLastWord = text;
        mRepeatCount = 1;
    }
}

bool Nnet2PostProcessor::CheckNewWordsRaisedByScore(const std::vector<PathArc>& path) {
    std::vector<PhonemeScore>& scores = mPhoneScoresScratch;
    mScoreMatcher->GetPhonemeScore(path, scores);
    // Only the phones and their order are compared; a changed score alone does not count as
    // progress. Two empty lists are equal, so time before the first phone counts as waiting.
    bool same = scores.size() == mLastPhoneScores.size();
    for (size_t i = 0; same && i < scores.size(); ++i) {
        same = scores[i].phone == mLastPhoneScores[i].phone;
    }
    // With chunks of 100 ms and a limit of 300 ms, the third unchanged chunk in a row returns
    // true. That return may skip the swap below because the stored phones equal the new ones.
    if (same) {
        mNoNewWordsMs += mEngineParams->chunk_length_ms_;
        const int limit =
            mWordsDetected ? mEngineParams->new_words_wait_time_ms_ : mEngineParams->vad_front_wait_time_ms_;
        if (mNoNewWordsMs >= limit) {
            LOGI("new words not raised more than %{public}d ms", limit);
            return true;
        }
    } else {
        mNoNewWordsMs = 0;
    }
    mLastPhoneScores.swap(scores);
    return false;
}

bool Nnet2PostProcessor::CheckQuit() {
    if (!mEngineParams) {
        return false;
    }
    const auto repeat = static_cast<uint32_t>(mEngineParams->mJudgeParams.repeat_chunk_num_thres_);
    const bool stopRepeat = mRepeatCount >= repeat;
    if (stopRepeat || mNoWordsRaised) {
        LOGI("check Quit: NoWordsRaised is %{public}d, stopRepeat is %{public}d",
             static_cast<int>(mNoWordsRaised), static_cast<int>(stopRepeat));
        return true;
    }
    return false;
}

// Counts from the back up to the first id above the bound: ids 35, 12, 7 and 20 with a bound of 20
// give 3.
size_t Nnet2PostProcessor::TrailingSilenceFrames(int32_t bound) const {
    size_t count = 0;
    for (auto id = mAlignment.rbegin(); id != mAlignment.rend() && *id <= bound; ++id) {
        ++count;
    }
    return count;
}

bool Nnet2PostProcessor::CheckReset() {
    // The counter starts at 0 and grows with each call that gives no reset, so the first reset
    // comes at the 17th call at the earliest. It restarts at 1, which puts later resets at least
    // 16 calls apart.
    if (TrailingSilenceFrames(kSilenceTransitionId) >= kResetSilenceFrames &&
        mResetCounter > kMinChunksBetweenResets) {
        mResetCounter = 1;
        return true;
    }
    ++mResetCounter;
    return false;
}

}  // namespace AudioEngine::Speech::Asr
