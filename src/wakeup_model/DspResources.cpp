/*
 * Turns the pruned model's and graph's text into the tables of the DSP file and writes them.
 * PrepareForWrite fills the shared PrunerState: first transition ids and pdfs, then graph records,
 * thresholds and hot words, and last the wake-word targets. WriteBinResource copies those tables
 * into a DecoderParams block for a model writer, so it relies on a successful preparation for the
 * same type. CheckFileValid then measures the finished file. A failing step returns false at once
 * and leaves in the state whatever was stored so far.
 */
#include "wakeup_model/DspResources.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <map>
#include <unordered_map>

#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/StringUtil.h"
#include "support/WakeupCommon.h"
#include "wakeup_model/DspThresholds.h"
#include "wakeup_model/FixedPoint.h"
#include "wakeup_model/LpModelWriter.h"
#include "wakeup_model/NoneLpModelWriter.h"
#include "wakeup_model/TextPieces.h"

namespace AudioEngine::Asr {
namespace {

using Speech::Utils::FileUtil;
using Wakeup::WakeupConf;
namespace PruneTypes = Speech::Utils;

constexpr char kLogTag[] = "AcousticPruner";
constexpr char kDspFile[] = "/wakeup_dsp_config";
constexpr char kReorderedModel[] = "/reordered_acoustic.txt";
constexpr char kWordsFile[] = "/words.txt";
constexpr char kAddrMapFile[] = "/addr_map.txt";
constexpr size_t kMaxGraphLines = 100000;
constexpr size_t kMaxWordLines = 100000;
// Arc weights get 9 fractional bits in a 16-bit number: 0.5 becomes 256, and a cost of 64 or more
// saturates at 32767.
constexpr int kWeightQ = 9;

// The graph's key for a wake word: "a b" is stored as "a^b"; the address map leads from the host's text
// to the graph's word.
bool FindWordId(const std::string& word, const std::unordered_map<std::string, int>& ids,
                const std::string& addrMapPath, int& id) {
    std::string joined = word;
    std::replace(joined.begin(), joined.end(), ' ', '^');
    // The word as given wins over its joined form, and both win over the address map, which is
    // opened only when neither is a key.
    for (const std::string& key : {word, joined}) {
        const auto found = ids.find(key);
        if (found != ids.end()) {
            id = found->second;
            return true;
        }
    }
    std::ifstream in = FileUtil::OpenForReading(addrMapPath);
    std::string line;
    std::vector<std::string_view> pieces;
    while (std::getline(in, line)) {
        TextPieces::Split(line, '\t', pieces);
        // The first piece is the graph's word and the second the host's text: with a^b first and x
        // y second, the word x y gets the id of a^b. A match whose graph word has no id does not
        // end the search, so a later line can still supply one. `id` is written only on success.
        if (pieces.size() >= 2 && (pieces[1] == word || pieces[1] == joined)) {
            const auto found = ids.find(std::string(pieces[0]));
            if (found != ids.end()) {
                id = found->second;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// `state` and `extra` are kept as references and must outlive this object. `e2eInfo` may be null
// as long as the prune type appends no end-to-end section; GetE2EModelSize fails otherwise.
DspResources::DspResources(PrunerState& state, AcousticPrunerExtra& extra,
                           std::shared_ptr<AcKws1ModelInfo> modelInfo,
                           std::shared_ptr<AcE2EModelInfo> e2eInfo)
    : mState(state), mExtra(extra), mModelInfo(std::move(modelInfo)), mE2EInfo(std::move(e2eInfo)) {}

bool DspResources::MakeDspResource(MultiModelType type) {
    LOGI("%{public}s enter", __func__);
    const std::string path = mState.mOutPath + kDspFile;
    if (!PrepareForWrite(type)) {
        LOGE("prepare for write failed");
        return false;
    }
    if (!WriteBinResource(path, type)) {
        LOGE("Write Bin Resource failed");
        return false;
    }
    // The limit applies to what was really written, so an oversized file is already in the output
    // folder when this fails. Callers must go by the result, not by the file's presence.
    if (!CheckFileValid(path)) {
        LOGE("CheckFileValid failed");
        return false;
    }
    return true;
}

// A full model is wide for every type. A NAS model is wide except for low power, where only
// FEATURE_WIDE_GRAPH makes it so; that feature also widens all the remaining cases.
bool DspResources::UseWideRecords(MultiModelType type) const {
    if (mState.mPruneType == PruneTypes::PRUNE_TYPE_FULL) {
        return true;
    }
    return (mState.IsNasModel() && type != MULTI_MODEL_LOW_POWER) || mState.Feature(FEATURE_WIDE_GRAPH);
}

// FEATURE_ENGLISH sets the flag for every type. The other features count on one side only: the DTW
// and low-power ones for the low-power model, the AEC and drive ones for the rest.
bool DspResources::NeedExtraFlag(MultiModelType type) const {
    if (type == MULTI_MODEL_LOW_POWER) {
        return mState.Feature(FEATURE_LOW_POWER_FLAG) || mState.Feature(FEATURE_ENGLISH) ||
               mState.Feature(FEATURE_DTW);
    }
    return mState.Feature(FEATURE_AEC_FLAG) || mState.Feature(FEATURE_ENGLISH) ||
           mState.Feature(FEATURE_DRIVE_FLAG);
}

PruneInfo DspResources::MakePruneInfo(MultiModelType type) const {
    PruneInfo info;
    info.pruneType = mState.mPruneType;
    info.modelType = static_cast<uint32_t>(type);
    info.resPath = mState.mResPath;
    info.outPath = mState.mOutPath;
    // The e2e fields come from the model info held in the pruner's state, not from mE2EInfo, so
    // that info must be filled in before the size is asked for.
    info.e2eBypass = static_cast<uint32_t>(mState.mKws1ModelInfo.e2eBypass);
    info.e2eHiddenSize = mState.mKws1ModelInfo.e2eHiddenSize;
    info.e2eLowThreshold = mState.mKws1ModelInfo.e2eLowThreshold;
    return info;
}

bool DspResources::PrepareForWrite(MultiModelType type) {
    // Only the full type reads the model from its own path. The others need the reordered text to
    // be in the output folder before this call.
    const std::string model = mState.mPruneType == PruneTypes::PRUNE_TYPE_FULL
                                  ? mState.mAcousticModelPath
                                  : mState.mOutPath + kReorderedModel;
    const std::string prunedFst = mState.mOutPath + PrunerState::kPrunedFst;
    if (mState.mWakeupWords.empty()) {
        LOGE("wakeup words is empty");
        return false;
    }
    if (!GetMdlResource(model, prunedFst + PrunerState::kGraphText)) {
        LOGE("GetMdlResource failed");
        return false;
    }
    DspThresholds thresholds(mState);
    const int unconfidentNum = thresholds.GetUnconfidentNum(type);
    const std::string config =
        mState.mResPath +
        (type == MULTI_MODEL_LOW_POWER ? WakeupConf::GetWakeupConf() : WakeupConf::GetAllModelConf());
    if (!GetFstResource(prunedFst + PrunerState::kGraphText) ||
        !thresholds.GetConfigResource(config, type, unconfidentNum)) {
        LOGE("get resource or config failed");
        return false;
    }
    // GetConfigResource empties and refills mHotWords, so this check has to come after it. Checked
    // earlier, it would judge the list of a previous run.
    if (mState.mHotWords.size() > MAX_HOT_WORD_NUM) {
        LOGE("hot word num %{public}zu more than limit %{public}u", mState.mHotWords.size(),
             MAX_HOT_WORD_NUM);
        return false;
    }
    std::vector<std::pair<std::string, std::vector<int32_t>>> targets;
    // Pairing stops at the shorter list: three wake words with two phone lists give two targets.
    for (size_t i = 0; i < mState.mWakeupWords.size() && i < mState.mPhoneIdList.size(); ++i) {
        targets.emplace_back(mState.mWakeupWords[i], mState.mPhoneIdList[i]);
    }
    if (!GetTgtResource(prunedFst + kWordsFile, targets)) {
        LOGE("GetTgtResource failed");
        return false;
    }
    return true;
}

bool DspResources::CheckPhone(int phone) const {
    if (!AcousticPrunerExtra::IsUsablePhone(phone, mState.IsEnglish())) {
        LOGE("invalid phone: %{public}d", phone);
        return false;
    }
    return true;
}

// Reads the model file twice: first as a Kaldi object, to map the graph's transition ids to phones
// and pdfs, then as a text stream for ParseForMdlResource. The graph comes first because the loop
// below walks the transition ids taken from it.
bool DspResources::GetMdlResource(const std::string& modelPath, const std::string& graphTextPath) {
    if (!mExtra.GetTransitionIds(graphTextPath)) {
        LOGE("GetMdlResource get transition ids from fst failed");
        return false;
    }
    try {
        kaldi::TransitionModel transitions;
        kaldi::ReadKaldiObject(modelPath, &transitions);
        mState.mRelatedPdfs.clear();
        for (int id : mState.mTransIds) {
            // Kaldi numbers transition ids from 1; 0 is the epsilon label of an arc that consumes
            // no frame and has neither phone nor pdf.
            if (id == 0) {
                continue;
            }
            if (!CheckPhone(transitions.TransitionIdToPhone(id))) {
                return false;
            }
            // Many transition ids can share one pdf, so the set ends up smaller than the id list.
            // It is complete only if every phone passed the check.
            mState.mRelatedPdfs.insert(transitions.TransitionIdToPdf(id));
        }
    } catch (const std::exception& error) {
        LOGE("read transition model failed: %{public}s", error.what());
        return false;
    }
    std::ifstream in = FileUtil::OpenForReading(modelPath);
    if (!in.is_open()) {
        LOGE("open decode_mdl failed");
        return false;
    }
    return mExtra.ParseForMdlResource(in);
}

// Fills mAllFst, indexed by state id, from the graph's text. Four or five pieces are an arc
// without or with a weight; one or two are a final state without or with one. Lines of any other
// shape are logged and skipped, whereas an id out of range or a full table fails the load.
bool DspResources::GetFstResource(const std::string& graphTextPath) {
    std::ifstream in = FileUtil::OpenForReading(graphTextPath);
    if (!in.is_open()) {
        LOGE("open transition model file failed");
        return false;
    }
    mState.mFstNum = 0;
    uint32_t arcTotal = 0;
    // Marks the states already counted, so that mFstNum is the number of distinct states and not
    // of lines. Its size equals the bound in the range check below, which therefore also guards
    // the indexing.
    std::vector<bool> seen(MAX_FST_STATE_NUM, false);
    std::vector<std::string_view> pieces;
    std::string line;
    for (size_t lines = 0; std::getline(in, line);) {
        if (++lines > kMaxGraphLines) {
            LOGW("Get FstResource, line num invalid");
            return false;
        }
        TextPieces::Split(line, '\t', pieces);
        if (pieces.size() != 1 && pieces.size() != 2 && pieces.size() != 4 && pieces.size() != 5) {
            LOGW("fst state %{public}lu is not expected", static_cast<unsigned long>(pieces.size()));
            continue;
        }
        const int state = TextPieces::ToInt(pieces[0]);
        const int next = pieces.size() >= 4 ? TextPieces::ToInt(pieces[1]) : 0;
        if (state < 0 || state >= static_cast<int>(MAX_FST_STATE_NUM) || next < 0 ||
            next >= static_cast<int>(MAX_FST_STATE_NUM)) {
            LOGE("fst state id %{public}d or %{public}d out of range", state, next);
            return false;
        }
        AllFst& record = mState.mAllFst[static_cast<size_t>(state)];
        if (pieces.size() >= 4) {
            if (!seen[static_cast<size_t>(state)]) {
                seen[static_cast<size_t>(state)] = true;
                ++mState.mFstNum;
            }
            const uint32_t k = record.arcNum;
            if (k >= MAX_FST_ARC_NUM) {
                LOGE("arc num %{public}d error, more than limit num", static_cast<int>(k + 1));
                return false;
            }
            // The pieces 0, 3, 17, 5, 0.5 become an arc of state 0 to state 3 with ilabel 17,
            // olabel 5 and weight 256. A missing weight means cost 0.
            AllFst::Arc& arc = record.arcs[k];
            arc.nextState = static_cast<uint32_t>(next);
            arc.ilabel = static_cast<uint32_t>(TextPieces::ToInt(pieces[2]));
            arc.olabel = static_cast<uint32_t>(TextPieces::ToInt(pieces[3]));
            arc.weight = pieces.size() == 5 ? FixedPoint::ToQ16(TextPieces::ToFloat(pieces[4]), kWeightQ) : 0;
            record.arcNum = k + 1;
            ++arcTotal;
        } else if (!seen[static_cast<size_t>(state)]) {
            // A final state without arcs still takes a record with one empty arc. A final line of a state
            // with arcs changes nothing: its final weight is not kept.
            seen[static_cast<size_t>(state)] = true;
            record = AllFst{};
            ++mState.mFstNum;
            ++arcTotal;
        }
        // Tested after every line, so the load stops at the first state or arc past the limits.
        // The placeholder record of an arcless state counts as one arc here.
        if (mState.mFstNum > MAX_FST_STATE_NUM || arcTotal > MAX_FST_ALL_ARC_NUM) {
            LOGE("fst num %{public}u or arc num %{public}u error, more than limit", mState.mFstNum, arcTotal);
            return false;
        }
    }
    return true;
}

bool DspResources::GetTgtResource(const std::string& wordsPath,
                                  const std::vector<std::pair<std::string, std::vector<int32_t>>>& targets) {
    // The count is checked before anything is stored because mTgtInfo is a fixed array that the
    // loop below indexes by target.
    if (targets.size() > MAX_TGT_NUM) {
        LOGE("ERROR : tgt_num(%{public}d) > MAX_TGT_NUM", static_cast<int>(targets.size()));
        return false;
    }
    mState.mTgtNum = static_cast<uint16_t>(targets.size());
    std::ifstream in = FileUtil::OpenForReading(wordsPath);
    if (!in.is_open()) {
        LOGE("open words.txt file failed");
        return false;
    }
    std::unordered_map<std::string, int> ids;
    std::vector<std::string_view> pieces;
    std::string line;
    for (size_t lines = 0; std::getline(in, line);) {
        if (++lines > kMaxWordLines) {
            LOGW("Get Tgt Resource, line num invalid");
            return false;
        }
        TextPieces::Split(line, '\t', pieces);
        if (pieces.size() < 2) {
            LOGE("split line size is error: %{public}lu", static_cast<unsigned long>(pieces.size()));
            return false;
        }
        // emplace keeps the first id when a word is listed twice.
        ids.emplace(std::string(pieces[0]), TextPieces::ToInt(pieces[1]));
    }
    // The address map is looked for in the folder of words.txt, and a word found directly never
    // needs it.
    const std::string addrMap = FileUtil::GetParentDirName(wordsPath) + kAddrMapFile;
    for (size_t k = 0; k < targets.size(); ++k) {
        const auto& [word, phones] = targets[k];
        TgtInfo& target = mState.mTgtInfo[k];
        if (phones.size() > MAX_PH_NUM) {
            LOGE("ERROR : tgt[%{public}zu].ph_num(%{public}d) > MAX_PH_NUM", k,
                 static_cast<int>(phones.size()));
            return false;
        }
        int id = 0;
        if (!FindWordId(word, ids, addrMap, id)) {
            LOGE("wakeup word %{public}s is not in the graph", word.c_str());
            return false;
        }
        // Clearing the whole record first keeps phones of an earlier, longer word from surviving
        // behind the new ones.
        target = TgtInfo{};
        target.wordId = static_cast<uint16_t>(id);
        target.ph_num = static_cast<uint16_t>(phones.size());
        for (size_t j = 0; j < phones.size(); ++j) {
            target.phones[j] = static_cast<uint16_t>(phones[j]);
        }
    }
    return true;
}

bool DspResources::GetE2EModelSize(MultiModelType type, uint32_t& size) {
    size = 0;
    if (mState.mPruneType != PruneTypes::PRUNE_TYPE_PRUNED_E2E &&
        mState.mPruneType != PruneTypes::PRUNE_TYPE_NAS_E2E) {
        return true;
    }
    // `fill` only satisfies the call; the size alone is used here. A null mE2EInfo is treated like
    // a failed computation.
    uint32_t fill = 0;
    const uint32_t body = mE2EInfo == nullptr ? AcE2EModelInfo::kSizeFailed
                                              : mE2EInfo->E2EGetModelSize(fill, MakePruneInfo(type));
    if (body == AcE2EModelInfo::kSizeFailed) {
        LOGE("get e2e model size failed");
        return false;
    }
    // A body of 1000 is announced as 1012. The size passed to Init is therefore larger than what
    // E2EGetModelSize returns.
    size = body + 12;
    return true;
}

bool DspResources::WriteBinResource(const std::string& path, MultiModelType type) {
    LOGI("%{public}s enter", __func__);
    const bool full = mState.mPruneType == PruneTypes::PRUNE_TYPE_FULL;
    std::unique_ptr<AcKws1ModelWriter> writer;
    if (full) {
        writer = MakeUniqueNoThrow<NoneLpModelWriter>(mModelInfo, mState.mKws1ModelInfo, type);
    } else {
        writer = MakeUniqueNoThrow<LpModelWriter>(mModelInfo, mState.mKws1ModelInfo, type);
    }
    auto params = MakeSharedNoThrow<DecoderParams>();
    uint32_t e2eSize = 0;
    // The order of the tests matters: the pointers are checked before use, and GetE2EModelSize
    // must set e2eSize before Init receives it.
    if (writer == nullptr || params == nullptr || !GetE2EModelSize(type, e2eSize) ||
        !writer->Init(mState.mAcousticFeature, static_cast<int>(e2eSize), NeedExtraFlag(type))) {
        return false;
    }
    params->thresholds = mState.mThresholds;
    params->tgtNum = mState.mTgtNum;
    // Copies the entire fixed array; only the first tgtNum entries belong to this run.
    std::copy(std::begin(mState.mTgtInfo), std::end(mState.mTgtInfo), params->tgtInfo);
    params->tripleNum = mState.mTripleNum;
    params->triples = mState.mTriples;
    params->fstNum = mState.mFstNum;
    // Without hot words the setter is not called at all. Otherwise the writer gets its own copy of
    // the list, detached from the state.
    if (!mState.mHotWords.empty()) {
        auto hotWords = MakeSharedNoThrow<std::vector<Kws1HotWordThres>>(mState.mHotWords);
        if (hotWords == nullptr) {
            return false;
        }
        writer->SetHotwordThres(hotWords);
    }
    // The width is given in bytes: 4 for 32-bit graph records, 2 for 16-bit ones.
    return writer->Write(path, params, UseWideRecords(type) ? 4 : 2, mState.mAllFst);
}

bool DspResources::CheckFileValid(const std::string& path) const {
    std::ifstream in = FileUtil::OpenForReading(path);
    if (!in.is_open()) {
        LOGE("CheckFileValid: open dsp config file failed");
        return false;
    }
    const uint64_t size = FileUtil::GetFileSize(path.c_str());
    if (size > MAX_MEMORY_SIZE) {
        LOGE("CheckFileValid: size(%{public}d) > MAX_MEMORY_SIZE", static_cast<int>(size));
        return false;
    }
    return true;
}

}  // namespace AudioEngine::Asr
