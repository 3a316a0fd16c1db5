/*
 * Builds Chinese and English dictionaries from short word lists and looks the words up again
 * through the tries. A test writes its resources, adjusts the shared settings and asks for a
 * maker, which is built anew from the settings as they stand at that moment.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include <murmel/Crypt.h>

#include "graph/dict/TrieUtils.h"
#include "kit/Files.h"
#include "wakeup_model/WakeupDictMaker.h"

namespace AudioEngine::Asr {
namespace {

using Speech::Utils::TrieUtils;

class WakeupDictMakerTest : public testing::Test {
protected:
    void SetUp() override {
        mResources.Write("pinyin2cmu", TestKit::ReadFile(TestKit::SamplePath("dict/pinyin2cmu")));
        mSettings.mResPath = mResources.Path();
        mSettings.mOutPath = mOutput.Path();
    }

    WakeupDictMaker Maker() const { return WakeupDictMaker(mSettings); }

    void WriteEncrypted(const std::string& name, const std::string& text) const {
        Speech::Utils::Crypt().Encrypt(mResources.Write("plain", text), mResources / name);
    }

    TestKit::TempDir mResources;
    TestKit::TempDir mOutput;
    WakeupDictMaker::Settings mSettings;
    TrieUtils mTries;
};

TEST_F(WakeupDictMakerTest, PutsTheHostsChineseWordsBeforeTheResources) {
    mResources.Write("g2p.txt", "好\thao3\n灯\tdeng1\n");
    // The last reading ends in a stray "^". That word is left out, as checked below, while the
    // build still succeeds.
    const WakeupDictMaker::Words words = {
        {"你好", "你(ni3)^好(hao3)"}, {"好", "好(hao4)"}, {"坏", "坏(huai4)^"}};
    ASSERT_TRUE(Maker().CreateChnDict(words, {"你跟进口龙"}));
    ASSERT_TRUE(mTries.TrieChnOpen(mOutput / "chn-darts.dic", mOutput / "chn_heap"));
    EXPECT_EQ(mTries.TrieChnWordsPhSearch("你好"), (TrieUtils::Readings{{"N IY3", "HH AW3"}}));
    // Both readings are kept, the host's hao4 ahead of the resource's hao3.
    EXPECT_EQ(mTries.TrieChnWordPySearch("好"), (TrieUtils::Strings{"hao4", "hao3"}));
    EXPECT_TRUE(mTries.TrieChnWordsExist("你跟进口龙"));
    EXPECT_FALSE(mTries.TrieChnWordsExist("坏"));

    // Another lone solo word must not get the fallback word's reading.
    ASSERT_TRUE(Maker().CreateChnDict({}, {"好灯"}));
    EXPECT_EQ(TestKit::ReadFile(mOutput / "g2p.complete"), "好\thao3\n灯\tdeng1");
}

TEST_F(WakeupDictMakerTest, DecryptsWordListsIntoAPrivateFolder) {
    // There is no word list yet, so the build fails; the same call succeeds once the encrypted
    // list exists.
    EXPECT_FALSE(Maker().CreateEngDict({{"hey", "HH EY"}}));

    // One list serves both languages: the English build takes "go", the Chinese one below takes
    // the other line.
    WriteEncrypted("proper_g2p.txt", "go\tG OW\n好\thao3\n");
    ASSERT_TRUE(Maker().CreateEngDict({{"hey", "HH EY"}}));
    ASSERT_TRUE(mTries.TrieEngOpen(mOutput / "eng-darts.dic", mOutput / "eng_heap"));
    EXPECT_EQ(mTries.TrieEngWordPhSearch("hey"), TrieUtils::Strings{"HH EY"});
    EXPECT_EQ(mTries.TrieEngWordPhSearch("go"), TrieUtils::Strings{"G OW"});
    EXPECT_EQ(std::filesystem::status(mOutput / "decryptfile").permissions(),
              std::filesystem::perms::owner_all);

    mSettings.mWakeupType = true;
    mSettings.mSetConf = true;
    // No host words are passed, so the word found below must come from the encrypted list.
    ASSERT_TRUE(Maker().CreateChnDict({}, {}));
    ASSERT_TRUE(mTries.TrieChnOpen(mOutput / "chn-darts.dic", mOutput / "chn_heap"));
    EXPECT_TRUE(mTries.TrieChnWordsExist("好"));
}

TEST_F(WakeupDictMakerTest, FailsForAListThatIsTooLongOrCannotBeWritten) {
    mSettings.mPlainResources = true;
    mSettings.mWakeupType = true;
    // The limit is inclusive: 100000 empty lines pass and one more fails, in both languages.
    for (const size_t lines : {100000, 100001}) {
        mResources.Write("proper_g2p.txt", std::string(lines, '\n'));
        EXPECT_EQ(Maker().CreateChnDict({{"好", "好(hao3)"}}, {}), lines == 100000);
        EXPECT_EQ(Maker().CreateEngDict({{"hey", "HH EY"}}), lines == 100000);
    }

    // A short list again, so that the blocked output is what makes the build fail.
    mResources.Write("proper_g2p.txt", "");
    std::filesystem::remove(mOutput / "g2p.eng");
    // A folder under the output file's name cannot be opened for writing. The file from the
    // earlier builds has to go first.
    std::filesystem::create_directory(mOutput / "g2p.eng");
    EXPECT_FALSE(Maker().CreateEngDict({{"hey", "HH EY"}}));
}

}  // namespace
}  // namespace AudioEngine::Asr
