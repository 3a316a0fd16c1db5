#include "kit/SemanticFolder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace TestKit {
namespace {

// The size in bytes of a binary16 value, used to turn value counts into buffer sizes.
constexpr uint32_t kHalf = 2;
// An encoder chunk for one channel: 16 frames of 128 bins, 2048 values.
constexpr uint32_t kChunkValues = 16 * SemanticFolder::kBins;

// IEEE binary16, as the models' tensors hold it: 1 sign bit, 5 exponent bits of bias 15, 10 fraction bits.
float Fp16ToFloat(uint16_t half) {
    const int exponent = (half >> 10) & 0x1F;
    const int fraction = half & 0x3FF;
    float magnitude = 0;
    if (exponent == 0) {
        magnitude = std::ldexp(static_cast<float>(fraction), -24);  // subnormal
    } else if (exponent == 0x1F) {
        magnitude = fraction == 0 ? INFINITY : NAN;
    } else {
        // Restores the hidden bit and scales by the bias of 15 plus the 10 fraction bits: 0x3C00
        // has exponent 15 and fraction 0, so 1024 x 2^-10 = 1.
        magnitude = std::ldexp(static_cast<float>(fraction | 0x400), exponent - 25);
    }
    return (half & 0x8000) != 0 ? -magnitude : magnitude;
}

// Rounds to the nearest binary16, ties to even; the stand-ins give only values well inside its range.
uint16_t Half(float value) {
    uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    const float magnitude = std::fabs(value);
    if (magnitude == 0.0F) {
        return sign;
    }
    int exponent = 0;
    std::frexp(magnitude, &exponent);               // magnitude = m x 2^exponent, m in [0.5, 1)
    // For 1.0 frexp gives exponent 1, so step is -10, units 1024, the biased exponent 15 and the
    // result 0x3C00. The floor of -24 is the spacing of subnormals.
    const int step = std::max(exponent - 11, -24);  // the weight of the last fraction bit
    const auto units = static_cast<uint32_t>(std::nearbyint(std::ldexp(magnitude, -step)));
    if (step == -24 && units < 0x400) {
        return static_cast<uint16_t>(sign | units);  // subnormal
    }
    // units is in [1024, 2048]: the hidden bit and the fraction, or 2048 after rounding up.
    const int biased = step + 25;
    // Adding rather than or-ing lets a round-up to 2048 carry into the exponent: a value just
    // below 1 has biased exponent 14, and the extra 1024 makes it 15, which is 1.0.
    const uint32_t bits = (static_cast<uint32_t>(biased) << 10) + (units - 0x400);
    // The cap turns a finite value that is too large into infinity instead of a NaN pattern.
    return static_cast<uint16_t>(sign | std::min<uint32_t>(bits, 0x7C00));
}

void HalvesToFloats(size_t count, const uint8_t* halves, float* floats) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t half = 0;
        // Copying the bytes avoids any alignment demand on the source pointer.
        std::memcpy(&half, halves + i * kHalf, kHalf);
        floats[i] = Fp16ToFloat(half);
    }
}

float Mean(const float* values, size_t count) {
    return count == 0 ? 0.0F : std::accumulate(values, values + count, 0.0F) / static_cast<float>(count);
}

Json::Value Sizes(std::initializer_list<uint32_t> sizes) {
    Json::Value array(Json::arrayValue);
    for (const uint32_t size : sizes) {
        array.append(size);
    }
    return array;
}

Json::Value Model(const std::string& file, const Json::Value& inputs, const Json::Value& outputs) {
    Json::Value model;
    model["modelName"] = "/" + file;
    model["modelId"] = file;
    model["InputSizes"] = inputs;
    model["OutputSizes"] = outputs;
    model["initType"] = 0;
    model["computeType"] = 0;
    model["computeAsyn"] = false;
    return model;
}

