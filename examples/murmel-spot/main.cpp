// murmel-spot: reports the wake phrases in 16 kHz mono recordings, or in raw PCM on standard input.
//
//     murmel-spot [--resources DIR] [--json] [--phrase TEXT]... FILE...
//
// With --phrase it first compiles a keyword graph of those phrases (Chinese or English), with the sample's
// filler words, into a temporary folder, and listens for them instead of the resource folder's phrases.
//
// A whole host of libmurmel in one file: it starts a keyword recognition, streams the audio as fast as the
// engine takes it, and starts the recognition again whenever the engine ends it, so that a long recording
// is searched from end to end.
//
// Two-channel recordings go to the multi-channel scenario, which decodes every channel and reports the one
// that heard the phrase best. Its decoders drop audio that they cannot keep up with, and tell nothing
// about their progress, so the audio is written in real time, followed by a second of silence, and the
// recognition stopped at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <sndfile.h>

#include <murmel/AsrEngine.h>

namespace {

using namespace AudioEngine::Speech::Asr;

constexpr int kSampleRate = 16000;
constexpr size_t kBufferSamples = 640;  // 40 ms: the engine sends one level event for each
constexpr size_t kBuffersAhead = 100;   // the engine holds 125
constexpr int kScenario = SCENARIO_KWS_NORMAL;
constexpr int kChannelScenario = SCENARIO_KWS_CDC_HOTWORD;  // two TDNN channels in the sample voice
constexpr size_t kBlockSamples = 320;                       // 20 ms: a write has one block of each channel
constexpr size_t kTailBlocks = 50;                          // 1 s of silence lets the last decisions end

// ---- JSON texts, without a JSON library: the engine's results are flat objects of known keys ----

void AppendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Decodes the \\uXXXX escape (or pair of escapes) whose "u" is at `at`, and leaves `at` on its last digit.
void AppendUtf8(std::string& out, const std::string& json, size_t& at) {
    auto unit = [&](size_t position) {
        return static_cast<uint32_t>(std::stoul(json.substr(position, 4), nullptr, 16));
    };
    if (at + 4 >= json.size()) {
        return;
    }
    uint32_t code = unit(at + 1);
    at += 4;
    if (code >= 0xD800 && code < 0xDC00 && at + 6 < json.size() && json.compare(at + 1, 2, "\\u") == 0) {
        code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 3) - 0xDC00);
        at += 6;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The value of a top-level key, as text: a string without its quotes, or a number. Empty when absent.
std::string Field(const std::string& json, const std::string& key) {
    std::string quoted;
    AppendQuoted(quoted, key);
    size_t at = json.find(quoted);
    if (at == std::string::npos || (at = json.find(':', at + quoted.size())) == std::string::npos) {
        return {};
    }
    at = json.find_first_not_of(" \n\t", at + 1);
    if (at == std::string::npos) {
        return {};
    }
    if (json[at] != '"') {
        return json.substr(at, json.find_first_of(",\n}", at) - at);
    }
    std::string value;
    for (size_t i = at + 1; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] == '\\' && i + 1 < json.size()) {
            ++i;  // the escaped character
            if (json[i] == 'u') {
                AppendUtf8(value, json, i);
                continue;
            }
        }
        value += json[i];
    }
    return value;
}

// The text on one line, with "file" added.
std::string OneLine(const std::string& json, const std::string& file) {
    std::string line;
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            line += c;
            if (c == '\\' && i + 1 < json.size()) {
                line += json[++i];
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
            line += c;
        } else if (c != '\n' && c != '\t' && c != ' ') {
            line += c;
            if (c == ':' || c == ',') {
                line += ' ';
            }
        }
    }
    if (line.size() >= 2 && line.front() == '{') {
        std::string head = "{\"file\": ";
        AppendQuoted(head, file);
        line = head + (line[1] == '}' ? "" : ", ") + line.substr(1);
    }
    return line;
}

