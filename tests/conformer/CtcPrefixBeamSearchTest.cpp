/*
 * Checks the CTC prefix beam search against results worked out by hand or by brute force. Small
 * probability tables become log-probabilities, go to the search in one or more chunks, and the
 * parallel lists of labels, outputs, likelihoods and token times are read back. With a beam too
 * wide to drop anything, the likelihoods must equal sums over all alignments. A fixture adds a
 * context graph for one phrase and checks how its bonus is given, tagged and taken back.
 */
#include <cmath>
#include <map>
#include <random>

#include <gmock/gmock.h>

#include "conformer/ConformerDecoderResource.h"
#include "conformer/CtcPrefixBeamSearch.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using Frames = std::vector<std::vector<float>>;

constexpr int kBlank = 0;

// Log-probabilities of rows of probabilities.
Frames Log(const std::vector<std::vector<double>>& probabilities) {
    Frames frames;
    for (const auto& row : probabilities) {
        std::vector<float> frame;
        frame.reserve(row.size());
        for (double p : row) {
            frame.push_back(static_cast<float>(std::log(p)));
        }
        frames.push_back(frame);
    }
    return frames;
}

// The probability of every label sequence, summed over all CTC alignments that collapse to it.
std::map<std::vector<int>, double> EnumerateAlignments(
    const std::vector<std::vector<double>>& probabilities) {
    // Visits units^frames paths, 243 for five frames of three units, so shapes must stay small. At
    // least one row is needed, as the first gives the number of units.
    std::map<std::vector<int>, double> totals;
    const size_t units = probabilities[0].size();
    std::vector<size_t> path(probabilities.size(), 0);
    while (true) {
        double product = 1.0;
        std::vector<int> labels;
        int previous = -1;
        for (size_t t = 0; t < path.size(); ++t) {
            product *= probabilities[t][path[t]];
            const int unit = static_cast<int>(path[t]);
            // `previous` also takes blanks, so 1 0 1 gives the labels 1 1 while 1 1 0 gives just
            // 1. It starts at -1, which no unit equals.
            if (unit != kBlank && unit != previous) {
                labels.push_back(unit);
            }
            previous = unit;
        }
        totals[labels] += product;
        // Counts `path` up like an odometer whose first digit turns fastest: with three units, 2 0
        // becomes 0 1. A carry past the last frame means that the paths are exhausted.
        size_t t = 0;
        while (t < path.size() && ++path[t] == units) {
            path[t++] = 0;
        }
        if (t == path.size()) {
            break;
        }
    }
    return totals;
}

std::vector<std::vector<double>> RandomProbabilities(std::mt19937& random, size_t frames, size_t units) {
    // The lower bound of 0.05 keeps each probability above zero after the division, so its
    // logarithm is finite.
    std::uniform_real_distribution<double> uniform(0.05, 1.0);
    std::vector<std::vector<double>> rows(frames, std::vector<double>(units));
    for (auto& row : rows) {
        double sum = 0;
        for (double& p : row) {
            p = uniform(random);
            sum += p;
        }
        for (double& p : row) {
            p /= sum;
        }
    }
    return rows;
}

CtcPrefixBeamSearch MakeSearch(int beam,
                               const std::shared_ptr<ConformerDecoderResource>& resource = nullptr) {
    return CtcPrefixBeamSearch(0, CtcPrefixBeamSearchOptions{kBlank, beam}, resource);
}

