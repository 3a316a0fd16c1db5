#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph/dict/DArrayCell.h"

namespace AudioEngine::Speech::Utils {

// A static dictionary from byte strings to non-negative ints, with exact-match lookup. Its file is the
// bare array of cells, little-endian.
//
// Build, Open and Save return 0 or -1; a failure keeps the current content. Search may run on several
// threads at once, and stays inside the array whatever the file held.
class DArrayTrie {
public:
    static constexpr int kNotFound = -1;

    // The keys are non-empty, free of NUL bytes and in ascending order of unsigned bytes, with one value
    // each. A repeated key keeps its first value.
    int Build(const std::vector<std::string>& keys, const std::vector<int>& values);

    int Open(const std::string& path);
    int Save(const std::string& path) const;
    void Clear();

    // The key's value, or kNotFound.
    int Search(std::string_view key) const;

private:
    static bool CheckCells(size_t count, const std::vector<DArrayCell>& firstBlock);

    std::vector<DArrayCell> mCells;
};

}  // namespace AudioEngine::Speech::Utils
