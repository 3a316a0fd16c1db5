// Where a request's inputs are, and where its graph goes.
#include <sys/stat.h>

#include <murmel/LexiconInfo.h>

#include "graph/build/FstMakeImpl.h"
#include "support/AsrConstant.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/WakeupCommon.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FileUtil;
using Wakeup::WakeupConf;

// Turns a request into two sets of file names: the resources a builder reads, and the places its
// graph, word maps and settings go. Both halves branch on mInstructionMode: without it the
// scenario picks a folder, with it the WakeupConf names and a row of kKwsFstGroups decide. The
// names are built by plain string joining, so the slashes at the seams must already be in the
// parts. RunUpdate asks for the destinations twice, first without making folders, so that a
// refused update leaves none behind.
constexpr char kLogTag[] = "FstMakeImpl";

// Owner access only; the process umask can take bits away from this but not add any.
constexpr mode_t kFolderMode = 0700;
// The last scenario looked up by its number alone: 407 still goes to GetKwsFstListIdx, while 408
// needs a valid mUpdateIndex as well.
constexpr int kLastKwsScenarioWithoutRecord = 407;

// A row with an empty folder name counts as having no folder, just like a scenario that is not in
// the table.
bool HasScenarioFolder(int scenario) {
    for (const ScenarioFolder& row : PATHS_MAP) {
        if (row.scenario == scenario) {
            return row.folder[0] != '\0';
        }
    }
    return false;
}

// Makes one level only, so mkdir fails where the parent folder is missing.
bool EnsureFolder(const std::string& folder) {
    return FileUtil::FileExist(folder) || mkdir(folder.c_str(), kFolderMode) == 0;
}

// The scenario's folder below the lexicon folder is made by the update: one that is a link leads out of it.
bool EnsureOwnFolder(std::string folder) {
    // With a trailing slash, lstat would follow a link and report the folder behind it, which
    // would let the link pass. The size check keeps a bare "/" from becoming empty.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    // A name that exists must itself be a directory: a link, even one to a directory, or a plain
    // file gives false. mkdir runs only when lstat fails.
    struct stat status {};
    return lstat(folder.c_str(), &status) == 0 ? S_ISDIR(status.st_mode)
                                               : mkdir(folder.c_str(), kFolderMode) == 0;
}

}  // namespace

// Fills only the fields of the request's mode; the others stay as the caller passed them. It
// reports no failure: for a scenario without a folder the paths stay untouched, and Update and
// CheckPhrase go on to FstCreate with them.
void FstMakeImpl::GetResPath(const LexiconInfo& info, ResPathInfo& paths) {
    const std::string& res = info.mResourcePath;
    if (!info.mInstructionMode) {
        if (!HasScenarioFolder(info.mScene)) {
            LOGE("scenario type not matched");
            return;
        }
        paths.mGrammarPath = res + kFstDir + GetScenarioFolder(info.mScene) + kGrammarFile;
        const std::string dict = res + kCommandDictDir;
        paths.mChnTriePath = dict + "/chn-darts.dic";
        paths.mChnHeapPath = dict + "/chn_heap";
        paths.mPy2phDictPath = dict + "/pinyin2cmu";
        paths.mTreePath = dict + "/tree";
        paths.mPhonesPath = dict + "/phones.txt";
        paths.mEngTriePath = dict + "/eng-darts.dic";
        paths.mEngHeapPath = dict + "/eng_heap";
        paths.mEngG2pModelPath = dict + "/g2p.eng.mdl";
        paths.mPinyinDictPath = dict + "/pinyin.dict";
        paths.mWhiteListPath = dict + "/whitelist";
        return;
    }
    // Both switches are set before the first WakeupConf getter below is called, those in
    // GetTreePhonePath included.
    if (info.mPackagedNames) {
        WakeupConf::SetConf(true);
    }
    if (info.mNodesExt) {
        WakeupConf::SetNodesExt(true);
    }
    const std::string& commandFile = info.mInstructionPaths[LexiconInfo::kCommandFileName];
    // The same command file name is used twice: here below the decrypt folder, and for
    // mCmdFilePath directly after the resource path.
    paths.mCmdDecryptPath = info.mInstructionPaths[LexiconInfo::kDecryptFolder] + kDecryptDir + commandFile;
    paths.mChnTriePath = res + WakeupConf::GetChnTrie();
    paths.mChnHeapPath = res + WakeupConf::GetChnHeap();
    paths.mPy2phDictPath = res + WakeupConf::GetPinYinDict();
    paths.mCmdFilePath = res + commandFile;
    GetTreePhonePath(info, paths);
    paths.mEngTriePath = res + WakeupConf::GetEngTrie();
    paths.mEngHeapPath = res + WakeupConf::GetEngHeap();
    paths.mEngG2pModelPath = res + "/g2p.eng.mdl";
}

