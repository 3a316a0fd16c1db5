/*
 * Checks small numeric and shape helpers on vectors: picking the largest values, adding in the log
 * domain, and inserting, joining, repeating or flattening dimensions. Results go to an output
 * argument, and several helpers leave it untouched when the input does not fit, so the tests look
 * at the output after a refusal too. Some refusals return false, some write a log line, and VecCat
 * does neither.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "conformer/ConformerUtils.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(ConformerUtilsTest, TopKTakesLargestValuesAndSmallerIndexOnTies) {
    std::vector<float> values;
    std::vector<int> indices;
    // 0.5 stands at index 0 and at index 2; with one place left, the smaller index gets it.
    TopK({0.5F, 0.9F, 0.5F}, 2, &values, &indices);
    EXPECT_THAT(values, ElementsAre(0.9F, 0.5F));
    EXPECT_THAT(indices, ElementsAre(1, 0));
    // Asking for five of three values gives all three instead of failing, and replaces the earlier
    // output.
    TopK({0.5F, 0.9F, 0.5F}, 5, &values, &indices);
    EXPECT_THAT(indices, ElementsAre(1, 0, 2));
    TopK({3, 1, 4, 1, 5, 9, 2, 6}, 3, &values, &indices);
    EXPECT_THAT(indices, ElementsAre(5, 7, 4));
}

TEST(ConformerUtilsTest, LogAddTreatsLowestFloatAsZero) {
    // kLogZero stands for the logarithm of 0, so adding it must return the other operand exactly,
    // hence the exact comparison.
    EXPECT_EQ(LogAdd(kLogZero, -2.5F), -2.5F);
    EXPECT_EQ(LogAdd(-2.5F, kLogZero), -2.5F);
    EXPECT_FLOAT_EQ(LogAdd(0.0F, 0.0F), std::log(2.0F));
    EXPECT_FLOAT_EQ(LogAdd(std::log(0.25F), std::log(0.5F)), std::log(0.75F));
    // An empty list has no mean; it yields the log-domain zero rather than a division by 0.
    EXPECT_EQ(Average({}), kLogZero);
    EXPECT_FLOAT_EQ(Average({1.0F, 2.0F, 6.0F}), 3.0F);
}

TEST(ConformerUtilsTest, UnsqueezeInsertsAxisAtEachValidPosition) {
    std::vector<std::vector<int>> out;
    EXPECT_TRUE(Unsqueeze(std::vector<int>{1, 2}, 0, out));
    EXPECT_EQ(out, (std::vector<std::vector<int>>{{1, 2}}));
    out.clear();
    // Negative positions count from the end of the result's shape: -1 is the last axis, so two
    // elements become two rows of one.
    EXPECT_TRUE(Unsqueeze(std::vector<int>{1, 2}, -1, out));
    EXPECT_EQ(out, (std::vector<std::vector<int>>{{1}, {2}}));
    out.clear();
    EXPECT_FALSE(Unsqueeze(std::vector<int>{1, 2}, 2, out));
    EXPECT_THAT(out, IsEmpty());

    const std::vector<std::vector<unsigned>> square{{1, 2}, {3, 4}};
    std::vector<std::vector<std::vector<unsigned>>> deep;
    // For a 2 x 2 input, axis 1 gives 2 x 1 x 2, axis -1 gives 2 x 2 x 1, and -3 is the same as 0
    // and gives 1 x 2 x 2. Axis 3 is one past the last valid position.
    EXPECT_TRUE(VecUnsqueeze(square, 1, deep));
    EXPECT_EQ(deep, (decltype(deep){{{1, 2}}, {{3, 4}}}));
    deep.clear();
    EXPECT_TRUE(VecUnsqueeze(square, -1, deep));
    EXPECT_EQ(deep, (decltype(deep){{{1}, {2}}, {{3}, {4}}}));
    deep.clear();
    EXPECT_TRUE(VecUnsqueeze(square, -3, deep));
    EXPECT_EQ(deep, (decltype(deep){square}));
    deep.clear();
    EXPECT_FALSE(VecUnsqueeze(square, 3, deep));
}

TEST(ConformerUtilsTest, ShapeFunctions) {
    std::vector<unsigned> flat;
    // Starts at index 1 and takes every second element, so 1 and 3 are picked.
    VecDownload(std::vector<unsigned>{0, 1, 2, 3, 4}, 1, 2, flat);
    EXPECT_THAT(flat, ElementsAre(1U, 3U));
    flat.clear();
    // The count says how many elements to keep from the end, not how many to drop. Asking for 4 of
    // 3 changes nothing, so the result of this call is still there afterwards.
    VecCutEnd(std::vector<unsigned>{1, 2, 3}, 2, flat);
    EXPECT_THAT(flat, ElementsAre(2U, 3U));
    VecCutEnd(std::vector<unsigned>{1, 2, 3}, 4, flat);
    EXPECT_THAT(flat, ElementsAre(2U, 3U));

    std::vector<std::vector<unsigned>> rows;
    {
        TestKit::LogCapture log;
        // One row against two cannot be joined row by row; the output stays empty and no log line
        // is written.
        VecCat(std::vector<std::vector<unsigned>>{{1}}, std::vector<std::vector<unsigned>>{{2}, {3}}, rows);
        EXPECT_THAT(rows, IsEmpty());
        EXPECT_THAT(log.Lines(), IsEmpty());
    }
    VecCat(std::vector<std::vector<unsigned>>{{1}, {2}}, std::vector<std::vector<unsigned>>{{3}, {4, 5}},
           rows);
    EXPECT_EQ(rows, (std::vector<std::vector<unsigned>>{{1, 3}, {2, 4, 5}}));

    std::vector<std::vector<unsigned>> mask{{0, 1}, {2, 0}};
    // Works in place and swaps zero and non-zero rather than the order: 0 becomes 1, while 1 and 2
    // both become 0.
    VecReverse(mask);
    EXPECT_EQ(mask, (std::vector<std::vector<unsigned>>{{1, 0}, {0, 1}}));

    std::vector<std::vector<int>> expanded;
    // Repeats each element along a new inner axis, whereas VecExpand below repeats the whole
    // vector as rows.
    VecUnsqueezeExpand(std::vector<int>{7, 8}, 3, expanded);
    EXPECT_EQ(expanded, (std::vector<std::vector<int>>{{7, 7, 7}, {8, 8, 8}}));
    expanded.clear();
    VecExpand(std::vector<int>{7, 8}, 2, expanded);
    EXPECT_EQ(expanded, (std::vector<std::vector<int>>{{7, 8}, {7, 8}}));

    std::vector<int> range;
    VecArange(3, 6, range);
    // A start beyond the end adds nothing, and the 3, 4, 5 of the call before remain.
    VecArange(6, 3, range);
    EXPECT_THAT(range, ElementsAre(3, 4, 5));

    std::vector<int> flattened;
    VecConvertToDims(std::vector<std::vector<int>>{{1, 2}, {3}}, flattened);
    EXPECT_THAT(flattened, ElementsAre(1, 2, 3));
}

TEST(ConformerUtilsTest, AddAndSubRefuseMismatchedShapes) {
    TestKit::LogCapture log;
    std::vector<std::vector<int>> sum;
    // Both operands hold two numbers, but 1 x 2 and 2 x 1 differ in shape, so nothing is added.
    VecAdd(std::vector<std::vector<int>>{{1, 2}}, std::vector<std::vector<int>>{{1}, {2}}, sum);
    EXPECT_THAT(sum, IsEmpty());
    EXPECT_TRUE(log.Contains("add vec failed, dim size invalid"));
    VecAdd(std::vector<std::vector<int>>{{1, 2}}, std::vector<std::vector<int>>{{10, 20}}, sum);
    EXPECT_EQ(sum, (std::vector<std::vector<int>>{{11, 22}}));

    std::vector<int> difference;
    VecSub(std::vector<int>{1, 2}, std::vector<int>{1}, difference);
    EXPECT_THAT(difference, IsEmpty());
    EXPECT_TRUE(log.Contains("vec sub failed, dim size invalid"));
    VecSub(std::vector<int>{5, 2}, std::vector<int>{1, 3}, difference);
    EXPECT_THAT(difference, ElementsAre(4, -1));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
