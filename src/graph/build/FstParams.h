#pragma once

#include <cstdint>

namespace AudioEngine::Speech::Asr {

// The settings of one graph build. Target words are what a grammar is there to recognise;
// auxiliary words only surround them.
struct FstParams {
    // Grammar mode: any word may follow the word, at the price of backing off.
    bool mTgtWordsAddBackoff = false;
    bool mAuxWordsAddBackoff = false;

    // Grammar mode: the word can be reached through a bigram only.
    bool mTgtWordsIsUsr = false;
    bool mAuxWordsIsUsr = false;

    // The word may also be spoken with pauses between its syllables.
    bool mTgtWordsInsertSilence = false;
    bool mAuxWordsInsertSilence = false;

    // Instruction mode: any word may follow a command word, or an enrolled word.
    bool mTgtBigramAddBackoff = false;
    bool mUsrBigramAddBackoff = false;

    // Slot words are named after their pinyin, one graph word for each reading.
    bool mConv2PinyinEnable = false;

    // Must be those of the decision tree.
    int32_t mContextWidth = 3;
    int32_t mCentralPosition = 1;
};

}  // namespace AudioEngine::Speech::Asr
