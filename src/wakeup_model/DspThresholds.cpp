/*
 * Fills the decoder thresholds and hot words in the pruner's state from one of two sources. The
 * low-power model scans a tab-separated text line by line, offering each line to several small
 * readers that react only to their own key. The scene models take six numbers and the hot words
 * from one JSON entry, chosen by wake word and scene. Both convert fractions to fixed point.
 * Fields are stored one by one, so after a false result the thresholds may be a mix of old and new
 * values.
 */
#include "wakeup_model/DspThresholds.h"

#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>

#include <json/value.h>

#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/WakeupCommon.h"
#include "wakeup_model/FixedPoint.h"

namespace AudioEngine::Asr {
namespace {

using Speech::Utils::FileUtil;
using Speech::Utils::StringUtil;
using Wakeup::WakeupConf;

constexpr char kLogTag[] = "AcousticPruner";
constexpr char kDomainJson[] = "/kws1_domainDict_26.dat";
constexpr size_t kMaxConfigLines = 200;
constexpr Json::ArrayIndex kKeyphraseValues = 6;
constexpr Json::ArrayIndex kMaxHotWordEntries = 1000;
constexpr int kBeamQ = 9;
constexpr int kSentenceQ = 8;

// The fields that a line of the text configuration may set from its second piece, in Q9.
struct DecoderKey {
    const char* key;
    int16_t DecoderThresholds::*field;
};
// The closing bracket is part of each key, which keeps a <beam_delta> line from also matching
// <beam>.
constexpr DecoderKey kDecoderKeys[] = {
    {"<beam>", &DecoderThresholds::beam},
    {"<beam_delta>", &DecoderThresholds::beamDelta},
    {"<phone_confi_threshold>", &DecoderThresholds::phoneConfidence},
    {"<consonant_confi_threshold>", &DecoderThresholds::consonantConfidence},
};

const char* SceneKey(MultiModelType type) {
    switch (type) {
        case MULTI_MODEL_AEC:
            return "aec";
        case MULTI_MODEL_DRIVE_MODE:
            return "driveMode";
        // The default serves MULTI_MODEL_PC_OFFICE but also any type not listed, so a newly added
        // scene would read the pcOffice entry until it gets its own case.
        default:
            return "pcOffice";
    }
}

// A threshold in (0, 1) as the byte of its Q8 value. A value of 1.0 or more would wrap to a loose
// threshold, so it saturates instead.
uint8_t SentenceByte(float value) {
    // 0.6 gives 153.6, rounded to 154; 1.0 gives 256, which is held at 255.
    const int q = FixedPoint::GetQValue(value, kSentenceQ);
    return static_cast<uint8_t>(q < 0 ? 0 : (q > UINT8_MAX ? UINT8_MAX : q));
}

// A whole number of the text configuration, truncated toward zero. False for text that is not a number.
bool ParseTruncated(const std::string& text, int& value) {
    std::string trimmed = text;
    StringUtil::Trim(trimmed);
    char* end = nullptr;
    const double number = std::strtod(trimmed.c_str(), &end);
    // Text after a leading number is ignored, so 12abc reads as 12, and 7.9 reads as 7. The 1e9
    // bound also rejects infinity and keeps the cast to int in range. `value` stays unchanged on
    // failure.
    if (trimmed.empty() || end == trimmed.c_str() || std::isnan(number) || std::fabs(number) > 1e9) {
        LOGE("config value is not a number: %{public}s", trimmed.c_str());
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

// Splits a configuration line that holds `key` into exactly a key and a value.
bool KeyValue(const std::string& line, std::string& value) {
    std::string trimmed = line;
    StringUtil::Trim(trimmed);
    const std::vector<std::string> pieces = StringUtil::StringSplit(trimmed, "\t");
    if (pieces.size() != 2) {
        LOGE("split line size is error: %{public}lu", static_cast<unsigned long>(pieces.size()));
        return false;
    }
    value = pieces[1];
    return true;
}

}  // namespace

DspThresholds::DspThresholds(PrunerState& state) : mState(state) {}

int DspThresholds::GetUnconfidentNum(MultiModelType type) const {
    constexpr int kNone = -1;
    std::ifstream in = FileUtil::OpenForReading(mState.mResPath + WakeupConf::GetPhraseSoloWords());
    if (!in.is_open()) {
        LOGI("GetUPNConf:open conf file fail");
        return kNone;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Json::Value root;
    if (!StringUtil::ParseJsonStr(text, root) || !root.isObject()) {
        LOGE("parse json error");
        return kNone;
    }
    const char* key =
        type == MULTI_MODEL_LOW_POWER ? "codec_unconfident_phone_num" : "soc_unconfident_phone_num";
    const std::string phrase = mState.mWakeupWords.empty() ? std::string() : mState.mWakeupWords.back();
    // The phrase's own entry is tried first, and "default" only when that entry or its key is
    // missing. A value that is present but not numeric ends the search instead of falling back.
    for (const std::string& top : {phrase, std::string("default")}) {
        if (!root.isMember(top) || !root[top].isObject() || !root[top].isMember(key)) {
            continue;
        }
        const Json::Value& value = root[top][key];
        if (!value.isNumeric()) {
            LOGE("unconfident phone num of %{public}s is not a number", top.c_str());
            return kNone;
        }
        // asInt throws for a number that does not fit an int, such as 3000000000, and that also
        // counts as no number given.
        try {
            return value.asInt();
        } catch (const std::exception&) {
            LOGE("unconfident phone num of %{public}s is out of range", top.c_str());
            return kNone;
        }
    }
    return kNone;
}

bool DspThresholds::GetConfigResource(const std::string& configPath, MultiModelType type,
                                      int unconfidentNum) {
    // Cleared for every type, so hot words of an earlier scene model cannot end up in a low-power
    // file.
    mState.mHotWords.clear();
    // Only the low-power path uses `configPath` and `unconfidentNum`. The scene path has its own
    // JSON file, whose sixth keyphrase value is the unconfident phone number.
    if (type == MULTI_MODEL_LOW_POWER) {
        return ReadTextConfig(configPath, unconfidentNum);
    }
    return GetAllModelThresConf(type);
}

bool DspThresholds::ReadTextConfig(const std::string& path, int unconfidentNum) {
    if (mState.mWakeupWords.empty()) {
        LOGE("wakeup words is empty");
        return false;
    }
    std::ifstream in = FileUtil::OpenForReading(path);
    if (!in.is_open()) {
        LOGE("open configure file failed");
        return false;
    }
    std::string line;
    for (size_t lines = 0; std::getline(in, line);) {
        if (++lines > kMaxConfigLines) {
            LOGW("Get Config Resource, line num invalid");
            return false;
        }
        // Every line goes through all the readers, since each finds its key by itself. The order
        // of lines does not matter unless a key is repeated, in which case the last one wins.
        GetDecoderParams(line);
        if (!GetConfigSentencethres(line) || !GetCombineJudgeThres(line) || !GetSecondChanceThres(line)) {
            return false;
        }
        if (unconfidentNum != -1) {
            mState.mThresholds.unconfidentPhoneNum = static_cast<uint8_t>(unconfidentNum);
        } else if (line.find("<unconfident_phone_num>") != std::string::npos) {
            std::string copy = line;
            const std::vector<std::string> pieces = StringUtil::StringSplit(copy, "\t");
            int value = 0;
            if (pieces.size() < 2) {
                LOGE("split line size is error: %{public}lu", static_cast<unsigned long>(pieces.size()));
                return false;
            }
            if (!ParseTruncated(pieces[1], value)) {
                return false;
            }
            mState.mThresholds.unconfidentPhoneNum = static_cast<uint8_t>(value);
        }
    }
    return true;
}

// Lines with fewer than two pieces are logged and passed over without failing the load. For <beam>
// with 8.0 the stored value is 4096, that is 8 times 512.
void DspThresholds::GetDecoderParams(const std::string& line) {
    std::string copy = line;
    const std::vector<std::string> pieces = StringUtil::StringSplit(copy, "\t");
    if (pieces.size() < 2) {
        LOGE("split line size is error: %{public}lu", static_cast<unsigned long>(pieces.size()));
        return;
    }
    for (const DecoderKey& key : kDecoderKeys) {
        if (line.find(key.key) != std::string::npos) {
            mState.mThresholds.*key.field = static_cast<int16_t>(
                FixedPoint::GetQValue(static_cast<float>(std::atof(pieces[1].c_str())), kBeamQ));
        }
    }
}

bool DspThresholds::GetConfigSentencethres(const std::string& line) {
    // mWakeupType selects which of the two keys counts; a line with the other one is ignored. The
    // leading bracket keeps the shorter name from matching inside the longer.
    const char* key = mState.mWakeupType ? "<proper_sentence_confi_threshold>" : "<sentence_confi_threshold>";
    std::string value;
    if (line.find(key) != std::string::npos && KeyValue(line, value)) {
        mState.mThresholds.sentenceConfidence = SentenceByte(static_cast<float>(std::atof(value.c_str())));
    }
    return true;
}

bool DspThresholds::GetCombineJudgeThres(const std::string& line) {
    std::string value;
    int number = 0;
    // A line without the key, or one that does not split into exactly two pieces, leaves the
    // threshold as it was and reading goes on. Only a value that is not a number stops the load.
    if (line.find("<combine_judge_threshold>") == std::string::npos || !KeyValue(line, value)) {
        return true;
    }
    if (!ParseTruncated(value, number)) {
        return false;
    }
    mState.mThresholds.combineJudge = static_cast<uint8_t>(number);
    return true;
}

bool DspThresholds::GetSecondChanceThres(const std::string& line) {
    std::string value;
    int number = 0;
    if (line.find("<second_chance_threshold>") == std::string::npos || !KeyValue(line, value)) {
        return true;
    }
    if (!ParseTruncated(value, number)) {
        return false;
    }
    mState.mThresholds.secondChance = static_cast<uint8_t>(number);
    return true;
}

bool DspThresholds::GetAllModelThresConf(MultiModelType type) {
    // This check guards what follows: SceneKey would map a foreign type to pcOffice, and back()
    // needs at least one wake word.
    if (type > MULTI_MODEL_PC_OFFICE || type < MULTI_MODEL_AEC || mState.mWakeupWords.empty()) {
        LOGW("get all model conf, invalid input");
        return false;
    }
    Json::Value root;
    if (!StringUtil::ParseJsonFile(mState.mResPath + kDomainJson, root)) {
        return false;
    }
    try {
        const std::string top = mState.mWakeupType ? mState.mWakeupWords.back() : "default";
        const char* scene = SceneKey(type);
        const Json::Value* keyphrase = nullptr;
        // Each level is tested to be an object before the next lookup, because jsoncpp throws when
        // a member is asked of a value of another kind.
        if (root.isObject() && root[top].isObject() && root[top][scene].isObject() &&
            root[top][scene].isMember("keyphrase")) {
            keyphrase = &root[top][scene]["keyphrase"];
        }
        if (keyphrase == nullptr || !keyphrase->isArray() || keyphrase->size() != kKeyphraseValues) {
            LOGI("get all model conf fail");
            return false;
        }
        const Json::Value& values = *keyphrase;
        DecoderThresholds& thresholds = mState.mThresholds;
        // The array is positional. For example 8.0, 0.5, 0.25, 0.1, 0.6, 3 is stored as 4096, 256,
        // 128, 51, 154 and 3: the first four in Q9, the fifth in Q8, the last as a plain count.
        thresholds.beam = static_cast<int16_t>(FixedPoint::GetQValue(values[0].asFloat(), kBeamQ));
        thresholds.beamDelta = static_cast<int16_t>(FixedPoint::GetQValue(values[1].asFloat(), kBeamQ));
        thresholds.phoneConfidence = static_cast<int16_t>(FixedPoint::GetQValue(values[2].asFloat(), kBeamQ));
        thresholds.consonantConfidence =
            static_cast<int16_t>(FixedPoint::GetQValue(values[3].asFloat(), kBeamQ));
        thresholds.sentenceConfidence = SentenceByte(values[4].asFloat());
        thresholds.unconfidentPhoneNum = static_cast<uint8_t>(values[5].asInt());
        // Stays inside the try block because a malformed hot-word entry throws as well, and then
        // the whole configuration fails.
        GetHotwordThrds(root, type);
    } catch (const std::exception&) {
        LOGE("get all model conf, parse json error");
        return false;
    }
    return true;
}

void DspThresholds::GetHotwordThrds(const Json::Value& root, MultiModelType type) {
    mState.mHotWords.clear();
    if (type != MULTI_MODEL_DRIVE_MODE && type != MULTI_MODEL_PC_OFFICE) {
        return;
    }
    // Hot words are looked up under the last wake word even when the thresholds came from
    // "default". A missing list is no error and simply leaves mHotWords empty.
    const std::string& phrase = mState.mWakeupWords.back();
    const char* scene = SceneKey(type);
    if (!root[phrase].isObject() || !root[phrase][scene].isObject() ||
        !root[phrase][scene]["hotwordThres"].isArray()) {
        return;
    }
    const Json::Value& entries = root[phrase][scene]["hotwordThres"];
    // More than 1000 entries count as no list at all. The tighter MAX_HOT_WORD_NUM limit is
    // enforced later, in PrepareForWrite.
    if (entries.size() > kMaxHotWordEntries) {
        return;
    }
    for (const Json::Value& entry : entries) {
        Kws1HotWordThres thresholds{};
        for (Json::ArrayIndex v = 0; v < 4; ++v) {
            // An entry with fewer than four values is filled up with 0, since jsoncpp returns null
            // past the end of a const array and null reads as 0.
            thresholds.values[v] = static_cast<uint16_t>(entry[v].asInt());
        }
        mState.mHotWords.push_back(thresholds);
    }
}

}  // namespace AudioEngine::Asr