// A prediction build of `batch` rows: (label, state, 0, 0) and state + 1.
NpuCore::Function Prediction(uint32_t batch) {
    // `batch` is captured by value because the function is called after Prediction() has returned.
    return [batch](const NpuCore::Tensors& in, NpuCore::Tensors& out) {
        const uint32_t* labels = in[0].Data<uint32_t>();
        const uint16_t* state = in[1].Data<uint16_t>();
        auto* values = out[0].Data<uint16_t>();
        auto* next = out[1].Data<uint16_t>();
        for (uint32_t row = 0; row < batch; ++row) {
            const float count = Fp16ToFloat(state[row]);
            values[row * SemanticFolder::kD] = Half(static_cast<float>(labels[row]));
            values[row * SemanticFolder::kD + 1] = Half(count);
            next[row] = Half(count + 1);
        }
        return 0;
    };
}

}  // namespace

SemanticFolder::SemanticFolder(unsigned channels) : SemanticFolder(channels, std::string()) {}

// Member order matters here: the path, the slot count and the shared atomics are declared before
// the models, whose initializers use them. The lambdas hold their own shared pointers to the
// atomics, so a later Force or Shift call reaches them. There are two slots per channel but at
// least four: 1 channel gives 4, 3 channels give 6.
SemanticFolder::SemanticFolder(unsigned channels, const std::string& folder)
    : mOwnDir(folder.empty() ? std::make_unique<TempDir>() : nullptr),
      mPath(folder.empty() ? mOwnDir->Path() : folder),
      mChannels(channels),
      mSlots(std::max(4U, 2 * channels)),
      vad(*this / "vad.om", {channels * kVadFrames * kBins * 4}, {2 * channels * 4},
          [channels, forced = mForcedSpeech](const NpuCore::Tensors& in, NpuCore::Tensors& out) {
              const float* window = in[0].Data<float>();
              for (unsigned ch = 0; ch < channels; ++ch) {
                  const bool speech = *forced >= 0 ? *forced == 1
                                                   : Mean(window + ch * kVadFrames * kBins,
                                                          kVadFrames * kBins) >= kSpeechLevel;
                  // Each channel has a pair of probabilities, silence first and speech second.
                  out[0].Data<float>()[2 * ch] = speech ? 0.1F : 0.9F;
                  out[0].Data<float>()[2 * ch + 1] = speech ? 0.9F : 0.1F;
              }
              return 0;
          }),
      encoder(*this / "encoder.om", {channels * kChunkValues * kHalf, channels * kHalf},
              {channels * 2 * kD * kHalf, channels * kHalf},
              [channels](const NpuCore::Tensors& in, NpuCore::Tensors& out) {
                  std::vector<float> chunk(channels * kChunkValues);
                  HalvesToFloats(chunk.size(), in[0].Data(), chunk.data());
                  for (unsigned ch = 0; ch < channels; ++ch) {
                      const float counter = Fp16ToFloat(in[1].Data<uint16_t>()[ch]);
                      // Only the first of the chunk's 16 frames decides, so the mean covers kBins
                      // values.
                      const bool speech = Mean(chunk.data() + ch * kChunkValues, kBins) >= kSpeechLevel;
                      // The first speech chunk of a channel gives 100, the next 101. Silence gives
                      // 0 and leaves the counter alone, so numbering resumes where it stopped.
                      out[0].Data<uint16_t>()[ch * 2 * kD] =
                          speech ? Half(static_cast<float>(kFirstToken) + counter) : 0;
                      out[1].Data<uint16_t>()[ch] = Half(speech ? counter + 1 : counter);
                  }
                  return 0;
              }),
      predictSmall(*this / "predict_small.om", {kSmallBatch * 4, kSmallBatch * kHalf},
                   {kSmallBatch * kD * kHalf, kSmallBatch * kHalf}, Prediction(kSmallBatch)),
      predictLarge(*this / "predict_large.om", {mSlots * 4, mSlots * kHalf},
                   {mSlots * kD * kHalf, mSlots * kHalf}, Prediction(mSlots)),
      joint(*this / "joint.om", {channels * 2 * kD * kHalf, mSlots * kD * kHalf}, {mSlots * kLabels * kHalf},
            [shift = mScoreShift](const NpuCore::Tensors& in, NpuCore::Tensors& out) {
                // The encoder input holds two frames per channel, so one channel fills 2 of the 4
                // slots, and the score rows of the other two are not written.
                const size_t slots = in[0].Size<uint16_t>() / kD;  // the slots that have an encoder frame
                for (size_t slot = 0; slot < slots; ++slot) {
                    const float e = Fp16ToFloat(in[0].Data<uint16_t>()[slot * kD]);
                    const float p = Fp16ToFloat(in[1].Data<uint16_t>()[slot * kD]);
                    uint16_t* row = out[0].Data<uint16_t>() + slot * kLabels;
                    const auto score = [&](float value) { return Half(value + static_cast<float>(*shift)); };
                    std::fill(row, row + kLabels, score(-10.0F));
                    // With e = 100 and p = 0, label 100 scores 10 and the blank 0. Once label 100
                    // has been fed back, p is 100 too and the blank wins, which ends the frame.
                    if (e > 0.0F && e < kBlank && e != p) {
                        row[static_cast<uint32_t>(e)] = score(10.0F);
                        row[kBlank] = score(0.0F);
                    } else {
                        row[kBlank] = score(10.0F);
                    }
                }
                return 0;
            }),
      nlu(*this / "nlu.om", {32 * 4, 32 * 4, 32 * 4}, {4, 4},
          [forced = mForcedIntent](const NpuCore::Tensors& in, NpuCore::Tensors& out) {
              const float* mask = in[1].Data<float>();
              // Counts the mask entries that are exactly 1. Two of them are not counted as tokens,
              // so 8 ones mean 6 tokens and intent 3. The subtraction is unsigned and needs at
              // least 5 ones.
              const auto used = static_cast<uint32_t>(std::count(mask, mask + 32, 1.0F));
              out[0].Set<uint32_t>({*forced >= 0 ? static_cast<uint32_t>(*forced) : used - 2 - 3});
              return 0;
          }) {
    config["Vad"] = Model("vad.om", Sizes({channels * kVadFrames * kBins}), Sizes({2 * channels}));
    Json::Value& enc = config["Encoder"] =
        Model("encoder.om", Sizes({channels * kChunkValues}), Sizes({channels * 2 * kD}));
    enc["CacheSizes"] = Sizes({channels});
    enc["CacheType"] = Sizes({0});
    enc["CacheMap"].append(Sizes({channels, 1, 1}));
    for (const auto& [name, file, batch] :
         {std::make_tuple("PredictSmallBatch", "predict_small.om", kSmallBatch),
          std::make_tuple("PredictLargeBatch", "predict_large.om", mSlots)}) {
        Json::Value& model = config[name] = Model(file, Sizes({batch}), Sizes({batch * kD}));
        model["modelBatchNum"] = batch;
        model["CacheSizes"] = Sizes({batch});
        model["CacheType"] = Sizes({0});
        // The batch is the middle dimension of the prediction state, whereas the encoder's cache
        // has its channels first.
        model["CacheMap"].append(Sizes({1, batch, 1}));
    }
    Json::Value outputs(Json::arrayValue);
    for (uint32_t slot = 0; slot < mSlots; ++slot) {
        outputs.append(kLabels);
    }
    config["Joint"] = Model("joint.om", Sizes({channels * 2 * kD, mSlots * kD}), outputs);
    config["Nlu"] = Model("nlu.om", Sizes({32, 32, 32}), Sizes({1, 1}));
    WriteConfig();

    std::string tokens;
    for (uint32_t token = 0; token < kLabels; ++token) {
        tokens += "t" + std::to_string(token) + "\n";
    }
    Write("hanzi_en_5856.txt", tokens);
    // The two special entries come first, so "t100" is the third line, with id 2, as VocabId(0)
    // says.
    std::string vocab = "[PAD]\n[UNK]\n";
    for (uint32_t i = 0; i < kVocabTokens; ++i) {
        vocab += "t" + std::to_string(kFirstToken + i) + "\n";
    }
    Write("vocab.txt", vocab);
    std::string english;
    std::string chinese;
    for (int intent = 0; intent < 12; ++intent) {
        english += "cmd" + std::to_string(intent) + "\n";
        chinese += "命令" + std::to_string(intent) + "\n";
    }
    Write("semantic_english_command.txt", english);
    Write("semantic_chinese_command.txt", chinese);
}

void SemanticFolder::Write(const std::string& name, std::string_view bytes) const {
    WriteFile(*this / name, bytes);
}

// The constructor has already written the file once; after a change to `config`, a further call
// replaces it.
void SemanticFolder::WriteConfig() const {
    Write("semantic_command_config.json", config.toStyledString());
}

}  // namespace TestKit
