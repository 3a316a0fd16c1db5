// The engine's requests as outside bytes, through the built library: an initialisation, a start, a
// parameter change and a lexicon update, and a phrase to check and to build a graph of. "$RES" in a
// request stands for a private copy of the sample resource folder, so that a request can name real files.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <murmel/AsrEngine.h>

#include "FuzzInput.h"

using namespace AudioEngine::Speech::Asr;

namespace {

// An event that does not come in this time is a hang, and a finding.
constexpr auto kEventWait = std::chrono::seconds(60);
constexpr int kSilenceBytes = 640 * 10;

class Listener : public AsrEngineListener {
public:
    void Notify(int event, int first, int /*second*/, const std::string& /*text*/) override {
        const std::lock_guard lock(mMutex);
        mEvents.push_back({event, first});
        mChanged.notify_all();
    }

    void SetAcceleration(bool /*on*/) override {}

    // The `first` argument of the oldest unread event of one of these types. Aborts if none comes.
    int Next(std::initializer_list<int> types) {
        std::unique_lock lock(mMutex);
        for (;;) {
            for (; mRead < mEvents.size(); ++mRead) {
                for (const int type : types) {
                    if (mEvents[mRead].first == type) {
                        return mEvents[mRead++].second;
                    }
                }
            }
            if (mChanged.wait_for(lock, kEventWait) == std::cv_status::timeout) {
                std::fprintf(stderr, "no event of the awaited types came\n");
                std::abort();
            }
        }
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::pair<int, int>> mEvents;  // type and first argument
    size_t mRead = 0;
};

const std::string& Resources() {
    return MurmelFuzz::CopyFolder(MURMEL_FUZZ_RESOURCES, "res");
}

std::string WithResources(std::string_view request) {
    std::string text(request);
    constexpr std::string_view kMark = "$RES";
    for (size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at)) {
        text.replace(at, kMark.size(), Resources());
        at += Resources().size();
    }
    return text;
}

// Each input starts from an empty data folder, so that one input's graphs do not change the next.
void ClearData() {
    const std::string data = Resources() + "/data";
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
}

void Exercise(AsrEngine& engine, Listener& listener, const std::vector<std::string_view>& parts) {
    if (engine.InitEngine(WithResources(parts[0])) != 0 || listener.Next({ENGINE_EVENT_INIT_RESULT}) != 1) {
        return;
    }
    engine.SetParameter(WithResources(parts[2]));
    engine.StartRecognize(WithResources(parts[1]));
    if (listener.Next({ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR}) == 0) {
        std::vector<unsigned char> silence(kSilenceBytes);
        engine.WriteAudio(silence.data(), kSilenceBytes, 0, kSilenceBytes);
        engine.SetParameter(WithResources(parts[2]));
        engine.StopRecognize();
    }
    engine.UpdateLexicon(WithResources(parts[3]));
    listener.Next({ENGINE_EVENT_LEXICON_UPDATED, ENGINE_EVENT_ERROR});

    LexiconInfo info;
    info.mPhrase = std::string(parts[4]);
    engine.CheckPhraseValid(info);
    info.mInstructionMode = true;
    info.mScene = SCENARIO_KWS_NORMAL;
    info.mWordList = {std::string(parts[4])};
    info.mLexiconPath = Resources() + "/data/";
    info.mResourcePath = Resources() + "/condict/";
    info.mInstructionPaths[LexiconInfo::kAcousticModelPath] = Resources() + "/mdl/nnet2.mdl";
    info.mInstructionPaths[LexiconInfo::kDecryptFolder] = Resources() + "/data";
    info.mInstructionPaths[LexiconInfo::kCommandFileName] = "fillers.txt";
    info.mOptionFlags = {true, true};
    engine.UpdateLexiconSync(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = MurmelFuzz::SplitInput(data, size, 5);
    ClearData();
    auto listener = std::make_shared<Listener>();
    AsrEngine* engine = CreateAsrEngine();
    if (engine == nullptr) {
        std::abort();
    }
    engine->SetListener(listener);
    Exercise(*engine, *listener, parts);
    DestroyAsrEngine(engine);
    return 0;
}
