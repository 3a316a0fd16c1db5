// Trie files as outside bytes: opened, then searched for keys taken from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzInput.h"
#include "graph/dict/DArrayTrie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AudioEngine::Speech::Utils::DArrayTrie trie;
    if (trie.Open(MurmelFuzz::WriteInput(data, size, "darts.dic")) != 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start < size; start += 7) {
        trie.Search(bytes.substr(start, 1 + start % 13));
    }
    return 0;
}