// ---- Audio ----

// 16-bit samples from a sound file, or raw little-endian PCM from standard input.
class AudioSource {
public:
    // Sets `error`, and gives nothing, for a file that is not 16 kHz mono audio.
    static std::unique_ptr<AudioSource> Open(const std::string& path, std::string& error) {
        auto source = std::unique_ptr<AudioSource>(new AudioSource());
        if (path == "-") {
            return source;
        }
        SF_INFO info{};
        source->mFile = sf_open(path.c_str(), SFM_READ, &info);
        if (source->mFile == nullptr) {
            error = sf_strerror(nullptr);
            return nullptr;
        }
        if (info.samplerate != kSampleRate || info.channels < 1 || info.channels > 2) {
            error = std::to_string(info.samplerate) + " Hz, " + std::to_string(info.channels) +
                    " channel(s); 16000 Hz with one or two channels is needed";
            return nullptr;
        }
        source->mChannels = info.channels;
        return source;
    }

    int Channels() const { return mChannels; }

    ~AudioSource() {
        if (mFile != nullptr) {
            sf_close(mFile);
        }
    }

    // Fills up to samples.size() with frames of every channel, interleaved; returns how many samples it
    // read, 0 at the end.
    size_t Read(std::vector<short>& samples) {
        if (mFile != nullptr) {
            return static_cast<size_t>(
                sf_readf_short(mFile, samples.data(), static_cast<sf_count_t>(samples.size() / mChannels)) *
                mChannels);
        }
        return std::fread(samples.data(), sizeof(short), samples.size(), stdin);
    }

private:
    AudioSource() = default;
    SNDFILE* mFile = nullptr;
    int mChannels = 1;
};

// ---- The engine's events ----

struct Event {
    int type;
    int first;
    int second;
    std::string text;
};

// Hands the engine's events to the main thread.
class Listener : public AsrEngineListener {
public:
    void Notify(int event, int first, int second, const std::string& text) override {
        const std::lock_guard lock(mMutex);
        if (event == ENGINE_EVENT_RMS_CHANGE) {
            ++mLevels;
        } else {
            mEvents.push_back({event, first, second, text});
        }
        mChanged.notify_all();
    }

    void SetAcceleration(bool /*on*/) override {}

    // Waits until there is an event, or until the engine has taken `levels` buffers.
    std::optional<Event> Wait(size_t levels) {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [&] { return !mEvents.empty() || mLevels >= levels; });
        if (mEvents.empty()) {
            return std::nullopt;
        }
        Event event = mEvents.front();
        mEvents.pop_front();
        return event;
    }

    // The next event, without waiting.
    std::optional<Event> Poll() {
        const std::lock_guard lock(mMutex);
        if (mEvents.empty()) {
            return std::nullopt;
        }
        Event event = mEvents.front();
        mEvents.pop_front();
        return event;
    }

    size_t Levels() const {
        const std::lock_guard lock(mMutex);
        return mLevels;
    }

    void ResetLevels() {
        const std::lock_guard lock(mMutex);
        mLevels = 0;
    }

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<Event> mEvents;
    size_t mLevels = 0;  // buffers that the engine has taken in this recognition
};

// ---- Spotting ----

class Spotter {
public:
    Spotter(AsrEngine& engine, Listener& listener, bool json)
        : mEngine(engine), mListener(listener), mJson(json) {}

