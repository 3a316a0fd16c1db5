/*
 * Checks how Chinese text, Latin letters and digits become phone strings. The fixture writes two
 * small dictionaries, opens them in TrieUtils and loads a pinyin table, and the helpers run a
 * fresh pronouncer on these shared tables. Chinese text is looked up as a word and then by
 * character; letters are tried as pinyin, as an English word or letter by letter. With silence on,
 * variants with SIL between the parts are added. Long words are held to a bounded number of
 * readings.
 */
#include <gmock/gmock.h>

#include "graph/dict/EngPronouncer.h"
#include "kit/Files.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Strings = std::vector<std::string>;
using testing::AllOf;
using testing::Ge;
using testing::Le;
using testing::SizeIs;

class PronouncerTest : public testing::Test {
protected:
    void SetUp() override {
        // Chinese records alternate pinyin and phones, one pair per character, so 柯瓦柯瓦 holds four
        // pairs for one reading, while 好 holds two pairs for two readings. English records hold
        // phones only.
        Write("chn", {{"你", {"ni3", "N IY3"}},
                      {"好", {"hao3", "HH AW3", "hao4", "HH AW4"}},
                      {"1", {"yi1", "Y IY1", "yao1", "Y AW1"}},
                      {"柯瓦柯瓦", {"ke1", "K EH1", "wa1", "W AA1", "ke1", "K EH1", "wa1", "W AA1"}},
                      {"多", {"a1", "A", "b1", "B", "c1", "C", "d1", "D", "e1", "E"}}});
        Write("eng", {{"q", {"K Y UW"}},
                      {"a", {"AH", "EY"}},
                      {"x", {"EH K S"}},
                      {"ni", {"N AY"}},
                      {"hello", {"HH AH0 L OW IH"}},
                      {"hailey", {"HH EY1 L IY", "HH AY L IY"}},
                      {"zero", {"Z IY R OW", "Z EH R OW"}},
                      {"one", {"W AH N"}}});
        ASSERT_TRUE(mTries.TrieChnOpen(mDir / "chn.trie", mDir / "chn.heap"));
        ASSERT_TRUE(mTries.TrieEngOpen(mDir / "eng.trie", mDir / "eng.heap"));
        ASSERT_TRUE(mPinyin.ReadPinyinDict(mDir.Write("syllables", " NI2 \nNI3\nHAO3\nHAO4\nAN1")));
        ASSERT_TRUE(mPinyin.ReadPy2phDict(mDir.Write("units", "N N\nI  IY\nH HH\nAO AW\nAN AE N\nI X")));
    }

    void Write(const std::string& name, const Utils::G2pDict::Records& records) {
        Strings words;
        std::vector<int> offsets;
        Utils::DArrayTrie trie;
        // WriteHeap fills the words and the offsets of their records side by side. The words have
        // to come back in ascending order, or Build refuses them.
        ASSERT_TRUE(Utils::G2pDict::WriteHeap(records, mDir / (name + ".heap"), words, offsets));
        ASSERT_EQ(trie.Build(words, offsets), 0);
        ASSERT_EQ(trie.Save(mDir / (name + ".trie")), 0);
    }

    Strings Chinese(const std::u16string& text, bool silence = false) {
        Strings phones;
        ChnPronouncer(mTries, mPinyin, silence).GetChnWordPronunciation(text, phones, mPinyins);
        // The two lists are parallel, with one pinyin string for each phone string.
        EXPECT_EQ(phones.size(), mPinyins.size());
        return phones;
    }

    Strings Letters(const std::u16string& text, int language, bool silence = false) {
        Strings phones;
        const EngPronouncer pronouncer(mTries, mPinyin, silence, language);
        const bool found = pronouncer.GetAlphabetWordPronunciation(text, phones);
        EXPECT_EQ(found, !phones.empty());
        return phones;
    }

    Strings Digits(const std::u16string& text) {
        Strings phones;
        EngPronouncer(mTries, mPinyin, false, EngPronouncer::kChinese).GetEngDigitPronunciation(text, phones);
        return phones;
    }

    TestKit::TempDir mDir;
    Utils::TrieUtils mTries;
    PinyinDict mPinyin;
    Strings mPinyins;
};

TEST_F(PronouncerTest, ReadsChineseByWordOrByCharacter) {
    // The word has its own entry and is read whole. The variants have no pause, a pause after each
    // character, and one pause in the middle.
    EXPECT_EQ(Chinese(u"柯瓦柯瓦", true),
              (Strings{"K EH1 W AA1 K EH1 W AA1", "K EH1 SIL W AA1 SIL K EH1 SIL W AA1",
                       "K EH1 W AA1 SIL K EH1 W AA1"}));
    // 你好 has no entry of its own, so the readings of its characters are combined, first without
    // and then with a pause.
    EXPECT_EQ(Chinese(u"你好", true),
              (Strings{"N IY3 HH AW3", "N IY3 HH AW4", "N IY3 SIL HH AW3", "N IY3 SIL HH AW4"}));
    EXPECT_EQ(Chinese(u"好1"), (Strings{"HH AW3 Y IY1", "HH AW3 Y AW1", "HH AW4 Y IY1", "HH AW4 Y AW1"}));
    // These are the pinyins left by the call just above; another call to Chinese in between would
    // replace them.
    EXPECT_EQ(mPinyins, (Strings{"(hao3)^(yi1)", "(hao3)^(yao1)", "(hao4)^(yi1)", "(hao4)^(yao1)"}));
    // 柯 occurs only inside a longer word, and one character without a reading leaves the text
    // without any.
    EXPECT_EQ(Chinese(u"你柯"), Strings());
    EXPECT_EQ(Chinese(u""), Strings());
}

