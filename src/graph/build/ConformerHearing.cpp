#include "graph/build/ConformerHearing.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <fstream>

#include <fst/arcsort.h>
#include <fst/compose.h>
#include <fst/connect.h>

#include <murmel/EngineTypes.h>

#include "config/LocalAsrEngineParams.h"
#include "config/ScenarioType.h"
#include "graph/build/ConformerFst.h"
#include "graph/dict/FuzzyProcess.h"
#include "graph/dict/InsertionDictMaker.h"
#include "kaldi_ext/fstext/FstIo.h"
#include "support/AsrConstant.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/UtfConverter.h"
#include "support/VersionControl.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FileUtil;
using Utils::StringUtil;
using Utils::SubWords;
using Utils::UtfConverter;
using Utils::VersionControl;
using Utils::WordType;
using Wakeup::InsertionDictMaker;

constexpr char kLogTag[] = "ConformerHearing";

constexpr char kUnitFile[] = "kws2_domainDict_24.dat";
constexpr char kCharacterFile[] = "kws2_domainDict_25.dat";
constexpr char kOfflineFolder[] = "/fst/";
constexpr char kWordsToText[] = "wakeup_addr_map.txt";
constexpr char kWordsToId[] = "wakeup.txt";
constexpr char kBlank[] = "<blank>";
constexpr int kWfstSearch = 1;
// The first bytes of a graph file.
constexpr int32_t kFstMagic = 2125659606;
// The conformer's word maps drop a key of fewer units.
constexpr size_t kMinKeyUnits = 2;
constexpr int kMaxMapLines = 50000;

bool EndsWithSlash(const std::string& folder) {
    return !folder.empty() && folder.back() == '/';
}

// One folder, however it is spelled or linked.
bool SameFolder(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// A word's runs of one script, as the keyword side cuts them, without its blanks and punctuation.
SubWords RunsOf(const std::string& text) {
    std::u16string wide;
    SubWords runs;
    if (UtfConverter::Utf8ToUtf16(text, wide)) {
        Utils::FuzzyProcess::SplitIntoSubWords(wide, runs);
        Utils::FuzzyProcess::RemoveNonUseWordsCase(runs);
    }
    return runs;
}

std::string Joined(const SubWords& runs) {
    std::string text;
    for (const Utils::SubWord& run : runs) {
        text += UtfConverter::ToUtf8(run.mText);
    }
    return text;
}

// Reads a word run by run with the conformer's dictionary, which reads Chinese characters only: the first
// run of another script, or character that it lacks, is `unread`. The readings are those of the whole word.
InsertionDictMaker::Reading ReadAsConformer(const SubWords& runs, const std::string& dictionaries,
                                            InsertionDictMaker::Contexts& readings, std::string& unread) {
    for (const Utils::SubWord& run : runs) {
        if (run.mType != WordType::CHINESE) {
            unread = UtfConverter::ToUtf8(run.mText);
            return InsertionDictMaker::Reading::UNREAD;
        }
        InsertionDictMaker insertion(UtfConverter::ToUtf8(run.mText), dictionaries, "");
        const InsertionDictMaker::Reading reading = insertion.ReadWakeupWord(unread);
        if (reading == InsertionDictMaker::Reading::UNREAD ||
            reading == InsertionDictMaker::Reading::NO_DICTIONARY) {
            return reading;
        }
    }
    InsertionDictMaker insertion(Joined(runs), dictionaries, "");
    const InsertionDictMaker::Reading reading = insertion.ReadWakeupWord(unread);
    insertion.GetWakeupWordContext(readings);
    return reading;
}

// The units of a target word's key, "(ke1)^(wa1)" for ke1 wa1; none where a piece is no unit in parentheses,
// as a run of letters is.
std::vector<std::string> UnitsOfKey(const std::string& key) {
    std::vector<std::string> units;
    for (const std::string& piece : StringUtil::Split(key, "^")) {
        if (piece.size() < 3 || piece.front() != '(' || piece.back() != ')') {
            return {};
        }
        units.push_back(piece.substr(1, piece.size() - 2));
    }
    return units;
}

// The keys of a word map as the conformer decoder reads them; none when the map cannot be read.
std::optional<std::set<std::string>> ReadKeys(const std::string& path) {
    std::ifstream stream(path);
    if (!stream.is_open()) {
        return std::nullopt;
    }
    std::set<std::string> keys;
    int remaining = kMaxMapLines;
    for (std::string line; remaining > 0 && std::getline(stream, line); --remaining) {
        StringUtil::Trim(line);
        const std::vector<std::string> pieces = StringUtil::Split(line, "\t");
        if (pieces.size() >= 2 && StringUtil::Split(pieces[0], "^").size() >= kMinKeyUnits) {
            keys.insert(pieces[0]);
        }
    }
    return keys;
}

// The search scores input label l with unit l - 1 of the unit table: a graph of other labels does not start.
bool HasOnlyUnitLabels(const fst::StdVectorFst& graph, const fst::SymbolTable& units) {
    for (fst::StateIterator<fst::StdVectorFst> state(graph); !state.Done(); state.Next()) {
        for (fst::ArcIterator<fst::StdVectorFst> arc(graph, state.Value()); !arc.Done(); arc.Next()) {
            const auto label = arc.Value().ilabel;
            if (label != 0 && (label < 0 || !units.Member(label - 1))) {
                return false;
            }
        }
    }
    return true;
}

// Whether some path of the graph reads the labels in order, with blanks anywhere between them, as the
// search's alignments do.
bool ReadsLabels(const fst::StdVectorFst& graph, const std::vector<int64_t>& labels, int64_t blank) {
    fst::StdVectorFst line;
    auto state = line.AddState();
    line.SetStart(state);
    for (const int64_t label : labels) {
        const auto next = line.AddState();
        line.AddArc(state, fst::StdArc(label, label, fst::TropicalWeight::One(), next));
        state = next;
    }
    line.SetFinal(state, fst::TropicalWeight::One());
    if (blank > 0) {
        for (fst::StdArc::StateId s = 0; s < line.NumStates(); ++s) {
            line.AddArc(s, fst::StdArc(blank, blank, fst::TropicalWeight::One(), s));
        }
    }
    fst::ArcSort(&line, fst::OLabelCompare<fst::StdArc>());
    fst::StdVectorFst read;
    fst::Compose(line, graph, &read);
    fst::Connect(&read);
    return read.Start() != fst::kNoStateId;
}

}  // namespace

