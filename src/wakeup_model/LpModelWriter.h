#pragma once

#include "wakeup_model/AcKws1ModelWriter.h"

namespace AudioEngine::Asr {

// The keyword-spotting section of a pruned model: the quantised output layer, optionally the hidden
// layers, the DTW block of the low-power model and the English decoder values.
class LpModelWriter : public AcKws1ModelWriter {
public:
    using AcKws1ModelWriter::AcKws1ModelWriter;

protected:
    bool CheckModel() const override;
    void GetModelInfo(const DecoderParams& params, const std::vector<AllFst>& graph) override;
    void WriteLastLayer() override;
    void WriteHideLayers() override;
    bool WriteDecoderExtra(const DecoderParams& params) override;
    void WriteDtwTemplate() override;
    bool WritesDtwTemplate() const override;

private:
    void UpdateModelInfo();
    bool CarriesHiddenLayers() const { return Feature(FEATURE_ENGLISH) || Feature(FEATURE_HIDDEN_LAYERS); }
};

}  // namespace AudioEngine::Asr
