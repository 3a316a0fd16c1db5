/*
 * Produces phone strings for Chinese text and for pinyin in letters. Chinese text is looked up as
 * a whole word first, and if that is absent the readings of its characters are combined. Letters
 * are split into syllables, which take the tones that the dictionary has for them. These last two
 * paths hold a list of candidates for each piece and let Combinations draw a limited sample.
 * Phones and pinyin are matched by index, so what is added to one list must be added to the other.
 */
#include "graph/dict/ChnPronouncer.h"

#include <string_view>

#include "graph/dict/CharactorHandler.h"
#include "graph/dict/Combinations.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/UtfConverter.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Combinations::Fastest;
using Utils::StringUtil;
using Strings = std::vector<std::string>;

constexpr char kLogTag[] = "FstMaker";
constexpr uint64_t kReadingLimit = 100;
constexpr std::string_view kTones = "12345";

// Wake phrases that are also spoken as two halves, with a pause in the middle only.
constexpr struct {
    const char* pauseAfterEverySyllable;
    const char* pauseInTheMiddle;
} kHalvedPhrases[] = {
    {"N IY3 SIL HH AW4 SIL D UW1 SIL D UW1", "N IY3 HH AW4 SIL D UW1 D UW1"},
    {"N IY3 SIL HH AW3 SIL D UW1 SIL D UW1", "N IY3 HH AW3 SIL D UW1 D UW1"},
    {"K EH1 SIL W AA1 SIL K EH1 SIL W AA1", "K EH1 W AA1 SIL K EH1 W AA1"},
};

// {"N IY3", "HH AW3"} becomes "N IY3 SIL HH AW3" with silence and "N IY3 HH AW3" without.
std::string LinkPhonemes(const Strings& syllables, bool withSilence) {
    return StringUtil::Join(syllables, withSilence ? " SIL " : " ");
}

std::string LinkPinyin(const Strings& syllables) {
    return "(" + StringUtil::Join(syllables, ")^(") + ")";
}

void AddSilenceVariants(const Strings& syllables, const std::string& pinyin, Strings& phones,
                        Strings& pinyins) {
    const std::string paused = LinkPhonemes(syllables, true);
    phones.push_back(paused);
    pinyins.push_back(pinyin);
    // Matches only these exact phones and tones. The halved form is added beside the fully paused
    // one, under the same pinyin.
    for (const auto& phrase : kHalvedPhrases) {
        if (paused == phrase.pauseAfterEverySyllable) {
            phones.emplace_back(phrase.pauseInTheMiddle);
            pinyins.push_back(pinyin);
        }
    }
}

}  // namespace

ChnPronouncer::ChnPronouncer(const Utils::TrieUtils& tries, const PinyinDict& pinyinDict, bool insertSilence)
    : mTries(tries), mPinyinDict(pinyinDict), mInsertSilence(insertSilence) {}

void ChnPronouncer::GetChnWordPronunciation(const std::u16string& text, Strings& phones,
                                            Strings& pinyins) const {
    std::vector<Strings> phoneLists;
    Strings names;
    if (mTries.TrieChnWordsExist(text)) {
        phoneLists = mTries.TrieChnWordsPhSearch(text);
        for (const Strings& syllables : mTries.TrieChnWordsPySearch(text)) {
            names.push_back(LinkPinyin(syllables));
        }
    } else {
        GenChnOovPhonemes(text, phoneLists, names);
    }

    pinyins = names;
    phones.clear();
    for (const Strings& syllables : phoneLists) {
        phones.push_back(LinkPhonemes(syllables, false));
    }
    if (mInsertSilence) {
        // Runs over phoneLists because phones grows inside the loop. The plain readings stay in
        // front and the paused ones follow.
        for (size_t i = 0; i < phoneLists.size(); ++i) {
            AddSilenceVariants(phoneLists[i], names[i], phones, pinyins);
        }
    }
}

void ChnPronouncer::GenChnOovPhonemes(const std::u16string& text, std::vector<Strings>& phoneLists,
                                      Strings& pinyins) const {
    phoneLists.clear();
    Combinations::Candidates characterPhones;
    Combinations::Candidates characterPinyins;
    for (const std::u16string& character : Utils::TrieUtils::SplitWordsToWord(text)) {
        if (!mTries.TrieChnWordsExist(character)) {
            LOGE("unknow char in word");
            // No reading has been added yet, so an unknown character leaves no partial result.
            return;
        }
        // A record starts with pinyin, so even a damaged one has pinyin for all its phones.
        characterPhones.push_back(mTries.TrieChnWordPhSearch(character));
        characterPinyins.push_back(mTries.TrieChnWordPySearch(character));
    }
    // Sample counts an empty list of pieces as one combination, which would come out as an empty
    // reading.
    if (characterPhones.empty()) {
        return;
    }
    // One choice indexes both lists, which keeps the phones and pinyin of a character together.
    // With 2 and 3 readings the order is 0-0, 0-1, 0-2, 1-0, 1-1, 1-2.
    for (const auto& choice : Combinations::Sample(characterPhones, Fastest::LAST_PIECE, kReadingLimit)) {
        phoneLists.push_back(Combinations::Pick(characterPhones, choice));
        pinyins.push_back(LinkPinyin(Combinations::Pick(characterPinyins, choice)));
    }
}

bool ChnPronouncer::GetPinyinWordPronunciation(const std::u16string& text, Strings& phones) const {
    const std::string pinyin = Utils::UtfConverter::ToUtf8(CharactorHandler::GetInstance()->ToUpper(text));
    std::vector<Utils::ChineseSyllable> syllables;
    if (!Utils::FuzzyProcess::AnalysisChnSyllable(pinyin, syllables)) {
        return false;
    }
    Combinations::Candidates tones;
    for (const Utils::ChineseSyllable& syllable : syllables) {
        tones.push_back(OutPutSyllables(syllable));
    }

    // A syllable with no tone in the dictionary leaves an empty list, so there are no choices and
    // the result is false. The first syllable's tone changes fastest.
    const auto choices = Combinations::Sample(tones, Fastest::FIRST_PIECE, kReadingLimit);
    for (const auto& choice : choices) {
        const Strings chosen = Combinations::Pick(tones, choice);
        phones.push_back(LinkPhonemes(chosen, false));
        // A lone syllable has no gap, and its paused form would duplicate the plain one.
        if (mInsertSilence && chosen.size() > 1) {
            phones.push_back(LinkPhonemes(chosen, true));
        }
    }
    return !choices.empty();
}

Strings ChnPronouncer::OutPutSyllables(const Utils::ChineseSyllable& syllable) const {
    Strings candidates;
    for (const char tone : kTones) {
        if (!mPinyinDict.HasSyllable(syllable.mInitial + syllable.mFinal + tone)) {
            continue;
        }
        Strings phones = mPinyinDict.GetPhones(syllable.mInitial);
        // Only the phones of the final take the tone, as in "N IY3", where N belongs to the
        // initial.
        for (const std::string& phone : mPinyinDict.GetPhones(syllable.mFinal)) {
            phones.push_back(phone + tone);
        }
        candidates.push_back(StringUtil::Join(phones, " "));
    }
    return candidates;
}

}  // namespace AudioEngine::Speech::Asr
