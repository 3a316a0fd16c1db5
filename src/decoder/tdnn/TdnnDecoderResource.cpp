/*
 * Finds the graph set of a scenario, checks it against the acoustic model and loads both.
 * LoadResource() takes the paths from GetFstPaths(), compares versions, reads the model and reads
 * the graph last, stopping at the first step that fails. Afterwards StageBackupFst() can read
 * another keyword group's graph beside the one in use, and ReloadFstResource() commits it at once.
 * Both paths depend on the configs copied in the constructor.
 */
#include "decoder/tdnn/TdnnDecoderResource.h"

#include <exception>

#include "graph/build/FstMakerWrapper.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "support/AsrConstant.h"
#include "support/FileUtil.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FileUtil;

constexpr char kLogTag[] = "TdnnDecoderResource";

// This scenario takes its back-up from a fixed group, whatever update record the configs name.
constexpr int kVqScenario = 404;
constexpr int kVqGraphGroup = 4;

// For these scenarios GetFstPaths() may fall back to a keyword group. The others fail when their
// folder is missing.
bool IsKeywordGraphScenario(int scenario) {
    return scenario == 7 || (scenario >= 401 && scenario <= 419);
}

// These are keyword scenarios too, so a missing folder sends them on to their group instead of
// failing.
bool HasOwnGraphFolder(int scenario) {
    return scenario == 7 || scenario == 401 || scenario == 402 || scenario == 403 || scenario == 406;
}

// The parts are joined as they are, so a separator has to come from the folder or from the table's
// names. The order is that of the fields of FstPaths, as in GetFstPaths().
FstPaths GroupPaths(const std::string& folder, const KwsFstFiles& group) {
    return {folder + group.graph, folder + group.words, folder + group.wordsCfg, folder + group.w2p,
            folder + group.addrMap};
}

}  // namespace

TdnnDecoderResource::TdnnDecoderResource(const DecoderResourceConfigs& configs) {
    mResourceConfigs = configs;
}

// Scenarios 1 and 6 look below the resource folder, those with a folder of their own below the
// host's graph folder. A keyword scenario without one, such as 404, leaves the folder empty and
// goes on to its group.
bool TdnnDecoderResource::GetFstPaths(FstPaths& paths) const {
    const int scenario = mResourceConfigs.mScenario;
    std::string folder;
    if (scenario == 1 || scenario == 6) {
        folder = mResourceConfigs.mResFolder + kFstDir + GetScenarioFolder(scenario);
    } else if (HasOwnGraphFolder(scenario)) {
        folder = mResourceConfigs.mFstFolder + kFstDir + GetScenarioFolder(scenario);
    } else {
        LOGE("invalid nnet2 scenario %{public}d", scenario);
    }
    if (!folder.empty() && FileUtil::FileExist(folder)) {
        paths = {folder + "/HCLG.fst", folder + "/words.txt", folder + "/words.cfg", folder + "/w2p.idx",
                 folder + "/addr_map.txt"};
        return FstCompleteForStart(paths.fstPath);
    }
    if (IsKeywordGraphScenario(scenario)) {
        return GetKwsFstPaths(paths);
    }
    LOGE("Invalid lexicon folder %{public}s", folder.c_str());
    return false;
}

// Tries the group in the host's graph folder first, then in the resource folder. Only the graph
// file decides, and the fallback replaces all five paths, so that one set never mixes files of two
// folders.
bool TdnnDecoderResource::GetKwsFstPaths(FstPaths& paths) const {
    const KwsFstFiles& group = kKwsFstGroups[GetKwsFstListIdx(mResourceConfigs.mScenario)];
    paths = GroupPaths(mResourceConfigs.mFstFolder, group);
    if (!FstCompleteForStart(paths.fstPath)) {
        return false;
    }
    if (!FileUtil::FileExist(paths.fstPath)) {
        LOGI("use offline lexicon");
        // The host's folder is not read, and a start that holds it would wait for no other.
        FstLetGoOfSet(paths.fstPath);
        paths = GroupPaths(mResourceConfigs.mResFolder + kFstDir, group);
        if (!FstCompleteForStart(paths.fstPath)) {
            return false;
        }
    }
    return FileUtil::FileExist(paths.fstPath);
}

