#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include <murmel/LexiconInfo.h>

#include "graph/build/FstMakerWrapper.h"
#include "graph/dict/InsertionDictMaker.h"

namespace AudioEngine::Speech::Asr {

// What the conformer decoder will read of a lexicon folder once an update has moved its files, judged
// before the update moves anything: its target words, which are the keyword set's word maps and so the
// update's words, and, for the WFST search, the graph that the conformer's step builds for the wake
// phrase, or else the one that stays.
//
// One thread; it reads the folder and the resources, and writes nothing.
class ConformerHearing {
public:
    // `paths` are the destinations of the update's keyword set.
    ConformerHearing(const LexiconInfo& info, const FstPathInfo& paths);

    // The folder is the conformer decoder's when its graph, followed through links, is a conformer graph,
    // or when the update's scene runs the conformer decoder. Only a conformer's folder is judged.
    bool IsConformerFolder() const { return mConformerFolder; }

    // The keyword set lands under the conformer's names, so its word maps are the conformer's target words.
    bool SharesConformerFolder() const { return mSharesFolder; }

    // The wake phrase as the keyword side reads a word: without its blanks and punctuation.
    const std::string& WakePhrase() const { return mWakePhrase; }

    // Whether the update makes the conformer's files: in a conformer's folder, and in a folder of a
    // scenario without a keyword decoder (grammar mode) where no keyword graph has the graph's name. A
    // keyword scenario's folder that holds no conformer graph gets none of them, so that its keyword graph
    // stays.
    bool ConformerStepRuns() const;

    // False, logged with the phrase and what cannot be heard, where the conformer's step runs in the folder
    // of a keyword set named as the conformer's files and the conformer would not hear the update: each
    // search that the resources set (both, where they cannot be read) must start after it and hear every
    // word of the update's list in one of the keys that the keyword set of `handle` gives it, and the
    // conformer's dictionary must read the wake phrase that its graph is built for. True where the resources
    // hold no unit table, without which the conformer hears nothing whatever the update. Where they hold no
    // character dictionary, the conformer's step fails, and the words are judged by the graph that stays.
    bool AdmitsUpdate(FstMakerWrapper* handle);

    // A conformer graph, a graph file without a model trailer, is in `path`, reached through links too.
    static bool HoldsConformerGraph(const std::string& path);

private:
    // What the WFST search reads after the update: a graph, with the keys of the word maps beside it
    // where they are not the update's own. No graph where it could not start.
    struct WfstSet {
        std::shared_ptr<fst::StdVectorFst> graph;
        std::optional<std::set<std::string>> keys;  // none: the update's
        std::string why;                            // why no graph
    };

    bool HearsUpdate(FstMakerWrapper* handle);
    // False, logged, where the wake phrase is refused; `phraseRead` where the conformer's step will build
    // its graph from `readings`.
    bool ReadsWakePhrase(Wakeup::InsertionDictMaker::Contexts& readings, bool& phraseRead) const;
    WfstSet WfstSetAfter(const Wakeup::InsertionDictMaker::Contexts& readings, bool phraseRead) const;
    // Empty where the conformer hears `key`, in the WFST search too where `wfst` is given; else why not.
    std::string Unheard(const std::string& key, const WfstSet* wfst) const;
    void LogUnreadPieces(const std::string& word) const;

    const LexiconInfo& mInfo;
    std::string mWakePhrase;
    std::string mResourceFolder;  // above the dictionaries: the conformer's offline set is in its "fst/"
    bool mSharesFolder = false;
    bool mConformerFolder = false;
    bool mKeywordScene = false;  // a scenario of a keyword decoder
    bool mSearchesKnown = false;
    bool mWfst = false;  // the WFST search is set, in one of the settings where there are two
    std::unique_ptr<fst::SymbolTable> mUnits;  // the conformer's, while HearsUpdate runs
};

}  // namespace AudioEngine::Speech::Asr
