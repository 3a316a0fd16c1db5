/*
 * Tests the CTC search over a WFST decoding graph, alone and behind the per-channel wrapper that
 * turns its hypotheses into texts. The first fixture builds a small wake-up graph from files in a
 * temporary folder and feeds it made-up frames to check token times, blank skipping and bad
 * labels. The second loads a stored graph and compares costs, words and units with Kaldi's
 * recorded results, or with an exhaustive composition done here with OpenFst. In both, frames go
 * in by chunks, results can be read after each chunk, and FinalizeSearch comes after the last one.
 */
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <fst/arcsort.h>
#include <fst/compose.h>
#include <fst/const-fst.h>
#include <fst/project.h>
#include <fst/prune.h>
#include <fst/rmepsilon.h>
#include <fst/shortest-path.h>
#include <fst/vector-fst.h>
#include <gmock/gmock.h>

#include "config/LocalAsrEngineParams.h"
#include "conformer/ConformerCtcBeamSearch.h"
#include "conformer/ConformerDecoderResource.h"
#include "graph/build/ConformerFst.h"
#include "kaldi_ext/fstext/FstIo.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kaldi_ext/io/Matrix.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Frames = std::vector<std::vector<float>>;

// Unit ids as the fixture's unit table below assigns them; kUnits is the number of its lines.
// Changing that table means changing these.
constexpr int kKe = 1;
constexpr int kWa = 2;
constexpr int kNi = 4;
constexpr int kUnits = 7;

// A frame in which `unit` has probability `p` and the rest is shared evenly.
std::vector<float> Frame(int unit, double p) {
    // With seven units and p = 0.9, the other six get 0.1 / 6, about 0.0167 each. `p` must lie
    // strictly between 0 and 1 for finite logarithms.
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
        // The input files have to exist before the builder runs, and the builder has to succeed
        // before LoadResource can read the graph folder.
        ConformerFst builder({{"ke1", "wa1"}}, -1.0F, dir / "res/condict/", dir / "graph/");
        ASSERT_TRUE(builder.MakeConformerFst());

        DecoderResourceConfigs configs;
        configs.SetResourcePaths("", dir / "res", dir / "graph", "");
        auto params = std::make_shared<LocalAsrEngineParams>();
        params->mStreamConformerConfig.mDecoderParms.searchType = 1;
        resource = std::make_shared<ConformerDecoderResource>(configs);
        ASSERT_TRUE(resource->LoadResource(params));
    }

    // Only nbest is set; the other options, blank skipping among them, keep their defaults.
    CtcWfstBeamSearch MakeSearch(float nbest) const {
        CtcWfstBeamSearchOptions options;
        options.nbest = nbest;
        return CtcWfstBeamSearch(0, options, resource);
    }

    // Declared before `resource`, so it is destroyed after it.
    TestKit::TempDir dir;
    std::shared_ptr<ConformerDecoderResource> resource;
};

