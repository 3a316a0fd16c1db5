/*
 * Treats the ways to take one entry from each list as numbers, from 0 up to the product of the
 * list sizes. Choose turns a number into indexes, Pick turns the indexes into strings, and Sample
 * walks the numbers at an even step. Thin instead shortens the lists themselves until their
 * product fits a limit.
 */
#include "graph/dict/Combinations.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace AudioEngine::Speech::Asr::Combinations {
namespace {

std::vector<size_t> Sizes(const Candidates& candidates) {
    std::vector<size_t> sizes;
    sizes.reserve(candidates.size());
    for (const auto& list : candidates) {
        sizes.push_back(list.size());
    }
    return sizes;
}

uint64_t Product(const std::vector<size_t>& sizes) {
    uint64_t product = 1;
    for (const size_t size : sizes) {
        if (__builtin_mul_overflow(product, size, &product)) {
            // Stays at the maximum after an overflow, unless a later list is empty: that still
            // makes the product 0.
            product = std::numeric_limits<uint64_t>::max();
        }
    }
    return product;
}

void KeepEvery(std::vector<std::string>& list, size_t step, size_t count) {
    std::vector<std::string> kept;
    // The second bound matters for a parallel list that is shorter than its partner.
    for (size_t i = 0; i < count && i * step < list.size(); ++i) {
        kept.push_back(std::move(list[i * step]));
    }
    list = std::move(kept);
}

}  // namespace

uint64_t Count(const Candidates& candidates) {
    return Product(Sizes(candidates));
}

Choice Choose(const Candidates& candidates, uint64_t index, Fastest fastest) {
    Choice choice(candidates.size());
    for (size_t i = 0; i < choice.size(); ++i) {
        const size_t piece = fastest == Fastest::FIRST_PIECE ? i : choice.size() - 1 - i;
        // Reads off the digits of a mixed-radix number. With sizes 2 and 3, index 4 gives 1-1 when
        // the last piece is fastest and 0-2 when the first is. No list may be empty, or this
        // divides by zero.
        choice[piece] = index % candidates[piece].size();
        index /= candidates[piece].size();
    }
    return choice;
}

std::vector<std::string> Pick(const Candidates& candidates, const Choice& choice) {
    std::vector<std::string> picked;
    picked.reserve(choice.size());
    for (size_t piece = 0; piece < choice.size(); ++piece) {
        picked.push_back(candidates[piece][choice[piece]]);
    }
    return picked;
}

std::vector<Choice> Sample(const Candidates& candidates, Fastest fastest, uint64_t limit) {
    const uint64_t count = Count(candidates);
    // 250 combinations with a limit of 100 give step 2 and 125 samples. Rounding the step down
    // lets the result reach nearly twice the limit, which must not be 0.
    const uint64_t step = std::max<uint64_t>(count / limit, 1);
    // The test for 0 keeps count - 1 from wrapping around, and keeps Choose away from empty lists.
    const uint64_t samples = count == 0 ? 0 : (count - 1) / step + 1;
    std::vector<Choice> choices;
    choices.reserve(samples);
    for (uint64_t i = 0; i < samples; ++i) {
        choices.push_back(Choose(candidates, i * step, fastest));
    }
    return choices;
}

void Thin(Candidates& candidates, uint64_t limit, Candidates* parallel) {
    std::vector<size_t> sizes = Sizes(candidates);
    if (Product(sizes) <= limit) {
        return;
    }
    // Sizes 8 and 6 with a limit of 20 go from 48 to 4 * 6 = 24, then to 4 * 3 = 12. With a limit
    // of at least 1, the largest size is 2 or more whenever it is halved, so no list is emptied.
    do {
        *std::max_element(sizes.begin(), sizes.end()) /= 2;
    } while (Product(sizes) > limit);

    for (size_t piece = 0; piece < sizes.size(); ++piece) {
        const size_t step = candidates[piece].size() / sizes[piece];
        KeepEvery(candidates[piece], step, sizes[piece]);
        // The same step and count keep equal indexes in the two lists paired.
        if (parallel != nullptr && piece < parallel->size()) {
            KeepEvery((*parallel)[piece], step, sizes[piece]);
        }
    }
}

}  // namespace AudioEngine::Speech::Asr::Combinations
