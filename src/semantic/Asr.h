// Private to this folder: the class hides the name of the namespace it lives in.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "semantic/SemanticDictionary.h"

namespace AudioEngine::Speech::Asr {

// The streaming transducer of the command chain. Buffers every channel's 128-value feature frames, follows
// each channel's speech from the voice-activity histories, encodes chunks of 16 frames for all channels at
// once and runs a beam search of two over the encoder frames with the prediction and joint networks. When a
// channel's speech ends, its best label sequence comes out. Failures are logged and reset the search. One
// thread at a time.
class Asr {
public:
    class Encode;
    class Predict;
    class Joint;

    static constexpr uint32_t kLabelCount = 5856;
    static constexpr uint32_t kBlank = 5855;
    static constexpr uint32_t kStartLabel = 1;  // fed for the empty sequence
    static constexpr unsigned kBeamSize = 2;

    struct Hyp {
        float score = 0.0F;            // log-probability
        std::vector<uint32_t> labels;  // the non-blank labels, oldest first
        uint32_t lastLabel = kStartLabel;
    };
    using Beams = std::vector<std::vector<Hyp>>;  // one for each channel

    // One flag and one speech history for each channel, as the voice-activity stage gives them.
    using VadResult = std::pair<bool, std::vector<uint32_t>>;
    using Labels = std::vector<std::vector<uint32_t>>;

    Asr();
    ~Asr();
    Asr(const Asr&) = delete;
    Asr& operator=(const Asr&) = delete;

    // The dictionary only renders labels in the log, and may be null.
    bool Init(const std::string& folder, unsigned channelCount,
              std::shared_ptr<const SemanticDictionary> dictionary = nullptr);

    // Takes this frame's features of each channel. When a search ran, gives one list per channel: the
    // labels of each channel whose speech ended on this call, empty for the others; otherwise nothing.
    Labels Infer(const std::vector<std::vector<float>>& frames, const VadResult& vad);

    void Uninit();

    // The label sequences whose prediction is kept: those of the beams after each encoder frame.
    size_t CachedSequences() const;

private:
    enum EncodeStateType : uint32_t { ENCODE_IDLE = 0, ENCODE_SPEECH = 1, ENCODE_SEGMENT_END = 2 };
    enum ChannelState : int32_t { CHANNEL_IDLE = 0, CHANNEL_SPEECH = 1, CHANNEL_ENDED = 2 };
    enum class ChunkKind;

    struct DecodeStateInfo {
        std::vector<uint8_t> decodeFlags;  // the channels decoded in this chunk
        bool needPadding = false;          // a final chunk of an ended segment
        bool syncBufferFlag = false;       // channel 0 keeps more than 10 frames after the chunk
    };
    using FrameQueues = std::vector<std::deque<std::vector<uint16_t>>>;

    void FillAsrBuf(const std::vector<std::vector<float>>& frames);
    void ClearSpecEncodeCache(const std::vector<uint32_t>& histories);
    void UpdateAsrState(const std::vector<uint32_t>& histories);
    void UpdateEncodeState(const std::vector<uint32_t>& histories);
    bool HandleAsrBuf(Labels& result);
    void DumpAsrBuf(size_t frames, bool remove, std::vector<std::vector<float>>& chunk);
    bool Compute(std::vector<std::vector<float>>& chunk, Labels& result, ChunkKind kind);
    void UpdateDecodeStateInfo(bool final);
    void PrintfSemanticDecoderInfo() const;
    void GetDecoderBuffer(const std::vector<std::vector<std::vector<uint16_t>>>& encoded, bool final,
                          FrameQueues& working);
    bool IsDecoderBufferEmpty(const FrameQueues& working) const;
    void GetDecoderInput(FrameQueues& working, size_t frameSize, std::vector<std::vector<uint16_t>>& frames);
    bool BeamSearch(const std::vector<std::vector<uint16_t>>& frames, Labels& result);
    bool HasAsrResult() const;
    bool ExtendHyps(const std::vector<std::vector<uint16_t>>& frames, Beams& newHyps, Beams& blankHyps);
    bool ComputeScore(const std::vector<float>& scores, float hypScore, float& blankScore);
    void CreateHyps(const Hyp& parent, std::vector<Hyp>& newHyps, std::vector<Hyp>& blankHyps,
                    float blankScore);
    static void CombineBlankHyps(const Hyp& blank, std::vector<Hyp>& hyps);
    void UpdateKeptHyps(Beams& hyps, bool dropBlank);
    void ClearKeptHyps();
    static void SaveNewHyp(const Hyp& hyp, bool dropBlank, std::vector<Hyp>& beam);
    void SetDecoderOutput(Labels& result);
    void PostProcess(Labels& result) const;
    void InitKeptHyps();
    void ClearSpecKeptHyps();
    void Reset();
    void PrintHypsDetail(const char* text, const Hyp& hyp) const;

    std::unique_ptr<Encode> mEncode;
    std::unique_ptr<Predict> mPredict;
    std::unique_ptr<Joint> mJoint;
    std::shared_ptr<const SemanticDictionary> mDictionary;

    FrameQueues mDecoderBuf;            // encoder frames waiting to be decoded
    std::vector<bool> mChannelDrained;  // a decoded channel ran out of encoder frames in this chunk
    DecodeStateInfo mDecodeState;
    unsigned mChannelCount = 0;
    std::vector<std::deque<std::vector<float>>> mAsrBuf;  // feature frames not yet encoded
    std::vector<int32_t> mAsrState;
    uint32_t mEncodeState = ENCODE_IDLE;
    Beams mKeptHyps;
    Beams mBlankHyps;  // blank extensions gathered during one encoder frame

    // Reused by each step.
    std::vector<std::pair<float, uint32_t>> mCandidates;
    std::vector<std::vector<float>> mJointScores;
};

}  // namespace AudioEngine::Speech::Asr