TEST_F(CtcWfstBeamSearchTest, FindsThePhraseWithBestPathAndNbest) {
    const Frames phrase{Frame(0, 0.9),  Frame(kKe, 0.8), Frame(kKe, 0.9),
                        Frame(0, 0.99), Frame(kWa, 0.7), Frame(0, 0.9)};
    // Both sizes must give the same best result: a single best path for 1, a sorted list for 10.
    for (float nbest : {1.0F, 10.0F}) {
        SCOPED_TRACE(nbest);
        auto search = MakeSearch(nbest);
        ASSERT_TRUE(search.Ready());
        // The split puts the skipped frame first in the second chunk, so the time count has to
        // carry over from one chunk to the next and still include that frame.
        search.Search(Frames(phrase.begin(), phrase.begin() + 3));
        search.Search(Frames(phrase.begin() + 3, phrase.end()));
        search.FinalizeSearch();
        ASSERT_FALSE(search.Inputs().empty());
        EXPECT_LE(search.Inputs().size(), static_cast<size_t>(nbest));
        EXPECT_THAT(search.Inputs()[0], ElementsAre(kKe, kWa));
        // Frame 3 was skipped, yet times count it.
        EXPECT_THAT(search.Times()[0], ElementsAre(2, 4));
        // These are plain probabilities, whereas the prefix search reports logarithms in its
        // TimesProb. ke1 takes 0.9 from frame 2 over 0.8 from frame 1.
        EXPECT_THAT(search.TimesProb()[0],
                    ElementsAre(testing::FloatNear(0.9F, 1e-5F), testing::FloatNear(0.7F, 1e-5F)));
        ASSERT_FALSE(search.Outputs()[0].empty());
        // Outputs hold word ids of the graph, to be looked up in mSymbolTable, while Inputs hold
        // unit ids.
        EXPECT_EQ(resource->mSymbolTable->Find(search.Outputs()[0][0]), "ke1wa1");
        for (size_t i = 1; i < search.Likelihood().size(); ++i) {
            EXPECT_GE(search.Likelihood()[i - 1], search.Likelihood()[i]);
        }
    }
}

TEST_F(CtcWfstBeamSearchTest, SkippedBlankBetweenRepeatsIsDecoded) {
    auto search = MakeSearch(1.0F);
    TestKit::LogCapture log;
    // The middle blank is probable enough to be skipped. Without it the two runs of unit 4 would
    // touch and collapse into one token, so the search has to put a blank back between them.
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
    // Drops units 3 to 6 and does not renormalise, so the rows no longer sum to 1; the test needs
    // only the order of the scores.
    const auto cut = [](std::vector<float> frame) {
        frame.resize(3);
        return frame;
    };
    // The blank has just 0.3 here, so the frame is not skipped and all three frames reach the
    // decoder.
    search.Search({cut(Frame(kKe, 0.6)), cut(Frame(0, 0.3)), cut(Frame(kWa, 0.6))});
    search.FinalizeSearch();
    EXPECT_TRUE(log.Contains("index is invalid"));
    ASSERT_FALSE(search.Inputs().empty());
    for (const auto& units : search.Inputs()) {
        for (int unit : units) {
            EXPECT_LT(unit, 3);
        }
    }
    // A path through an impossible label must not surface with an infinite likelihood, in the list
    // or at its end.
    for (float likelihood : search.Likelihood()) {
        EXPECT_TRUE(std::isfinite(likelihood));
    }
    EXPECT_THAT(search.Inputs()[0], ElementsAre(kKe, kWa));
}

// A frame is skipped when its blank is more probable than the threshold times the blank scale.
TEST_F(CtcWfstBeamSearchTest, SkipsAFrameByTheThresholdTimesTheBlankScale) {
    struct Case {
        float threshold;
        float scale;
        double blank;
        bool skipped;
    };
    // The products are 0.98, 0.98, 0.49 and 1.0. So 0.99 and 0.6 exceed theirs and are skipped,
    // 0.95 stays below 0.98, and no probability can exceed 1.0.
    for (const Case& c : {Case{0.98F, 1.0F, 0.99, true}, Case{0.98F, 1.0F, 0.95, false},
                          Case{0.98F, 0.5F, 0.6, true}, Case{0.5F, 2.0F, 0.99, false}}) {
        SCOPED_TRACE(testing::Message() << c.threshold << " x " << c.scale << ", blank " << c.blank);
        CtcWfstBeamSearchOptions options;
        options.nbest = 1.0F;
        options.blankSkipThreshold = c.threshold;
        options.blankScale = c.scale;
        CtcWfstBeamSearch search(0, options, resource);
        search.Search({Frame(0, c.blank)});
        // With one frame in all, a skip leaves nothing decoded and therefore no likelihood, which
        // makes the empty list the sign of a skip.
        EXPECT_EQ(search.Likelihood().empty(), c.skipped);
    }
}