    // Returns false, having said why, if a recognition could not be started.
    bool Run(AudioSource& source, const std::string& name) {
        mName = name;
        uint64_t recognitionStart = 0;
        bool endOfInput = false;
        std::vector<short> block(kBufferSamples);
        if (!Start()) {
            return false;
        }
        for (;;) {
            // Keeps at most kBuffersAhead buffers ahead of the engine; after the end, waits for events.
            const size_t buffers = mWritten / kBufferSamples;
            const size_t levels = endOfInput                ? SIZE_MAX
                                  : buffers < kBuffersAhead ? 0
                                                            : buffers - kBuffersAhead + 1;
            const std::optional<Event> event = mListener.Wait(levels);
            if (event) {
                if (event->type == ENGINE_EVENT_RESULT) {
                    Report(event->text, recognitionStart + mListener.Levels() * kBufferSamples);
                } else if (event->type == ENGINE_EVENT_ERROR && event->first != ENGINE_ERROR_TIMEOUT) {
                    std::cerr << "murmel-spot: " << name << ": error " << event->first << "\n";
                } else if (event->type == ENGINE_EVENT_RECOGNITION_END) {
                    // The engine may end the recognition before it has taken all that was written: go on
                    // from there. What is left of the last buffer is not decoded anyway.
                    const size_t taken = std::min(mListener.Levels() * kBufferSamples, mWritten);
                    if (endOfInput && mWritten - taken < kBufferSamples) {
                        return true;
                    }
                    mPending.insert(mPending.begin(), mSent.begin() + static_cast<long>(taken), mSent.end());
                    recognitionStart += taken;
                    endOfInput = false;
                    if (!Start()) {
                        return false;
                    }
                }
                continue;
            }
            if (endOfInput) {
                continue;
            }
            if (!Next(source, block)) {
                endOfInput = true;
                unsigned char none = 0;
                mEngine.WriteAudio(&none, 0, 0, 0);
                continue;
            }
            Write(block);
        }
    }

    // A two-channel recording, in one recognition.
    bool RunChannels(AudioSource& source, const std::string& name) {
        mName = name;
        if (!Start(kChannelScenario)) {
            return false;
        }
        std::vector<short> frames(2 * kBlockSamples);
        std::vector<short> blocks(2 * kBlockSamples);
        auto due = std::chrono::steady_clock::now();
        uint64_t written = 0;
        for (size_t tail = 0; tail < kTailBlocks;) {
            frames.assign(frames.size(), 0);
            if (source.Read(frames) == 0) {
                ++tail;
            }
            for (size_t i = 0; i < kBlockSamples; ++i) {
                blocks[i] = frames[2 * i];
                blocks[kBlockSamples + i] = frames[2 * i + 1];
            }
            const int bytes = static_cast<int>(blocks.size() * sizeof(short));
            mEngine.WriteAudio(reinterpret_cast<unsigned char*>(blocks.data()), bytes, 0, bytes);
            written += kBlockSamples;
            due += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(due);
            while (const std::optional<Event> event = mListener.Poll()) {
                if (event->type == ENGINE_EVENT_RESULT) {
                    Report(event->text, written);
                }
            }
        }
        // A decision comes two chunks after its phrase, well within the silence at the end.
        mEngine.StopRecognize();
        return true;
    }

private:
    bool Start(int scenario = kScenario) {
        mListener.ResetLevels();
        mWritten = 0;
        mSent.clear();
        mEngine.StartRecognize("{\"scenario_type\": " + std::to_string(scenario) + "}");
        for (;;) {
            const std::optional<Event> event = mListener.Wait(SIZE_MAX);
            if (event->type == ENGINE_EVENT_RECOGNITION_STARTED) {
                return true;
            }
            // A recognition that ran past its time limit sends ENGINE_ERROR_TIMEOUT after its result.
            if (event->type == ENGINE_EVENT_ERROR && event->first != ENGINE_ERROR_TIMEOUT) {
                std::cerr << "murmel-spot: " << mName << ": the recognition did not start (error "
                          << event->first << ")\n";
                return false;
            }
        }
    }

    // The next block: first what an ended recognition left, then the source.
    bool Next(AudioSource& source, std::vector<short>& block) {
        block.resize(kBufferSamples);
        if (!mPending.empty()) {
            const size_t count = std::min(block.size(), mPending.size());
            std::copy_n(mPending.begin(), count, block.begin());
            mPending.erase(mPending.begin(), mPending.begin() + static_cast<long>(count));
            block.resize(count);
            return true;
        }
        block.resize(source.Read(block));
        return !block.empty();
    }

