#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <murmel/AsrEngine.h>

#include "kit/Audio.h"
#include "kit/RecordingListener.h"
#include "kit/TestResources.h"

namespace TestKit {

// An engine of the built library with a RecordingListener, and the steps that most tests take with it.
//
//     TestResources resources;
//     TestEngine engine(resources.InitRequest());
//     EXPECT_EQ(engine.Recognize(Clip("wake-1"))["result_type"], "wakeup");
class TestEngine {
public:
    using AsrEngine = AudioEngine::Speech::Asr::AsrEngine;

    // Not initialised.
    TestEngine();

    // Initialised; throws if that fails.
    explicit TestEngine(const Json::Value& initRequest);

    AsrEngine* operator->() const { return mEngine.get(); }
    RecordingListener& Events() const { return *mListener; }

    // Gives up the engine, for a test that calls DestroyAsrEngine itself.
    AsrEngine* Release() { return mEngine.release(); }

    // Both wait for the outcome and return 0 or the error code. Start() forgets the earlier events, and uses
    // the scenario of Init() unless `request` names one.
    int Init(const Json::Value& request);
    int Start(Json::Value request = {});

    // Writes at once. The engine holds 5 s in the keyword scenarios.
    void Write(const Audio& audio);
    void EndInput();

    // Writes any amount, keeping just ahead of the level events, and stops early if the recognition ends.
    // For the decoders that send levels, and for one call in a recognition.
    void Feed(const Audio& audio);

    // Writes 20 ms of every channel at a time, `pause` apart. The shorter channels end in silence.
    void WriteChannels(const std::vector<Audio>& channels, std::chrono::microseconds pause = {});

    // A whole recognition of a decoder that ends by itself. Returns its result; throws if it does not start.
    Json::Value Recognize(const Audio& audio, const Json::Value& startRequest = {});

    // Returns once every event that is queued now has been delivered, so that a test can say what never came.
    // It goes by way of a lexicon update, whose events it removes.
    void Drain();

private:
    void Write(const int16_t* samples, size_t count);

    std::shared_ptr<RecordingListener> mListener = std::make_shared<RecordingListener>();
    std::unique_ptr<AsrEngine, void (*)(AsrEngine*)> mEngine;
    Json::Value mScenario;
};

}  // namespace TestKit