TEST_F(CtcWfstBeamSearchTest, AllBlankChunkDecodesNothing) {
    auto search = MakeSearch(10.0F);
    TestKit::LogCapture log;
    // Both frames are skipped, so no decoded frame is left to map back to a time. The search logs
    // this and leaves its results empty rather than failing.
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
    // One list per channel exists from the start, each empty as long as the graph search has
    // decoded nothing.
    EXPECT_THAT(searches.Results(), ElementsAre(IsEmpty(), IsEmpty()));

    searches.Search({{Frame(0, 0.9)}});  // one channel of two: nothing changes
    // The token times 0 and 1 expected below also show that the rejected call did not count: had
    // its frame been decoded, they would be 1 and 2.
    searches.Search({{Frame(kKe, 0.9), Frame(kWa, 0.9)}, {Frame(0, 0.9)}});
    searches.UpdateResult(false);
    ASSERT_EQ(searches.Results().size(), 2U);
    ASSERT_EQ(searches.Results()[0].size(), 1U);
    const DecodeResult& result = searches.Results()[0][0];
    // The sentence puts a space before each unit, the first included; tokenString uses the
    // bracketed form of the wake-up phrase lists.
    EXPECT_EQ(result.sentence, " ke1 wa1");
    EXPECT_EQ(result.tokenString, "(ke1)^(wa1)");
    EXPECT_THAT(result.tokens, ElementsAre("(ke1)", "(wa1)"));
    EXPECT_THAT(result.tokenTimes, ElementsAre(0, 1));

    // Reset drops the hypotheses but keeps one list per channel, so indexing by channel stays
    // valid.
    searches.Reset();
    EXPECT_THAT(searches.Results(), ElementsAre(IsEmpty(), IsEmpty()));
}

TEST(ConformerCtcBeamSearchTest, PrefixResultsHideTagsInTokens) {
    auto resource = std::make_shared<ConformerDecoderResource>(DecoderResourceConfigs());
    resource->mSymbolTable = std::make_shared<fst::SymbolTable>();
    // The ids follow the order of adding: blank 0, x 1, y 2, matching the columns of the frames
    // below.
    for (const char* unit : {"<blank>", "x", "y"}) {
        resource->mSymbolTable->AddSymbol(unit);
    }
    ContextConfig config;
    resource->mContextGraph = std::make_shared<ConformerContextGraph>(config);
    resource->mContextGraph->BuildContextGraph({"xy"}, resource->mSymbolTable);

    ConformerCtcBeamSearch searches(1, resource);
    ConformerCtcBeamSearchOptions options;
    // searchType is left at its default, which selects the prefix search.
    options.prefixOptions.beamSize = 3;
    ASSERT_TRUE(searches.Init(options, nullptr));
    searches.UpdateResult(false);
    // Unlike the graph search, the prefix search has a result before the first frame: the empty
    // sequence with score 0.
    ASSERT_EQ(searches.Results()[0].size(), 1U);
    EXPECT_EQ(searches.Results()[0][0].sentence, "");
    EXPECT_EQ(searches.Results()[0][0].score, 0.0F);

    searches.Search({{{std::log(0.1F), std::log(0.8F), std::log(0.1F)},
                      {std::log(0.1F), std::log(0.1F), std::log(0.8F)}}});
    searches.UpdateResult(false);
    const DecodeResult& best = searches.Results()[0][0];
    // The context tags belong to the sentence only. Tokens and tokenString are made of the bare
    // units, so a phrase can be compared with them directly.
    EXPECT_EQ(best.sentence, "<context>xy</context>");
    EXPECT_EQ(best.tokenString, "(x)^(y)");
    EXPECT_THAT(best.tokens, ElementsAre("(x)", "(y)"));

    TestKit::LogCapture log;
    // A value outside the enumeration must make Init return false and log the reason, not fall
    // back to some search.
    options.searchType = static_cast<SearchType>(5);
    EXPECT_FALSE(searches.Init(options, nullptr));
    EXPECT_TRUE(log.Contains("unknown search type 5"));
    EXPECT_TRUE(log.Contains("create beam search failed, 0"));
}