// English keyword resources share the tree and phone list of the dictionary folder two levels up.
void FstMakeImpl::GetTreePhonePath(const LexiconInfo& info, ResPathInfo& paths) {
    const std::string& res = info.mResourcePath;
    paths.mTreePath = res + WakeupConf::GetTree();
    paths.mPhonesPath = res + WakeupConf::GetPhones();
    // Only these two paths move for language 1; the tries, heaps and pinyin dictionary stay under
    // the resource path.
    if (info.mLanguage == 1) {
        const std::string parent = FileUtil::GetParentDirName(FileUtil::GetParentDirName(res));
        paths.mTreePath = parent + kCommandDictDir + WakeupConf::GetTree();
        paths.mPhonesPath = parent + kCommandDictDir + WakeupConf::GetPhones();
    }
}

// A false return can leave `paths` already filled in, so callers go by the result and not by the
// fields.
bool FstMakeImpl::GetFstPath(const LexiconInfo& info, FstPathInfo& paths, bool makeFolder) {
    const std::string& lexicon = info.mLexiconPath;
    if (!info.mInstructionMode) {
        // The scenario's folder would be joined to the root.
        if (lexicon.empty()) {
            LOGE("lexicon folder is empty");
            return false;
        }
        const std::string folder = lexicon + GetScenarioFolder(info.mScene);
        // With makeFolder false the test ends at once and the disk is not touched. Otherwise a
        // scenario with its own folder gets the stricter check that refuses links.
        const bool made =
            !makeFolder || (HasScenarioFolder(info.mScene) ? EnsureOwnFolder(folder) : EnsureFolder(folder));
        if (!made) {
            LOGE("create lexicon folder for scenario %{public}d fail", info.mScene);
            return false;
        }
        paths.mFstPath = folder + kGraphFile;
        paths.mWordsPath = folder + kWordsFile;
        paths.mCfgPath = folder + kWordsCfgFile;
        paths.mW2pPath = folder + kW2pFile;
        paths.mAddrMapPath = folder + kAddrMapFile;
        return true;
    }
    // Stays -1 when mUpdateIndex is out of range, so the bounds check below turns that into a
    // failure.
    int group = -1;
    if (info.mScene > kLastKwsScenarioWithoutRecord) {
        if (info.mUpdateIndex >= 0 && info.mUpdateIndex < kKwsUpdateRecordCount) {
            group = UpdateKwsFstListIdx(info.mScene, info.mUpdateIndex);
        }
    } else {
        group = GetKwsFstListIdx(info.mScene);
    }
    constexpr int kGroups = static_cast<int>(sizeof(kKwsFstGroups) / sizeof(kKwsFstGroups[0]));
    if (group < 0 || group >= kGroups) {
        LOGE("make fst get fstidx failed");
        return false;
    }
    // The names are joined to the folder as they stand; without its "/" they would name files beside it,
    // and the build's temporary folder would land there too.
    if (lexicon.empty() || lexicon.back() != '/') {
        LOGE("ap fst folder does not end with /: %{public}s", lexicon.c_str());
        return false;
    }
    const KwsFstFiles& files = kKwsFstGroups[group];
    paths.mFstPath = lexicon + files.graph;
    paths.mWordsPath = lexicon + files.words;
    paths.mCfgPath = lexicon + files.wordsCfg;
    paths.mW2pPath = lexicon + files.w2p;
    paths.mAddrMapPath = lexicon + files.addrMap;
    if (makeFolder && !EnsureFolder(lexicon)) {
        LOGE("create ap fst folder failed");
        return false;
    }
    return true;
}

}  // namespace AudioEngine::Speech::Asr
