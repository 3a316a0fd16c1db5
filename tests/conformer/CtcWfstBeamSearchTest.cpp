#include <cmath>

#include <gmock/gmock.h>

#include "config/LocalAsrEngineParams.h"
#include "conformer/ConformerCtcBeamSearch.h"
#include "conformer/ConformerDecoderResource.h"
#include "graph/build/ConformerFst.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Frames = std::vector<std::vector<float>>;

constexpr int kKe = 1;
constexpr int kWa = 2;
constexpr int kNi = 4;
constexpr int kUnits = 7;

// A frame in which `unit` has probability `p` and the rest is shared evenly.
std::vector<float> Frame(int unit, double p) {
    std::vector<float> frame(kUnits, static_cast<float>(std::log((1.0 - p) / (kUnits - 1))));
    frame[static_cast<size_t>(unit)] = static_cast<float>(std::log(p));
    return frame;
}

// The wake-up graph of the phrase ke1 wa1 as the graph builder makes it, and a resource loaded with it.
class CtcWfstBeamSearchTest : public testing::Test {
protected:
    void SetUp() override {
        dir.Write("res/condict/kws2_domainDict_24.dat",
                  "<blank> 0\nke1 1\nwa1 2\nwa3 3\nni3 4\nhao3 5\n<sos/eos> 6\n");
        dir.Write("res/condict/kws2_domainDict_28.dat", "ni3 1\nhao3 2\nnihao 3\tni3 hao3\n");
        dir.Write("res/condict/kws2_domainDict_27.dat",
                  "\\data\\\nngram 1=3\n-99 <s>\n-1.5 ni3\n-1.2 nihao\n-0.5 hao3\n");
        dir.Write("graph/wakeup.txt", "(ke1)^(wa1)\t1\n");
        dir.Write("graph/wakeup_addr_map.txt", "(ke1)^(wa1)\t柯瓦\n");
        ConformerFst builder({{"ke1", "wa1"}}, -1.0F, dir / "res/condict/", dir / "graph/");
        ASSERT_TRUE(builder.MakeConformerFst());

        DecoderResourceConfigs configs;
        configs.SetResourcePaths("", dir / "res", dir / "graph", "");
        auto params = std::make_shared<LocalAsrEngineParams>();
        params->mStreamConformerConfig.mDecoderParms.searchType = 1;
        resource = std::make_shared<ConformerDecoderResource>(configs);
        ASSERT_TRUE(resource->LoadResource(params));
    }

    CtcWfstBeamSearch MakeSearch(float nbest) const {
        CtcWfstBeamSearchOptions options;
        options.nbest = nbest;
        return CtcWfstBeamSearch(0, options, resource);
    }

    TestKit::TempDir dir;
    std::shared_ptr<ConformerDecoderResource> resource;
};

TEST_F(CtcWfstBeamSearchTest, FindsThePhraseWithBestPathAndNbest) {
    const Frames phrase{Frame(0, 0.9),  Frame(kKe, 0.8), Frame(kKe, 0.9),
                        Frame(0, 0.99), Frame(kWa, 0.7), Frame(0, 0.9)};
    for (float nbest : {1.0F, 10.0F}) {
        SCOPED_TRACE(nbest);
        auto search = MakeSearch(nbest);
        ASSERT_TRUE(search.Ready());
        search.Search(Frames(phrase.begin(), phrase.begin() + 3));
        search.Search(Frames(phrase.begin() + 3, phrase.end()));
        search.FinalizeSearch();
        ASSERT_FALSE(search.Inputs().empty());
        EXPECT_LE(search.Inputs().size(), static_cast<size_t>(nbest));
        EXPECT_THAT(search.Inputs()[0], ElementsAre(kKe, kWa));
        // Frame 3 was skipped, yet times count it.
        EXPECT_THAT(search.Times()[0], ElementsAre(2, 4));
        EXPECT_THAT(search.TimesProb()[0],
                    ElementsAre(testing::FloatNear(0.9F, 1e-5F), testing::FloatNear(0.7F, 1e-5F)));
        ASSERT_FALSE(search.Outputs()[0].empty());
        EXPECT_EQ(resource->mSymbolTable->Find(search.Outputs()[0][0]), "ke1wa1");
        for (size_t i = 1; i < search.Likelihood().size(); ++i) {
            EXPECT_GE(search.Likelihood()[i - 1], search.Likelihood()[i]);
        }
    }
}

TEST_F(CtcWfstBeamSearchTest, SkippedBlankBetweenRepeatsIsDecoded) {
    auto search = MakeSearch(1.0F);
    TestKit::LogCapture log;
    search.Search({Frame(kNi, 0.9), Frame(0, 0.99), Frame(kNi, 0.9)});
    EXPECT_TRUE(log.Contains("add blank frame at symbol, 4"));
    ASSERT_FALSE(search.Inputs().empty());
    EXPECT_THAT(search.Inputs()[0], ElementsAre(kNi, kNi));
    EXPECT_THAT(search.Times()[0], ElementsAre(0, 2));
}