bool TdnnDecoderResource::LoadResource(const std::shared_ptr<LocalAsrEngineParams>& /*params*/) {
    // The set whose version is checked is the set that is read.
    const FstReadScope reading;
    FstPaths paths;
    if (!GetFstPaths(paths)) {
        return false;
    }
    const std::string& model = mResourceConfigs.mAcousticModel;
    // Without an acoustic model there is no version to compare, and the graph is loaded alone.
    if (model.empty()) {
        return LoadFst(paths);
    }
    if (!FileUtil::FileExist(model)) {
        LOGE("acoustic not exist acPath");
        return false;
    }
    // Compared before the model is read, so a mismatch leaves the transition model and network
    // untouched.
    if (CheckModelVersion({model, "", paths.fstPath}) != 0) {
        LOGE("loadResource_check_model_version not matched");
        return false;
    }
    if (!LoadModel(model, mResourceConfigs.mHalfFlag)) {
        LOGE("load model fail");
        return false;
    }
    return LoadFst(paths);
}

// Both parts come from one stream: the network starts where the transition model ends, so the two
// reads can't change places. The inner handler gives a broken transition model its own message;
// the outer one takes a file that does not open.
bool TdnnDecoderResource::LoadModel(const std::string& path, bool half) {
    try {
        bool binary = false;
        kaldi::Input input(path, &binary);
        try {
            mTransModel.Read(input.Stream(), binary);
        } catch (const std::exception& error) {
            LOGE("read transition model failed, e: %{public}s", error.what());
            return false;
        }
        return LoadNnetModel(input.Stream(), binary, half);
    } catch (const std::exception& error) {
        LOGE("Input stream invalid: %{public}s", error.what());
        return false;
    }
}

void TdnnDecoderResource::ReloadFstResource() {
    // With kNone or kFailed there is nothing to commit, and the graph in use stays.
    if (StageBackupFst() == Backup::kStaged) {
        CommitStagedFst();
    }
}

TdnnDecoderResource::Backup TdnnDecoderResource::StageBackupFst() {
    const int scenario = mResourceConfigs.mScenario;
    const int record = mResourceConfigs.mKwsUpdateIndex;
    int group = -1;
    if (scenario == kVqScenario) {
        group = kVqGraphGroup;
    } else if (IsKeywordGraphScenario(scenario)) {
        // A record that the update table does not have names no back-up graph.
        group = record >= 0 && record < kKwsUpdateRecordCount ? UpdateKwsFstListIdx(scenario, record) : -1;
    } else {
        LOGW("reload fst is allowed for nnet2 only");
        return Backup::kNone;
    }
    // The range is tested first because group indexes the table in the next condition. A group of
    // -1, as from record -1, ends here as kNone before a path is built.
    const bool validGroup = group >= 0 && group < static_cast<int>(std::size(kKwsFstGroups));
    if (!validGroup || !FileUtil::FileExist(mResourceConfigs.mFstFolder + kKwsFstGroups[group].graph)) {
        LOGW("invalid scenario or fst not exist");
        return Backup::kNone;
    }
    // The model stays, and so does the graph set in use until the new one is committed.
    const bool staged = StageFst(GroupPaths(mResourceConfigs.mFstFolder, kKwsFstGroups[group]));
    if (!staged) {
        LOGE("reload backup fst failed, the graph in use stays");
    }
    LOGI("reload backup fst resource, fstIndex:%{public}d", group);
    return staged ? Backup::kStaged : Backup::kFailed;
}

}  // namespace AudioEngine::Speech::Asr
