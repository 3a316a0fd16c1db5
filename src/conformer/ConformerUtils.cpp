/*
 * Numerical helpers for CTC decoding: selecting the best scores, adding probabilities held as
 * logarithms, and averaging. They keep no state between calls, and Average builds on SumOf. The
 * two logging functions at the end give the header's templates a way to report mismatched
 * dimensions.
 */
#include "conformer/ConformerUtils.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "ConformerUtils";

// Heap order: a precedes b when its value is greater, or equal with a smaller index, so the top of
// the heap is the weakest pair.
bool ValueComp(const std::pair<float, int>& a, const std::pair<float, int>& b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
}

}  // namespace

void TopK(const std::vector<float>& values, int k, std::vector<float>* outValues,
          std::vector<int>* outIndices) {
    const size_t count = std::min(values.size(), static_cast<size_t>(std::max(k, 0)));
    std::vector<std::pair<float, int>> heap;
    heap.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        heap.emplace_back(values[i], static_cast<int>(i));
    }
    std::make_heap(heap.begin(), heap.end(), ValueComp);
    // The heap holds the best count pairs so far with the weakest in front. The strict comparison
    // below keeps the earlier index on a tie: for {1, 3, 3} and k = 1, index 1 replaces index 0
    // and index 2 is refused.
    for (size_t i = count; i < values.size() && count > 0; ++i) {
        if (heap.front().first < values[i]) {
            std::pop_heap(heap.begin(), heap.end(), ValueComp);
            heap.back() = {values[i], static_cast<int>(i)};
            std::push_heap(heap.begin(), heap.end(), ValueComp);
        }
    }
    outValues->resize(count);
    outIndices->resize(count);
    // Pairs leave the heap weakest first, so filling from the back yields descending order.
    for (size_t i = count; i > 0; --i) {
        (*outValues)[i - 1] = heap.front().first;
        (*outIndices)[i - 1] = heap.front().second;
        std::pop_heap(heap.begin(), heap.end(), ValueComp);
        heap.pop_back();
    }
}

float LogAdd(float a, float b) {
    if (a <= kLogZero) {
        return b;
    }
    if (b <= kLogZero) {
        return a;
    }
    // Factoring out the larger value makes one exponent 0 and the other at most 0. For a = b =
    // -1000 the result is about -999.31, where exp(-1000) alone would underflow to zero.
    const float m = a < b ? b : a;
    return m + std::log(std::exp(a - m) + std::exp(b - m));
}

float SumOf(const std::vector<float>& values) {
    // The 0.0 start value makes the accumulation run in double.
    return static_cast<float>(std::accumulate(values.begin(), values.end(), 0.0));
}

float Average(const std::vector<float>& values) {
    if (values.empty()) {
        return kLogZero;
    }
    return SumOf(values) / static_cast<float>(values.size());
}

namespace ConformerUtilsLog {

void AddDimInvalid() {
    LOGE("add vec failed, dim size invalid");
}

void SubDimInvalid() {
    LOGE("vec sub failed, dim size invalid");
}

}  // namespace ConformerUtilsLog
}  // namespace AudioEngine::Speech::Asr
