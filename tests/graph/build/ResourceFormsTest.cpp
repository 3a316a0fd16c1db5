// The same keyword graph from an encrypted tree and command dictionary, under packaged file names.
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>

#include <murmel/Crypt.h>

#include "GraphCompare.h"
#include "GraphRequests.h"
#include "graph/build/Lexicon.h"
#include "graph/dict/G2pDict.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/TestResources.h"
#include "support/WakeupCommon.h"

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;

constexpr char kTrailer[] = "<Version> sample-1.0\n";

// An encrypted tree: the ciphertext, a line feed and the version trailer.
void EncryptTree(const std::string& plain, const std::string& encrypted) {
    const std::string cipher = encrypted + ".cipher";
    Utils::Crypt().Encrypt(plain, cipher);
    TestKit::WriteFile(encrypted, TestKit::ReadFile(cipher) + "\n" + kTrailer);
    fs::remove(cipher);
}

std::vector<std::string> Words() {
    return {"柯瓦柯瓦", "打开客厅灯"};
}

TEST(ResourceFormsTest, EncryptedInputsUnderPackagedNamesGiveTheSameGraph) {
    const TestKit::TestResources resources;
    const TestKit::TempDir plainOut;
    Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
    LexiconInfo plain = GraphRequests::Keyword(resources.Path(), plainOut.Path(), Words());
    ASSERT_EQ(lexicon.Update(plain), 0);
    const auto expected = GraphRequests::Snapshot(plainOut.Path());

    // The packaged names are a process-wide switch, so they are tried in a process of their own.
    const auto packagedBuild = [&] {
        const std::string dict = resources / "condict/";
        const std::pair<const char*, const char*> packaged[] = {
            {"chn_heap", "kws2_domainDict_01.dat"},   {"chn-darts.dic", "kws2_domainDict_02.dat"},
            {"eng_heap", "kws2_domainDict_06.dat"},   {"eng-darts.dic", "kws2_domainDict_07.dat"},
            {"phones.txt", "kws2_domainDict_08.dat"}, {"pinyin2cmu", "kws2_domainDict_09.dat"}};
        for (const auto& [name, packagedName] : packaged) {
            fs::rename(dict + name, dict + packagedName);
        }
        EncryptTree(dict + "tree", dict + "kws2_domainDict_10.dat");
        Utils::Crypt().Encrypt(dict + "fillers.txt", dict + "fillers.bin");
        fs::remove(dict + "tree");

        const TestKit::TempDir out;
        const TestKit::TempDir decrypted;
        LexiconInfo info = GraphRequests::Keyword(resources.Path(), out.Path(), Words());
        info.mPackagedNames = true;
        info.mOptionFlags = {false, false};
        info.mInstructionPaths[LexiconInfo::kCommandFileName] = "fillers.bin";
        info.mInstructionPaths[LexiconInfo::kDecryptFolder] = decrypted.Path();
        Lexicon packagedLexicon(LEXICON_TYPE_FST_MAKE);
        const TestKit::LogCapture log;
        const bool same = packagedLexicon.Update(info) == 0 &&
                          GraphRequests::Snapshot(out.Path()) == expected &&
                          fs::exists(decrypted / "decryptfile/fillers.bin") &&
                          log.Contains("load encrypted tree") && log.Contains("load encrypted cmd file");
        std::exit(same ? 0 : 1);
    };
    EXPECT_EXIT(packagedBuild(), testing::ExitedWithCode(0), "");
}