ConformerHearing::ConformerHearing(const LexiconInfo& info, const FstPathInfo& paths)
    : mInfo(info), mWakePhrase(Joined(RunsOf(info.mWakeupWord))) {
    const std::string& folder = info.mLexiconPath;
    mSharesFolder = info.mInstructionMode && paths.mFstPath == folder + kConformerFiles[0];
    std::string dictionaries = info.mResourcePath;
    while (dictionaries.size() > 1 && dictionaries.back() == '/') {
        dictionaries.pop_back();
    }
    mResourceFolder = FileUtil::GetParentDirName(dictionaries);
    mKeywordScene = IsKwsScenario(info.mScene);
    // A start reads the host's own settings where it asks for them, so either file may be the one read.
    bool runsConformer = false;
    for (const bool userDefined : {false, true}) {
        LocalAsrEngineParams params;
        bool loaded = false;
        try {
            loaded = mKeywordScene &&
                     FileUtil::FileExist(LocalAsrEngineParams::GetConfigFilePath(info.mScene, mResourceFolder,
                                                                                 userDefined)) &&
                     params.LoadParams(info.mScene, mResourceFolder, userDefined);
        } catch (const std::exception&) {
            loaded = false;
        }
        if (!loaded) {
            continue;
        }
        mSearchesKnown = true;
        mWfst = mWfst || params.mStreamConformerConfig.mDecoderParms.searchType == kWfstSearch;
        runsConformer =
            runsConformer ||
            (IsCdcScenario(info.mScene) &&
             std::any_of(params.mDecoderInfos.begin(), params.mDecoderInfos.end(),
                         [](const DecoderInfo& row) { return row.type == DECODER_TYPE_STREAM_CONFORMER; }));
    }
    mConformerFolder =
        EndsWithSlash(folder) && (runsConformer || HoldsConformerGraph(folder + kConformerFiles[0]));
}

