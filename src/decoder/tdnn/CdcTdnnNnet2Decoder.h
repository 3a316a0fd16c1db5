#pragma once

#include <string>

#include "decoder/tdnn/TdnnNnet2Decoder.h"

namespace AudioEngine::Speech::Asr {

// The nnet2 TDNN decoder of one channel of the multi-channel composite. It decodes as the top-level
// one does, but reports to the composite: every chunk result that is not "unconfident", and, two
// chunks after a result that asks for it, a "report" copy of that result with the audio saved for
// the host. It sends no partial texts and no voice levels, and decodes each chunk on the fast
// processors.
class CdcTdnnNnet2Decoder : public TdnnNnet2Decoder {
public:
    // Buffers of 1280 bytes a channel.
    CdcTdnnNnet2Decoder(unsigned decoderId, int channel, int channelCnt);

protected:
    void HandleReportPcm(const std::string& info) override;
    void BindCore(bool fast) override;
    void NofifyPartialRestult(const std::string& /*text*/) override {}
    void NofifyRmsChange(float /*measure*/) override {}
    void ParseMiddleResult(const std::string& text) override;
    void ParseReportInfo(std::string& text) override;
};

}  // namespace AudioEngine::Speech::Asr