TEST(CtcPrefixBeamSearchTest, WideBeamGivesTheSumOverAllAlignments) {
    std::mt19937 random(7);
    struct Shape {
        size_t frames;
        size_t units;
    };
    for (const Shape shape : {Shape{1, 3}, Shape{3, 2}, Shape{4, 3}, Shape{5, 3}, Shape{3, 4}}) {
        const auto probabilities = RandomProbabilities(random, shape.frames, shape.units);
        const auto expected = EnumerateAlignments(probabilities);
        // No shape has more than 243 alignments, hence fewer than 1000 sequences, so the beam
        // drops none and the sums are complete.
        auto search = MakeSearch(1000);
        // Two chunks, to show that a chunk boundary changes nothing.
        const Frames frames = Log(probabilities);
        search.Search(Frames(frames.begin(), frames.begin() + 1));
        // For the one-frame shape this second chunk is empty.
        search.Search(Frames(frames.begin() + 1, frames.end()));

        std::map<std::vector<int>, double> found;
        for (size_t i = 0; i < search.Inputs().size(); ++i) {
            // `expected` holds only sequences that some alignment yields, so an entry at kLogZero
            // must not count towards the size.
            if (search.Likelihood()[i] > kLogZero) {
                found[search.Inputs()[i]] = search.Likelihood()[i];
            }
            if (i > 0) {
                EXPECT_GE(search.Likelihood()[i - 1], search.Likelihood()[i]);
            }
        }
        ASSERT_EQ(found.size(), expected.size()) << shape.frames << "x" << shape.units;
        for (const auto& [labels, probability] : expected) {
            ASSERT_EQ(found.count(labels), 1U);
            EXPECT_NEAR(found[labels], std::log(probability), 1e-4);
        }
        EXPECT_EQ(search.Inputs(), search.Outputs());
    }
}

TEST(CtcPrefixBeamSearchTest, FirstFrameAndEmptyChunk) {
    auto search = MakeSearch(2);
    // A search starts from the empty sequence with probability 1, whose logarithm is 0.
    ASSERT_EQ(search.Inputs().size(), 1U);
    EXPECT_TRUE(search.Inputs()[0].empty());
    EXPECT_EQ(search.Likelihood()[0], 0.0F);

    search.Search({});
    EXPECT_EQ(search.Likelihood()[0], 0.0F);

    // Blank not among the two candidates: the empty hypothesis is gone.
    search.Search(Log({{0.1, 0.5, 0.4}}));
    ASSERT_EQ(search.Inputs().size(), 2U);
    EXPECT_THAT(search.Inputs()[0], ElementsAre(1));
    EXPECT_THAT(search.Inputs()[1], ElementsAre(2));
    EXPECT_FLOAT_EQ(search.Likelihood()[0], std::log(0.5F));
    EXPECT_THAT(search.Times()[0], ElementsAre(0));
    EXPECT_THAT(search.TimesProb()[1], ElementsAre(testing::FloatEq(std::log(0.4F))));
}

TEST(CtcPrefixBeamSearchTest, TokenTimesFollowTheBestFrame) {
    // a, a, a: one token at the frame where it is most probable, the first on ties.
    auto search = MakeSearch(3);
    // Frame 1 with 0.8 replaces frame 0 with 0.7; frame 2 is equal, not better, and leaves the
    // time at 1.
    search.Search(Log({{0.2, 0.7, 0.1}, {0.1, 0.8, 0.1}, {0.1, 0.8, 0.1}}));
    EXPECT_THAT(search.Inputs()[0], ElementsAre(1));
    EXPECT_THAT(search.Times()[0], ElementsAre(1));
    EXPECT_THAT(search.TimesProb()[0], ElementsAre(testing::FloatEq(std::log(0.8F))));

    // a, blank, a: two tokens; without the blank, one.
    search.Reset();
    search.Search(Log({{0.05, 0.9, 0.05}, {0.9, 0.05, 0.05}, {0.05, 0.9, 0.05}}));
    EXPECT_THAT(search.Inputs()[0], ElementsAre(1, 1));
    EXPECT_THAT(search.Times()[0], ElementsAre(0, 2));
    search.Reset();
    search.Search(Log({{0.05, 0.9, 0.05}, {0.05, 0.9, 0.05}}));
    EXPECT_THAT(search.Inputs()[0], ElementsAre(1));
}

