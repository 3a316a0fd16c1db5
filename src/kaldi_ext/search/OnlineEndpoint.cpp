/*
 * Decides whether an utterance is over, from its length, the silence at its end and the cost of
 * ending there. The decoder's best path is walked backwards to count silent frames, and the
 * counts, turned into seconds, are held against each rule until one fits.
 */
#include "kaldi_ext/search/OnlineEndpoint.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/search/LatticeFasterOnlineDecoder.h"

namespace kaldi {
namespace {

std::set<int32_t> ParsePhones(const std::string& text) {
    std::set<int32_t> phones;
    // Running up to and including the text's size makes an empty text, or the empty item after the
    // colon in "1:", reach the parser and fail. Repeated phones fail too.
    for (size_t begin = 0; begin <= text.size();) {
        const size_t end = std::min(text.find(':', begin), text.size());
        int32_t phone = 0;
        const auto [stop, error] = std::from_chars(text.data() + begin, text.data() + end, phone);
        Require(error == std::errc() && stop == text.data() + end && phones.insert(phone).second,
                "Invalid list of silence phones: \"", text, '"');
        begin = end + 1;
    }
    return phones;
}

}  // namespace

bool EndpointDetected(const OnlineEndpointConfig& config, int32_t numFrames, int32_t trailingSilenceFrames,
                      float frameShiftSeconds, float finalRelativeCost) {
    const float length = static_cast<float>(numFrames) * frameShiftSeconds;
    const float trailingSilence = static_cast<float>(trailingSilenceFrames) * frameShiftSeconds;
    return std::any_of(config.rules.begin(), config.rules.end(), [&](const OnlineEndpointRule& rule) {
        // An utterance of silence alone has both times equal, so it fails the first test. With 200
        // frames of 0.01 s, 60 of them silent, the times are 2.0 and 0.6. An infinite
        // max_relative_cost holds even when no final state was reached.
        return (length > trailingSilence || !rule.must_contain_nonsilence) &&
               trailingSilence >= rule.min_trailing_silence && finalRelativeCost <= rule.max_relative_cost &&
               length >= rule.min_utterance_length;
    });
}

int32_t TrailingSilenceLength(const TransitionModel& model, const std::string& silencePhones,
                              const LatticeFasterOnlineDecoder& decoder) {
    const std::set<int32_t> silence = ParsePhones(silencePhones);
    Lattice path;
    decoder.GetBestPath(&path, false);
    int32_t frames = 0;
    for (auto arc = path.Arcs().rbegin(); arc != path.Arcs().rend(); ++arc) {
        // Epsilon arcs take up no frame, so they neither count nor end the silence.
        if (arc->ilabel == 0) {
            continue;
        }
        if (silence.count(model.TransitionIdToPhone(arc->ilabel)) == 0) {
            break;
        }
        ++frames;
    }
    return frames;
}

bool EndpointDetected(const OnlineEndpointConfig& config, const TransitionModel& model,
                      float frameShiftSeconds, const LatticeFasterOnlineDecoder& decoder) {
    // Tested first, so that before any frame is decoded no path is traced and the phone list is
    // not parsed.
    return decoder.NumFramesDecoded() > 0 &&
           EndpointDetected(config, decoder.NumFramesDecoded(),
                            TrailingSilenceLength(model, config.silence_phones, decoder), frameShiftSeconds,
                            decoder.FinalRelativeCost());
}

}  // namespace kaldi
