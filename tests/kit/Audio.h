#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// 16 kHz mono audio for tests.
namespace TestKit {

using Audio = std::vector<int16_t>;

constexpr size_t kSamplesPerMs = 16;

// One of sample/clips, such as "wake-1".
Audio Clip(const std::string& name);

Audio Silence(size_t ms);
Audio Join(std::initializer_list<Audio> pieces);

// The bytes of a 16-bit WAV file. Several channels are interleaved in `samples`.
std::string WavBytes(const Audio& samples, int channels = 1, int sampleRate = 16000);

}  // namespace TestKit