TEST_F(PronouncerTest, ReadsLettersAsPinyinInChineseBuilds) {
    // Letter case is ignored, and each syllable gets just the tones in the syllable list. Here the
    // first syllable changes fastest, unlike in the Chinese readings above.
    EXPECT_EQ(Letters(u"NiHao", EngPronouncer::kChinese),
              (Strings{"N IY2 HH AW3", "N IY3 HH AW3", "N IY2 HH AW4", "N IY3 HH AW4"}));
    EXPECT_EQ(Letters(u"anni", EngPronouncer::kChinese, true),
              (Strings{"AE1 N1 N IY2", "AE1 N1 SIL N IY2", "AE1 N1 N IY3", "AE1 N1 SIL N IY3"}));
    // The English entry follows the pinyin readings. One syllable has no place for a pause.
    EXPECT_EQ(Letters(u"ni", EngPronouncer::kChinese, true), (Strings{"N IY2", "N IY3", "N AY"}));
    EXPECT_EQ(Letters(u"ni", EngPronouncer::kEnglish), Strings{"N AY"});
}

TEST_F(PronouncerTest, ReadsEnglishWordsAndAbbreviations) {
    // The dictionary has one reading for hello; the second, with OW1 for OW, is added by the
    // pronouncer.
    EXPECT_EQ(Letters(u"Hello", EngPronouncer::kChinese), (Strings{"HH AH0 L OW IH", "HH AH0 L OW1 IH"}));
    EXPECT_EQ(Letters(u"hailey", EngPronouncer::kEnglish), (Strings{"HH AY L IY", "HH EY1 L IY"}));
    EXPECT_EQ(Letters(u"hailey", EngPronouncer::kEnglish, true),
              (Strings{"HH AY L IY", "HH AY SIL L IY", "HH EY1 L IY", "HH EY1 SIL L IY"}));
    for (const char16_t* letters : {u"QXA", u"qxa"}) {
        EXPECT_EQ(Letters(letters, EngPronouncer::kChinese),
                  (Strings{"K Y UW EH K S AH", "K Y UW EH K S EY"}));
    }
    // Both letters have entries, yet six letters are not spelled out as three are. QZ fails for
    // another reason: z has no entry.
    EXPECT_EQ(Letters(u"qxqxqx", EngPronouncer::kChinese), Strings());
    EXPECT_EQ(Letters(u"QZ", EngPronouncer::kChinese), Strings());
}

TEST_F(PronouncerTest, ReadsDigitsInEnglish) {
    // Digits are read by their English names, so 0 gives the two readings of zero. 2 fails because
    // "two" is not in the dictionary, and x fails as it is no digit, although the dictionary has
    // the letter.
    EXPECT_EQ(Digits(u"01"), (Strings{"Z IY R OW W AH N", "Z EH R OW W AH N"}));
    EXPECT_EQ(Digits(u"02"), Strings());
    EXPECT_EQ(Digits(u"0x"), Strings());
}

TEST_F(PronouncerTest, BoundsTheReadingsOfLongWords) {
    // 5 x 5 x 5 x 2 x 2 makes 500 readings, of which every fifth is kept. Number 5 is 1 x 4 + 1:
    // the third character moves to its second reading, B, and so does the last 好.
    const Strings everyFifth = Chinese(u"多多多好好");
    ASSERT_THAT(everyFifth, SizeIs(100));
    EXPECT_EQ(everyFifth[1], "A A B HH AW3 HH AW4");

    // 2^64 readings would wrap to none.
    std::u16string pinyin;
    for (int i = 0; i < 64; ++i) {
        pinyin += u"hao";
    }
    EXPECT_THAT(Chinese(std::u16string(64, u'好')), SizeIs(AllOf(Ge(100), Le(199))));
    EXPECT_THAT(Letters(pinyin, EngPronouncer::kChinese), SizeIs(AllOf(Ge(100), Le(199))));
    // Here the candidates are thinned before they are combined: 2^60 is halved until at most 100
    // remain, which gives 64.
    EXPECT_THAT(Digits(std::u16string(60, u'0')), SizeIs(64));
}

TEST_F(PronouncerTest, UsesTheFirst512LinesOfThePinyinFiles) {
    const std::string path = mDir.Write("long", std::string(511, '\n') + "LAST\nOVER X\n");
    ASSERT_TRUE(mPinyin.ReadPinyinDict(path));
    ASSERT_TRUE(mPinyin.ReadPy2phDict(path));
    EXPECT_TRUE(mPinyin.HasSyllable("LAST"));
    EXPECT_FALSE(mPinyin.HasSyllable("OVER X"));
    EXPECT_EQ(mPinyin.GetPhones("OVER"), Strings());
    EXPECT_FALSE(mPinyin.ReadPinyinDict(mDir / "missing"));
    EXPECT_FALSE(mPinyin.ReadPy2phDict(mDir / "missing"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
