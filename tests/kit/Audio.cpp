/*
 * Builds test audio by reading named clips, making silence and joining pieces, and packs samples
 * into a WAV file held in memory.
 */
#include "kit/Audio.h"

#include "kit/Files.h"

namespace TestKit {
namespace {

template <typename T>
std::string Bytes(size_t value) {
    // Keeps the low bytes in the host's order, which matches WAV on little-endian machines.
    const auto narrowed = static_cast<T>(value);
    return {reinterpret_cast<const char*>(&narrowed), sizeof(narrowed)};
}

std::string Chunk(const char* id, const std::string& body) {
    // The length counts the body alone, not the id or itself.
    return id + Bytes<uint32_t>(body.size()) + body;
}

}  // namespace

Audio Clip(const std::string& name) {
    return ReadWav(SamplePath("clips/" + name + ".wav"));
}

Audio Silence(size_t ms) {
    return Audio(ms * kSamplesPerMs);
}

Audio Join(std::initializer_list<Audio> pieces) {
    Audio joined;
    for (const Audio& piece : pieces) {
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    return joined;
}

// Samples of several channels must already be interleaved. At 16000 Hz mono a frame is 2 bytes and
// the byte rate 32000.
std::string WavBytes(const Audio& samples, int channels, int sampleRate) {
    constexpr size_t kPcmFormat = 1;
    constexpr size_t kSampleBits = 16;
    const size_t frameBytes = channels * sizeof(int16_t);
    const std::string format = Bytes<uint16_t>(kPcmFormat) + Bytes<uint16_t>(channels) +
                               Bytes<uint32_t>(sampleRate) + Bytes<uint32_t>(sampleRate * frameBytes) +
                               Bytes<uint16_t>(frameBytes) + Bytes<uint16_t>(kSampleBits);
    const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t));
    return Chunk("RIFF", "WAVE" + Chunk("fmt ", format) + Chunk("data", data));
}

}  // namespace TestKit
