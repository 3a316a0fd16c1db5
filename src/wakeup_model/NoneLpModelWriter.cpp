/*
 * Sizes and writes the two node counts, the priors and the pdf ids; the sum in GetModelInfo must
 * match what WriteLastLayer puts out.
 */
#include "wakeup_model/NoneLpModelWriter.h"

namespace AudioEngine::Asr {

void NoneLpModelWriter::GetModelInfo(const DecoderParams& params, const std::vector<AllFst>& graph) {
    // Two 4-byte counts and 4 bytes per reduced node: 50 nodes give 208.
    mDnnRamSize = 4 * mInfo.mLastLayerReducedNodeNum + 8;
    InitDecoderRamSize(params, graph);
    if (HasHotWords()) {
        mDecoderRamSize += HOT_WORD_THRES_NUM * sizeof(int16_t);
    }
    MakeDnnLenAlign();
    MakeDecoderLenAlign();
}

void NoneLpModelWriter::WriteLastLayer() {
    mFile.Put(mInfo.lastLayerNodeNum);
    mFile.Put(mInfo.mLastLayerReducedNodeNum);
    mFile.PutArray(mInfo.priors, mInfo.mLastLayerReducedNodeNum);
    mFile.PutArray(mInfo.pdfIds, mInfo.mLastLayerReducedNodeNum);
}

bool NoneLpModelWriter::WriteDecoderExtra(const DecoderParams&) {
    // Null thresholds write nothing and still count as success.
    return mHotWordThres == nullptr || mModelInfo->WriteDecoderParam(mFile, *mHotWordThres);
}

}  // namespace AudioEngine::Asr
