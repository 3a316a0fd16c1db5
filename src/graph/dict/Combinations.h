#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A word is a row of pieces, each with several candidate readings; a reading of the word takes one
// candidate for each piece. Their number grows exponentially, so it is counted here without overflow, and
// cut down before anything is enumerated.
namespace AudioEngine::Speech::Asr::Combinations {

using Candidates = std::vector<std::vector<std::string>>;  // one list for each piece
using Choice = std::vector<size_t>;                        // one index for each piece

enum class Fastest { FIRST_PIECE, LAST_PIECE };

// The product of the lists' sizes, saturating at UINT64_MAX.
uint64_t Count(const Candidates& candidates);

// The combination with the given index, which is below Count.
Choice Choose(const Candidates& candidates, uint64_t index, Fastest fastest);

std::vector<std::string> Pick(const Candidates& candidates, const Choice& choice);

// All combinations when there are at most `limit`, else every (Count / limit)-th: fewer than twice the limit.
std::vector<Choice> Sample(const Candidates& candidates, Fastest fastest, uint64_t limit);

// Halves the longest list (the first of equals) until at most `limit` combinations remain, keeping evenly
// spaced candidates. The lists of `parallel`, if given, keep the entries at the same positions.
void Thin(Candidates& candidates, uint64_t limit, Candidates* parallel = nullptr);

}  // namespace AudioEngine::Speech::Asr::Combinations
