/*
 * Turns wakeup words into the resources for the DSP by building a decoding graph twice. The first
 * graph, made with background words, shows which transitions of the acoustic model are needed; the
 * model is cut down to those, and a second, smaller graph is built on the result. Process is the
 * entry point and needs the paths, words and pronunciations to be set beforehand. Steps pass their
 * results on as files in the output folder and through mState, which is shared with
 * AcousticPrunerExtra, so their order is fixed. The full type skips the first graph and the
 * pruning. Cancelling is noticed only between steps.
 */
#include "wakeup_model/AcousticPruner.h"

#include <time.h>

#include <exception>
#include <fstream>
#include <map>

#include <fst/vector-fst.h>
#include <json/reader.h>

#include "graph/build/FstMaker.h"
#include "graph/dict/PhoneUtil.h"
#include "kaldi_ext/fstext/FstIo.h"
#include "support/AsrConstant.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"
#include "support/UtfConverter.h"
#include "support/WakeupCommon.h"
#include "wakeup_model/DecryptedCopy.h"
#include "wakeup_model/DspResources.h"
#include "wakeup_model/GraphTextPrinter.h"
#include "wakeup_model/WakeupDictMaker.h"

namespace AudioEngine::Asr {
namespace {

using Speech::Asr::FstMaker;
using Speech::Asr::FstParams;
using Speech::Asr::PhoneUtil;
using Speech::Utils::FileUtil;
using Speech::Utils::StringUtil;
using Speech::Utils::UtfConverter;
using Wakeup::WakeupConf;
namespace PruneTypes = Speech::Utils;

constexpr char kLogTag[] = "AcousticPruner";
constexpr char kCmdList[] = "/cmd_list";
constexpr char kUnprunedFst[] = "/unpruned_fst";
constexpr char kGraphFile[] = "/HCLG.fst";
constexpr char kPrunedModel[] = "/pruned_acoustic.txt";
constexpr char kCommonFolder[] = "/COMMON/";
// Used when the configuration has no solo words for a wakeup phrase that is not English.
constexpr char kFallbackSoloWord[] = "你跟进口龙";
constexpr size_t kMaxBgWordLines = 100000;
constexpr Json::ArrayIndex kMaxPhraseWords = 10000;
// Nine significant digits are enough to get a 32-bit float weight back exactly from its text.
constexpr int kGraphPrecision = 9;

}  // namespace

// A constructor cannot return a failure, so a failed allocation is only logged here and the null
// pointers are tested before use in GenModel. mKws1Info points into mState, so the state must live
// at least as long as any user of that shared pointer.
AcousticPruner::AcousticPruner(bool packagedNames, bool extendedNodes) {
    ResetParams();
    mState.mSetConf = packagedNames;
    // Both settings go to WakeupConf, not to this instance, so they are not private to one pruner.
    WakeupConf::SetConf(packagedNames);
    WakeupConf::SetNodesExt(extendedNodes);
    mPrunerExtra = MakeUniqueNoThrow<AcousticPrunerExtra>(mState);
    if (mPrunerExtra == nullptr) {
        LOGI("bad malloc for kws1 info ac extra");
    }
    mKws1Info = MakeSharedNoThrow<AcKws1ModelInfo>(&mState.mKws1ModelInfo);
    if (mKws1Info == nullptr) {
        LOGI("bad malloc for kws1 info");
    }
    mE2EInfo = MakeSharedNoThrow<AcE2EModelInfo>();
    if (mE2EInfo == nullptr) {
        LOGI("bad malloc for e2e info");
    }
}

// The output folder is cleared here, so the caller has to take the results out before the pruner
// is destroyed.
AcousticPruner::~AcousticPruner() {
    LOGI("%{public}s enter", "~AcousticPruner");
    ClearResources();
    if (mKws1Info != nullptr) {
        mKws1Info->UninitKws1ModelInfo();
    }
}

void AcousticPruner::ClearResources() {
    // With no output path set yet there is nothing to clear, and an empty path must not reach
    // ClearDir.
    if (!mState.mOutPath.empty()) {
        FileUtil::ClearDir(mState.mOutPath);
    }
}

// A null array or too many flags switch every feature off. A count of 0 with a valid array only
// logs a warning and keeps the flags as they are, and a short array leaves the flags behind its
// end unchanged.
void AcousticPruner::SetAcousticFeature(const bool* features, uint32_t count) {
    if (features == nullptr || count == 0) {
        LOGW("Set Acoustic Feature inparam error");
    }
    if (features == nullptr || count > kAcousticFeatureCount) {
        LOGE("Set Acoustic Feature memcpy_s failed");
        std::fill(std::begin(mState.mAcousticFeature), std::end(mState.mAcousticFeature), false);
        return;
    }
    std::copy(features, features + count, mState.mAcousticFeature);
}

void AcousticPruner::ResetParams() {
    LOGI("%{public}s enter", __func__);
    mState.ResetTables();
    mSoloWords.clear();
}

// All three paths are resolved before any is stored, so an invalid one leaves the earlier settings
// intact. If creating a graph folder fails, however, the new paths are already in place.
bool AcousticPruner::SetResourcePath(const std::string& resPath, const std::string& modelPath,
                                     const std::string& outPath) {
    const std::string res = FileUtil::GetRealPath(resPath);
    const std::string model = FileUtil::GetRealPath(modelPath);
    const std::string out = FileUtil::GetRealPath(outPath);
    if (res.empty() || model.empty() || out.empty()) {
        LOGE("resource invalid");
        return false;
    }
    mState.mResPath = res;
    mState.mOutPath = out;
    mState.mAcousticModelPath = model;
    mUnprunedFstPath = out + kUnprunedFst;
    mPrunedFstPath = out + PrunerState::kPrunedFst;
    if (!FileUtil::CheckAndCreateDir(mUnprunedFstPath)) {
        LOGE("create ori fst failed");
        return false;
    }
    if (!FileUtil::CheckAndCreateDir(mPrunedFstPath)) {
        LOGE("create pruned fst failed");
        return false;
    }
    return true;
}

// Replaces the earlier words, unlike AddPinyinPhoneList, which appends. Words that are not English
// are trimmed here, so the dictionary, the command list and the configuration lookup all see the
// same cleaned text. English words are kept as given.
bool AcousticPruner::AddWords(const std::vector<std::string>& words) {
    LOGI("%{public}s enter", __func__);
    if (words.empty()) {
        LOGE("wakeup words is null");
        return false;
    }
    mState.mWakeupWords = words;
    if (!mState.IsEnglish()) {
        for (std::string& word : mState.mWakeupWords) {
            StringUtil::TrimSpecialChars(word);
            PhoneUtil::TrimNonChn(word);
        }
    }
    return true;
}

// Entries are matched to the wakeup words by index in CreateDict, so they must arrive in the same
// order. Repeated calls add to the lists. Both lists must be filled, although CreateDict reads
// only the one for the current language.
bool AcousticPruner::AddPinyinPhoneList(const std::vector<std::string>& pinyins,
                                        const std::vector<std::vector<int32_t>>& phoneIds) {
    if (pinyins.empty() || phoneIds.empty()) {
        LOGE("pinyin or phone list is null");
        return false;
    }
    mState.mPinyinList.insert(mState.mPinyinList.end(), pinyins.begin(), pinyins.end());
    mState.mPhoneIdList.insert(mState.mPhoneIdList.end(), phoneIds.begin(), phoneIds.end());
    return true;
}

// Exceptions from any step end here as false. The clock serves only the log line, so its failure
// does not stop the work.
bool AcousticPruner::Process(uint32_t pruneType, MultiModelType type) {
    timespec start{};
    const bool clock = clock_gettime(CLOCK_MONOTONIC, &start) == 0;
    if (!clock) {
        LOGE("clock get time failed");
    }
    LOGI("%{public}s enter", __func__);
    LOGI("prune type: %{public}u, scene: %{public}d", pruneType, static_cast<int>(type));
    bool made = false;
    try {
        made = GenModel(pruneType, type);
    } catch (const std::exception& error) {
        LOGE("prune failed: %{public}s", error.what());
    }
    timespec end{};
    if (made && clock && clock_gettime(CLOCK_MONOTONIC, &end) == 0) {
        // The nanosecond part may be negative and still gives the right sum: from 1 s 900000000 ns
        // to 3 s 100000000 ns is 2000000 - 800000 = 1200000 us.
        const long elapsed = (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000L;
        LOGI("Pruner process time: %{public}ld us", elapsed);
    }
    return made;
}

// Callers turn a true result into false, so a cancelled run looks like a failed one to the caller
// of Process; only the log tells them apart.
bool AcousticPruner::IsCancelled(const char* where) const {
    if (!mIsCancel) {
        return false;
    }
    LOGI("%{public}s", where);
    return true;
}

bool AcousticPruner::GenModel(uint32_t pruneType, MultiModelType type) {
    if (mPrunerExtra == nullptr) {
        LOGE("pruner extra instance is null");
        return false;
    }
    if (mKws1Info == nullptr) {
        LOGW("gen model, return");
        return false;
    }
    // Releases the tables of an earlier run and zeroes the bypass, hidden size and save-active
    // values. InitKws1ModelInfo gives those no defaults, so without this call a JSON that lacks
    // them would inherit the previous ones.
    mKws1Info->UninitKws1ModelInfo();
    mState.mPruneType = pruneType;
    if (!mKws1Info->InitKws1ModelInfo(type, pruneType, mState.mResPath)) {
        LOGW("gen model, return");
        return false;
    }
    DspResources resources(mState, *mPrunerExtra, mKws1Info, mE2EInfo);
    // Made after the initialisation, which reads the end-to-end settings from the JSON.
    const PruneInfo info = resources.MakePruneInfo(type);
    switch (pruneType) {
        case PruneTypes::PRUNE_TYPE_PRUNED:
        case PruneTypes::PRUNE_TYPE_FULL:
        case PruneTypes::PRUNE_TYPE_NAS:
            return PruneModel(type);
        case PruneTypes::PRUNE_TYPE_E2E:
            return mE2EInfo != nullptr && mE2EInfo->PruneE2E(info);
        case PruneTypes::PRUNE_TYPE_PRUNED_E2E:
        case PruneTypes::PRUNE_TYPE_NAS_E2E:
            // PruneE2E appends to the DSP file, so the keyword section has to be written first. If
            // PruneModel fails, the short circuit leaves the end-to-end section out as well.
            return PruneModel(type) && mE2EInfo != nullptr && mE2EInfo->PruneE2E(info);
        default:
            LOGW("invalid pruen");
            return false;
    }
}

// Runs Preprune, Prune, the second graph, the reordering and the DSP output strictly in turn, as
// each reads what the one before produced. The first failure ends the run.
bool AcousticPruner::PruneModel(MultiModelType type) {
    if (mPrunerExtra == nullptr) {
        LOGE("pruner extra instance is null");
        return false;
    }
    if (mState.mPruneType == PruneTypes::PRUNE_TYPE_FULL) {
        return GenerateAllModel(type);
    }
    if (!Preprune()) {
        LOGE("Preprune failed");
        return false;
    }
    // The path is read again at this point because Preprune has replaced it with that of the text
    // copy of the model.
    if (!Prune(mState.mAcousticModelPath)) {
        LOGE("prune failed");
        return false;
    }
    const std::string pruned = mState.mOutPath + kPrunedModel;
    if (!GetPrunedFstTxt(pruned)) {
        LOGE("get prune fst failed");
        return false;
    }
    // Comes after the second graph, which was built from the same pruned model, and before the DSP
    // output.
    if (!mPrunerExtra->ReorderPdfs(pruned)) {
        LOGE("reorder pdf of pruned acoustic failed");
        return false;
    }
    if (IsCancelled("cancel before MakeDspResource")) {
        return false;
    }
    if (!MakeDspResource(type)) {
        LOGE("MakeDspResource failed");
        return false;
    }
    return true;
}

void AcousticPruner::SetDictPaths() {
    mChnTriePath = mState.mOutPath + WakeupConf::GetChnTrie();
    mChnHeapPath = mState.mOutPath + WakeupConf::GetChnHeap();
    mEngHeapPath = mState.mOutPath + WakeupConf::GetEngHeap();
    mEngTriePath = mState.mOutPath + WakeupConf::GetEngTrie();
}

// Scenes that are not English keep these files in their own resource folder. English ones share
// them two levels up: "/a/b/c" leads to the COMMON folder in "/a".
std::string AcousticPruner::GetAcousticFilePath(const std::string& name) const {
    if (!mState.IsEnglish()) {
        return mState.mResPath + name;
    }
    std::string folder = mState.mResPath;
    // A trailing slash could otherwise count as a level of its own and make the result one folder
    // too deep. The size test keeps a bare "/" intact.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return FileUtil::GetParentDirName(FileUtil::GetParentDirName(folder)) + kCommonFolder + name;
}

// Finds the transitions that the wakeup words can use. It builds a graph on the whole model,
// prints it as text, collects the transition ids from that text and filters them against the
// model. Needs at least one wakeup word.
bool AcousticPruner::Preprune() {
    SetDictPaths();
    // Must come before CreateDict, which turns English phone ids into names with this table.
    PhoneUtil::ReadId2Phone(GetAcousticFilePath(WakeupConf::GetPhones()), mId2Phone);
    if (mState.mWakeupWords.empty()) {
        LOGE("pre purne wakeup words is empty");
        return false;
    }
    AddSoloWords();
    // Background words belong in this graph so that the phones they need survive the pruning. The
    // second graph is made without them.
    if (!MakeCmdList(mState.mWakeupWords, mSoloWords, true)) {
        LOGE("pre purne make cmd list for original fst failed");
        return false;
    }
    if (!CreateDict()) {
        return false;
    }
    const std::string textModel = mState.mOutPath + WakeupConf::GetAcousticModelTxt();
    if (!AcousticPrunerExtra::GetTxtModelFromBin(mState.mAcousticModelPath, textModel)) {
        return false;
    }
    // From here on the member names the text copy in the output folder, which the graph maker, the
    // filter and Prune read.
    mState.mAcousticModelPath = textModel;
    if (IsCancelled("pre purne cancel before make fst")) {
        return false;
    }
    const bool english = mState.IsEnglish();
    if (!MakeFst(english ? mEngTriePath : mChnTriePath, english ? mEngHeapPath : mChnHeapPath,
                 mState.mAcousticModelPath, mUnprunedFstPath)) {
        LOGE("pre purne make original fst failed");
        return false;
    }
    if (IsCancelled("pre purne cancel after Preprune")) {
        return false;
    }
    if (!ConvertFst2Text(mUnprunedFstPath + kGraphFile, mUnprunedFstPath + PrunerState::kGraphText)) {
        LOGE("pre purne convert fst to text failed");
        return false;
    }
    if (!mPrunerExtra->GetTransitionIds(mUnprunedFstPath + PrunerState::kGraphText)) {
        LOGE("pre purne get transition ids from fst failed");
        return false;
    }
    return mPrunerExtra->FilterTransitionIds(mState.mAcousticModelPath);
}

// Gives each wakeup word its pronunciation: pinyin for Chinese, and a phone string put together
// from ids for English.
bool AcousticPruner::CreateDict() {
    WakeupDictMaker::Settings settings;
    settings.mResPath = mState.mResPath;
    settings.mOutPath = mState.mOutPath;
    settings.mWakeupType = mState.mWakeupType;
    settings.mSetConf = mState.mSetConf;
    settings.mPlainResources = mState.Feature(FEATURE_PLAIN_RESOURCES);
    const WakeupDictMaker maker(settings);
    WakeupDictMaker::Words words;
    bool made = false;
    if (!mState.IsEnglish()) {
        // Stops at the shorter list, so a Chinese word without pinyin gets no entry and the others
        // are still made. The English branch is stricter and fails when a word has no phone list.
        for (size_t i = 0; i < mState.mWakeupWords.size() && i < mState.mPinyinList.size(); ++i) {
            words.emplace(mState.mWakeupWords[i], mState.mPinyinList[i]);
        }
        made = maker.CreateChnDict(words, mSoloWords);
    } else {
        if (mState.mPhoneIdList.size() < mState.mWakeupWords.size()) {
            LOGE("%{public}zu wakeup words but %{public}zu phone lists", mState.mWakeupWords.size(),
                 mState.mPhoneIdList.size());
            LOGE("pre purne make chn_dict failed");
            return false;
        }
        for (size_t i = 0; i < mState.mWakeupWords.size(); ++i) {
            std::vector<std::string> phones;
            for (int32_t id : mState.mPhoneIdList[i]) {
                // The ids come from the caller and serve as an index, so negative, too large and
                // unnamed ones are refused before the lookup.
                if (id < 0 || static_cast<size_t>(id) >= mId2Phone.size() || mId2Phone[id].empty()) {
                    LOGE("invalid phone id: %{public}d", id);
                    LOGE("pre purne make chn_dict failed");
                    return false;
                }
                const std::vector<std::string> pieces = StringUtil::Split(mId2Phone[id], "_");
                // Keeps the part before the first underscore, so that "AH_B" becomes "AH". A name
                // that yields no pieces is used whole.
                phones.push_back(pieces.empty() ? mId2Phone[id] : pieces[0]);
            }
            words.emplace(mState.mWakeupWords[i], StringUtil::Join(phones, " "));
        }
        made = maker.CreateEngDict(words);
    }
    if (!made) {
        LOGE("pre purne make chn_dict failed");
    }
    return made;
}

// Builds one graph in `folder` from the current command list, so MakeCmdList must have run. Each
// step is skipped once an earlier one has failed, instead of returning at once, so that control
// always reaches the two close calls at the end.
bool AcousticPruner::MakeFst(const std::string& triePath, const std::string& heapPath,
                             const std::string& modelPath, const std::string& folder) {
    LOGI("%{public}s enter", __func__);
    std::unique_ptr<FstMaker> maker = MakeUniqueNoThrow<FstMaker>();
    if (maker == nullptr) {
        LOGE("create FstMaker failed");
        return false;
    }
    FstParams params;
    params.mTgtWordsInsertSilence = !mState.IsEnglish();
    // Width and central position describe the phone window in Kaldi's way, counting from 0.
    // Position 1 is the middle of a window of three and the last phone of a window of two. They
    // have to agree with the tree that is loaded below.
    params.mContextWidth = mState.Feature(FEATURE_CONTEXT_WIDTH_2) ? 2 : 3;
    params.mCentralPosition = 1;
    maker->SetParameter(params);
    const std::string tree = GetAcousticFilePath(WakeupConf::GetTree());
    const std::string phones = GetAcousticFilePath(WakeupConf::GetPhones());
    bool made = OpenG2pDict(*maker, triePath, heapPath);
    if (!made) {
        LOGE("open dict failed");
    } else {
        // Done after the dictionaries are open and before the tree is set.
        maker->SetInstructionDict(mCmdListPath, mState.mWakeupWords, false);
        made = maker->SetTreeModel(tree, modelPath, mState.Feature(FEATURE_PLAIN_RESOURCES));
        if (!made) {
            LOGE("set tree model failed");
        }
    }
    if (made) {
        maker->SetTempDir(folder);
        made = maker->MakeFst(phones);
        if (!made) {
            LOGE("make fst failed");
        }
    }
    // Both are closed, whichever language was opened and whether or not the graph was made.
    maker->CloseChnG2pDict();
    maker->CloseEngG2pDict();
    return made;
}

bool AcousticPruner::OpenG2pDict(FstMaker& maker, const std::string& triePath, const std::string& heapPath) {
    if (mState.IsEnglish()) {
        const bool opened = maker.OpenEngG2pDict(triePath, heapPath);
        maker.SetLanguageType(1);
        return opened;
    }
    const bool opened = maker.OpenChnG2pDict(triePath, heapPath);
    // Chinese also needs the table from pinyin to phones, so a dictionary that opened is not
    // enough. On failure the caller still closes it.
    if (!maker.ReadPy2phDict(mState.mResPath + WakeupConf::GetPinYinDict())) {
        LOGE("read py2ph_dict failed");
        return false;
    }
    return opened;
}

bool AcousticPruner::ConvertFst2Text(const std::string& graphPath, const std::string& textPath) {
    if (graphPath.empty()) {
        LOGE("invalid fst path");
        return false;
    }
    std::unique_ptr<fst::StdVectorFst> graph;
    // ReadFstKaldi reports an unreadable graph by throwing; here that becomes a plain false like
    // the other failures.
    try {
        graph = fst::ReadFstKaldi(graphPath);
    } catch (const std::exception& error) {
        LOGE("read fst failed: %{public}s", error.what());
        return false;
    }
    std::ofstream out(textPath, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        LOGE("output fst failed");
        return false;
    }
    out.precision(kGraphPrecision);
    fst::script::AudioPrintFst(*graph, out, textPath);
    // Closing first flushes the buffer, so that a write error such as a full disk shows up in the
    // test that follows.
    out.close();
    if (!out) {
        LOGE("write fst text failed");
        return false;
    }
    return true;
}

// Copies the text model to a second file while ParseForPrune drops what is not needed. The source
// stays unchanged. PruneModel has already made sure that mPrunerExtra exists.
bool AcousticPruner::Prune(const std::string& textModelPath) {
    LOGI("%{public}s enter", __func__);
    if (textModelPath.empty()) {
        LOGE("invalid path");
        return false;
    }
    std::ifstream in = FileUtil::OpenForReading(textModelPath);
    std::ofstream out(mState.mOutPath + kPrunedModel, std::ios::binary | std::ios::trunc);
    if (!in.is_open() || !out.is_open()) {
        LOGE("open acoustic txt failed, or open pruned acoustic txt failed");
        return false;
    }
    if (!mPrunerExtra->ParseForPrune(in, out)) {
        return false;
    }
    out.close();
    if (!out) {
        LOGE("write pruned acoustic txt failed");
        return false;
    }
    return true;
}

// Builds the final graph and its text form. `modelPath` is the pruned model on the normal way and
// the whole model for the full type. A cancel that arrives after the text is written still gives
// false.
bool AcousticPruner::GetPrunedFstTxt(const std::string& modelPath) {
    SetDictPaths();
    if (IsCancelled("cancel after Prune")) {
        return false;
    }
    if (!MakeCmdList(mState.mWakeupWords, mSoloWords, false)) {
        LOGE("make cmd list for pruned fst failed");
        return false;
    }
    const bool english = mState.IsEnglish();
    if (!MakeFst(english ? mEngTriePath : mChnTriePath, english ? mEngHeapPath : mChnHeapPath, modelPath,
                 mPrunedFstPath)) {
        LOGE("make pruned fst failed");
        return false;
    }
    if (!ConvertFst2Text(mPrunedFstPath + kGraphFile, mPrunedFstPath + PrunerState::kGraphText)) {
        LOGE("get transition ids from fst failed");
        return false;
    }
    return !IsCancelled("cancel after get Fst txt");
}

// The way for the full type: no transitions are collected and the model is used exactly as it was
// supplied. It therefore has to prepare the phone table and the dictionary itself, which Preprune
// does otherwise. AddSoloWords is not called here.
bool AcousticPruner::GenerateAllModel(MultiModelType type) {
    SetDictPaths();
    PhoneUtil::ReadId2Phone(GetAcousticFilePath(WakeupConf::GetPhones()), mId2Phone);
    if (!CreateDict()) {
        LOGE("all model preprune failed");
        return false;
    }
    mCmdListPath = mState.mOutPath + kCmdList;
    if (!GetPrunedFstTxt(mState.mAcousticModelPath)) {
        LOGE("all model GetPrunedFstTxt failed");
        return false;
    }
    if (!MakeDspResource(type)) {
        LOGE("all model MakeDspResource failed");
        return false;
    }
    return true;
}

bool AcousticPruner::MakeDspResource(MultiModelType type) {
    if (mPrunerExtra == nullptr) {
        LOGE("pruner extra instance is null");
        return false;
    }
    DspResources resources(mState, *mPrunerExtra, mKws1Info, mE2EInfo);
    return resources.MakeDspResource(type);
}

// Short wakeup words get no solo words, and this is not an error: mSoloWords then simply stays as
// it was.
void AcousticPruner::AddSoloWords() {
    if (mState.mWakeupWords.empty() || mState.mWakeupWords.front().size() <= 2) {
        LOGE("wakeup words is empty, or size error");
        return;
    }
    // The check above counts bytes and this one UTF-16 units. A Chinese word of two characters has
    // 6 bytes and passes the first, but has only 2 units and stops here.
    if (UtfConverter::ToUtf16(mState.mWakeupWords.front()).size() < 3) {
        return;
    }
    const char* key = mState.mWakeupType ? "solo_words_stand" : "solo_words";
    // GetConfWords clears the list before it looks anything up, so an English phrase without an
    // entry ends up with no solo words.
    if (!GetConfWords(mSoloWords, mState.mResPath + WakeupConf::GetPhraseSoloWords(), key) &&
        !mState.IsEnglish()) {
        mSoloWords = {kFallbackSoloWord};
    }
}

// Writes the command list that the next MakeFst call reads; each call replaces the one before. The
// background file has to be there for packaged resources even when `withBgWords` is false.
bool AcousticPruner::MakeCmdList(const std::vector<std::string>& words,
                                 const std::vector<std::string>& soloWords, bool withBgWords) {
    LOGI("%{public}s enter", __func__);
    if (words.empty()) {
        LOGE("no wakeup word");
        return false;
    }
    SelectBgWordsPath(words);
    if (!CheckBgWordsFile()) {
        return false;
    }
    mCmdListPath = mState.mOutPath + kCmdList;
    std::vector<std::string> bgWords;
    if (withBgWords && !AddBgWords(bgWords)) {
        return false;
    }
    return GenerateCmdFile(words, soloWords, bgWords);
}

// Sets the path afresh on each call. CheckBgWordsFile relies on this, because it replaces the path
// with that of the decrypted copy.
void AcousticPruner::SelectBgWordsPath(const std::vector<std::string>& words) {
    std::string name = WakeupConf::GetBgWordsList();
    if (!words.empty()) {
        if (mState.mWakeupType) {
            name = WakeupConf::GetBgWordsListProper();
            LOGI("Use standard FST_PROPER_BG_WORDS");
        } else {
            LOGI("Use normal FST_BG_WORDS");
        }
    }
    mBgWordsPath = mState.mResPath + name;
    mBgWordsDecryptPath = mState.mOutPath + Speech::Asr::kDecryptDir + name;
}

bool AcousticPruner::CheckBgWordsFile() {
    if (!mState.mSetConf || mState.Feature(FEATURE_PLAIN_RESOURCES)) {
        LOGI("load unencrypted bg word file");
        return true;
    }
    if (!FileUtil::FileExist(mBgWordsPath)) {
        LOGE("mBgWordsPath not exist");
        return false;
    }
    // mBgWordsPath was just put together as resource path plus name, so cutting off the length of
    // the first part gives the name back.
    const std::string name = mBgWordsPath.substr(mState.mResPath.size());
    mBgWordsPath = GetDecryptedCopy(mState.mResPath, mState.mOutPath, name);
    LOGI("load encrypted bg word file");
    return true;
}

// Words configured for this very phrase take precedence over the general list. A failed lookup
// leaves `words` empty, so the two sources are not mixed.
bool AcousticPruner::AddBgWords(std::vector<std::string>& words) {
    const char* key = mState.mWakeupType ? "bg_words_stand" : "bg_words";
    if (GetConfWords(words, mState.mResPath + WakeupConf::GetPhraseBgWords(), key)) {
        return true;
    }
    return GetWordsFromFile(words, mBgWordsPath);
}

// Expects an object with the phrase as its key and the word lists inside, such as {"phrase":
// {"bg_words": ["one", "two"]}}. False means that there is no usable list, and the callers then
// have a fallback of their own. An empty list counts as missing, and so does one with 10000 words
// or more.
bool AcousticPruner::GetConfWords(std::vector<std::string>& words, const std::string& path,
                                  const char* key) const {
    words.clear();
    std::ifstream in = FileUtil::OpenForReading(path);
    if (!in.is_open()) {
        LOGI("GetConfWords:open conf file fail");
        return false;
    }
    try {
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        if (!Json::parseFromStream(builder, in, &root, &errors)) {
            LOGE("parse json from stream error");
            return false;
        }
        // The last wakeup word is the key, so the word list must not be empty; callers see to
        // that.
        const std::string& phrase = mState.mWakeupWords.back();
        if (!root.isObject() || !root.isMember(phrase)) {
            LOGI("GetConfWords: not member");
            return false;
        }
        const Json::Value& member = root[phrase];
        if (!member.isObject() || member.empty() || !member[key].isArray() || member[key].empty() ||
            member[key].size() >= kMaxPhraseWords) {
            return false;
        }
        for (const Json::Value& word : member[key]) {
            words.push_back(word.asString());
        }
    } catch (const std::exception&) {
        LOGE("parse json error");
        // A word that cannot be read as a string spoils the whole list, so the ones already taken
        // are dropped too.
        words.clear();
        return false;
    }
    return true;
}

// One word per line. Empty lines are skipped but still count towards the limit of 100000 lines.
// Beyond it the result is false, and the words read so far remain in `words`.
bool AcousticPruner::GetWordsFromFile(std::vector<std::string>& words, const std::string& path) const {
    std::ifstream in = FileUtil::OpenForReading(path);
    if (!in.is_open()) {
        LOGE("fail to open bg words file");
        return false;
    }
    std::string line;
    for (size_t lines = 0; std::getline(in, line);) {
        if (++lines > kMaxBgWordLines) {
            LOGW("Get Words From File, line num invalid");
            return false;
        }
        if (!line.empty()) {
            words.push_back(line);
        }
    }
    return true;
}

// Each line holds a word, a tab and a tag. Wakeup words are tagged CMD.TGT and come first; solo
// and background words share the tag CMD, so the graph can tell targets from the rest. One wakeup
// word, one solo word and two background words give four lines.
bool AcousticPruner::GenerateCmdFile(const std::vector<std::string>& words,
                                     const std::vector<std::string>& soloWords,
                                     const std::vector<std::string>& bgWords) const {
    std::string text;
    for (const std::string& word : words) {
        text += word + "\tCMD.TGT\n";
    }
    // The loop goes over pointers because a list of the vectors themselves would copy them.
    for (const std::vector<std::string>* list : {&soloWords, &bgWords}) {
        for (const std::string& word : *list) {
            text += word + "\tCMD\n";
        }
    }
    if (!FileUtil::WriteFile(mCmdListPath, text)) {
        LOGE("fail to open cmd");
        return false;
    }
    return true;
}

}  // namespace AudioEngine::Asr