bool ConformerHearing::ConformerStepRuns() const {
    if (!EndsWithSlash(mInfo.mLexiconPath)) {
        return false;
    }
    if (mConformerFolder) {
        return true;
    }
    // Any other scenario's folder gets the conformer's files, but not over a keyword graph.
    return !mKeywordScene && !mSharesFolder &&
           !VersionControl::HasModelVersion(mInfo.mLexiconPath + kConformerFiles[0]);
}

bool ConformerHearing::AdmitsUpdate(FstMakerWrapper* handle) {
    if (ConformerStepRuns()) {
        return HearsUpdate(handle);
    }
    if (EndsWithSlash(mInfo.mLexiconPath) && mWakePhrase != kDefaultWakeWord) {
        LOGI("the lexicon folder is a keyword scenario's, so no conformer file is made: %{public}s",
             mInfo.mLexiconPath.c_str());
    }
    return true;
}

bool ConformerHearing::HoldsConformerGraph(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        VersionControl::HasModelVersion(path)) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    int32_t magic = 0;
    return file.read(reinterpret_cast<char*>(&magic), sizeof(magic)) && magic == kFstMagic;
}

bool ConformerHearing::HearsUpdate(FstMakerWrapper* handle) {
    if (!mConformerFolder || !mSharesFolder) {
        return true;
    }
    try {
        mUnits.reset(fst::SymbolTable::ReadText(mInfo.mResourcePath + kUnitFile));
    } catch (const std::exception&) {
        mUnits.reset();
    }
    if (mUnits == nullptr) {
        LOGW("the resources hold no unit table of the conformer's to judge the update by");
        return true;
    }
    InsertionDictMaker::Contexts readings;
    bool phraseRead = false;
    if (!ReadsWakePhrase(readings, phraseRead)) {
        return false;
    }
    if (mInfo.mWordList.empty()) {
        LOGE("the update gives the conformer no phrase to hear, so nothing is updated");
        return false;
    }
    const bool wfst = !mSearchesKnown || mWfst;
    const WfstSet wfstSet = wfst ? WfstSetAfter(readings, phraseRead) : WfstSet{};
    for (const std::string& word : mInfo.mWordList) {
        const std::vector<std::string> keys = FstGetWordKeys(handle, word);
        std::vector<std::string> why;
        for (const std::string& key : keys) {
            why.push_back(Unheard(key, wfst ? &wfstSet : nullptr));
        }
        if (std::find(why.begin(), why.end(), "") != why.end()) {
            continue;
        }
        LogUnreadPieces(word);
        for (size_t k = 0; k < keys.size(); ++k) {
            LOGE("the conformer cannot hear %{public}s as %{public}s: %{public}s", word.c_str(),
                 keys[k].c_str(), why[k].c_str());
        }
        LOGE("the conformer hears %{public}s in none of its keys %{public}s, so nothing is updated",
             word.c_str(),
             keys.empty() ? "(the keyword set gives it none)" : StringUtil::Join(keys, " ").c_str());
        return false;
    }
    return true;
}

// The conformer's step builds its graph for any wake phrase but the default one, which keeps the graph
// there; one that the dictionary cannot read, or reads too many ways, is refused.
bool ConformerHearing::ReadsWakePhrase(InsertionDictMaker::Contexts& readings, bool& phraseRead) const {
    if (mWakePhrase == kDefaultWakeWord) {
        return true;
    }
    if (mWakePhrase.empty()) {
        phraseRead = true;
        return true;
    }
    // Without its dictionary the conformer's step fails, and the graph there stays.
    if (!FileUtil::FileExist(mInfo.mResourcePath + kCharacterFile)) {
        return true;
    }
    std::string unread;
    switch (ReadAsConformer(RunsOf(mInfo.mWakeupWord), mInfo.mResourcePath, readings, unread)) {
        case InsertionDictMaker::Reading::NO_DICTIONARY:
            return true;
        case InsertionDictMaker::Reading::UNREAD:
            LOGE(
                "the conformer's dictionary cannot read %{public}s of the wake phrase %{public}s, so "
                "nothing is updated",
                unread.c_str(), mInfo.mWakeupWord.c_str());
            return false;
        case InsertionDictMaker::Reading::TOO_MANY:
            LOGE("the wake phrase %{public}s has too many readings for the conformer, so nothing is updated",
                 mInfo.mWakeupWord.c_str());
            return false;
        case InsertionDictMaker::Reading::READ:
            break;
    }
    phraseRead = true;
    return true;
}