    void Write(std::vector<short>& block) {
        mSent.insert(mSent.end(), block.begin(), block.end());
        mWritten += block.size();
        const int bytes = static_cast<int>(block.size() * sizeof(short));
        mEngine.WriteAudio(reinterpret_cast<unsigned char*>(block.data()), bytes, 0, bytes);
    }

    void Report(const std::string& result, uint64_t sample) {
        if (mJson) {
            std::cout << OneLine(result, mName) << std::endl;
        } else if (Field(result, "result_type") == "wakeup") {
            // A multi-channel result says which channel woke.
            const std::string channel =
                Field(result, "ResultInfo").empty() ? "" : "\tchannel " + Field(result, "channel");
            std::printf("%s\t%7.2f s\t%s\tscore %s%s\n", mName.c_str(),
                        static_cast<double>(sample) / kSampleRate, Field(result, "word").c_str(),
                        Field(result, "score").substr(0, 6).c_str(), channel.c_str());
            std::fflush(stdout);
        }
    }

    AsrEngine& mEngine;
    Listener& mListener;
    const bool mJson;
    std::string mName;
    std::vector<short> mSent;    // this recognition's audio
    std::deque<short> mPending;  // audio to write before the source's
    size_t mWritten = 0;
};

std::string DefaultResources() {
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return "resources";
    }
    std::string exe(path.data(), static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/')) + "/../resources";
}

