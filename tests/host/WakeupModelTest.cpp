// A host makes DSP wake-up models through the exported builder of libmurmel.so.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include <murmel/AcousticPrunerWrapper.h>

#include "kit/DspFileReader.h"
#include "kit/Files.h"

namespace {

using AudioEngine::Asr::AcousticPrunerWrapper;
using AudioEngine::Asr::AcWrapperInfo;
namespace fs = std::filesystem;

// Reads pairs of name and id until one fails to parse. A repeated name keeps its last id, and a
// file that does not open gives an empty table, so the callers' at() then throws.
std::map<std::string, int32_t> ReadTable(const std::string& path) {
    std::map<std::string, int32_t> table;
    std::ifstream in(path);
    std::string name;
    for (int32_t id = 0; in >> name >> id;) {
        table[name] = id;
    }
    return table;
}

std::vector<int32_t> PhoneIds(const std::string& names) {
    const std::map<std::string, int32_t> table = ReadTable(TestKit::SamplePath("models/phones.txt"));
    std::vector<int32_t> ids;
    std::istringstream wanted(names);
    for (std::string name; wanted >> name;) {
        // Ids keep the order and the repeats of the names: W_I stands twice in the Chinese phrase
        // and gives the same id twice. An unknown name throws std::out_of_range.
        ids.push_back(table.at(name));
    }
    return ids;
}

struct Phrase {
    bool english;
    // The graph key is the phrase's name in the words.txt of the built graph; for English the
    // space becomes ^, so "hello buddy" is looked up as hello^buddy.
    std::string word, annotation, phones, graphKey;
};

const Phrase kChinese = {false, "柯瓦柯瓦", "柯(ke1)^瓦(wa1)^柯(ke1)^瓦(wa1)",
                         "K_B EH1_I W_I AA1_I K_I EH1_I W_I AA1_E", "柯瓦柯瓦"};
const Phrase kEnglish = {true, "hello buddy", "hello buddy", "HH_B AH_I L_I OW_I B_I AH_I D_I IY_E",
                         "hello^buddy"};

AcWrapperInfo Request(const Phrase& phrase, const std::string& outFolder) {
    AcWrapperInfo info;
    info.mResPath = TestKit::BuildPath(phrase.english ? "resources/dsp/eng/kws" : "resources/dsp/chn/kws");
    info.mAcousticModelPath = TestKit::BuildPath("resources/mdl/nnet2.mdl");
    info.mOutPath = outFolder;
    info.mAcousticFeature[AudioEngine::Asr::FEATURE_PLAIN_RESOURCES] = true;
    info.mAcousticFeature[AudioEngine::Asr::FEATURE_ENGLISH] = phrase.english;
    // These three lists run in parallel, with one entry for the one phrase.
    info.mWakeupWords = {phrase.word};
    info.mPinyinList = {phrase.annotation};
    info.mPhoneIdList = {PhoneIds(phrase.phones)};
    return info;
}

TestKit::DspContents ReadDsp(const std::string& outFolder, bool english, int modelType = 0) {
    TestKit::DspLayout layout;
    // The type has to be the one the model was built with; the reader takes its layout from here,
    // so the low-power test passes its own type.
    layout.modelType = modelType;
    layout.features[AudioEngine::Asr::FEATURE_ENGLISH] = english;
    layout.bottleNode = 128;
    layout.layerNum = 6;
    layout.layersNodeNum = {215, 256, 256, 256};
    return TestKit::ReadDspFile(TestKit::ReadFile(outFolder + "/wakeup_dsp_config"), layout);
}

TEST(WakeupModelTest, MakesAChineseAndAnEnglishModelAndRefusesABadRequest) {
    AcousticPrunerWrapper builder;
    ASSERT_TRUE(builder.Create(false, false));
    for (const Phrase& phrase : {kChinese, kEnglish}) {
        SCOPED_TRACE(phrase.word);
        const TestKit::TempDir out;
        AcWrapperInfo info = Request(phrase, out.Path());
        ASSERT_TRUE(builder.Prune(info));
        TestKit::DspContents dsp;
        ASSERT_NO_THROW(dsp = ReadDsp(out.Path(), phrase.english));
        ASSERT_EQ(dsp.targets.size(), 1U);
        // words.txt lies in the builder's output folder, so the id must be read before Release
        // empties it.
        EXPECT_EQ(dsp.targets[0].wordId, ReadTable(out / "pruned_fst/words.txt").at(phrase.graphKey));
        EXPECT_EQ(dsp.targets[0].phones,
                  std::vector<uint16_t>(info.mPhoneIdList[0].begin(), info.mPhoneIdList[0].end()));
        EXPECT_GT(dsp.reduced, 0U);
        // A file can parse and still hold no usable graph, so at least one arc must read a
        // non-zero input and lead to a state that exists.
        bool labelled = false;
        for (const auto& arcs : dsp.states) {
            for (const TestKit::DspArc& arc : arcs) {
                labelled = labelled || (arc.input != 0 && arc.next < dsp.states.size());
            }
        }
        EXPECT_TRUE(labelled);
        builder.Release();
        EXPECT_TRUE(fs::is_empty(out.Path()));  // the builder empties its folder
        ASSERT_TRUE(builder.Create(false, false));
    }

    // A phone id outside the phone list: false, and the next run still works.
    const TestKit::TempDir out;
    // No Release or Create comes between the two requests, and they share a folder, so the refused
    // one must leave both builder and folder fit for the next.
    AcWrapperInfo bad = Request(kEnglish, out.Path());
    bad.mPhoneIdList = {{257, 99999}};
    EXPECT_FALSE(builder.Prune(bad));
    AcWrapperInfo good = Request(kChinese, out.Path());
    EXPECT_TRUE(builder.Prune(good));
    EXPECT_NO_THROW(ReadDsp(out.Path(), false));
}

// The phrase file may set the low-power model's number of unconfident phones (byte 10 of its thresholds);
// the sample's configuration says 1. A number the file does not give, or gives in a form that is no int,
// leaves the configuration's.
TEST(WakeupModelTest, ThePhraseFileSetsTheUnconfidentPhonesOrLeavesTheConfigurationsNumber) {
    constexpr size_t kUnconfidentPhonesByte = 10;
    // The phrase's own key gives 3 and the "default" key 4. The other five fall back to 1: another
    // setting's name, a string, an array, 1e12, which is beyond the int maximum of 2147483647, and
    // JSON that breaks off.
    const struct {
        const char* phraseFile;
        int phones;
    } cases[] = {
        {R"({"柯瓦柯瓦": {"codec_unconfident_phone_num": 3}})", 3},
        {R"({"default": {"codec_unconfident_phone_num": 4}})", 4},
        {R"({"柯瓦柯瓦": {"soc_unconfident_phone_num": 3}})", 1},
        {R"({"柯瓦柯瓦": {"codec_unconfident_phone_num": "three"}})", 1},
        {R"({"柯瓦柯瓦": {"codec_unconfident_phone_num": [3]}})", 1},
        {R"({"柯瓦柯瓦": {"codec_unconfident_phone_num": 1e12}})", 1},
        {R"({"柯瓦柯瓦": )", 1},
    };
    AcousticPrunerWrapper builder;
    ASSERT_TRUE(builder.Create(false, false));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.phraseFile);
        const TestKit::TempDir resources;
        AcWrapperInfo info = Request(kChinese, "");
        // The phrase file goes into a private copy, so the built resources that other tests read
        // stay as they were. The copy must come before mResPath is redirected below.
        fs::copy(info.mResPath, resources.Path(), fs::copy_options::recursive);
        resources.Write("dsp001.json", test.phraseFile);
        const TestKit::TempDir out;
        info.mResPath = resources.Path();
        info.mOutPath = out.Path();
        info.mMultiModelType = AudioEngine::Asr::MULTI_MODEL_LOW_POWER;
        const bool made = builder.Prune(info);
        // EXPECT rather than ASSERT lets a failed build pass on to Release and Create, so the
        // remaining cases still run.
        EXPECT_TRUE(made);
        if (made) {
            TestKit::DspContents dsp;
            ASSERT_NO_THROW(dsp = ReadDsp(out.Path(), false, AudioEngine::Asr::MULTI_MODEL_LOW_POWER));
            EXPECT_EQ(dsp.thresholds[kUnconfidentPhonesByte], test.phones);
        }
        builder.Release();
        ASSERT_TRUE(builder.Create(false, false));
    }
}

}  // namespace
