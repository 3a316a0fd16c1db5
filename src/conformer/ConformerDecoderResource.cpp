/*
 * Loads the files the conformer searches share and keeps them in memory. LoadResource first
 * settles the paths, then loads tables and graphs for the chosen search type, then the word maps,
 * the encoder caches and the split keys; the first required step that fails ends the load.
 * GetResPaths decides between the configured graph folder and the one inside the resource folder.
 * The readers log a missing file and hand back null, false or an unchanged list, and their callers
 * decide whether that is fatal.
 */
#include "conformer/ConformerDecoderResource.h"

#include <exception>
#include <fstream>

#include "config/LocalAsrEngineParams.h"
#include "graph/build/FstMakerWrapper.h"
#include "kaldi_ext/fstext/FstIo.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"
#include "support/VersionControl.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "ConformerDecoderResource";

using Utils::FileUtil;
using Utils::StringUtil;
using Utils::VersionControl;

constexpr char kCondictFolder[] = "/condict/";
constexpr char kOfflineFstFolder[] = "/fst/";
constexpr char kUnitTableName[] = "kws2_domainDict_24.dat";
constexpr char kInitialCacheName[] = "kws2_domainDict_29.dat";
// Both limits count lines read, not entries kept, so skipped lines use them up too.
constexpr int kMaxMapLines = 50000;
constexpr int kMaxCacheLines = 49999;
constexpr int32_t kMaxContextCount = 5000;
constexpr int32_t kMaxContextBytes = 100;

