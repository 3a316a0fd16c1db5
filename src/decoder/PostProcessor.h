#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace AudioEngine::Speech::Utils {
class SilenceBuf;
}

namespace AudioEngine::Speech::Asr {

class KaldiDecoderResource;
class LocalAsrEngineParams;

// One step of a search's best path.
struct PathArc {
    int32_t transitionId = 0;  // 0 for a step that takes no audio.
    int32_t phone = 0;         // Of the transition id.
    int32_t wordId = 0;        // 0 for none.
    float graphCost = 0;
    float acousticCost = 0;
};

// What a decoder hands to its post-processor for one chunk. Valid during the call only.
struct PostProcessInfo {
    std::vector<PathArc> bestPath;  // In time order. Empty for the end-to-end network.
    // The decoder numbers its paths from 1, so that what is read of one can be kept for the next: sameArcs
    // leading arcs of path pathNumber are those of path pathNumber - 1. 0 tells nothing.
    uint64_t pathNumber = 0;
    size_t sameArcs = 0;
    std::vector<float> outputs;  // The end-to-end network's raw outputs.

    // The latest audio, if the decoder keeps it. Few results need it, so it is not copied out.
    const Utils::SilenceBuf* reportPcm = nullptr;

    bool useFinalThres = false;    // The utterance has ended, so the final thresholds apply.
    bool isFinal = false;          // The last call of the recognition, which asks for its result.
    bool lowThresEnabled = false;  // Also match against the multimodal thresholds.
    int frameOffset = 0;           // The frame of the recognition at which bestPath begins.
    int channel = 0;
    uint32_t trunksDecoded = 0;  // Chunks decoded before this one.
    int framesPerChunk = 0;
    uint32_t decoderId = 0;
};

// How many leading arcs of the path in `info` a reader may keep that last read `readArcs` arcs of path number
// `read`: all of the same path, `sameArcs` of the next one, none of another or of an unnumbered one.
inline size_t KeptArcs(const PostProcessInfo& info, uint64_t read, size_t readArcs) {
    const size_t arcs = std::min(readArcs, info.bestPath.size());
    if (info.pathNumber == 0) {
        return 0;
    }
    if (info.pathNumber == read) {
        return arcs;
    }
    return info.pathNumber == read + 1 ? std::min(info.sameArcs, arcs) : 0;
}

// Turns a decoder's output into result texts, and tells the decoder when to stop or to restart its
// search. It belongs to one decoder and takes no locks: between InitProcessor() and
// ReleaseProcessor() only the decode thread calls it, holding the engine parameters' lock for reading.
class PostProcessor {
public:
    virtual ~PostProcessor() = default;

    virtual void SetScenario(unsigned scenario) { mScenario = scenario; }
    virtual unsigned GetScenario() const { return mScenario; }
    virtual void SetDataChannelNum(unsigned channelNum) { mDataChannelNum = channelNum; }

    // Begins a recognition. False fails the start.
    virtual bool InitProcessor(std::shared_ptr<KaldiDecoderResource> resource,
                               std::shared_ptr<LocalAsrEngineParams> params) = 0;

    // Replaces `result` by the text of this chunk, which is empty when there is nothing to report.
    virtual void PostProcess(const PostProcessInfo& info, std::string& result) = 0;

    virtual void ReleaseProcessor() {
        mResource.reset();
        mEngineParams.reset();
    }

    // Whether the recognition has its answer.
    virtual bool CheckQuit() { return false; }

    // Whether the search should restart. Asked once after each chunk.
    virtual bool CheckReset() { return false; }
    virtual bool IsWordsDetected() { return false; }

    // Put a word threshold that has been lowered back to its configured value.
    virtual void UpdateConfThres() {}
    virtual void UpdateMultimodalConfThres() {}

    // The best score of the recognition, where the post-processor keeps one.
    virtual float GetScore() { return 0; }

protected:
    unsigned mScenario = 0;
    unsigned mDataChannelNum = 1;  // Channels in one batch of network outputs.
    std::shared_ptr<KaldiDecoderResource> mResource;
    std::shared_ptr<LocalAsrEngineParams> mEngineParams;
};

}  // namespace AudioEngine::Speech::Asr
