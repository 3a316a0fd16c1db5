/*
 * Turns a text model into a binary section at the end of the DSP configuration file. ReadModel()
 * finds and parses the text, BodySize() works out the length and the fill bytes, and PruneE2E()
 * writes the result. E2EGetModelSize() goes through the same first two steps without writing, so
 * both arrive at the same size for the same model. The text is read strictly line by line: two key
 * lines, then two lines for each of the six arrays.
 */
#include "wakeup_model/AcE2EModelInfo.h"

#include <cstdlib>
#include <fstream>

#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/WakeupCommon.h"
#include "wakeup_model/DspFile.h"
#include "wakeup_model/DspRecords.h"

namespace AudioEngine::Asr {
namespace {

using Speech::Utils::FileUtil;
using Speech::Utils::StringUtil;

constexpr char kLogTag[] = "VQT AcE2EModelInfo";
constexpr char kDspFile[] = "/wakeup_dsp_config";
constexpr size_t kArrayCount = 6;
constexpr uint32_t kMaxBodySize = 204800;
// The three sizes below count the bytes that PruneE2E() writes for the settings, for the two key
// values and ahead of each array. They have to change together with its Put calls.
constexpr uint32_t kSettingsSize = 32;
constexpr uint32_t kKeyValuesSize = 8;
constexpr uint32_t kArrayHeaderSize = 8;

// The scenes' own text models; the low-power model has none.
const char* const kSceneModels[] = {"/kws1_acousticsModel_05.pb", "/kws1_acousticsModel_06.pb",
                                    "/kws1_acousticsModel_07.pb"};

// The integer that starts one character after `key`, or 0.
int ValueAfter(const std::string& line, const char* key) {
    const size_t at = line.find(key);
    const size_t start = at + std::char_traits<char>::length(key) + 1;
    return at == std::string::npos || start > line.size() ? 0 : std::atoi(line.c_str() + start);
}

// Uses up one line per call, even on failure, so the calls must follow the order of the lines in
// the file. A real value of 0 is refused.
bool ReadKeyValue(std::istream& in, const char* key, int32_t& value) {
    std::string line;
    if (!std::getline(in, line)) {
        LOGW("read from e2e model error");
        return false;
    }
    if (line.find(key) == std::string::npos) {
        LOGW("can not find key");
        return false;
    }
    value = ValueAfter(line, key);
    if (value == 0) {
        LOGW("value is error");
        return false;
    }
    return true;
}

}  // namespace

// The type itself is the index, so the enumerators in this range must run in step with
// kSceneModels, from 0. If the scene's own file does not exist, the common model is used.
std::string AcE2EModelInfo::E2EGetModelPath(MultiModelType type, const std::string& resPath) {
    const std::string parent = FileUtil::GetParentDirName(resPath);
    if (type >= MULTI_MODEL_AEC && type <= MULTI_MODEL_PC_OFFICE) {
        std::string own = parent + kSceneModels[type];
        if (FileUtil::FileExist(own)) {
            return own;
        }
    }
    return parent + Wakeup::WakeupConf::GetE2EModel();
}

// Both callers share this parser and pass their own log text for a failed open. After a failure,
// `model` may be partly filled.
bool AcE2EModelInfo::ReadModel(const PruneInfo& info, const char* openFailure, Model& model) const {
    std::ifstream in =
        FileUtil::OpenForReading(E2EGetModelPath(static_cast<MultiModelType>(info.modelType), info.resPath));
    if (!in.is_open()) {
        LOGE("%{public}s", openFailure);
        return false;
    }
    if (!ReadKeyValue(in, "CONTINUE_NUM", model.continueNum)) {
        LOGW("write key:%{public}d fail", 0);
        return false;
    }
    if (!ReadKeyValue(in, "WAKEUP_THRESHOLD", model.wakeupThreshold)) {
        LOGW("write key:%{public}d fail", 1);
        return false;
    }
    model.arrays.assign(kArrayCount, Array{});
    std::string line;
    std::vector<std::string> pieces;
    for (size_t k = 0; k < kArrayCount; ++k) {
        Array& array = model.arrays[k];
        if (!std::getline(in, line)) {
            LOGW("read Q and Len from e2e model error");
            LOGW("Write %{public}d Len and Q fail", static_cast<int>(k));
            return false;
        }
        if (line.find("length:") == std::string::npos || line.find("bits:") == std::string::npos) {
            LOGW("can not find Q and len");
            LOGW("Write %{public}d Len and Q fail", static_cast<int>(k));
            return false;
        }
        // Kept signed until it is checked, so that a negative length is refused and does not
        // become a huge unsigned one.
        const int length = ValueAfter(line, "length:");
        array.bits = static_cast<uint32_t>(ValueAfter(line, "bits:"));
        if (length <= 0 || array.bits == 0) {
            LOGW("value is error");
            LOGW("Write %{public}d Len and Q fail", static_cast<int>(k));
            return false;
        }
        array.length = static_cast<uint32_t>(length);
        if (!std::getline(in, line)) {
            LOGW("read array e2e model error");
            LOGW("Write %{public}d array fail", static_cast<int>(k));
            return false;
        }
        const size_t open = line.find('{');
        // Searched from the opening brace on, so a closing brace before it does not count. A
        // missing opening brace passes its npos on, and one test covers both.
        const size_t close = open == std::string::npos ? open : line.find('}', open);
        if (close == std::string::npos) {
            LOGW("can not find array");
            LOGW("Write %{public}d array fail", static_cast<int>(k));
            return false;
        }
        StringUtil::Split(line.substr(open + 1, close - open - 1), ",", pieces);
        // BodySize() calculates from `length`, while PruneE2E() writes the values themselves. A
        // mismatch would make the stored size wrong.
        if (pieces.size() != array.length) {
            LOGE("array %{public}d holds %{public}zu values, length says %{public}u", static_cast<int>(k),
                 pieces.size(), array.length);
            return false;
        }
        for (const std::string& piece : pieces) {
            array.values.push_back(static_cast<int16_t>(std::atoi(piece.c_str())));
        }
    }
    return true;
}

uint32_t AcE2EModelInfo::BodySize(const Model& model, uint32_t& fill) {
    // Summed in 64 bits, because six lengths read from the file could overflow 32 bits before the
    // limit is tested.
    uint64_t arrays = 0;
    for (const Array& array : model.arrays) {
        arrays += kArrayHeaderSize + 2ULL * array.length;
    }
    // Brings key values, arrays and end tag to a multiple of 8: a sum of 100 needs 4 bytes. The
    // outer % 8 turns 8 into 0 for a sum that already fits. The 32 bytes of settings do not affect
    // this.
    fill = static_cast<uint32_t>((8 - ((kKeyValuesSize + arrays + kEndTagSize) % 8)) % 8);
    // The end tag counts for the alignment above but not for the size.
    const uint64_t size = kKeyValuesSize + arrays + fill + kSettingsSize;
    if (size > kMaxBodySize) {
        LOGW("dnn Ram Size %{public}llu is error", static_cast<unsigned long long>(size));
        return kSizeFailed;
    }
    return static_cast<uint32_t>(size);
}

uint32_t AcE2EModelInfo::E2EGetModelSize(uint32_t& fill, const PruneInfo& info) {
    Model model;
    if (!ReadModel(info, "E2E Get Size,open e2e model failed", model)) {
        return kSizeFailed;
    }
    uint32_t ownFill = 0;
    const uint32_t size = BodySize(model, ownFill);
    if (size == kSizeFailed) {
        return kSizeFailed;
    }
    // If no fill is needed, the caller's variable keeps its earlier value.
    if (ownFill != 0) {
        fill = ownFill;
    }
    return size;
}

bool AcE2EModelInfo::PruneE2E(const PruneInfo& info) {
    Model model;
    if (!ReadModel(info, "open e2e model failed", model)) {
        return false;
    }
    uint32_t fill = 0;
    const uint32_t size = BodySize(model, fill);
    if (size == kSizeFailed) {
        return false;
    }
    LOGI("PruneE2E, E2E size:%{public}x", size);
    // Opened only after the model has been read and its size accepted, so a bad model leaves the
    // file untouched.
    DspFile file;
    if (!file.Open(info.outPath + kDspFile, DspFile::Mode::kAppend)) {
        LOGE("open wakeup dsp config failed");
        return false;
    }
    mSettings[0] = info.e2eBypass;
    mSettings[1] = info.e2eHiddenSize;
    mSettings[2] = info.e2eLowThreshold;
    // The size is stored less one, so 1024 is written as 1023. It covers the key values, settings,
    // arrays and fill bytes, but not this word, the next one or the end tags.
    file.Put(size - 1);
    file.Put(uint32_t{1});
    file.Put(model.continueNum);
    file.Put(model.wakeupThreshold);
    file.PutArray(mSettings, 8);
    for (const Array& array : model.arrays) {
        file.Put(array.bits);
        file.Put(array.length);
        file.PutArray(array.values);
    }
    LOGI("fillLen:%{public}u", fill);
    // Must come after the arrays and before the tag, since BodySize() chose the fill so that the
    // tag ends on a multiple of 8.
    file.Fill(fill);
    file.PutBytes(kEndTag, kEndTagSize);
    // For these two prune types a second end tag follows the first.
    if (info.pruneType == Speech::Utils::PRUNE_TYPE_PRUNED_E2E ||
        info.pruneType == Speech::Utils::PRUNE_TYPE_NAS_E2E) {
        file.PutBytes(kEndTag, kEndTagSize);
    }
    return file.Close();
}

}  // namespace AudioEngine::Asr