std::string JoinPath(const std::string& folder, const std::string& name) {
    // Both "/a" and "/a/" give "/a/words.txt". An empty folder gives "/words.txt", a path from the
    // root.
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// The graph-folder paths are set together, so that graph, word table, phrases and word maps come
// from one folder. A second call replaces the whole set.
void SetGraphFolderPaths(const std::string& folder, ConformerResPaths& paths) {
    paths.wordTable = JoinPath(folder, "words.txt");
    paths.graph = JoinPath(folder, "wakeup.fst");
    paths.contexts = JoinPath(folder, "context.txt");
    paths.wordsToId = JoinPath(folder, "wakeup.txt");
    paths.wordsToText = JoinPath(folder, "wakeup_addr_map.txt");
}

ContextConfig MakeContextConfig(const StreamConformerConfig& config) {
    // Filled by position, so the order must follow the fields of ContextConfig. A step of 0 gives
    // every unit of a phrase the same bonus per character.
    return {kMaxContextCount, kMaxContextBytes, config.mDecoderParms.contextScore, 0.0F};
}

// Counts the units of a key: "a^b" gives 2.
size_t PieceCount(const std::string& key) {
    return StringUtil::Split(key, "^").size();
}

// The search scores an input label l with the model's output l - 1, the unit of that key in the unit
// table; 0 is epsilon. A graph of other units would be searched with no score for them, so it is refused.
bool HasOnlyUnitLabels(const fst::StdVectorFst& graph, const fst::SymbolTable& units) {
    // Label 5, for instance, needs key 4 in the table. The scan goes over the arcs of every state
    // and stops at the first label that fails.
    for (fst::StateIterator<fst::StdVectorFst> state(graph); !state.Done(); state.Next()) {
        for (fst::ArcIterator<fst::StdVectorFst> arc(graph, state.Value()); !arc.Done(); arc.Next()) {
            const auto label = arc.Value().ilabel;
            if (label != 0 && (label < 0 || !units.Member(label - 1))) {
                LOGE("wakeup graph refused, its input label %{public}d is no unit of the unit table",
                     static_cast<int>(label));
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool ConformerDecoderResource::LoadResource(const std::shared_ptr<LocalAsrEngineParams>& params) {
    if (params == nullptr) {
        LOGE("local asr engine params is null");
        return false;
    }
    const StreamConformerConfig& config = params->mStreamConformerConfig;
    const uint32_t searchType = config.mDecoderParms.searchType;
    // The cast accepts an unknown number, and GetResPaths only asks whether the type is WFST; the
    // last branch below is what turns it down.
    const auto search = static_cast<SearchType>(searchType);
    // Its files are read from one set, which no update moves meanwhile.
    const FstReadScope reading;
    ConformerResPaths paths;
    if (!GetResPaths(paths, search)) {
        LOGE("get res path failed");
        return false;
    }
    if (search == SearchType::kPrefix) {
        if (!LoadPrefixResource(paths, config)) {
            LOGE("load prefix resource failed");
            return false;
        }
    } else if (search == SearchType::kWfst) {
        if (!LoadWfstResource(paths, config)) {
            LOGE("load wfst resource failed");
            return false;
        }
    } else {
        LOGE("invalid beam search type, %{public}u", searchType);
        return false;
    }
    // Both word maps are required, whatever the search type. This one has to be read before
    // ConvertWordPieces, which splits the keys of mWordsToText.
    if (!ReadWordsChnMap(paths.wordsToText, mWordsToText)) {
        LOGE("read words chan map failed");
        return false;
    }
    if (!ReadWordsIdMap(paths.wordsToId, mWordsToId)) {
        return false;
    }
    // Gives no status, so missing caches do not fail the load; mInitialCaches then keeps what it
    // held, which is nothing after an unload.
    ParseInitialCacheBuffer(paths.initialCache);
    ConvertWordPieces();
    LOGI("load resource succ");
    return true;
}

// Not virtual, so that the destructor and UnloadResource can share it.
void ConformerDecoderResource::InternalUnload() {
    mWakeupFst.reset();
    mContextGraph.reset();
    mUnitTable.reset();
    mSymbolTable.reset();
    mWordsToText.clear();
    mWordsToId.clear();
    mInitialCaches.clear();
}

bool ConformerDecoderResource::GetResPaths(ConformerResPaths& paths, SearchType search) const {
    const std::string& resFolder = mConfigs.mResFolder;
    paths.unitTable = resFolder + kCondictFolder + kUnitTableName;
    paths.initialCache = resFolder + kCondictFolder + kInitialCacheName;
    SetGraphFolderPaths(mConfigs.mFstFolder, paths);
    if (!FstCompleteForStart(paths.graph)) {
        return false;
    }
    // A keyword update writes its graph under the conformer graph's name, and leaves it there where the
    // conformer's step makes none: the WFST search cannot read that graph, which ends in a model trailer
    // as the conformer's does not. The prefix search reads no graph. It is judged while the folder is held,
    // so that no update's moves change it meanwhile.
    const bool keywordGraph = search == SearchType::kWfst && VersionControl::HasModelVersion(paths.graph);
    // One missing word map is enough to leave the configured folder, even if its graph is there.
    if (keywordGraph || !FileUtil::FileExist(paths.wordsToId) || !FileUtil::FileExist(paths.wordsToText)) {
        LOGI("use offline lexicon%{public}s",
             keywordGraph ? ", the lexicon folder holds a keyword graph" : "");
        // The host's folder is not read, and a start that holds it would wait for no other.
        FstLetGoOfSet(paths.graph);
        // Comes after the release, which needs the former graph path that this call overwrites.
        SetGraphFolderPaths(resFolder + kOfflineFstFolder, paths);
        if (!FstCompleteForStart(paths.graph)) {
            return false;
        }
    }
    // Only the unit table is tested here. A graph or word map missing from the fallback folder
    // shows when it is read and fails the load there; a missing word table or phrase file does not
    // fail it.
    return FileUtil::FileExist(paths.unitTable);
}

std::shared_ptr<fst::SymbolTable> ConformerDecoderResource::GetSymbolTable(const std::string& path) {
    if (path.empty() || !FileUtil::FileExist(path)) {
        LOGE("word path invalid");
        return nullptr;
    }
    std::shared_ptr<fst::SymbolTable> table;
    try {
        // ReadText gives a raw pointer or null, and the shared pointer takes ownership of it. An
        // exception becomes null too, so callers have one kind of failure to test.
        table.reset(fst::SymbolTable::ReadText(path));
    } catch (const std::exception&) {
        table.reset();
    }
    if (table == nullptr) {
        LOGE("get symbol table is null");
    }
    return table;
}

std::shared_ptr<fst::StdVectorFst> ConformerDecoderResource::GetFst(const std::string& path) {
    if (path.empty() || !FileUtil::FileExist(path)) {
        LOGE("fst path invalid");
        return nullptr;
    }
    std::shared_ptr<fst::StdVectorFst> graph;
    try {
        // Kaldi code reports a bad file by throwing; callers of GetFst see a null pointer instead.
        graph = fst::ReadFstKaldiGeneric(path);
    } catch (const std::exception&) {
        graph.reset();
    }
    // A graph without a start state would crash the search.
    if (graph == nullptr || graph->Start() == fst::kNoStateId) {
        LOGE("get fst is null");
        return nullptr;
    }
    return graph;
}

void ConformerDecoderResource::GetContexts(const std::string& path, std::vector<std::string>& contexts) {
    if (path.empty() || !FileUtil::FileExist(path)) {
        LOGE("context path not exist");
        return;
    }
    std::ifstream stream(path);
    // Appends to the list. A blank line becomes an empty phrase, which BuildContextGraph counts
    // but then skips for want of units.
    for (std::string line; std::getline(stream, line);) {
        contexts.push_back(StringUtil::Trim(line));
    }
}

std::shared_ptr<ConformerContextGraph> ConformerDecoderResource::CreateContextGraph(
    const ContextConfig& config, const std::vector<std::string>& contexts,
    const std::shared_ptr<fst::SymbolTable>& table) {
    auto graph = MakeSharedNoThrow<ConformerContextGraph>(config);
    if (graph == nullptr) {
        LOGE("alloc context graph failed");
        return nullptr;
    }
    // Adds the two tag symbols to the caller's table even when contexts is empty. The object then
    // holds no graph and its GetNextState answers 0, but its tag ids are set.
    graph->BuildContextGraph(contexts, table);
    return graph;
}

bool ConformerDecoderResource::LoadPrefixResource(const ConformerResPaths& paths,
                                                  const StreamConformerConfig& config) {
    mSymbolTable = GetSymbolTable(paths.unitTable);
    if (mSymbolTable == nullptr) {
        LOGE("create symbol table failed");
        return false;
    }
    std::vector<std::string> contexts;
    // With biasing off, or without a phrase file, the list stays empty. The context graph object
    // is still made, and failing to make it fails the load.
    if (config.mCtcPrefixDecodeParams.contextBiasing) {
        GetContexts(paths.contexts, contexts);
    }
    mContextGraph = CreateContextGraph(MakeContextConfig(config), contexts, mSymbolTable);
    if (mContextGraph == nullptr) {
        LOGE("create context graph failed");
        return false;
    }
    return true;
}

bool ConformerDecoderResource::LoadWfstResource(const ConformerResPaths& paths,
                                                const StreamConformerConfig& config) {
    mUnitTable = GetSymbolTable(paths.unitTable);
    if (mUnitTable == nullptr) {
        LOGE("create unit table failed");
        return false;
    }
    mWakeupFst = GetFst(paths.graph);
    if (mWakeupFst == nullptr) {
        LOGE("create fst failed");
        return false;
    }
    // Has to run before CreateContextGraph: if the word table is missing, the unit table takes its
    // place and receives the tag symbols, whose ids would then pass as units.
    if (!HasOnlyUnitLabels(*mWakeupFst, *mUnitTable)) {
        mWakeupFst.reset();
        return false;
    }
    mSymbolTable = GetSymbolTable(paths.wordTable);
    if (mSymbolTable == nullptr) {
        LOGE("create symbol table failed");
        // Not fatal, unlike a missing unit table: from here on both members point to one table.
        mSymbolTable = mUnitTable;
    }
    // The phrase list is empty, as the context file is not read for this search type.
    mContextGraph = CreateContextGraph(MakeContextConfig(config), {}, mSymbolTable);
    if (mContextGraph == nullptr) {
        LOGE("create context graph failed");
        return false;
    }
    return true;
}

bool ConformerDecoderResource::ReadStrMap(const std::string& path, const std::string& separator,
                                          std::map<std::string, std::string>& map) {
    std::ifstream stream(path);
    if (!stream.is_open()) {
        LOGE("read str map file fail");
        return false;
    }
    int remaining = kMaxMapLines;
    // The counter drops on skipped lines too, as continue still runs --remaining. After 50000
    // lines the next one read ends the loop; what was gathered is kept and counts as success.
    for (std::string line; std::getline(stream, line); --remaining) {
        if (remaining == 0) {
            LOGI("str map lines exceed max");
            break;
        }
        StringUtil::Trim(line);
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string> pieces = StringUtil::Split(line, separator);
        // Of the columns k, v and w the pair k and v is kept; a line with a single column is
        // passed over. emplace does not overwrite, so the first line with a key wins.
        if (pieces.size() >= 2) {
            map.emplace(pieces[0], pieces[1]);
        }
    }
    return true;
}

bool ConformerDecoderResource::ReadWordsIdMap(const std::string& path, std::map<std::string, int>& map) {
    std::map<std::string, std::string> entries;
    if (!ReadStrMap(path, "\t", entries)) {
        LOGE("read words id map failed");
        return false;
    }
    // Entries whose id does not parse or whose key has a single unit are dropped without failing
    // the load. A key can thus be in mWordsToText and have no id here.
    for (const auto& [key, text] : entries) {
        int id = 0;
        if (StringUtil::StringToInt(text, id) && PieceCount(key) >= 2) {
            map.emplace(key, id);
        }
    }
    return true;
}

bool ConformerDecoderResource::ReadWordsChnMap(const std::string& path,
                                               std::map<std::string, std::string>& map) {
    std::map<std::string, std::string> entries;
    if (!ReadStrMap(path, "\t", entries)) {
        LOGE("read words chn map failed");
        return false;
    }
    for (const auto& [key, text] : entries) {
        // The same lower limit as in ReadWordsIdMap: "a^b" is kept, "a" is not.
        if (PieceCount(key) >= 2) {
            map.emplace(key, text);
        }
    }
    return true;
}

void ConformerDecoderResource::ParseInitialCacheBuffer(const std::string& path) {
    if (path.empty() || !FileUtil::FileExist(path)) {
        LOGE("initial cache path invalid");
        return;
    }
    std::ifstream stream(path);
    if (!stream.is_open()) {
        LOGE("open initial cache file failed");
        return;
    }
    // Cleared only once the file is open, so an unreadable file leaves the former lists in place.
    mInitialCaches.clear();
    int lines = 0;
    // The limit is tested before the read, so no line beyond it is fetched. An empty line ends the
    // list, whereas one that yields no values is skipped and takes no place in mInitialCaches.
    for (std::string line; lines < kMaxCacheLines && std::getline(stream, line); ++lines) {
        if (line.empty()) {
            LOGE("line is empty");
            break;
        }
        std::vector<float> values;
        StringUtil::ParseStringToVec(line, values);
        if (values.empty()) {
            LOGE("cache line is empty");
            continue;
        }
        mInitialCaches.push_back(std::move(values));
    }
    LOGI("initial cache line total size: %{public}zu", mInitialCaches.size());
}

void ConformerDecoderResource::ConvertWordPieces() {
    // Emptied first, unlike the word maps, so the pieces match the present keys of mWordsToText.
    mWordPieces.clear();
    for (const auto& entry : mWordsToText) {
        std::vector<std::string> pieces = StringUtil::Split(entry.first, "^");
        // "a^b^c" is stored with its three pieces and "a^b" is not, so a lookup must allow for a
        // valid key without an entry.
        if (pieces.size() >= 3) {
            mWordPieces.emplace(entry.first, std::move(pieces));
        }
    }
}

}  // namespace AudioEngine::Speech::Asr