// The costs of the search on the wake-up graph of the search reference data, against what Kaldi's
// decoder found there on the same log-probabilities, every frame decoded.
using Labels = std::vector<int>;

constexpr int kGraphUnits = 14;  // unit 0 the blank; graph label l is unit l - 1
constexpr float kNoSkip = 2.0F;  // above any probability: no frame is skipped, as Kaldi skipped none

// Returns the whole file as lines, since the tests address them by index: 2 names the score
// matrix, 3 the decoder options, and the result blocks begin at 4.
std::vector<std::string> SearchLines(const std::string& name) {
    std::ifstream in(TestKit::DataPath("search/" + name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

Labels ParseLabels(const std::string& text) {
    std::istringstream in(text);
    // The empty braces are the end-of-stream iterator. Reading stops at the first text that is not
    // an integer, and empty text gives an empty list.
    return {std::istream_iterator<int>(in), {}};
}

// The value after `key` in a line of words.
std::string Field(const std::string& line, const std::string& key) {
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        // Whole words are compared, so the key "beam" does not match "lattice_beam". A key that is
        // absent or last in the line gives an empty string, on which std::stof and std::stoi
        // throw.
        if (word == key && in >> word) {
            return word;
        }
    }
    return {};
}

Frames ReadFrames(const std::string& matrix) {
    kaldi::Matrix<float> scores;
    kaldi::ReadKaldiObject(TestKit::DataPath("search/" + matrix), &scores);
    Frames frames;
    for (int32_t row = 0; row < scores.NumRows(); ++row) {
        // Copies row by row with NumCols values each, because a Kaldi matrix may pad its rows in
        // memory.
        frames.emplace_back(scores.RowData(row), scores.RowData(row) + scores.NumCols());
    }
    return frames;
}

// What the search makes of an alignment of one graph label per frame: each run of a unit other than the
// blank is one token, at its most probable frame (the first of equals).
struct Tokens {
    Labels units;
    Labels times;
    std::vector<float> probs;
};

// Expects one label per frame with epsilons already removed. For the labels 1 3 3 1 3, unit 2
// yields two tokens: one for frames 1 and 2, at the more probable of them, and one at frame 4.
Tokens TokensOf(const Labels& alignment, const Frames& frames) {
    Tokens tokens;
    for (size_t t = 0; t < alignment.size(); ++t) {
        const int unit = alignment[t] - 1;
        if (unit == 0) {
            continue;
        }
        const float p = std::exp(frames[t][static_cast<size_t>(unit)]);
        // The same label in the frame before has already pushed a token, so back() exists here. A
        // blank in between makes the labels differ and starts a new token.
        if (t > 0 && alignment[t - 1] == alignment[t]) {
            if (p > tokens.probs.back()) {
                tokens.probs.back() = p;
                tokens.times.back() = static_cast<int>(t);
            }
            continue;
        }
        tokens.units.push_back(unit);
        tokens.times.push_back(static_cast<int>(t));
        tokens.probs.push_back(p);
    }
    return tokens;
}

class CtcWfstSearchCosts : public testing::Test {
protected:
    // The graph as "wakeup.fst" of a graph folder, stored as `type`, with a unit table of its 14 units and a
    // word table whose ids lie below the tags that the resource adds.
    std::shared_ptr<ConformerDecoderResource> LoadGraph(const std::string& type = "vector") const {
        std::string units;
        for (int u = 0; u < kGraphUnits; ++u) {
            units += "u" + std::to_string(u) + " " + std::to_string(u) + "\n";
        }
        dir.Write("res/condict/kws2_domainDict_24.dat", units);
        std::string words = "<eps> 0\n";
        for (int w = 1; w <= 20; ++w) {
            words += "w" + std::to_string(w) + " " + std::to_string(w) + "\n";
        }
        dir.Write("graph/words.txt", words);
        dir.Write("graph/wakeup.txt", "(u1)^(u2)\t1\n");
        dir.Write("graph/wakeup_addr_map.txt", "(u1)^(u2)\tw1\n");
        const auto graph = fst::ReadFstKaldi(TestKit::DataPath("search/ctc-TLG.fst"));
        // ConstFst is OpenFst's read-only layout. Writing it under the same file name checks that
        // the loader accepts either type.
        if (type == "const") {
            EXPECT_TRUE(fst::StdConstFst(*graph).Write(dir / "graph/wakeup.fst"));
        } else {
            fst::WriteFstKaldi(*graph, dir / "graph/wakeup.fst");
        }
        DecoderResourceConfigs configs;
        configs.SetResourcePaths("", dir / "res", dir / "graph", "");
        auto params = std::make_shared<LocalAsrEngineParams>();
        params->mStreamConformerConfig.mDecoderParms.searchType = 1;
        auto resource = std::make_shared<ConformerDecoderResource>(configs);
        // EXPECT rather than ASSERT, as GoogleTest's ASSERT macros return without a value and
        // cannot stand in a function that returns one.
        EXPECT_TRUE(resource->LoadResource(params));
        return resource;
    }

    // Options as the reference files name them in their fourth line.
    static CtcWfstBeamSearchOptions Options(const std::string& line, float nbest) {
        CtcWfstBeamSearchOptions options;
        options.nbest = nbest;
        // The reference has every frame decoded, so a skipped one would change the costs and
        // alignments.
        options.blankSkipThreshold = kNoSkip;
        options.decoderConfig.beam = std::stof(Field(line, "beam"));
        options.decoderConfig.max_active = std::stoi(Field(line, "max_active"));
        options.decoderConfig.min_active = std::stoi(Field(line, "min_active"));
        options.decoderConfig.lattice_beam = std::stof(Field(line, "lattice_beam"));
        return options;
    }

    // Hands the search the frames from `decoded` up to `frames` in chunks of five, as a decoder would.
    static void SearchTo(CtcWfstBeamSearch& search, const Frames& all, int& decoded, int frames) {
        // `decoded` is carried between calls by the caller. From 0 to 16 the chunks end at 5, 10,
        // 15 and 16; a later call with the same `frames` hands over nothing, which lets a final
        // block follow a partial one of equal length.
        for (; decoded < frames; decoded = std::min(decoded + 5, frames)) {
            search.Search(Frames(all.begin() + decoded, all.begin() + std::min(decoded + 5, frames)));
        }
    }

    TestKit::TempDir dir;
};

TEST_F(CtcWfstSearchCosts, BestPathHasKaldisCostsAndFinalCost) {
    const std::vector<std::string> lines = SearchLines("best-path-ctc.txt");
    const Frames frames = ReadFrames(Field(lines[2], "loglikes"));
    for (const char* type : {"vector", "const"}) {
        SCOPED_TRACE(type);
        CtcWfstBeamSearch search(0, Options(lines[3], 1.0F), LoadGraph(type));
        ASSERT_TRUE(search.Ready());
        int decoded = 0;
        float partialLikelihood = 0;
        for (size_t line = 4; line < lines.size(); ++line) {
            const std::string& block = lines[line];
            // Steps over the arc lines that belong to the block before.
            if (block.rfind("path ", 0) != 0) {
                continue;
            }
            SCOPED_TRACE(block);
            const bool final = block.rfind("path final", 0) == 0;
            SearchTo(search, frames, decoded, std::stoi(Field(block, "frames")));
            if (final) {
                search.FinalizeSearch();
            }
            // The arcs' input labels, less the first arc's and the epsilons, are the alignment.
            Labels alignment;
            for (size_t arc = line + 1; arc <= line + std::stoul(Field(block, "arcs")); ++arc) {
                const int label = ParseLabels(lines[arc])[0];
                if (label != 0) {
                    alignment.push_back(label);
                }
            }
            const Tokens expected = TokensOf(alignment, frames);
            ASSERT_EQ(search.Likelihood().size(), 1U);
            // Kaldi records costs, which are negated log-probabilities, so the likelihood is minus
            // the sum of the graph and acoustic parts.
            const float cost = std::stof(Field(block, "graph")) + std::stof(Field(block, "acoustic"));
            EXPECT_NEAR(search.Likelihood()[0], -cost, 0.01);
            // The 5 is the length of "words"; the ids after it run to the end of the line.
            EXPECT_EQ(search.Outputs()[0], ParseLabels(block.substr(block.find("words") + 5)));
            EXPECT_EQ(search.Inputs()[0], expected.units);
            EXPECT_EQ(search.Times()[0], expected.times);
            EXPECT_THAT(search.TimesProb()[0], testing::Pointwise(testing::FloatNear(1e-5F), expected.probs));
            if (final) {
                // The same path as at the last partial block, dearer by the final cost.
                EXPECT_NEAR(partialLikelihood - search.Likelihood()[0], std::stof(Field(block, "final_cost")),
                            0.01);
            }
            // Updated only after the check above, which needs the value of the previous block.
            partialLikelihood = search.Likelihood()[0];
        }
    }
}

TEST_F(CtcWfstSearchCosts, NbestListHasKaldisCostsWordsAndUnits) {
    for (const char* name : {"nbest-flat.txt", "nbest-peaked.txt"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> lines = SearchLines(name);
        const Frames frames = ReadFrames(Field(lines[2], "loglikes"));
        const CtcWfstBeamSearchOptions options = Options(lines[3], 10.0F);
        CtcWfstBeamSearch search(0, options, LoadGraph());
        int decoded = 0;
        // No increment here: the inner loop moves `line` past the entries and leaves it at the
        // next block.
        for (size_t line = 4; line < lines.size();) {
            const std::string& block = lines[line];
            SCOPED_TRACE(block);
            SearchTo(search, frames, decoded, std::stoi(Field(block, "frames")));
            if (block.rfind("list final", 0) == 0) {
                search.FinalizeSearch();
            }
            size_t entries = std::stoul(Field(block, "entries"));
            // Index into the search's own list. It counts only the "in" entries, so it lags behind
            // the position in the file once an entry is passed over.
            size_t inside = 0;
            for (++line; entries-- > 0; ++line) {
                const std::string& entry = lines[line];
                if (entry.rfind("in ", 0) != 0) {
                    continue;  // beyond the lattice beam: Kaldi's alone
                }
                // An entry reads "in cost | words | alignment". For "in 12.5 | 3 | 1 4 4" the
                // first bar is at 8, and the five characters from 3 on hold the cost.
                const size_t bar = entry.find('|');
                const size_t bar2 = entry.find('|', bar + 1);
                ASSERT_LT(inside, search.Likelihood().size());
                EXPECT_NEAR(search.Likelihood()[inside], -std::stof(entry.substr(3, bar - 3)), 2e-3)
                    << inside;
                EXPECT_EQ(search.Outputs()[inside], ParseLabels(entry.substr(bar + 1, bar2 - bar - 1)))
                    << inside;
                const Tokens expected = TokensOf(ParseLabels(entry.substr(bar2 + 1)), frames);
                EXPECT_EQ(search.Inputs()[inside], expected.units) << inside;
                EXPECT_EQ(search.Times()[inside], expected.times) << inside;
                ++inside;
            }
            // Guards against a block whose entries were all passed over, which would compare
            // nothing.
            ASSERT_GT(inside, 0U);
            // Anything further lies beyond the lattice beam.
            for (size_t i = inside; i < search.Likelihood().size(); ++i) {
                EXPECT_LT(search.Likelihood()[i],
                          search.Likelihood()[0] - options.decoderConfig.lattice_beam);
            }
        }
    }
}

// The word sequences within `beam` of the best over all paths of the graph through the first `frames`
// frames, at most `count`, cheapest first, with their costs: the scores as a chain of frames composed with
// the graph, whose partial paths may end in any state.
std::vector<std::pair<Labels, float>> CheapestWordSequences(const fst::StdVectorFst& graph, const Frames& all,
                                                            int frames, bool final, float beam, int count) {
    fst::StdVectorFst scores;
    scores.SetStart(scores.AddState());
    for (int t = 0; t < frames; ++t) {
        // State t + 1 must exist before arcs lead to it. Each arc consumes one frame and costs the
        // negated log-probability; labels are shifted by one because 0 means epsilon.
        scores.AddState();
        for (int unit = 0; unit < kGraphUnits; ++unit) {
            scores.AddArc(t, fst::StdArc(unit + 1, unit + 1, -all[static_cast<size_t>(t)][unit], t + 1));
        }
    }
    scores.SetFinal(frames, fst::TropicalWeight::One());
    fst::StdVectorFst ends = graph;
    if (!final) {
        for (int32_t state = 0; state < ends.NumStates(); ++state) {
            // One is cost 0 in the tropical semiring. It also replaces the graph's own final
            // costs, so a partial result carries none of them.
            ends.SetFinal(state, fst::TropicalWeight::One());
        }
    }
    // Compose needs the matching labels sorted on at least one side, here the input labels of the
    // graph.
    fst::ArcSort(&ends, fst::StdILabelCompare());
    fst::StdVectorFst paths;
    fst::Compose(scores, ends, &paths);
    fst::Prune(&paths, fst::TropicalWeight(beam));
    // The order matters: projecting to words turns arcs without a word into epsilons, RmEpsilon
    // then removes them, and only on such an acceptor can the unique search count each word
    // sequence once.
    fst::Project(&paths, fst::ProjectType::OUTPUT);
    fst::RmEpsilon(&paths);
    fst::StdVectorFst cheapest;
    fst::ShortestPath(paths, &cheapest, count, true);

    std::vector<std::pair<Labels, float>> sequences;
    // The result branches only at its start state, with one arc per sequence. From there each path
    // is a chain, so following the first arc of each state is enough.
    for (fst::ArcIterator<fst::StdVectorFst> first(cheapest, cheapest.Start()); !first.Done(); first.Next()) {
        Labels words;
        float cost = 0;
        for (fst::StdArc arc = first.Value();;
             arc = fst::ArcIterator<fst::StdVectorFst>(cheapest, arc.nextstate).Value()) {
            cost += arc.weight.Value();
            if (arc.olabel != 0) {
                words.push_back(arc.olabel);
            }
            // A state without arcs ends the chain; its final weight is still part of the cost.
            if (cheapest.NumArcs(arc.nextstate) == 0) {
                cost += cheapest.Final(arc.nextstate).Value();
                break;
            }
        }
        sequences.emplace_back(words, cost);
    }
    std::sort(sequences.begin(), sequences.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    // Pruning keeps the arcs of paths within the beam; pieces of two of them may join into a dearer one.
    while (!sequences.empty() && sequences.back().second > sequences.front().second + beam) {
        sequences.pop_back();
    }
    return sequences;
}

TEST_F(CtcWfstSearchCosts, NarrowLatticeBeamKeepsOnlyTheSequencesWithinIt) {
    constexpr float kNarrow = 3.0F;
    const auto graph = fst::ReadFstKaldi(TestKit::DataPath("search/ctc-TLG.fst"));
    // Counts the sequences that a beam of 10 admits and the narrow one does not. It must end above
    // zero, or the test would also pass for a search that ignores the lattice beam.
    size_t dropped = 0;
    for (const char* matrix : {"logprobs-ctc-flat.mat", "logprobs-ctc-peaked.mat"}) {
        SCOPED_TRACE(matrix);
        const Frames frames = ReadFrames(matrix);
        CtcWfstBeamSearchOptions options;
        options.nbest = 10.0F;
        options.blankSkipThreshold = kNoSkip;
        options.decoderConfig.lattice_beam = kNarrow;
        CtcWfstBeamSearch search(0, options, LoadGraph());
        int decoded = 0;
        const int length = static_cast<int>(frames.size());
        for (const auto& [end, final] :
             {std::pair(16, false), std::pair(length, false), std::pair(length, true)}) {
            SCOPED_TRACE(testing::Message() << end << (final ? " final" : " partial"));
            SearchTo(search, frames, decoded, end);
            if (final) {
                search.FinalizeSearch();
            }
            // The count of 10 equals nbest above, so both lists are cut at the same length and
            // their sizes can be compared.
            const auto expected = CheapestWordSequences(*graph, frames, end, final, kNarrow, 10);
            ASSERT_FALSE(expected.empty());
            dropped += CheapestWordSequences(*graph, frames, end, final, 10.0F, 10).size() - expected.size();
            ASSERT_EQ(search.Outputs().size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(search.Outputs()[i], expected[i].first) << i;
                EXPECT_NEAR(search.Likelihood()[i], -expected[i].second, 2e-3) << i;
            }
        }
    }
    EXPECT_GT(dropped, 0U);
}

// The decoder weighs the scaled log-probabilities; the tokens keep the network's own probabilities.
TEST_F(CtcWfstSearchCosts, AcousticScaleWeighsThePathsButNotTheTokenProbabilities) {
    constexpr float kScale = 0.5F;
    const auto graph = fst::ReadFstKaldi(TestKit::DataPath("search/ctc-TLG.fst"));
    const Frames frames = ReadFrames("logprobs-ctc-flat.mat");
    Frames scaled = frames;
    for (auto& frame : scaled) {
        for (float& value : frame) {
            // Halving a logarithm takes the square root: 0.25 weighs like 0.5 in the path costs.
            // This copy serves only the reference; the search gets the unscaled frames and applies
            // acousticScale itself.
            value *= kScale;
        }
    }
    CtcWfstBeamSearchOptions options;
    options.nbest = 10.0F;
    options.acousticScale = kScale;
    options.blankSkipThreshold = kNoSkip;
    CtcWfstBeamSearch search(0, options, LoadGraph());
    int decoded = 0;
    const int length = static_cast<int>(frames.size());
    for (const auto& [end, final] : {std::pair(16, false), std::pair(length, true)}) {
        SCOPED_TRACE(testing::Message() << end << (final ? " final" : " partial"));
        SearchTo(search, frames, decoded, end);
        if (final) {
            search.FinalizeSearch();
        }
        const auto expected =
            CheapestWordSequences(*graph, scaled, end, final, options.decoderConfig.lattice_beam, 10);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(search.Outputs().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(search.Outputs()[i], expected[i].first) << i;
            EXPECT_NEAR(search.Likelihood()[i], -expected[i].second, 2e-3) << i;
            ASSERT_EQ(search.TimesProb()[i].size(), search.Inputs()[i].size());
            for (size_t k = 0; k < search.Inputs()[i].size(); ++k) {
                const auto time = static_cast<size_t>(search.Times()[i][k]);
                const auto unit = static_cast<size_t>(search.Inputs()[i][k]);
                // Reads the unscaled frame at the token's own time, so this also shows that Times
                // and TimesProb refer to the same frame.
                EXPECT_FLOAT_EQ(search.TimesProb()[i][k], std::exp(frames[time][unit])) << i << " " << k;
            }
        }
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
