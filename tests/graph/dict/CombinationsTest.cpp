// Readings of words made of several pieces: thinning the candidates, and sampling the combinations.
#include <gmock/gmock.h>

#include "graph/dict/Combinations.h"

namespace AudioEngine::Speech::Asr::Combinations {
namespace {

std::vector<std::string> Numbered(size_t count, const std::string& prefix = "") {
    std::vector<std::string> list;
    for (size_t i = 0; i < count; ++i) {
        list.push_back(prefix + std::to_string(i));
    }
    return list;
}

// 12 and 20 candidates, at most 100 combinations: 20 is halved to 10 (120 left), then 12 to 6 (60).
TEST(CombinationsTest, ThinningHalvesTheLongestListAndKeepsEvenlySpacedCandidates) {
    Candidates candidates = {Numbered(12), Numbered(20)};
    // A parallel list may be shorter than its candidates; it keeps what it has at the kept positions.
    Candidates parallel = {Numbered(12, "p"), Numbered(7, "p")};
    Thin(candidates, 100, &parallel);
    EXPECT_EQ(candidates[0], (std::vector<std::string>{"0", "2", "4", "6", "8", "10"}));
    EXPECT_EQ(candidates[1],
              (std::vector<std::string>{"0", "2", "4", "6", "8", "10", "12", "14", "16", "18"}));
    EXPECT_EQ(parallel[0], (std::vector<std::string>{"p0", "p2", "p4", "p6", "p8", "p10"}));
    EXPECT_EQ(parallel[1], (std::vector<std::string>{"p0", "p2", "p4", "p6"}));

    Candidates few = {Numbered(10), Numbered(10)};
    Thin(few, 100);
    EXPECT_EQ(few, (Candidates{Numbered(10), Numbered(10)}));

    // Sixty pieces of two candidates: 2^60 combinations, far beyond the limit, thinned without overflow.
    Candidates many(60, Numbered(2));
    Thin(many, 100);
    EXPECT_LE(Count(many), 100U);
    EXPECT_EQ(Count(many), 64U);
}

// Choose counts in mixed radix; Sample takes every (Count / limit)-th combination when there are more.
TEST(CombinationsTest, CombinationsAreCountedInMixedRadixAndSampledEvenly) {
    const Candidates candidates = {Numbered(2), Numbered(1), Numbered(3)};
    EXPECT_EQ(Choose(candidates, 1, Fastest::LAST_PIECE), (Choice{0, 0, 1}));
    EXPECT_EQ(Choose(candidates, 3, Fastest::LAST_PIECE), (Choice{1, 0, 0}));
    EXPECT_EQ(Choose(candidates, 1, Fastest::FIRST_PIECE), (Choice{1, 0, 0}));
    EXPECT_EQ(Choose(candidates, 3, Fastest::FIRST_PIECE), (Choice{1, 0, 1}));
    EXPECT_EQ(Sample(candidates, Fastest::LAST_PIECE, 100).size(), 6U);

    // 10 x 10 x 3 = 300 combinations: every third, 100 of them.
    const Candidates large = {Numbered(10), Numbered(10), Numbered(3)};
    const std::vector<Choice> sampled = Sample(large, Fastest::LAST_PIECE, 100);
    ASSERT_EQ(sampled.size(), 100U);
    EXPECT_EQ(sampled[1], (Choice{0, 1, 0}));   // combination 3
    EXPECT_EQ(sampled[99], (Choice{9, 9, 0}));  // combination 297

    EXPECT_TRUE(Sample({Numbered(2), {}}, Fastest::LAST_PIECE, 100).empty());
    EXPECT_EQ(Count(Candidates(64, Numbered(2))), UINT64_MAX);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr::Combinations
