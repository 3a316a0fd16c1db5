#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "graph/dict/G2pDict.h"

namespace AudioEngine::Asr {

// Compiles an English word list into the heap and trie files of a G2pDict. A line of the list is a word, a
// TAB and its phones, as "hello<TAB>HH AH L OW"; a word with several pronunciations has several lines.
// Phones that the acoustic models lack are replaced by their nearest Mandarin sounds.
//
// A line that cannot be used is skipped. Builds one dictionary, on one thread.
class EngDictMaker {
public:
    using Lines = std::vector<std::string>;

    static constexpr size_t kDeviceLineLimit = 10000;

    // Only the first lineLimit lines of the list count.
    explicit EngDictMaker(size_t lineLimit = kDeviceLineLimit) : mLineLimit(lineLimit) {}

    // Writes a word list in which the requested words come first, so that they are within the limit.
    static void WriteEngG2pDict(std::ostream& out, const Lines& wordLines, const Lines& resourceLines);

    // The two files get the names that WakeupConf gives, and are checked by reading them back. Fails when
    // no line is usable.
    bool BuildEngG2pDict(const std::string& wordListPath, const std::string& outputFolder);

private:
    void ReadEngG2pDict(const std::string& path);
    bool CheckFiles(const std::string& triePath, const std::string& heapPath) const;

    size_t mLineLimit;
    Speech::Utils::G2pDict::Records mRecords;
};

}  // namespace AudioEngine::Asr