// A plain tree is read as a stream, so bytes after it may make the file any size. An encrypted one is read
// into memory whole, up to 5,000,000 bytes.
TEST(ResourceFormsTest, OnlyAnEncryptedTreeIsBoundInSize) {
    constexpr size_t kLimit = 5000000;
    const TestKit::TestResources resources;
    const std::string tree = resources / "condict/tree";
    const std::string sample = TestKit::ReadFile(tree);
    const auto build = [&](bool plainTree) {
        const TestKit::TempDir out;
        LexiconInfo info = GraphRequests::Keyword(resources.Path(), out.Path(), Words());
        info.mOptionFlags[LexiconInfo::kTreeIsPlain] = plainTree;
        return Lexicon(LEXICON_TYPE_FST_MAKE).Update(info) == 0;
    };
    // The ciphertext is 16-byte blocks of the padded plain bytes; the trailer's length fills up the file.
    const auto encryptedOfSize = [&](size_t fileBytes) {
        constexpr size_t kBlock = 16;
        const size_t cipherBytes = (kLimit - kBlock * 2) / kBlock * kBlock;
        const std::string plain = tree + ".plain";
        TestKit::WriteFile(plain, sample + std::string(cipherBytes - 1 - sample.size(), '\0'));
        fs::remove(tree);
        Utils::Crypt().Encrypt(plain, tree);
        const std::string trailer = "<Version> ";
        const std::string cipher = TestKit::ReadFile(tree);
        ASSERT_EQ(cipher.size(), cipherBytes);
        const size_t trailerBytes = fileBytes - cipherBytes - 1;
        TestKit::WriteFile(
            tree, cipher + "\n" + trailer + std::string(trailerBytes - trailer.size() - 1, '1') + "\n");
        ASSERT_EQ(TestKit::ReadFile(tree).size(), fileBytes);
    };

    TestKit::WriteFile(tree, sample + std::string(kLimit, ' '));
    EXPECT_TRUE(build(true));

    encryptedOfSize(kLimit);
    EXPECT_TRUE(build(false));
    encryptedOfSize(kLimit + 1);
    const TestKit::LogCapture log;
    EXPECT_FALSE(build(false));
    EXPECT_TRUE(log.Contains("tree length is over"));
}

// An English keyword graph over a left-biphone model, whose tree and phone list lie two folders up.
TEST(ResourceFormsTest, ContextWidthTwoBuildsOnABiphoneTree) {
    const TestKit::TempDir root;
    const std::string model = TestKit::DataPath("graphs/biphone-chain/");
    TestKit::WriteFile(root / "condict/tree", TestKit::ReadFile(model + "tree"));
    TestKit::WriteFile(root / "mdl/transitions.mdl", TestKit::ReadFile(model + "transitions.mdl") + kTrailer);
    // One-phone words only, whose phones carry the tag of a whole word.
    root.Write("condict/phones.txt", "<eps> 0\nSIL 1\nSPN_S 2\nB_S 3\nD_S 4\nM_S 5\nN_S 6\nAA_S 7\nIY_S 8\n");
    root.Write("en/kws/commands.txt", "mm\tPRE\n");
    const Utils::G2pDict::Records records{{"ah", {"AA"}}, {"ee", {"IY"}}, {"mm", {"M"}}};
    std::vector<std::string> words;
    std::vector<int> offsets;
    ASSERT_TRUE(Utils::G2pDict::WriteHeap(records, root / "en/kws/eng_heap", words, offsets));
    Utils::DArrayTrie trie;
    ASSERT_EQ(trie.Build(words, offsets), 0);
    ASSERT_EQ(trie.Save(root / "en/kws/eng-darts.dic"), 0);

    const TestKit::TempDir out;
    LexiconInfo info = GraphRequests::Keyword(root.Path(), out.Path(), {"ah", "ee"});
    info.mResourcePath = root / "en/kws/";
    info.mInstructionPaths[LexiconInfo::kAcousticModelPath] = root / "mdl/transitions.mdl";
    info.mInstructionPaths[LexiconInfo::kCommandFileName] = "commands.txt";
    info.mLanguage = 1;
    info.mFstParamFlag = false;
    info.mFstParamInt1 = 2;
    info.mFstParamInt2 = 1;
    Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
    ASSERT_EQ(lexicon.Update(info), 0);

    const auto graph = GraphCompare::ReadGraph(out / "wakeup.fst");
    ASSERT_NE(graph, nullptr);
    const auto ids = GraphCompare::ReadWords(out / "wakeup.txt");
    // The phrases, then the prefix word; every path reads transition ids of the model (1 to 62).
    EXPECT_EQ(ids.at("ah"), 1);
    EXPECT_EQ(ids.at("ee"), 2);
    EXPECT_EQ(ids.at("mm"), 3);
    for (const auto& path : GraphCompare::RandomPaths(*graph, 50, 3)) {
        for (const int id : path.inputs) {
            EXPECT_LE(id, 62);
        }
        EXPECT_LT(GraphCompare::Cost(*graph, path), 1e9);
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
