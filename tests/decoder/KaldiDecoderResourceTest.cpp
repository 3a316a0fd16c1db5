/*
 * Loads the sample keyword graph set through LoadFst and checks what the resource then reports:
 * words, id lists, address map and graph pointer. The tests copy the set into a temporary folder
 * with CopySampleGraph, overwrite one file or point one path elsewhere, and load it into a
 * GraphSet. A refused load is recognised by its return value and its logged reason. Two tests load
 * into the same resource repeatedly, because what an earlier load leaves behind is part of what
 * they check.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "decoder/KaldiDecoderResource.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;
using TestKit::LogCapture;
using TestKit::SamplePath;
using TestKit::TempDir;

// The graph set alone, as the TDNN resources load it.
class GraphSet : public KaldiDecoderResource {
public:
    // The scenario has to be set before LoadFst, since it decides how the word configuration is
    // read: the same file gives start 9 and size 3 under 401, but 0 and 0 under 1.
    explicit GraphSet(int scenario) { mResourceConfigs.mScenario = scenario; }
    bool LoadResource(const std::shared_ptr<LocalAsrEngineParams>& /*params*/) override { return false; }
};

// A copy of the sample graph set in `dir`, with one file replaced when `name` is given.
FstPaths CopySampleGraph(const TempDir& dir, const std::string& name = "", const std::string& bytes = "") {
    FstPaths paths{dir / "wakeup.fst", dir / "wakeup.txt", dir / "wakeup.cfg", dir / "wakeup.w2p",
                   dir / "wakeup_addr_map.txt"};
    for (const std::string* path :
         {&paths.fstPath, &paths.wordsPath, &paths.cfgPath, &paths.w2pPath, &paths.addrMapPath}) {
        // The sample is found by the target's own file name, so dir/wakeup.cfg is filled from
        // graph/wakeup.cfg.
        fs::copy_file(SamplePath("graph/" + fs::path(*path).filename().string()), *path,
                      fs::copy_options::overwrite_existing);
    }
    // The replacement is written after the copies, so it wins over the sample. Empty bytes with a
    // name given still count: they leave an empty file.
    if (!name.empty()) {
        dir.Write(name, bytes);
    }
    return paths;
}