// The conformer's step replaces the graph when it can build one. Otherwise the graph there stays where it
// is the conformer's; where it is not, the keyword set's graph takes its name, and the search turns to the
// set shipped in the resources' "fst/".
ConformerHearing::WfstSet ConformerHearing::WfstSetAfter(const InsertionDictMaker::Contexts& readings,
                                                         bool phraseRead) const {
    WfstSet set;
    if (phraseRead) {
        ConformerFst built(readings, mInfo.mWakeupWordWeight, mInfo.mResourcePath, "");
        if (built.MakeGraph()) {
            set.graph = std::make_shared<fst::StdVectorFst>(built.Graph());
            return set;
        }
    }
    const std::string& folder = mInfo.mLexiconPath;
    std::string graphPath = folder + kConformerFiles[0];
    // A conformer graph that an interrupted update of an earlier version kept aside goes back first, unless
    // a journal there stays or "tmp" is a link (see FstMakeImpl::PutBackKeptGraph).
    const std::string tmpDir = FstTmpDirOf(graphPath);
    const std::string kept = tmpDir + kKeptConformerGraph;
    if (!HoldsConformerGraph(graphPath) && FileUtil::KindOfName(kept) == Utils::PATH_FILE &&
        HoldsConformerGraph(kept) && FileUtil::KindOfName(tmpDir) == Utils::PATH_DIR &&
        !FstMovesPending(tmpDir)) {
        graphPath = kept;
    }
    if (!HoldsConformerGraph(graphPath)) {
        const std::string offline = mResourceFolder + kOfflineFolder;
        if (SameFolder(folder, offline)) {
            set.why = "the WFST search would find the keyword set's graph in " + offline;
            return set;
        }
        graphPath = offline + kConformerFiles[0];
        set.keys = ReadKeys(offline + kWordsToText);
        if (!set.keys || !FileUtil::FileExist(offline + kWordsToId)) {
            set.why = "the WFST search would read the set in " + offline + ", which lacks its word maps";
            return set;
        }
    }
    std::shared_ptr<fst::StdVectorFst> graph;
    try {
        graph = fst::ReadFstKaldiGeneric(graphPath);
    } catch (const std::exception&) {
        graph.reset();
    }
    if (graph == nullptr || graph->Start() == fst::kNoStateId || VersionControl::HasModelVersion(graphPath) ||
        !HasOnlyUnitLabels(*graph, *mUnits)) {
        set.why = "the WFST search cannot read the graph " + graphPath;
        return set;
    }
    set.graph = std::move(graph);
    return set;
}

std::string ConformerHearing::Unheard(const std::string& key, const WfstSet* wfst) const {
    const std::vector<std::string> units = UnitsOfKey(key);
    if (units.empty()) {
        return "it is no key of units";
    }
    if (units.size() < kMinKeyUnits) {
        return "the conformer's word maps take no key of one unit";
    }
    std::vector<int64_t> labels;
    for (const std::string& unit : units) {
        const int64_t id = mUnits->Find(unit);
        if (id == fst::kNoSymbol) {
            return "the conformer's unit table lacks " + unit;
        }
        labels.push_back(id + 1);
    }
    if (wfst == nullptr) {
        return "";
    }
    if (wfst->graph == nullptr) {
        return wfst->why;
    }
    if (wfst->keys && wfst->keys->count(key) == 0) {
        return "the WFST search would read the word maps in " + mResourceFolder + kOfflineFolder +
               ", which lack it";
    }
    const int64_t blank = mUnits->Find(kBlank);
    if (!ReadsLabels(*wfst->graph, labels, blank == fst::kNoSymbol ? 0 : blank + 1)) {
        return "the WFST search's graph has no path of its units";
    }
    return "";
}

void ConformerHearing::LogUnreadPieces(const std::string& word) const {
    InsertionDictMaker::Contexts readings;
    std::string unread;
    if (ReadAsConformer(RunsOf(word), mInfo.mResourcePath, readings, unread) ==
        InsertionDictMaker::Reading::UNREAD) {
        LOGE("the conformer's dictionary cannot read %{public}s of %{public}s", unread.c_str(), word.c_str());
    }
}

}  // namespace AudioEngine::Speech::Asr
