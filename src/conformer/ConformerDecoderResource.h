#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fst/fstlib.h>

#include "config/DecoderResourceConfigs.h"
#include "config/StreamConformerConfig.h"
#include "conformer/ConformerContextGraph.h"
#include "conformer/CtcBeamSearchInterface.h"
#include "decoder/DecoderResource.h"

namespace AudioEngine::Speech::Asr {

struct ConformerResPaths {
    std::string unitTable;     // the model's output units
    std::string wordTable;     // output labels of the wake-up graph
    std::string graph;         // the wake-up graph of the WFST search
    std::string contexts;      // hot-word phrases, one a line
    std::string wordsToId;     // target-word key to word id
    std::string wordsToText;   // target-word key to display text
    std::string initialCache;  // the encoder caches' first values
};

// What the streaming conformer decoders of a composite share: the unit table, the wake-up graph, the
// hot-word graph, the word maps and the encoder caches' initial values. Loaded and unloaded while no
// decode thread runs; between the two, decode threads read the members directly. Pointers handed out
// keep their objects alive after an unload.
class ConformerDecoderResource : public DecoderResource {
public:
    explicit ConformerDecoderResource(const DecoderResourceConfigs& configs) : mConfigs(configs) {}
    ~ConformerDecoderResource() override { InternalUnload(); }

    // False, with the reason logged, when the unit table, the graph of the chosen search or a word map
    // cannot be read. What earlier steps loaded stays until UnloadResource; word maps are not emptied
    // first, so entries of an earlier load keep their values.
    bool LoadResource(const std::shared_ptr<LocalAsrEngineParams>& params) override;
    void UnloadResource() override { InternalUnload(); }

    // Fills the paths; true when the unit table exists. The graph-folder files come from the resource
    // folder's "/fst/" folder when the graph folder lacks either word map, or, for the WFST search, when
    // its "wakeup.fst" is a keyword graph (it ends in a model trailer).
    bool GetResPaths(ConformerResPaths& paths, SearchType search) const;

    std::shared_ptr<fst::StdVectorFst> mWakeupFst;  // WFST search only
    std::shared_ptr<ConformerContextGraph> mContextGraph;
    std::shared_ptr<fst::SymbolTable> mUnitTable;    // WFST search only
    std::shared_ptr<fst::SymbolTable> mSymbolTable;  // prefix: the unit table; WFST: the word table
    std::map<std::string, std::string> mWordsToText;
    std::map<std::string, int> mWordsToId;
    std::map<std::string, std::vector<std::string>> mWordPieces;  // keys of three units or more
    std::vector<std::vector<float>> mInitialCaches;               // one list per encoder cache

    static std::shared_ptr<fst::SymbolTable> GetSymbolTable(const std::string& path);
    static std::shared_ptr<fst::StdVectorFst> GetFst(const std::string& path);
    static void GetContexts(const std::string& path, std::vector<std::string>& contexts);
    static bool ReadStrMap(const std::string& path, const std::string& separator,
                           std::map<std::string, std::string>& map);
    static bool ReadWordsIdMap(const std::string& path, std::map<std::string, int>& map);
    static bool ReadWordsChnMap(const std::string& path, std::map<std::string, std::string>& map);
    void ParseInitialCacheBuffer(const std::string& path);

private:
    void InternalUnload();
    bool LoadPrefixResource(const ConformerResPaths& paths, const StreamConformerConfig& config);
    bool LoadWfstResource(const ConformerResPaths& paths, const StreamConformerConfig& config);
    static std::shared_ptr<ConformerContextGraph> CreateContextGraph(
        const ContextConfig& config, const std::vector<std::string>& contexts,
        const std::shared_ptr<fst::SymbolTable>& table);
    void ConvertWordPieces();

    DecoderResourceConfigs mConfigs;
};

}  // namespace AudioEngine::Speech::Asr
