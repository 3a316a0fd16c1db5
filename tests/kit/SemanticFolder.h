#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "kit/Files.h"
#include "kit/StandInModel.h"

namespace TestKit {

// The files of the command chain for `channels` channels, in a folder of their own or added to an engine's
// resource folder, with stand-in models whose outputs follow from their inputs:
//
// - "Vad" runs on every kVadFrames frames; a channel is speech when the mean of its window reaches
//   kSpeechLevel, or, when set, as ForceSpeech() says.
// - "Encoder" carries one counter per channel in its cache, type 0 and shape (channels, 1, 1). A chunk whose
//   first frame's mean reaches kSpeechLevel yields the frames (kFirstToken + counter, 0...) and (0...) and
//   counts up; any other chunk yields two zero frames.
// - "PredictSmallBatch" (batch 2) and "PredictLargeBatch" (batch kSlots) give each row the D values
//   (label, state, 0, 0) and the state state + 1, so the state counts a sequence's labels.
// - "Joint" scores, for each slot, the encoder frame's first value e against the prediction's first p: e
//   when e is not 0 and not p, otherwise the blank; by 10 against 0 for the blank and -10 for the others,
//   all moved by ShiftScores().
// - "Nlu" gives the intent (number of tokens - 3), or as ForceIntent() says.
//
// Token i reads "t<i>"; the vocabulary holds "[PAD]", "[UNK]" and the tokens from kFirstToken on; intent i
// is "cmd<i>" in English and "命令<i>" in Chinese, for 12 intents.
class SemanticFolder {
public:
    static constexpr uint32_t kBins = 128;
    static constexpr uint32_t kVadFrames = 5;
    static constexpr uint32_t kD = 4;  // the encoder frame and the prediction output
    static constexpr uint32_t kSmallBatch = 2;
    static constexpr uint32_t kLabels = 5856;
    static constexpr uint32_t kBlank = 5855;
    static constexpr uint32_t kFirstToken = 100;
    static constexpr uint32_t kVocabTokens = 40;
    static constexpr float kSpeechLevel = 0.0F;

    // In a new folder of its own.
    explicit SemanticFolder(unsigned channels);
    // Into `folder`, which outlives this.
    SemanticFolder(unsigned channels, const std::string& folder);

    unsigned Channels() const { return mChannels; }
    uint32_t Slots() const { return mSlots; }
    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }
    void Write(const std::string& name, std::string_view bytes) const;

    // The description of every model, which a test may change before it calls WriteConfig().
    Json::Value config;
    void WriteConfig() const;

    // 1: every channel speaks, 0: none does, -1: decide from the features.
    void ForceSpeech(int speech) { *mForcedSpeech = speech; }
    // The intent that "Nlu" gives from now on, or -1 for the count of tokens.
    void ForceIntent(int intent) { *mForcedIntent = intent; }
    // Adds `shift` to every score of "Joint" from now on.
    void ShiftScores(int shift) { *mScoreShift = shift; }

private:
    std::unique_ptr<TempDir> mOwnDir;
    std::string mPath;
    unsigned mChannels;
    uint32_t mSlots;
    std::shared_ptr<std::atomic<int>> mForcedSpeech = std::make_shared<std::atomic<int>>(-1);
    std::shared_ptr<std::atomic<int>> mForcedIntent = std::make_shared<std::atomic<int>>(-1);
    std::shared_ptr<std::atomic<int>> mScoreShift = std::make_shared<std::atomic<int>>(0);

public:
    StandInModel vad;
    StandInModel encoder;
    StandInModel predictSmall;
    StandInModel predictLarge;
    StandInModel joint;
    StandInModel nlu;
};

// The vocabulary id of token kFirstToken + i.
constexpr uint32_t VocabId(uint32_t i) {
    return 2 + i;
}

}  // namespace TestKit