// A folder that is removed, with what it holds, when the program ends.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "murmel-spot-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            mPath = pattern;
        }
    }
    ~TempFolder() {
        if (!mPath.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(mPath, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return mPath; }  // empty when it could not be made

private:
    std::string mPath;
};

// Compiles the keyword graph of the phrases into `folder`. Returns false, having said why, when the build
// fails or a phrase cannot be pronounced.
bool BuildPhraseGraph(AsrEngine& engine, const std::string& resources, const std::string& folder,
                      const std::vector<std::string>& phrases) {
    LexiconInfo info;
    info.mInstructionMode = true;
    info.mScene = kScenario;
    info.mLexiconPath = folder + "/";
    info.mResourcePath = resources + "/condict/";
    info.mInstructionPaths[LexiconInfo::kAcousticModelPath] = resources + "/mdl/nnet2.mdl";
    info.mInstructionPaths[LexiconInfo::kDecryptFolder] = folder;
    info.mInstructionPaths[LexiconInfo::kCommandFileName] = "fillers.txt";
    info.mOptionFlags[LexiconInfo::kCommandFileIsPlain] = true;
    info.mOptionFlags[LexiconInfo::kTreeIsPlain] = true;
    info.mWordList = phrases;
    info.mFstParamFlag = true;  // pauses between syllables are allowed
    const bool built = engine.UpdateLexiconSync(info);

    // The address map leads every graph word back to the phrase it was made from.
    std::ifstream addresses(folder + "/wakeup_addr_map.txt");
    std::vector<std::string> pronounced;
    for (std::string line; std::getline(addresses, line);) {
        const size_t tab = line.find('\t');
        pronounced.push_back(
            tab == std::string::npos ? "" : line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
    }
    bool all = built;
    for (const std::string& phrase : phrases) {
        if (std::find(pronounced.begin(), pronounced.end(), phrase) == pronounced.end()) {
            std::cerr << "murmel-spot: cannot pronounce \"" << phrase << "\"\n";
            all = false;
        }
    }
    if (!built && all) {
        std::cerr << "murmel-spot: the graph of the phrases could not be built\n";
    }
    return built && all;
}

std::string InitRequest(const std::string& resources, const std::string& graphFolder, int channels) {
    const int scenario = channels == 2 ? kChannelScenario : kScenario;
    std::string request = "{\"scenario_type\": " + std::to_string(scenario) +
                          ", \"channel_cnt\": " + std::to_string(channels) + ", \"res_path\": ";
    AppendQuoted(request, resources);
    request += ", \"lexicon_path\": ";
    AppendQuoted(request, graphFolder + "/");
    request += ", \"acousticsModel\": ";
    AppendQuoted(request, resources + "/mdl/nnet2-half.mdl");
    request += ", \"data_path\": ";
    AppendQuoted(request, resources);
    return request + "}";
}

int Spot(int argc, char** argv) {
    // The device's log service writes to standard error here; KESTREL_LEVEL=4 shows what the engine does.
    setenv("KESTREL_LEVEL", "8", 0);
    CLI::App app{
        "Reports the wake phrases in 16 kHz mono audio files. '-' reads raw 16-bit PCM from standard input."};
    std::string resources = DefaultResources();
    bool json = false;
    std::vector<std::string> files;
    std::vector<std::string> phrases;
    app.add_option("--resources", resources, "The resource folder")->capture_default_str();
    app.add_option("--phrase", phrases, "Listen for this phrase instead (may be repeated)")
        ->allow_extra_args(false);
    app.add_flag("--json", json, "Print each result as one JSON line, with \"file\"");
    app.add_option("FILE", files, "Audio files, or - for standard input")->required();
    CLI11_PARSE(app, argc, argv);

    if (access((resources + "/wakeup_config.json").c_str(), R_OK) != 0) {
        std::cerr << "murmel-spot: " << resources << " is not a resource folder\n";
        return 2;
    }
    std::vector<std::unique_ptr<AudioSource>> sources;
    for (const std::string& file : files) {
        std::string error;
        sources.push_back(AudioSource::Open(file, error));
        if (sources.back() == nullptr) {
            std::cerr << "murmel-spot: " << file << ": " << error << "\n";
            return 2;
        }
        if (sources.back()->Channels() != sources.front()->Channels()) {
            std::cerr << "murmel-spot: " << file << ": all files must have the same number of channels\n";
            return 2;
        }
    }
    const int channels = sources.front()->Channels();
    if (channels == 2 && !phrases.empty()) {
        std::cerr << "murmel-spot: --phrase works with one channel only\n";
        return 2;
    }

    const auto listener = std::make_shared<Listener>();
    const std::unique_ptr<AsrEngine, void (*)(AsrEngine*)> engine(CreateAsrEngine(), DestroyAsrEngine);
    if (engine == nullptr) {
        std::cerr << "murmel-spot: no memory for an engine\n";
        return 1;
    }
    engine->SetListener(listener);
    const TempFolder graphFolder;
    if (!phrases.empty() && graphFolder.Path().empty()) {
        std::cerr << "murmel-spot: no temporary folder for the graph\n";
        return 1;
    }
    engine->InitEngine(
        InitRequest(resources, phrases.empty() ? resources + "/fst" : graphFolder.Path(), channels));
    for (;;) {
        const std::optional<Event> event = listener->Wait(SIZE_MAX);
        if (event->type != ENGINE_EVENT_INIT_RESULT) {
            continue;
        }
        if (event->first == 0) {
            std::cerr << "murmel-spot: the engine could not use " << resources << " (error " << event->second
                      << ")\n";
            return 1;
        }
        break;
    }
    if (!phrases.empty() && !BuildPhraseGraph(*engine, resources, graphFolder.Path(), phrases)) {
        return 1;
    }
    Spotter spotter(*engine, *listener, json);
    for (size_t i = 0; i < files.size(); ++i) {
        const bool ran =
            channels == 2 ? spotter.RunChannels(*sources[i], files[i]) : spotter.Run(*sources[i], files[i]);
        if (!ran) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Spot(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "murmel-spot: " << error.what() << "\n";
        return 2;
    }
}
