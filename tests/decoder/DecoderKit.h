// What the decoder tests drive a decoder with.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "config/AsrDecoderListener.h"
#include "decoder/PostProcessor.h"

namespace AudioEngine::Speech::Asr {

struct DecoderEvent {
    int type = 0;
    int first = 0;
    std::string text;
};

// Records a decoder's notifications, from any thread, and lets a test wait for them.
// A wait that has not ended after two minutes fails the test and returns.
class DecoderEvents : public AsrDecoderListener {
public:
    void Notify(int type, int first, int second, std::string text) override;
    void SetAcceleration(bool on) override;

    // Waits for a notification of this type that has not been waited for.
    DecoderEvent Next(int type);

    // Waits until there are `count` notifications of this type.
    void WaitForCount(int type, size_t count);
    std::vector<DecoderEvent> All() const;
    std::vector<DecoderEvent> All(int type) const;

    // The types, without levels and speech starts.
    std::vector<int> Types() const;
    std::vector<bool> Accelerations() const;

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<DecoderEvent> mEvents;
    std::vector<size_t> mTaken;
    std::vector<bool> mAccelerations;
};

// A post-processor that hands each chunk to the test.
class ScriptedPostProcessor : public PostProcessor {
public:
    bool InitProcessor(std::shared_ptr<KaldiDecoderResource> resource,
                       std::shared_ptr<LocalAsrEngineParams> params) override;
    void PostProcess(const PostProcessInfo& info, std::string& result) override;
    bool CheckQuit() override { return quit; }
    bool CheckReset() override { return reset; }
    bool IsWordsDetected() override { return wordsDetected; }

    bool initResult = true;
    bool quit = false;
    bool reset = false;
    bool wordsDetected = true;
    std::function<std::string(const PostProcessInfo&)> onChunk;

    // Written on the decode thread, read after it has ended.
    std::vector<PostProcessInfo> infos;
    std::shared_ptr<KaldiDecoderResource> resource;
};

}  // namespace AudioEngine::Speech::Asr