TEST_F(CtcWfstBeamSearchTest, GraphLabelsBeyondTheModelAreImpossible) {
    // Frames of three units, under a graph over seven: ke1 and wa1 are there, the rest is not.
    auto search = MakeSearch(10.0F);
    TestKit::LogCapture log;
    const auto cut = [](std::vector<float> frame) {
        frame.resize(3);
        return frame;
    };
    search.Search({cut(Frame(kKe, 0.6)), cut(Frame(0, 0.3)), cut(Frame(kWa, 0.6))});
    search.FinalizeSearch();
    EXPECT_TRUE(log.Contains("index is invalid"));
    ASSERT_FALSE(search.Inputs().empty());
    for (const auto& units : search.Inputs()) {
        for (int unit : units) {
            EXPECT_LT(unit, 3);
        }
    }
    for (float likelihood : search.Likelihood()) {
        EXPECT_TRUE(std::isfinite(likelihood));
    }
    EXPECT_THAT(search.Inputs()[0], ElementsAre(kKe, kWa));
}

TEST_F(CtcWfstBeamSearchTest, AllBlankChunkDecodesNothing) {
    auto search = MakeSearch(10.0F);
    TestKit::LogCapture log;
    search.Search({Frame(0, 0.995), Frame(0, 0.999)});
    EXPECT_TRUE(log.Contains("search process failed, decoded frames mapping is empty, 0"));
    EXPECT_THAT(search.Inputs(), IsEmpty());
    EXPECT_THAT(search.Likelihood(), IsEmpty());
}

TEST_F(CtcWfstBeamSearchTest, PerChannelResultsCarryUnitTexts) {
    ConformerCtcBeamSearch searches(2, resource);
    ConformerCtcBeamSearchOptions options;
    options.searchType = SearchType::kWfst;
    options.wfstOptions.nbest = 1;
    ASSERT_TRUE(searches.Init(options, nullptr));
    searches.UpdateResult(false);
    EXPECT_THAT(searches.Results(), ElementsAre(IsEmpty(), IsEmpty()));

    searches.Search({{Frame(0, 0.9)}});  // one channel of two: nothing changes
    searches.Search({{Frame(kKe, 0.9), Frame(kWa, 0.9)}, {Frame(0, 0.9)}});
    searches.UpdateResult(false);
    ASSERT_EQ(searches.Results().size(), 2U);
    ASSERT_EQ(searches.Results()[0].size(), 1U);
    const DecodeResult& result = searches.Results()[0][0];
    EXPECT_EQ(result.sentence, " ke1 wa1");
    EXPECT_EQ(result.tokenString, "(ke1)^(wa1)");
    EXPECT_THAT(result.tokens, ElementsAre("(ke1)", "(wa1)"));
    EXPECT_THAT(result.tokenTimes, ElementsAre(0, 1));

    searches.Reset();
    EXPECT_THAT(searches.Results(), ElementsAre(IsEmpty(), IsEmpty()));
}

TEST(ConformerCtcBeamSearchTest, PrefixResultsHideTagsInTokens) {
    auto resource = std::make_shared<ConformerDecoderResource>(DecoderResourceConfigs());
    resource->mSymbolTable = std::make_shared<fst::SymbolTable>();
    for (const char* unit : {"<blank>", "x", "y"}) {
        resource->mSymbolTable->AddSymbol(unit);
    }
    ContextConfig config;
    resource->mContextGraph = std::make_shared<ConformerContextGraph>(config);
    resource->mContextGraph->BuildContextGraph({"xy"}, resource->mSymbolTable);

    ConformerCtcBeamSearch searches(1, resource);
    ConformerCtcBeamSearchOptions options;
    options.prefixOptions.beamSize = 3;
    ASSERT_TRUE(searches.Init(options, nullptr));
    searches.UpdateResult(false);
    ASSERT_EQ(searches.Results()[0].size(), 1U);
    EXPECT_EQ(searches.Results()[0][0].sentence, "");
    EXPECT_EQ(searches.Results()[0][0].score, 0.0F);

    searches.Search({{{std::log(0.1F), std::log(0.8F), std::log(0.1F)},
                      {std::log(0.1F), std::log(0.1F), std::log(0.8F)}}});
    searches.UpdateResult(false);
    const DecodeResult& best = searches.Results()[0][0];
    EXPECT_EQ(best.sentence, "<context>xy</context>");
    EXPECT_EQ(best.tokenString, "(x)^(y)");
    EXPECT_THAT(best.tokens, ElementsAre("(x)", "(y)"));

    TestKit::LogCapture log;
    options.searchType = static_cast<SearchType>(5);
    EXPECT_FALSE(searches.Init(options, nullptr));
    EXPECT_TRUE(log.Contains("unknown search type 5"));
    EXPECT_TRUE(log.Contains("create beam search failed, 0"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
