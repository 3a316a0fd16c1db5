#pragma once

#include "wakeup_model/AcKws1ModelWriter.h"

namespace AudioEngine::Asr {

// The keyword-spotting section of an unpruned model: only the priors and pdf ids of the network, and the
// hot-word thresholds.
class NoneLpModelWriter : public AcKws1ModelWriter {
public:
    using AcKws1ModelWriter::AcKws1ModelWriter;

protected:
    bool CheckModel() const override { return mInfo.mLastLayerReducedNodeNum <= MAX_DNN_REDUCE_NODE; }
    void GetModelInfo(const DecoderParams& params, const std::vector<AllFst>& graph) override;
    void WriteLastLayer() override;
    bool WriteDecoderExtra(const DecoderParams& params) override;

private:
    bool HasHotWords() const { return mHotWordThres != nullptr && !mHotWordThres->empty(); }
};

}  // namespace AudioEngine::Asr
