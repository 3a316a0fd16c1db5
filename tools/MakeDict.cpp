// Compiles a text word list into the trie and heap files that lexicon updates read.
// See docs/dictionaries.md.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "graph/dict/ChnDictMaker.h"
#include "graph/dict/EngDictMaker.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr char kUsage[] =
    "usage: murmel-make-dict chinese WORD_LIST PINYIN_TO_PHONES OUTPUT_FOLDER\n"
    "       murmel-make-dict english WORD_LIST OUTPUT_FOLDER\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool built = false;
    if (args.size() == 4 && args[0] == "chinese") {
        built = AudioEngine::Asr::ChnDictMaker().BuildG2pDict(args[1], args[2], args[3]);
    } else if (args.size() == 3 && args[0] == "english") {
        // A dictionary that is shipped must be whole, so the device's limit on lines does not apply.
        built = AudioEngine::Asr::EngDictMaker(SIZE_MAX).BuildEngG2pDict(args[1], args[2]);
    } else {
        std::cerr << kUsage;
        return kUsageStatus;
    }

    if (!built) {
        std::cerr << "murmel-make-dict: cannot make a dictionary from " << args[1] << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
