// murmel-hello: the smallest host. Prints the engine's result for a short 16 kHz mono recording.
//
//     murmel-hello RESOURCE_FOLDER FILE.wav
//
// The engine holds 5 s of audio, so the whole recording is written at once; a longer stream is written as
// it comes, and murmel-spot shows how to keep pace with the engine.
#include <condition_variable>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sndfile.h>

#include <murmel/AsrEngine.h>

using namespace AudioEngine::Speech::Asr;

constexpr sf_count_t kMaxFrames = 4 * 16000;

// Called on the engine's thread. Keeps the first argument of each event, for the main thread.
class Listener : public AsrEngineListener {
public:
    void Notify(int event, int first, int /*second*/, const std::string& text) override {
        if (event == ENGINE_EVENT_RESULT) {
            std::cout << text << std::endl;
        }
        const std::lock_guard lock(mMutex);
        mEvents.emplace(event, first);
        mChanged.notify_all();
    }
    void SetAcceleration(bool /*on*/) override {}

    // Waits for `event`, or for an error; returns the event's first argument, or -1 after an error.
    int Wait(int event) {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [&] { return mEvents.count(event) + mEvents.count(ENGINE_EVENT_ERROR) > 0; });
        return mEvents.count(event) > 0 ? mEvents[event] : -1;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::map<int, int> mEvents;
};

int main(int argc, char** argv) {
    SF_INFO info{};
    SNDFILE* file = argc == 3 ? sf_open(argv[2], SFM_READ, &info) : nullptr;
    if (file != nullptr && (info.samplerate != 16000 || info.channels != 1 || info.frames > kMaxFrames)) {
        sf_close(file);
        file = nullptr;
    }
    if (file == nullptr) {
        std::cerr << "usage: murmel-hello RESOURCE_FOLDER FILE.wav (16 kHz mono, at most 4 s)\n";
        return 2;
    }
    std::vector<short> pcm(static_cast<size_t>(info.frames));
    pcm.resize(static_cast<size_t>(sf_read_short(file, pcm.data(), info.frames)));
    sf_close(file);

    const std::string res = argv[1];
    auto listener = std::make_shared<Listener>();
    AsrEngine* engine = CreateAsrEngine();
    engine->SetListener(listener);
    engine->InitEngine(R"({"scenario_type": 401, "res_path": ")" + res + R"(", "lexicon_path": ")" + res +
                       R"(/fst/", "acousticsModel": ")" + res + R"(/mdl/nnet2-half.mdl", "data_path": ")" +
                       res + R"("})");
    bool done = false;
    if (listener->Wait(ENGINE_EVENT_INIT_RESULT) == 1) {
        engine->StartRecognize(R"({"scenario_type": 401})");
        if (listener->Wait(ENGINE_EVENT_RECOGNITION_STARTED) == 0) {
            auto* bytes = reinterpret_cast<unsigned char*>(pcm.data());
            const int count = static_cast<int>(pcm.size() * sizeof(short));
            engine->WriteAudio(bytes, count, 0, count);
            engine->WriteAudio(bytes, count, 0, 0);  // the end of the input: decode all, then end
            done = listener->Wait(ENGINE_EVENT_RECOGNITION_END) == 0;
        }
    }
    DestroyAsrEngine(engine);
    return done ? 0 : 1;
}
