#include "kit/CommandEngine.h"

#include <algorithm>
#include <random>

#include <murmel/EngineTypes.h>

namespace TestKit {
namespace {

using namespace AudioEngine::Speech::Asr;

constexpr size_t kFrameSamples = 10 * kSamplesPerMs;  // one feature frame
constexpr size_t kWarmUpFrames = 2;                   // before the first features
constexpr size_t kPieceMs = 1000;                     // well inside the pool of 125 blocks of 20 ms
constexpr size_t kTrailingSilenceMs = 1000;

}  // namespace

Audio Noise(size_t ms) {
    // The generator lives on between calls, so two noises in one test differ, while its fixed seed
    // repeats the same sequence in every run of the program.
    static std::mt19937 random(11);
    std::uniform_int_distribution<int> sample(-8000, 8000);
    Audio audio(ms * kSamplesPerMs);
    for (int16_t& value : audio) {
        value = static_cast<int16_t>(sample(random));
    }
    return audio;
}

Json::Value CommandEngine::Row(int type, bool batch) {
    Json::Value row(Json::arrayValue);
    // The cast gives the braced list a single element type, without which it would not compile.
    // Row(5, true) gives [5, 0, 2, 0, true]; `batch` is appended apart so that it stays a JSON
    // boolean.
    for (const int value : {type, 0, static_cast<int>(kChannels), 0}) {
        row.append(value);
    }
    row.append(batch);
    return row;
}

CommandEngine::CommandEngine(const std::vector<Json::Value>& rows) {
    resources.EditJson("wakeup_config.json", [&](Json::Value& root) {
        Json::Value& infos = root["CompositeParam"]["DecoderInfo"] = Json::Value(Json::arrayValue);
        for (const Json::Value& row : rows) {
            infos.append(row);
        }
    });
}

int CommandEngine::Init() {
    Json::Value request = resources.InitRequest(kScenario);
    request["channel_cnt"] = kChannels;
    return engine.Init(request);
}

int CommandEngine::Start() {
    // Taken before the engine starts, so that no run of this recognition is missed. It belongs
    // with the zeroed mFrames: Write adds the two.
    mRunsAtStart = folder.vad.Runs();
    mFrames = 0;
    return engine.Start();
}

bool CommandEngine::Say(std::vector<Audio> channels, std::chrono::microseconds pace) {
    size_t longest = 0;
    for (const Audio& channel : channels) {
        longest = std::max(longest, channel.size());
    }
    for (Audio& channel : channels) {
        channel.resize(longest, 0);
        // Comes after the padding, so the channels stay equally long, as Write needs.
        channel.insert(channel.end(), kTrailingSilenceMs * kSamplesPerMs, 0);
    }
    return Write(channels, pace);
}

bool CommandEngine::Write(const std::vector<Audio>& channels, std::chrono::microseconds pace) {
    const size_t piece = kPieceMs * kSamplesPerMs;
    // The first channel sets the number of pieces, so there must be one, and the others must be as
    // long. 40000 samples go out as 16000, 16000 and 8000.
    for (size_t first = 0; first < channels.front().size(); first += piece) {
        std::vector<Audio> pieces;
        for (const Audio& channel : channels) {
            const size_t end = std::min(channel.size(), first + piece);
            pieces.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(first),
                                channel.begin() + static_cast<std::ptrdiff_t>(end));
        }
        engine.WriteChannels(pieces, pace);
        // Whole frames only: a remainder below 160 samples is not counted, so the wait below never
        // expects a run too many.
        mFrames += pieces.front().size() / kFrameSamples;
        // The voice-activity network runs once every kVadFrames frames, after the first two.
        const size_t frames = mFrames > kWarmUpFrames ? mFrames - kWarmUpFrames : 0;
        if (!folder.vad.WaitForRuns(mRunsAtStart + frames / SemanticFolder::kVadFrames)) {
            return false;
        }
    }
    return true;
}

std::vector<Json::Value> CommandEngine::Commands(const std::vector<Event>& events) {
    std::vector<Json::Value> commands;
    for (const Event& event : events) {
        if (event.type != ENGINE_EVENT_RESULT) {
            continue;
        }
        const Json::Value result = event.Json();
        if (result["report_type"] == "multi_channel_report") {
            commands.push_back(result);
        }
    }
    return commands;
}

std::vector<Json::Value> CommandEngine::WaitForCommands(size_t count) {
    engine.Events().WaitUntil(
        [count](const std::vector<Event>& events) { return Commands(events).size() >= count; });
    // The events are read again after the drain, so the result can hold more than `count` commands
    // and a test can notice a surplus one.
    engine.Drain();
    return Commands(engine.Events().All());
}

}  // namespace TestKit
