// The graph builder driven directly, as the wake-up model builder drives it.
#include <filesystem>

#include <gmock/gmock.h>

#include "graph/build/FstMaker.h"
#include "kit/Files.h"

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;

// Sets up a graph builder with real dictionaries, tree and model, then checks which files a build
// leaves behind when it succeeds, has no folder or is cancelled. The fixture loads everything but
// the output folder; each test chooses that with SetTempDir before it calls MakeFst.
std::string Resource(const std::string& name) {
    return TestKit::BuildPath("resources/" + name);
}

class FstMakerTest : public testing::Test {
protected:
    void SetUp() override {
        FstParams params;
        params.mTgtWordsInsertSilence = true;
        mMaker.SetParameter(params);
        ASSERT_TRUE(mMaker.OpenChnG2pDict(Resource("condict/chn-darts.dic"), Resource("condict/chn_heap")));
        ASSERT_TRUE(mMaker.OpenEngG2pDict(Resource("condict/eng-darts.dic"), Resource("condict/eng_heap")));
        ASSERT_TRUE(mMaker.ReadPy2phDict(Resource("condict/pinyin2cmu")));
        ASSERT_TRUE(mMaker.SetTreeModel(Resource("condict/tree"), Resource("mdl/nnet2.mdl"), true));
        // The command list holds one line, a phrase and its command separated by a tab, and the
        // same phrase is passed again as the word list.
        mMaker.SetInstructionDict(mDir.Write("cmd_list", "柯瓦柯瓦\tCMD.TGT\n"), {"柯瓦柯瓦"}, false);
    }

    TestKit::TempDir mDir;
    FstMaker mMaker;
};

TEST_F(FstMakerTest, BuildsTheGraphSetIntoItsFolder) {
    mMaker.SetTempDir(mDir.Path());
    ASSERT_TRUE(mMaker.MakeFst(Resource("condict/phones.txt")));
    for (const char* name : {"HCLG.fst", "words.txt", "words.cfg", "w2p.idx", "addr_map.txt"}) {
        EXPECT_TRUE(fs::exists(mDir / name)) << name;
    }
    // "<eps>" holds id 0, so the only phrase gets id 1.
    EXPECT_THAT(TestKit::ReadFile(mDir / "words.txt"), testing::StartsWith("<eps>\t0\n柯瓦柯瓦\t1\n"));
}

TEST_F(FstMakerTest, WithoutAFolderNothingIsWritten) {
    // This folder is never created, so the build has to fail on its own output path.
    mMaker.SetTempDir(mDir / "missing");
    EXPECT_FALSE(mMaker.MakeFst(Resource("condict/phones.txt")));
    // A file would land in the root if the folder were dropped from the path.
    EXPECT_FALSE(fs::exists("/words.txt"));
}

TEST_F(FstMakerTest, ACancelStopsTheBuildAfterTheWordTable) {
    mMaker.SetTempDir(mDir.Path());
    // The cancel comes before the build starts, so MakeFst must honour a request made earlier and
    // not clear it on entry.
    mMaker.CancelMake();
    EXPECT_FALSE(mMaker.MakeFst(Resource("condict/phones.txt")));
    EXPECT_TRUE(fs::exists(mDir / "words.txt"));
    EXPECT_FALSE(fs::exists(mDir / "w2p.idx"));
    EXPECT_FALSE(fs::exists(mDir / "HCLG.fst"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
