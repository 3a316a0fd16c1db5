#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace kaldi {

class LatticeFasterOnlineDecoder;
class TransitionModel;

// Conditions that together mean that the speaker has finished. Times are in seconds.
struct OnlineEndpointRule {
    bool must_contain_nonsilence;
    float min_trailing_silence;
    float max_relative_cost;  // see LatticeFasterOnlineDecoder::FinalRelativeCost
    float min_utterance_length;
};

struct OnlineEndpointConfig {
    static constexpr float kAnyCost = std::numeric_limits<float>::infinity();

    // Phone ids joined by ":".
    std::string silence_phones;

    // One rule that holds is enough.
    std::array<OnlineEndpointRule, 5> rules{{
        {false, 5.0f, kAnyCost, 0.0f},
        {true, 0.5f, 2.0f, 0.0f},
        {true, 1.0f, 8.0f, 0.0f},
        {true, 2.0f, kAnyCost, 0.0f},
        {false, 0.0f, kAnyCost, 20.0f},
    }};
};

bool EndpointDetected(const OnlineEndpointConfig& config, int32_t numFrames, int32_t trailingSilenceFrames,
                      float frameShiftSeconds, float finalRelativeCost);

// The number of silent frames that end the best path. Throws for an empty or malformed list of phones.
int32_t TrailingSilenceLength(const TransitionModel& model, const std::string& silencePhones,
                              const LatticeFasterOnlineDecoder& decoder);

bool EndpointDetected(const OnlineEndpointConfig& config, const TransitionModel& model,
                      float frameShiftSeconds, const LatticeFasterOnlineDecoder& decoder);

}  // namespace kaldi
