/*
 * Drives an engine through its public interface and turns its asynchronous events into plain
 * return values. Init() and Start() send a JSON request and then wait on the listener for the
 * outcome. Recognize() strings the steps together: start, feed, end of input, end event, result.
 * The write methods wrap WriteAudio(), and Feed() paces itself by the level events that come back.
 */
#include "kit/TestEngine.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace TestKit {
namespace {

using namespace AudioEngine::Speech::Asr;

constexpr size_t kBufferSamples = 40 * kSamplesPerMs;  // One level event.
constexpr size_t kBlockSamples = 20 * kSamplesPerMs;
constexpr size_t kBuffersAhead = 100;

size_t CountOf(const RecordingListener::Events& events, int type) {
    return std::count_if(events.begin(), events.end(),
                         [type](const Event& event) { return event.type == type; });
}

}  // namespace

// The header declares the listener before the engine, so the engine is destroyed first and its
// listener still exists by then.
TestEngine::TestEngine() : mEngine(CreateAsrEngine(), DestroyAsrEngine) {
    mEngine->SetListener(mListener);
}

TestEngine::TestEngine(const Json::Value& initRequest) : TestEngine() {
    // The delegated constructor has completed at this point, so the throw runs the destructor and
    // the engine is destroyed.
    if (const int code = Init(initRequest); code != 0) {
        throw std::runtime_error("InitEngine failed with " + std::to_string(code));
    }
}

int TestEngine::Init(const Json::Value& request) {
    mScenario = request["scenario_type"];
    const int code = mEngine->InitEngine(request.toStyledString());
    return code != 0 ? code : mListener->Next(ENGINE_EVENT_INIT_RESULT).second;
}

int TestEngine::Start(Json::Value request) {
    if (!request.isMember("scenario_type")) {
        request["scenario_type"] = mScenario;
    }
    mListener->Clear();
    mEngine->StartRecognize(request.toStyledString());
    return mListener->Next({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR}).first;
}

void TestEngine::Write(const int16_t* samples, size_t count) {
    const int bytes = static_cast<int>(count * sizeof(int16_t));
    mEngine->WriteAudio(reinterpret_cast<unsigned char*>(const_cast<int16_t*>(samples)), bytes, 0, bytes);
}

void TestEngine::Write(const Audio& audio) {
    Write(audio.data(), audio.size());
}

void TestEngine::EndInput() {
    const int16_t nothing = 0;
    Write(&nothing, 0);
}

void TestEngine::Feed(const Audio& audio) {
    for (size_t buffer = 0; buffer * kBufferSamples < audio.size(); ++buffer) {
        bool ended = false;
        mListener->WaitUntil([&](const RecordingListener::Events& events) {
            ended = CountOf(events, ENGINE_EVENT_RECOGNITION_END) > 0;
            // Buffers 0 to 99 go out at once, 4 s of audio, and buffer 100 waits for the first
            // level event. That stays within the 5 s that the engine holds. The count covers the
            // whole recognition while `buffer` starts at 0, so a second call would find its events
            // already counted. The end event also wakes the wait, since no more levels need follow
            // it.
            return ended || buffer < CountOf(events, ENGINE_EVENT_RMS_CHANGE) + kBuffersAhead;
        });
        if (ended) {
            return;
        }
        const size_t first = buffer * kBufferSamples;
        Write(&audio[first], std::min(kBufferSamples, audio.size() - first));
    }
}

void TestEngine::WriteChannels(const std::vector<Audio>& channels, std::chrono::microseconds pause) {
    size_t longest = 0;
    for (const Audio& channel : channels) {
        longest = std::max(longest, channel.size());
    }
    for (size_t first = 0; first < longest; first += kBlockSamples) {
        Audio blocks;
        for (const Audio& channel : channels) {
            // One 20 ms block of the first channel, then one of the next: channels alternate by
            // block, not by sample. Zeros fill a channel that has run out.
            for (size_t i = first; i < first + kBlockSamples; ++i) {
                blocks.push_back(i < channel.size() ? channel[i] : 0);
            }
        }
        Write(blocks);
        std::this_thread::sleep_for(pause);
    }
}

Json::Value TestEngine::Recognize(const Audio& audio, const Json::Value& startRequest) {
    if (const int code = Start(startRequest); code != 0) {
        throw std::runtime_error("StartRecognize failed with " + std::to_string(code));
    }
    Feed(audio);
    EndInput();
    mListener->Next(ENGINE_EVENT_RECOGNITION_END);
    return mListener->Next(ENGINE_EVENT_RESULT).Json();
}

void TestEngine::Drain() {
    mEngine->UpdateLexicon(R"({"scenario_type": 2})");
    mListener->Next(ENGINE_EVENT_LEXICON_UPDATED);
    mListener->Clear(ENGINE_EVENT_LEXICON_UPDATED);
}

}  // namespace TestKit
