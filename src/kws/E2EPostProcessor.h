#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/NevoAiConfParams.h"
#include "decoder/PostProcessor.h"
#include "kws/E2EResult.h"

namespace AudioEngine::Speech::Asr {

// Turns the raw outputs of the end-to-end keyword network into a result per chunk: a softmax over the K
// classes of each channel, the best class among the rows of "OutConfig" that name a word, and whether it
// passed that row's threshold. The rows are looked up by position with the class id. The decoder keeps
// the result as values and has its text written only when it sends it.
//
// Made by E2EDecoder itself, never by the scenario factory. One decode thread; no locks.
class E2EPostProcessor : public PostProcessor {
public:
    static constexpr int kMaxClasses = 50;

    // Keeps a copy of the network settings. False, with the reason logged, for a class count outside
    // 1..kMaxClasses or a row whose class id is not below the class count.
    bool InitProcessor(std::shared_ptr<KaldiDecoderResource> resource,
                       std::shared_ptr<LocalAsrEngineParams> params) override;

    // Middle and final chunks are treated alike. Judge() gives the values, PostProcess() their text.
    void Judge(const PostProcessInfo& info, E2EResult& result);
    void PostProcess(const PostProcessInfo& info, std::string& result) override;

    // The text of a valid result of this post-processor; empty for an invalid one.
    virtual void WriteResult(const E2EResult& result, std::string& text) const = 0;

    bool CheckQuit() override { return false; }

protected:
    // The best scoring class of one channel, and whether it passed.
    struct ChannelChoice {
        double prob = 0;
        bool hit = false;
        int firstHitId = -1;  // the class that passed first since the last result
        int bestId = -1;
    };

    virtual void InitParams();
    virtual void MiddleProcess(const PostProcessInfo& info) = 0;
    // Fills the verdicts of `result`, or leaves it invalid.
    virtual void GenerateKwsResult(E2EResult& result) = 0;

    // Chooses over the K outputs at `outputs`; the hit flag and first hit id change only when the best
    // class is a row position.
    void Choose(const float* outputs, ChannelChoice& choice);

    // The row that the class id names by position, or null.
    const E2EOutJudge* RowAt(int id) const;

    // The verdict on a choice, with the first hit made the word that woke and then forgotten.
    E2EChannelVerdict Verdict(ChannelChoice& choice) const;

    static const char* TypeName(E2EResultType type);

    int mClassCount = 0;
    std::vector<E2EOutJudge> mRows;
    double mReportDelta = 0;
    std::vector<float> mCloudThres;  // by class id

private:
    // exp(max(x[k] - max x, -740)), the terms of one softmax.
    std::array<double, kMaxClasses> mExps{};
};

}  // namespace AudioEngine::Speech::Asr
