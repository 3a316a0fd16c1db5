#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "wakeup_model/DspRecords.h"

namespace AudioEngine::Asr {

// Cuts the text form of an nnet2 acoustic model (transition model, then network) line by line, without
// loading the network: down to the triples, transition log-probabilities and pdfs that a wake-up graph
// uses; renumbers the kept pdfs; and reads the pruned model into the DSP file's fixed-point tables.
//
// Works on the pruner's state, which it does not own. One thread at a time. Failures are logged.
class AcousticPrunerExtra {
public:
    explicit AcousticPrunerExtra(PrunerState& state);

    // Collects the input labels of a graph text into mTransIds, 0 included. False for more than 100,000
    // lines, or when the file cannot be read.
    bool GetTransitionIds(const std::string& graphTextPath);

    void ParseTransitionIds(int phone, int hmmState, int pdf);

    // Fills mRelatedPdfs and mRelatedTriples from mTransIds and the text model's transition model. False
    // for a phone that a wake-up graph must not use, or a model that cannot be read.
    bool FilterTransitionIds(const std::string& modelPath);

    // Copies the acoustic model in Kaldi's text form to `destination`. The source is never touched.
    static bool GetTxtModelFromBin(const std::string& modelPath, const std::string& destination);

    // Phone 10 and phones from 21 (11 for English) on may be used; 2 to 9 and the rest below are refused.
    static bool IsUsablePhone(int phone, bool english);

    // Writes the pruned model. The fixed affine component is dropped, not folded into the next layer. False
    // when the model lacks a part that the pruned model needs, or a vector of it is cut short.
    bool ParseForPrune(std::istream& in, std::ostream& out);

    // Writes "reordered_acoustic.txt" in the output folder: the pruned model with the kept pdfs numbered
    // 0, 1, 2 ... in ascending order (unchanged for a NAS model).
    bool ReorderPdfs(const std::string& prunedModelPath);

    // Fills the network tables of the model description and the triples from the text model. False
    // when a table that the model carries is incomplete; tables that it lacks stay zero.
    bool ParseForMdlResource(std::istream& in);

private:
    enum class Keep { kTransition, kPdf };

    bool ParseForTriples(std::istream& in, std::string& out);
    bool ParseForAffine(std::istream& in, std::string& out);
    void ParseForFixedAffine(std::istream& in);
    bool ChooseCompParamsByRelatedIds(std::string_view line, size_t start, std::string& out, Keep keep);
    bool NeedCompLine(size_t index) const;
    bool NeedPdfLine(size_t row) const { return NeedCompLine(row); }
    void WriteAffineEnd(std::string& out, size_t rows) const;

    bool ParseTriplesForMdl(std::istream& in, const std::string& header);
    bool ParseLayerParams(int component, std::istream& in);
    bool ParseAffineForMdl(std::istream& in);
    bool ReadQuantisedAffine(std::istream& in, size_t layer, uint32_t rows, uint32_t width, int weightQ,
                             int biasQ);
    bool ParseForLastLayerExtra(std::string_view line);
    bool ParseNnetForMdl(std::string_view line);
    bool WritePdf(std::string_view line, std::string& out, const std::vector<int>& newIds) const;

    PrunerState& mState;
    // Look-ups of the kept ids, filled from the sets before a model is cut.
    std::vector<bool> mKeptTransIds;
    std::vector<bool> mKeptPdfs;
    std::vector<std::string_view> mPieces;
};

}  // namespace AudioEngine::Asr
