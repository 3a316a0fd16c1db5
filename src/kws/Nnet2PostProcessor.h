#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/PostProcessor.h"
#include "kws/KaldiScoreMatcher.h"

namespace AudioEngine::Speech::Asr {

// The base of the Kaldi decoders' post-processors. Per chunk it reads the words of the best path,
// verifies the target words among them phone by phone, counts the chunks in a row that end on the
// same accepted word, and notices when the path stops changing. A middle chunk gives the accepted
// texts, run together; the final chunk gives GenerateResult(), which reports what the last middle
// chunk accepted without matching again.
class Nnet2PostProcessor : public PostProcessor {
public:
    // False, with the reason logged, without a resource or parameters or when no matcher can be made.
    bool InitProcessor(std::shared_ptr<KaldiDecoderResource> resource,
                       std::shared_ptr<LocalAsrEngineParams> params) override;
    void PostProcess(const PostProcessInfo& info, std::string& result) override;
    void ReleaseProcessor() override;

    // When the same word was accepted in enough chunks in a row, or the path stopped changing.
    bool CheckQuit() override;

    // After a long silence at the end of the path, at most once in 16 chunks.
    bool CheckReset() override;

protected:
    // Forgets the recognition.
    virtual void InitParams();

    // The final result. Empty here.
    virtual void GenerateResult(std::string& /*result*/) {}
    virtual void MiddleProcess(const PostProcessInfo& info, std::string& result);

    // Reads the transition and word ids of the path, and the texts of the words. What the arcs that are as at
    // the call before gave is kept.
    void GetDecSentence(const PostProcessInfo& info);
    void Id2Words();
    void CheckDetectedWords() { mWordsDetected = !mWords.empty(); }

    // Counts the chunks in a row whose last accepted word is `text`; no word (`count` 0) ends the run.
    void CalRepeatChunkNum(int count, const std::string& text);

    // Whether the phones of the path have stayed the same for longer than the configured wait.
    bool CheckNewWordsRaisedByScore(const std::vector<PathArc>& path);

    // The trailing transition ids of the last path up to `bound`, which are silence.
    size_t TrailingSilenceFrames(int32_t bound) const;

    std::vector<int32_t> mAlignment;  // the transition ids of the last path, one per frame
    std::vector<int> mWordIds;
    std::vector<std::string> mWords;
    std::vector<size_t> mAlignmentArcs;  // the arc of the path that gave each
    std::vector<size_t> mWordArcs;
    uint64_t mPathNumber = 0;  // of the last path read
    size_t mPathArcs = 0;
    bool mWordsDetected = false;
    bool mNoWordsRaised = false;

    MatchedWords mMatchedWords;  // what the last middle chunk accepted
    std::shared_ptr<KaldiScoreMatcher> mScoreMatcher;
    std::vector<PhonemeScore> mLastPhoneScores;
    std::vector<PhonemeScore> mPhoneScoresScratch;  // the segmentation of this chunk
    std::string mLastWord;
    uint32_t mRepeatCount = 0;
    int mNoNewWordsMs = 0;
    int mUnconfPhoneNum = 0;
    int mResetCounter = 0;
};

}  // namespace AudioEngine::Speech::Asr
