#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/LocalAsrEngineParams.h"
#include "decoder/KaldiDecoderResource.h"
#include "decoder/PostProcessor.h"

namespace AudioEngine::Speech::Asr::KwsTest {

// The sample keyword graph set, as the decoders' resources load it.
class SampleGraph : public KaldiDecoderResource {
public:
    // Loads the sample graph for `scenario`, with another word-to-phone index if one is given.
    static std::shared_ptr<SampleGraph> Load(int scenario, const std::string& w2pPath = "");

    bool LoadResource(const std::shared_ptr<LocalAsrEngineParams>& /*params*/) override { return true; }
};

// Writes a word-to-phone index: the pronunciations of word ids 0, 1, ...
void WriteW2p(const std::string& path, const std::vector<std::vector<std::vector<int16_t>>>& words);

// The sample configuration of `scenario`: a word threshold of 0.3, phone thresholds of 0.05 and one
// unconfident phone allowed.
std::shared_ptr<LocalAsrEngineParams> SampleParams(int scenario = 401);

// One run of a phone on a best path: its frames and the sum of their scores.
struct PhoneRun {
    int phone;
    int frames;
    float score;
};

// Kaldi's best path through a sample clip, from sample/clips/best-paths.txt.
struct ClipPath {
    std::vector<int> wordIds;
    std::vector<PhoneRun> runs;
};
ClipPath SampleClipPath(const std::string& clip);

// A best path that carries the runs frame by frame, each frame scoring the run's mean, with the words
// on its first arcs. A transition id of the phone stands on every arc.
std::vector<PathArc> MakePath(const std::vector<PhoneRun>& runs, const std::vector<int>& wordIds);

// The lowest transition id of a phone in the sample model; one above 10000 for a phone it lacks.
int32_t TransitionIdOf(int phone);

}  // namespace AudioEngine::Speech::Asr::KwsTest
