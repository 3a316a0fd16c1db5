/*
 * Lays out one keyword section: a header with the lengths, the network part, the decoder part and
 * the end tag. Init must come first; Write then checks its input, lets the concrete writer's
 * GetModelInfo settle the sizes, and only then opens the file. The lengths sit in front of the
 * data, so the size computation and the write methods have to agree byte for byte. Anything added
 * to one must be added to the other. Both follow the same state: the count width, the feature
 * flags and the two fill lengths.
 */
#include "wakeup_model/AcKws1ModelWriter.h"

#include <algorithm>
#include <limits>

#include "support/Log.h"

namespace AudioEngine::Asr {
namespace {

constexpr char kLogTag[] = "VQT AcKws1ModelWriter";
constexpr uint32_t kFlagWords = 8;
constexpr uint32_t kAlignment = 8;

// The outer remainder turns a fill of 8 into 0 for sizes that are already aligned: 13 gives 3 and
// 16 gives 0.
uint32_t FillTo8(uint64_t size) {
    return static_cast<uint32_t>((kAlignment - size % kAlignment) % kAlignment);
}

bool Fits16(uint32_t value) {
    return value <= std::numeric_limits<uint16_t>::max();
}

}  // namespace

// `info` is kept as a reference, so the record must outlive the writer.
AcKws1ModelWriter::AcKws1ModelWriter(std::shared_ptr<AcKws1ModelInfo> modelInfo, const Kws1ModelInfo& info,
                                     MultiModelType type)
    : mModelInfo(std::move(modelInfo)), mInfo(info), mModelType(type) {}

// The feature array is not copied and has to stay valid until the last Write. Without this call
// each feature reads as false.
bool AcKws1ModelWriter::Init(const bool* features, int e2eSize, bool needExtraFlag) {
    if (features == nullptr || mModelInfo == nullptr) {
        LOGE("params error");
        return false;
    }
    mFeatures = features;
    mE2EModelSize = e2eSize;
    mNeedExtraFlag = needExtraFlag;
    return true;
}

void AcKws1ModelWriter::SetHotwordThres(std::shared_ptr<std::vector<Kws1HotWordThres>> hotWords) {
    mHotWordThres = std::move(hotWords);
}

// Mirrors WriteDecoderParams, WriteFst and the optional blocks. The three counts are those of the
// targets, triples and states, each padded to the count width. A state without arcs still counts
// as one arc, because WriteFst writes one record for it. The sum runs in 64 bits, so the products
// do not wrap while it is built.
void AcKws1ModelWriter::InitDecoderRamSize(const DecoderParams& params, const std::vector<AllFst>& graph) {
    const bool wide = mCountWidth == 4;
    uint64_t size = THRESHOLD_BYTES + 3ULL * mCountWidth + sizeof(TgtInfo) * params.tgtNum +
                    sizeof(Triple) * params.tripleNum;
    for (uint32_t state = 0; state < params.fstNum && state < graph.size(); ++state) {
        const uint32_t arcs = std::max<uint32_t>(graph[state].arcNum, 1);
        size += wide ? 4 + sizeof(AllFst::Arc) * arcs : 2 + sizeof(Fst::Arc) * arcs;
    }
    if (mNeedExtraFlag) {
        size += kFlagWords * sizeof(uint32_t);
    }
    if (WritesDtwTemplate()) {
        size += DTW_BLOCK_SIZE;
    }
    mDecoderRamSize = static_cast<uint32_t>(size);
}

// The condition on English and hidden layers has to match the one in Write that emits this fill;
// otherwise the stored length and the bytes written drift apart.
void AcKws1ModelWriter::MakeDnnLenAlign() {
    if ((Feature(FEATURE_WIDE_GRAPH) || Feature(FEATURE_DTW)) && !Feature(FEATURE_ENGLISH) &&
        !Feature(FEATURE_HIDDEN_LAYERS)) {
        mDnnFillLen = FillTo8(mDnnRamSize);
        mDnnRamSize += mDnnFillLen;
    }
}

// Must run after InitDecoderRamSize, whose result it extends. A following end-to-end section
// shifts the basis by 4 bytes: a size of 100 gets a fill of 4 without it and 0 with it.
void AcKws1ModelWriter::MakeDecoderLenAlign() {
    if (Feature(FEATURE_WIDE_GRAPH) || Feature(FEATURE_DTW)) {
        mDecoderFillLen = FillTo8(static_cast<uint64_t>(mDecoderRamSize) + (mE2EModelSize > 0 ? 4 : 0));
        mDecoderRamSize += mDecoderFillLen;
    }
}

bool AcKws1ModelWriter::Write(const std::string& path, const std::shared_ptr<DecoderParams>& params,
                              uint32_t countWidth, const std::vector<AllFst>& graph) {
    if (path.empty() || params == nullptr || (countWidth != 2 && countWidth != 4) ||
        params->fstNum > graph.size()) {
        LOGE("write params error");
        return false;
    }
    // Done before the file is opened, because opening truncates whatever is there.
    if (!CheckModel()) {
        LOGE("model tables do not hold the layers to write");
        return false;
    }
    mCountWidth = countWidth;
    // Cleared for each run, since the align methods set the fills only for some features.
    mDnnFillLen = 0;
    mDecoderFillLen = 0;
    GetModelInfo(*params, graph);
    if (!mFile.Open(path, DspFile::Mode::kTruncate)) {
        LOGE("open model file failed");
        return false;
    }
    WriteModelInfo();
    WriteLastLayer();
    WriteHideLayers();
    if (!Feature(FEATURE_ENGLISH) && !Feature(FEATURE_HIDDEN_LAYERS)) {
        mFile.Fill(mDnnFillLen);
    }
    WriteDecoderParams(*params);
    if (!WriteFst(*params, graph)) {
        mFile.Close();
        return false;
    }
    // The flags come before the fill and are not part of it, but one of them records its length,
    // so the fill must be final by now.
    if (mNeedExtraFlag) {
        WriteModelFlags();
    }
    mFile.Fill(mDecoderFillLen);
    WriteDtwTemplate();
    if (!WriteDecoderExtra(*params)) {
        mFile.Close();
        return false;
    }
    mFile.PutBytes(kEndTag, kEndTagSize);
    return mFile.Close();
}

void AcKws1ModelWriter::WriteModelInfo() {
    if (mE2EModelSize > 0) {
        // The 12 stands for the three 32-bit words that follow this one. Parts of 1000 and 600
        // bytes give 1612.
        mFile.Put(mDnnRamSize + mDecoderRamSize + 12);
        mFile.Put(static_cast<uint32_t>(mE2EModelSize));
    }
    mFile.Put(mDnnRamSize);
    mFile.Put(mDecoderRamSize);
}

void AcKws1ModelWriter::PutCount(uint32_t count) {
    if (mCountWidth == 4) {
        mFile.Put(count);
    } else {
        mFile.Put(static_cast<uint16_t>(count));
    }
}

void AcKws1ModelWriter::WriteDecoderParams(const DecoderParams& params) {
    mFile.Put(params.thresholds);
    mFile.Put(params.tgtNum);
    // The target count has 16 bits; this pads it to 4 bytes in a wide file and adds nothing in a
    // narrow one.
    mFile.Fill(mCountWidth - 2);
    mFile.PutArray(params.tgtInfo, params.tgtNum);
    PutCount(params.tripleNum);
    mFile.PutArray(params.triples.data(), std::min<size_t>(params.tripleNum, params.triples.size()));
    PutCount(params.fstNum);
}

// False means that a label needs more than 16 bits in a narrow file. Part of the section is
// already on disk then, without its end tag, so the file must not be used.
bool AcKws1ModelWriter::WriteFst(const DecoderParams& params, const std::vector<AllFst>& graph) {
    for (uint32_t state = 0; state < params.fstNum; ++state) {
        const AllFst& record = graph[state];
        const uint32_t arcs = std::max<uint32_t>(record.arcNum, 1);
        if (mCountWidth == 4) {
            mFile.Put(record.arcNum);
            mFile.PutArray(record.arcs, arcs);
            continue;
        }
        mFile.Put(static_cast<uint16_t>(record.arcNum));
        for (uint32_t a = 0; a < arcs; ++a) {
            const AllFst::Arc& arc = record.arcs[a];
            if (!Fits16(arc.nextState) || !Fits16(arc.ilabel) || !Fits16(arc.olabel)) {
                LOGE("state %{public}u has a label that does not fit 16 bits", state);
                return false;
            }
            const Fst::Arc narrow{static_cast<uint16_t>(arc.nextState), static_cast<uint16_t>(arc.ilabel),
                                  static_cast<uint16_t>(arc.olabel), static_cast<int16_t>(arc.weight)};
            mFile.Put(narrow);
        }
    }
    return true;
}

void AcKws1ModelWriter::WriteModelFlags() {
    const bool lowPower = mModelType == MULTI_MODEL_LOW_POWER;
    // Features that do not apply to the scene stay 0, even when the feature itself is on.
    uint32_t flags[kFlagWords] = {};
    flags[0] = lowPower ? Feature(FEATURE_LOW_POWER_FLAG) : 0;
    flags[1] = mModelType == MULTI_MODEL_AEC ? Feature(FEATURE_AEC_FLAG) : 0;
    flags[2] = mModelType == MULTI_MODEL_AEC || lowPower ? Feature(FEATURE_ENGLISH) : 0;
    flags[3] = mModelType == MULTI_MODEL_DRIVE_MODE ? Feature(FEATURE_DRIVE_FLAG) : 0;
    flags[4] = mHotWordThres != nullptr && !mHotWordThres->empty() ? 1 : 0;
    flags[5] = mDecoderFillLen;
    flags[6] = static_cast<uint32_t>(static_cast<uint16_t>(mInfo.saveActive[0])) |
               (static_cast<uint32_t>(static_cast<uint16_t>(mInfo.saveActive[1])) << 16);
    flags[7] = WritesDtwTemplate() ? DTW_BLOCK_SIZE : 0;
    mFile.PutArray(flags, kFlagWords);
}

}  // namespace AudioEngine::Asr
