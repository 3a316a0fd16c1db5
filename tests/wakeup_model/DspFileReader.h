#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Reads a DSP wake-up model file as the device would, from its layout alone, and throws unless every byte is
// where the layout puts it and the file ends exactly with "<QX>".
namespace TestKit {

// What the reader must know beforehand: the request and the model description.
struct DspLayout {
    std::array<bool, 20> features{};
    int modelType = 0;
    int pruneType = 0;
    uint32_t bottleNode = 0;
    uint32_t layerNum = 0;
    std::vector<uint32_t> layersNodeNum;  // input widths of the hidden layers
    bool hotWords = false;                // the hot-word list is not empty
};

struct DspArc {
    uint32_t next, input, output;
    int32_t weight;
};

struct DspTarget {
    uint16_t wordId;
    std::vector<uint16_t> phones;
};

struct DspE2EArray {
    uint32_t bits;
    std::vector<int16_t> values;
};

struct DspContents {
    bool hasKeywordSection = false;
    uint32_t announcedE2ESize = 0;
    uint32_t dnnLen = 0, decLen = 0;
    uint32_t outputs = 0, reduced = 0;  // E0 and E4
    bool hiddenMark = false;
    std::vector<int16_t> lastWeights;
    std::vector<int32_t> lastBiases;
    std::vector<int16_t> scales, priors;
    std::vector<uint16_t> pdfIds;
    std::vector<std::vector<int16_t>> hiddenWeights;
    std::vector<std::vector<int32_t>> hiddenBiases;
    std::vector<uint32_t> hiddenBiasQ;
    std::array<uint8_t, 12> thresholds{};
    std::vector<DspTarget> targets;
    std::vector<std::array<uint16_t, 2>> triples;
    std::vector<std::vector<DspArc>> states;  // an empty state keeps its all-zero arc out of the list
    bool hasFlags = false;
    std::array<uint32_t, 8> flags{};
    bool hasDtw = false;
    std::array<int16_t, 4> dtw{};
    std::vector<int32_t> englishExtra;
    std::vector<int16_t> hotWordThres;

    bool hasE2E = false;
    int32_t continueNum = 0, wakeupThreshold = 0;
    std::array<uint32_t, 8> e2eSettings{};
    std::vector<DspE2EArray> e2eArrays;
};

DspContents ReadDspFile(const std::string& bytes, const DspLayout& layout);

}  // namespace TestKit
