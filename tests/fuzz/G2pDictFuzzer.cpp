// Pronunciation dictionaries as outside bytes: words to look up, one a line, then a trie and its heap of
// records. The heap goes last, where a long input is cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "graph/dict/G2pDict.h"

using AudioEngine::Speech::Utils::G2pDict;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = MurmelFuzz::SplitInput(data, size, 3);
    G2pDict dict;
    if (!dict.OpenTrie(MurmelFuzz::WriteInput(parts[1], "dict.dic")) ||
        !dict.OpenHeap(MurmelFuzz::WriteInput(parts[2], "dict_heap"))) {
        return 0;
    }
    std::string_view words = parts[0];
    std::vector<std::string> fields;
    while (!words.empty()) {
        const size_t end = words.find('\n');
        const std::string word(words.substr(0, end));
        dict.Contains(word);
        dict.Find(word, fields);
        words.remove_prefix(end == std::string_view::npos ? words.size() : end + 1);
    }
    return 0;
}
