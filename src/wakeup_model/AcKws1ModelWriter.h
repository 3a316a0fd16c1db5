#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <murmel/AcousticPrunerWrapper.h>

#include "wakeup_model/AcKws1ModelInfo.h"
#include "wakeup_model/DspFile.h"
#include "wakeup_model/DspRecords.h"

namespace AudioEngine::Asr {

// The decoder part's inputs that the pruner prepares.
struct DecoderParams {
    DecoderThresholds thresholds;
    uint16_t tgtNum;
    TgtInfo tgtInfo[MAX_TGT_NUM];
    uint16_t tripleNum;
    std::vector<Triple> triples;
    uint32_t fstNum;
};

// Writes the keyword-spotting section of the DSP file, ended by "<QX>": the network part, then the
// decoder part (thresholds, targets, triples, graph, flags and extras). Both lengths are fixed before the
// first byte is written. The concrete writers differ in the network part and the extras.
//
// One thread at a time. Failures are logged.
class AcKws1ModelWriter {
public:
    AcKws1ModelWriter(std::shared_ptr<AcKws1ModelInfo> modelInfo, const Kws1ModelInfo& info,
                      MultiModelType type);
    virtual ~AcKws1ModelWriter() = default;

    // `e2eSize` is the size of the end-to-end section that follows, 0 for none.
    bool Init(const bool* features, int e2eSize, bool needExtraFlag);
    void SetHotwordThres(std::shared_ptr<std::vector<Kws1HotWordThres>> hotWords);

    // Writes a new file. `countWidth` is 2 for narrow graph records and 4 for wide ones. False when a
    // value does not fit, or the file cannot be written whole.
    bool Write(const std::string& path, const std::shared_ptr<DecoderParams>& params, uint32_t countWidth,
               const std::vector<AllFst>& graph);

protected:
    // Whether the model description holds what this writer copies.
    virtual bool CheckModel() const { return true; }
    virtual void GetModelInfo(const DecoderParams& params, const std::vector<AllFst>& graph) = 0;
    virtual void WriteLastLayer() = 0;
    virtual void WriteHideLayers() {}
    virtual bool WriteDecoderExtra(const DecoderParams& params) = 0;
    virtual void WriteDtwTemplate() {}
    virtual bool WritesDtwTemplate() const { return false; }

    bool Feature(int index) const { return mFeatures != nullptr && mFeatures[index]; }
    void InitDecoderRamSize(const DecoderParams& params, const std::vector<AllFst>& graph);
    void MakeDnnLenAlign();
    void MakeDecoderLenAlign();

    std::shared_ptr<AcKws1ModelInfo> mModelInfo;
    const Kws1ModelInfo& mInfo;
    std::shared_ptr<std::vector<Kws1HotWordThres>> mHotWordThres;
    uint32_t mDnnRamSize = 0;
    uint32_t mDecoderRamSize = 0;
    uint32_t mDnnFillLen = 0;
    uint32_t mDecoderFillLen = 0;
    int mE2EModelSize = 0;
    DspFile mFile;
    const bool* mFeatures = nullptr;
    bool mNeedExtraFlag = false;
    MultiModelType mModelType;
    uint32_t mCountWidth = 0;

private:
    void WriteModelInfo();
    void WriteDecoderParams(const DecoderParams& params);
    bool WriteFst(const DecoderParams& params, const std::vector<AllFst>& graph);
    void WriteModelFlags();
    void PutCount(uint32_t count);
};

}  // namespace AudioEngine::Asr