TEST(CtcPrefixBeamSearchTest, BeamBoundsTheHypotheses) {
    std::mt19937 random(3);
    auto search = MakeSearch(4);
    search.Search(Log(RandomProbabilities(random, 6, 5)));
    EXPECT_LE(search.Inputs().size(), 4U);
    EXPECT_EQ(search.Likelihood().size(), search.Inputs().size());
    EXPECT_EQ(search.Times().size(), search.Inputs().size());
    for (size_t i = 0; i < search.Inputs().size(); ++i) {
        EXPECT_EQ(search.Times()[i].size(), search.Inputs()[i].size());
    }
}

class ContextBiasingTest : public testing::Test {
protected:
    void SetUp() override {
        table = std::make_shared<fst::SymbolTable>();
        // AddSymbol numbers the units from 0 in this order, so the blank gets kBlank and x, y, z
        // become 1, 2, 3.
        for (const char* unit : {"<blank>", "x", "y", "z"}) {
            table->AddSymbol(unit);
        }
        resource = std::make_shared<ConformerDecoderResource>(DecoderResourceConfigs());
        ContextConfig config;
        config.contextBonus = 3.0F;
        // The graph is set directly instead of being loaded from files. Its phrase is spelt in
        // units of `table`, which therefore has to be filled first.
        resource->mContextGraph = std::make_shared<ConformerContextGraph>(config);
        resource->mContextGraph->BuildContextGraph({"xy"}, table);
    }

    std::shared_ptr<fst::SymbolTable> table;
    std::shared_ptr<ConformerDecoderResource> resource;
};

TEST_F(ContextBiasingTest, PhraseMovesRankingAndIsTagged) {
    // Without biasing z z wins; with the bonus 3 per unit x y overtakes it.
    const auto probabilities = std::vector<std::vector<double>>{{0.1, 0.3, 0.1, 0.5}, {0.1, 0.1, 0.3, 0.5}};
    // Label 3 collects z z, z blank and blank z: 0.25 + 0.05 + 0.05 = 0.35. The pair x y has a
    // single alignment, 0.3 * 0.3 = 0.09.
    auto plain = MakeSearch(10);
    plain.Search(Log(probabilities));
    EXPECT_THAT(plain.Inputs()[0], ElementsAre(3));

    auto biased = MakeSearch(10, resource);
    biased.Search(Log(probabilities));
    EXPECT_THAT(biased.Inputs()[0], ElementsAre(1, 2));
    // The bonus is part of the reported likelihood: ln 0.09 + 6 is about 3.59, against about -1.05
    // for ln 0.35.
    EXPECT_FLOAT_EQ(biased.Likelihood()[0], std::log(0.3F * 0.3F) + 6.0F);
    // Tags appear in the outputs alone; the inputs keep the bare units.
    const int start = resource->mContextGraph->StartTagId();
    const int end = resource->mContextGraph->EndTagId();
    EXPECT_THAT(biased.Outputs()[0], ElementsAre(start, 1, 2, end));
}

TEST_F(ContextBiasingTest, FinalizeTakesBackBonusOfUnfinishedPhrase) {
    auto search = MakeSearch(10, resource);
    search.Search(Log({{0.1, 0.8, 0.05, 0.05}}));
    ASSERT_THAT(search.Inputs()[0], ElementsAre(1));
    EXPECT_FLOAT_EQ(search.Likelihood()[0], std::log(0.8F) + 3.0F);
    // After x the phrase is still open, so the start tag is there and the end tag is not.
    EXPECT_THAT(search.Outputs()[0], ElementsAre(resource->mContextGraph->StartTagId(), 1));

    search.FinalizeSearch();
    // Taking back the bonus can change the order, so the hypothesis is looked up by its units, not
    // its position.
    for (size_t i = 0; i < search.Inputs().size(); ++i) {
        if (search.Inputs()[i] == std::vector<int>{1}) {
            EXPECT_FLOAT_EQ(search.Likelihood()[i], std::log(0.8F));
        }
    }
    EXPECT_GE(search.Likelihood()[0], search.Likelihood().back());
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
