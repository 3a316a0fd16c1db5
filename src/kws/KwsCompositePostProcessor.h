#pragma once

#include <cstdint>
#include <string>

#include <json/forwards.h>

#include "kws/KwsPostProcessor.h"

namespace AudioEngine::Speech::Asr {

// The post-processor of the composites' Kaldi children. Every chunk gives a JSON object: a wake-up,
// a low-threshold report, a pre-wakeup or an unconfident result, with the word's frames counted within
// the last window of at most 200 frames (2 s) of audio and, for a wake-up, the word's energy in dB.
// While the cloud report is on, the object also says whether its audio should be reported.
class KwsCompositePostProcessor : public KwsPostProcessor {
public:
    void PostProcess(const PostProcessInfo& info, std::string& result) override;

    // Right after a wake-up; else like the base, on the composites' wider silence bound.
    bool CheckReset() override;

    // Does nothing before InitProcessor().
    void UpdateMultimodalConfThres() override;

protected:
    void InitParams() override;
    void MiddleProcess(const PostProcessInfo& info, std::string& result) override;

private:
    // The word's frames within the window, and from its end to the window's end.
    struct Boundary {
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t endToEnd = 0;
    };

    static Boundary CalcBoundary(const PostProcessInfo& info, const WordsInfo& words);

    void GenerateWakeupResult(const PostProcessInfo& info, const WordsInfo& words, Json::Value& root);

    // The energy of the word's frames in the window's audio, which the ring holds; 0 when it cannot be
    // measured.
    static double WordEnergy(const PostProcessInfo& info, uint32_t window, const Boundary& bounds);
    void ProcessReportInfo(const WordsInfo& words, int channel, Json::Value& root) const;

    bool mWakeupPending = false;  // from a wake-up to the next CheckReset()
    int mCompositeResetCounter = 0;
};

}  // namespace AudioEngine::Speech::Asr