TEST(KaldiDecoderResourceTest, LoadsTheSampleGraphSet) {
    const TempDir dir;
    GraphSet resource(401);
    ASSERT_TRUE(resource.LoadFst(CopySampleGraph(dir)));

    EXPECT_GT(resource.Fst()->NumStates(), 0);
    EXPECT_EQ(resource.FindWord(1, false), "(ke1)^(wa1)^(ke1)^(wa1)");
    EXPECT_EQ(resource.FindWord(126, false), "</s>");
    // Id 127 lies just past the last word, "</s>" at 126, and gives an empty text instead of
    // failing.
    EXPECT_EQ(resource.FindWord(127, false), "");
    EXPECT_EQ(resource.VocabStartId(), 1);
    EXPECT_EQ(resource.VocabSize(), 2);
    EXPECT_EQ(resource.TgtWordIds(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(resource.ConsonantIds().size(), 92U);
    EXPECT_EQ(resource.SilIds().size(), 20U);
    EXPECT_EQ(resource.SilIdText(), "1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17:18:19:20");
    EXPECT_EQ(resource.AddrMap().at("(ba3)"), "把");
    std::vector<WordPhoneIndexer::Pronunciation> pronunciations;
    EXPECT_TRUE(resource.Word2Phone()->Word2Phones(1, pronunciations));

    LogCapture log;
    // The flag selects a different lookup: id 1 was found above with false, yet with true it has
    // no word and the miss is logged.
    EXPECT_EQ(resource.FindWord(1, true), "");
    EXPECT_TRUE(log.Contains("find word fail"));

    resource.UnloadResource();
    EXPECT_EQ(resource.Fst(), nullptr);
    EXPECT_EQ(resource.FindWord(1, false), "");
    EXPECT_TRUE(resource.TgtWordIds().empty());
}

TEST(KaldiDecoderResourceTest, ReadsTheWordConfigurationOfEachKindOfScenario) {
    // Two tgt_words_id lines add up, and the ids come back sorted: 7,5,6 and then 4 give 4,5,6,7.
    // An empty consonant_id is a valid empty list. The odd lines are logged at most and do not
    // fail the load.
    const std::string cfg =
        "start_idx=9\nnum_word=3\ntgt_words_id=7,5,6\nconsonant_id=\nsil_id=3:1:2\nno equals sign\n\n"
        "sentence_rules=a=b\ntgt_words_id=4\n<Version> sample-1.0\n";
    struct Case {
        int scenario;
        int32_t startId;
        int32_t size;
    };
    for (const Case& c : {Case{401, 9, 3}, Case{7, 9, 3}, Case{1, 0, 0}}) {
        const TempDir dir;
        GraphSet resource(c.scenario);
        LogCapture log;
        ASSERT_TRUE(resource.LoadFst(CopySampleGraph(dir, "wakeup.cfg", cfg))) << c.scenario;
        EXPECT_EQ(resource.VocabStartId(), c.startId) << c.scenario;
        EXPECT_EQ(resource.VocabSize(), c.size) << c.scenario;
        EXPECT_EQ(resource.TgtWordIds(), (std::vector<int32_t>{4, 5, 6, 7})) << c.scenario;
        EXPECT_TRUE(resource.ConsonantIds().empty()) << c.scenario;
        EXPECT_EQ(resource.SilIds(), (std::vector<int32_t>{1, 2, 3})) << c.scenario;
        // The text form keeps the order of the file, 3:1:2, while the id list above is sorted.
        EXPECT_EQ(resource.SilIdText(), "3:1:2") << c.scenario;
        EXPECT_TRUE(log.Contains("config item is undefined")) << c.scenario;
    }
}

// A file written with carriage returns reads as one without.
TEST(KaldiDecoderResourceTest, ReadsAWordConfigurationWithCarriageReturns) {
    const TempDir dir;
    GraphSet resource(401);
    // A carriage return would cling to the last field of a line, as in "6\r", so these values show
    // that it is dropped before the numbers are used.
    ASSERT_TRUE(resource.LoadFst(CopySampleGraph(
        dir, "wakeup.cfg", "start_id=5\r\nnum_word=3\r\ntgt_words_id=7,5,6\r\nsil_id=3:1:2\r\n")));
    EXPECT_EQ(resource.VocabStartId(), 5);
    EXPECT_EQ(resource.VocabSize(), 3);
    EXPECT_EQ(resource.TgtWordIds(), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(resource.SilIds(), (std::vector<int32_t>{1, 2, 3}));
}

TEST(KaldiDecoderResourceTest, AnAddressMapIsOptionalButMustBeReadable) {
    const TempDir dir;
    // Empty fields are skipped and the first two left make a pair: "a b c" maps a to b, the line
    // with two leading tabs maps x to y, and "only" has no partner and is dropped.
    FstPaths paths = CopySampleGraph(dir, "wakeup_addr_map.txt", "a\tb\tc\nonly\n\t\tx\ty\n");
    GraphSet resource(401);
    ASSERT_TRUE(resource.LoadFst(paths));
    EXPECT_EQ(resource.AddrMap(), (std::map<std::string, std::string>{{"a", "b"}, {"x", "y"}}));

    paths.addrMapPath = dir / "missing";
    ASSERT_TRUE(resource.LoadFst(paths));
    // The map of the previous load must not linger: a load without an address map empties it.
    EXPECT_TRUE(resource.AddrMap().empty());

    paths.addrMapPath = dir.Path();  // a folder: it exists, but cannot be read
    LogCapture log;
    EXPECT_FALSE(resource.LoadFst(paths));
    EXPECT_TRUE(log.Contains("addr map file not exist"));
}

// A failed load, which a reload of the back-up graph may meet while decoding, keeps the graph in use.
TEST(KaldiDecoderResourceTest, AFailedLoadKeepsTheGraphSetInUse) {
    const std::string fst = TestKit::ReadFile(SamplePath("graph/wakeup.fst"));
    struct Case {
        std::string name;
        std::string bytes;
        std::string log;
    };
    // The contents are broken in different ways: a graph cut in half or empty, a symbol without an
    // id, an empty list field in "1,,2", a letter among ids, and 99999999999, which exceeds the
    // 2147483647 that an int32_t can hold.
    const Case cases[] = {
        {"wakeup.fst", fst.substr(0, fst.size() / 2), "ReadFstKaldi ERROR"},
        {"wakeup.fst", "", "ReadFstKaldi ERROR"},
        {"wakeup.txt", "one\n", "read symbol table from file failed"},
        {"wakeup.w2p", std::string(2, '\0'), "mWord2Phone init failed"},
        {"wakeup.cfg", "tgt_words_id=1,,2\n", "vocab config id list is invalid"},
        {"wakeup.cfg", "sil_id=1:x\n", "vocab config id list is invalid"},
        {"wakeup.cfg", "consonant_id=99999999999\n", "vocab config id list is invalid"},
    };
    const TempDir good;
    GraphSet resource(401);
    ASSERT_TRUE(resource.LoadFst(CopySampleGraph(good)));
    const fst::StdVectorFst* graph = resource.Fst();
    for (const Case& c : cases) {
        const TempDir dir;
        LogCapture log;
        EXPECT_FALSE(resource.LoadFst(CopySampleGraph(dir, c.name, c.bytes))) << c.name << " " << c.log;
        EXPECT_TRUE(log.Contains(c.log)) << c.log;
        // Comparing the pointer shows that the very same graph object stays in place. The checks
        // below do the same for words, target ids and phones, so that no mixture of two sets can
        // pass.
        EXPECT_EQ(resource.Fst(), graph);
        EXPECT_EQ(resource.FindWord(2, false), "(da3)^(kai1)^(ke4)^(ting1)^(deng1)");
        EXPECT_EQ(resource.TgtWordIds(), (std::vector<int32_t>{1, 2}));
        std::vector<WordPhoneIndexer::Pronunciation> pronunciations;
        EXPECT_TRUE(resource.Word2Phone()->Word2Phones(2, pronunciations));
    }

    struct Missing {
        std::string FstPaths::*path;
        std::string log;
    };
    for (const Missing& m : {Missing{&FstPaths::fstPath, "fst file not exist"},
                             Missing{&FstPaths::wordsPath, "vocab file not exist"},
                             Missing{&FstPaths::cfgPath, "vocab config file not exist"},
                             Missing{&FstPaths::w2pPath, "mWord2Phone init failed"}}) {
        const TempDir dir;
        FstPaths paths = CopySampleGraph(dir);
        // The member pointer redirects one path and leaves the others on good files, so the logged
        // reason belongs to that path.
        paths.*m.path = dir / "missing";
        LogCapture log;
        EXPECT_FALSE(resource.LoadFst(paths)) << m.log;
        EXPECT_TRUE(log.Contains(m.log)) << m.log;
        EXPECT_EQ(resource.Fst(), graph);
    }
}

TEST(KaldiDecoderResourceTest, ComparesTheVersionsOfModelAndGraph) {
    const TempDir dir;
    const GraphSet resource(401);
    const std::string graph = SamplePath("graph/wakeup.fst");
    EXPECT_EQ(resource.CheckModelVersion({SamplePath("models/nnet2.mdl"), "", graph}), 0);
    const std::string other = dir.Write("other.mdl", "model\n<Version> sample-2.0\n");
    EXPECT_EQ(resource.CheckModelVersion({other, "", graph}), Utils::VERSION_GRAPH_DIFFERS);
    const std::string none = dir.Write("none.mdl", "model without trailer");
    // A model without a version line is not taken for a match; the test asks for some non-zero
    // code and does not fix which one.
    EXPECT_NE(resource.CheckModelVersion({none, "", graph}), 0);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
