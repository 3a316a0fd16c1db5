#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include <json/value.h>

#include "kit/Audio.h"
#include "kit/SemanticFolder.h"
#include "kit/TestEngine.h"

namespace TestKit {

// An engine of the two-channel scenario 407 whose resource folder also holds the command chain's stand-in
// networks (SemanticFolder), to which loud noise is speech and digital silence is not. It writes in pieces
// and waits until the command decoder has heard each, so that the decoder's pool never overflows and the
// caller knows when all that was said has been decoded.
//
//     CommandEngine commands;
//     commands.Init();
//     commands.Start();
//     commands.Say({Silence(1000), Join({Silence(300), Noise(800)})});
//     commands.WaitForCommands(1);    // one command of channel 1
class CommandEngine {
public:
    static constexpr int kScenario = 407;
    static constexpr unsigned kChannels = 2;
    static constexpr int kTdnn = 0;
    static constexpr int kCommands = 5;

    // A row of "DecoderInfo" over both channels: decoder type, first channel, channel count, first block,
    // and whether one decoder takes all the channels.
    static Json::Value Row(int type, bool batch);

    // By default one command decoder for both channels.
    explicit CommandEngine(const std::vector<Json::Value>& rows = {Row(kCommands, true)});

    // Both return 0 or the error code.
    int Init();
    int Start();

    // Writes the channels, padded to the longest, then a second of silence on each, after which any
    // command has been reported. False when the decoder has not heard it all within a minute.
    bool Say(std::vector<Audio> channels, std::chrono::microseconds pace = {});
    // Writes the channels as they stand.
    bool Write(const std::vector<Audio>& channels, std::chrono::microseconds pace = {});

    // The command results among `events`, oldest first.
    static std::vector<Json::Value> Commands(const std::vector<Event>& events);
    // Waits for `count` command results, and returns all once the engine has delivered every event.
    std::vector<Json::Value> WaitForCommands(size_t count);

    TestResources resources;
    SemanticFolder folder{kChannels, resources.Path()};
    TestEngine engine;

private:
    size_t mRunsAtStart = 0;
    size_t mFrames = 0;  // of 10 ms, since the start
};

// Loud white noise, different at each call.
Audio Noise(size_t ms);

}  // namespace TestKit
