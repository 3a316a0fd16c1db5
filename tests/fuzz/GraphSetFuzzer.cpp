// Graph sets as outside bytes: the graph, the word table, the word configuration, the word-to-phone
// index and the address map, cut from one input.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "decoder/KaldiDecoderResource.h"

using namespace AudioEngine::Speech::Asr;

namespace {

// The graph set alone, without the models of a concrete resource.
class GraphSet : public KaldiDecoderResource {
public:
    bool LoadResource(const std::shared_ptr<LocalAsrEngineParams>& /*params*/) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = MurmelFuzz::SplitInput(data, size, 5);
    FstPaths paths;
    paths.fstPath = MurmelFuzz::WriteInput(parts[0], "HCLG.fst");
    paths.wordsPath = MurmelFuzz::WriteInput(parts[1], "words.txt");
    paths.cfgPath = MurmelFuzz::WriteInput(parts[2], "words.cfg");
    paths.w2pPath = MurmelFuzz::WriteInput(parts[3], "w2p.idx");
    paths.addrMapPath = MurmelFuzz::WriteInput(parts[4], "addr_map.txt");
    GraphSet resource;
    resource.LoadFst(paths);
    return 0;
}
