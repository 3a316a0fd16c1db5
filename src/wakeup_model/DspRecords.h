#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

// The records and limits of the DSP wake-up model file. Every record that the file carries is written as
// it lies in memory, little-endian.
namespace AudioEngine::Asr {

inline constexpr uint32_t MAX_DNN_NODE = 4052;        // outputs of the last network layer
inline constexpr uint32_t MAX_DNN_REDUCE_NODE = 650;  // pdfs that a pruned model keeps
inline constexpr uint32_t MAX_TGT_NUM = 21;           // wake-phrase targets
inline constexpr uint32_t MAX_PH_NUM = 18;            // phones of a target
inline constexpr uint32_t MAX_TRIPLE_NUM = 50500;
inline constexpr uint32_t MAX_FST_STATE_NUM = 1000;
inline constexpr uint32_t MAX_FST_ARC_NUM = 40;  // arcs of one state
inline constexpr uint32_t MAX_FST_ALL_ARC_NUM = 3000;
inline constexpr uint32_t MAX_AFFINE_LAYERS = 9;
inline constexpr uint32_t MIN_LAYER_NUM = 2;
inline constexpr uint32_t MAX_LAYER_NUM = 10;
inline constexpr uint32_t Q_VALUE_NUM = 20;
inline constexpr uint32_t DECODER_EXTRA_NUM = 100;
inline constexpr uint32_t HOT_WORD_THRES_NUM = 200;
inline constexpr uint32_t MAX_HOT_WORD_NUM = HOT_WORD_THRES_NUM / 4;
inline constexpr uint32_t THRESHOLD_BYTES = 12;
inline constexpr uint32_t DTW_BLOCK_SIZE = 3852;  // the block's own size field, 4 parameters and the fill
inline constexpr uint32_t MAX_MEMORY_SIZE = 9700000;
inline constexpr char kEndTag[] = "<QX>";
inline constexpr uint32_t kEndTagSize = 4;

#pragma pack(push, 1)
struct TgtInfo {
    uint16_t wordId;
    uint16_t ph_num;
    uint16_t phones[MAX_PH_NUM];
};
static_assert(sizeof(TgtInfo) == 40);

struct Triple {
    uint16_t phone;
    uint16_t pdf;
};

// A graph state with narrow fields.
struct Fst {
    struct Arc {
        uint16_t nextState;
        uint16_t ilabel;
        uint16_t olabel;
        int16_t weight;  // Q9
    };
    uint16_t arcNum;
    Arc arcs[MAX_FST_ARC_NUM];
};

// A graph state with wide fields.
struct AllFst {
    struct Arc {
        uint32_t nextState;
        uint32_t ilabel;
        uint32_t olabel;
        int32_t weight;  // Q9
    };
    uint32_t arcNum;
    Arc arcs[MAX_FST_ARC_NUM];
};

// One hot word's four thresholds.
struct Kws1HotWordThres {
    uint16_t values[4];
};
#pragma pack(pop)

// The twelve threshold bytes that begin the decoder part, in file order.
struct DecoderThresholds {
    int16_t beam;                 // Q9
    int16_t beamDelta;            // Q9
    int16_t phoneConfidence;      // Q9
    int16_t consonantConfidence;  // Q9
    uint8_t sentenceConfidence;   // Q8
    uint8_t combineJudge;
    uint8_t unconfidentPhoneNum;
    uint8_t secondChance;
};
static_assert(sizeof(DecoderThresholds) == THRESHOLD_BYTES);

// The description of the keyword network. Affine layer i reads layersNodeNum[i] values and gives
// layersOutNum[i]; layers 0 to layerNum - 3 are hidden and give bottleNode values, and layer
// layerNum - 2 is the output layer, whose input width is only a capacity.
struct Kws1ModelInfo {
    uint32_t layerNum;
    uint32_t layersNodeNum[MAX_AFFINE_LAYERS];
    uint32_t layersOutNum[MAX_AFFINE_LAYERS];
    uint32_t bottleNode;
    // Row-major by output unit: a hidden layer's table is bottleNode rows of its input width, the
    // output layer's its outputs' rows of bottleNode values.
    std::vector<int16_t> weights[MAX_AFFINE_LAYERS];
    std::vector<int32_t> biases[MAX_AFFINE_LAYERS];
    uint32_t lastLayerNodeNum;            // E0
    uint32_t mLastLayerReducedNodeNum;    // E4
    int16_t scales[MAX_DNN_NODE];         // Q13
    int16_t priors[MAX_DNN_REDUCE_NODE];  // negative log priors, Q9
    uint16_t pdfIds[MAX_DNN_REDUCE_NODE];
    int32_t qValues[Q_VALUE_NUM];  // (weight Q, bias Q) of each affine layer
    int32_t decoderExtra[DECODER_EXTRA_NUM];
    int16_t hotWordThres[HOT_WORD_THRES_NUM];
    int32_t e2eBypass;
    int16_t saveActive[2];
    uint32_t e2eHiddenSize;
    uint32_t e2eLowThreshold;
    int16_t dtwParams[4];
};

// What one run of the pruner knows: the request, and the tables that its steps fill and the DSP file
// carries. ResetTables() starts each run; the model description keeps the values that a model JSON may
// leave out.
struct PrunerState {
    // Below the output folder, the pruned graph that the pruner makes and the DSP file is read from, and
    // the text form of a graph in its folder.
    static constexpr char kPrunedFst[] = "/pruned_fst";
    static constexpr char kGraphText[] = "/HCLG.txt";

    bool mAcousticFeature[20] = {};
    uint32_t mPruneType = 6;  // none yet
    bool mWakeupType = true;
    bool mSetConf = false;
    std::string mResPath;  // resolved, ending with "/"
    std::string mOutPath;  // resolved, ending with "/"
    std::string mAcousticModelPath;
    std::vector<std::string> mWakeupWords;
    std::vector<std::string> mPinyinList;
    std::vector<std::vector<int32_t>> mPhoneIdList;

    std::unordered_set<int> mTransIds;  // input labels of a graph, 0 included
    std::set<int> mRelatedPdfs;         // ascending, which the renumbering relies on
    std::map<int, std::map<int, std::unordered_set<int>>> mRelatedTriples;  // phone -> HMM state -> pdfs
    uint32_t mRelatedTripleNum = 0;

    DecoderThresholds mThresholds{};
    std::vector<Kws1HotWordThres> mHotWords;
    uint16_t mTgtNum = 0;
    TgtInfo mTgtInfo[MAX_TGT_NUM]{};
    uint16_t mTripleNum = 0;
    std::vector<Triple> mTriples;  // at most MAX_TRIPLE_NUM
    uint32_t mFstNum = 0;
    // The parsed graph, by state id; the writer narrows it when the file has narrow records.
    std::vector<AllFst> mAllFst = std::vector<AllFst>(MAX_FST_STATE_NUM);

    Kws1ModelInfo mKws1ModelInfo{};

    void ResetTables();

    bool Feature(int index) const { return mAcousticFeature[index]; }
    bool IsEnglish() const { return mAcousticFeature[2]; }
    bool IsNasModel() const { return mPruneType == 2 || mPruneType == 5; }
};

}  // namespace AudioEngine::Asr
