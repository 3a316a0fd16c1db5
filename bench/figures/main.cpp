// murmel-figures: measures the whole library through its public interface, for scripts/bench.
//
//     murmel-figures fast [--engines N] FILE...       decodes the files as fast as the engines take them
//     murmel-figures idle [--seconds S]               start latency, and a started engine fed quiet in real
//     time murmel-figures live --channels N FILE           one multi-channel recognition fed FILE in real
//     time murmel-figures endure --hours H FILE            FILE over and over, as fast as taken, for H hours
//     of audio murmel-figures rounds --rounds N FILE           N rounds of create, initialise, start, write,
//     stop, destroy
//
// Every command prints lines of words separated by tabs: "wake FILE SECONDS WORD SCORE" for each wake-up
// (SECONDS is where in FILE the engine had got to when it reported it), and "figure NAME VALUE" for the
// measurements. "fast" also prints "unconfident FILE SECONDS SCORE" for each recognition that ended
// without a wake-up, SCORE being the best that any target word scored in it. Processor times are the whole
// process's user and system time, from getrusage.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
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
using Clock = std::chrono::steady_clock;

constexpr int kSampleRate = 16000;
constexpr size_t kBufferSamples = 640;  // 40 ms: the engine sends one level event for each
constexpr size_t kBuffersAhead = 100;   // the keyword scenarios hold 125
constexpr size_t kBlockSamples = 320;   // 20 ms: a multi-channel write has one block of each channel
constexpr int kMultiChannelScenario = SCENARIO_KWS_CDC_HOTWORD;
constexpr auto kEventWait = std::chrono::seconds(60);  // an engine that says nothing for this long has hung

// ---- Measurements of the process ----

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A value in kB from /proc/self/status, such as "VmRSS" or "VmHWM"; "Threads" is a count.
long StatusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

long OpenFiles() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return -1;
    }
    long count = 0;
    while (const dirent* entry = readdir(folder)) {
        count += entry->d_name[0] != '.';
    }
    closedir(folder);
    return count - 1;  // the folder's own descriptor
}

struct ProcessState {
    long rssKb = StatusField("VmRSS");
    long threads = StatusField("Threads");
    long files = OpenFiles();
};

void Figure(const std::string& name, double value) {
    std::printf("figure\t%s\t%.6g\n", name.c_str(), value);
}

void Figures(const std::string& prefix, const ProcessState& state) {
    Figure(prefix + "_rss_kb", static_cast<double>(state.rssKb));
    Figure(prefix + "_threads", static_cast<double>(state.threads));
    Figure(prefix + "_fds", static_cast<double>(state.files));
}

// ---- Audio ----

// A 16 kHz mono sound file, read a little at a time so that the host's own memory stays small.
class AudioFile {
public:
    // Says why, and gives nothing, for anything else.
    static std::unique_ptr<AudioFile> Open(const std::string& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr || info.samplerate != kSampleRate || info.channels != 1 || info.frames <= 0) {
            std::cerr << "murmel-figures: " << path << ": not a 16 kHz mono sound file\n";
            if (file != nullptr) {
                sf_close(file);
            }
            return nullptr;
        }
        return std::unique_ptr<AudioFile>(new AudioFile(file, static_cast<size_t>(info.frames)));
    }

    ~AudioFile() { sf_close(mFile); }
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    size_t Samples() const { return mSamples; }
    double Seconds() const { return static_cast<double>(mSamples) / kSampleRate; }

    // Up to `count` samples from sample `from` on; returns how many it read.
    size_t Read(size_t from, short* samples, size_t count) {
        if (from != mPosition && sf_seek(mFile, static_cast<sf_count_t>(from), SEEK_SET) < 0) {
            return 0;
        }
        const auto read = static_cast<size_t>(sf_readf_short(mFile, samples, static_cast<sf_count_t>(count)));
        mPosition = from + read;
        return read;
    }

private:
    AudioFile(SNDFILE* file, size_t samples) : mFile(file), mSamples(samples) {}

    SNDFILE* mFile;
    size_t mSamples;
    size_t mPosition = 0;
};

// ---- The engine's events ----

struct Event {
    int type;
    int first;
    std::string text;
};

// Hands the engine's events to the thread that drives it, and counts the level events, one for each
// buffer that the engine has taken.
class Listener : public AsrEngineListener {
public:
    void Notify(int event, int first, int /*second*/, const std::string& text) override {
        const std::lock_guard lock(mMutex);
        if (event == ENGINE_EVENT_RMS_CHANGE) {
            ++mLevels;
        } else {
            mEvents.push_back({event, first, text});
        }
        mChanged.notify_all();
    }

    void SetAcceleration(bool /*on*/) override {}

    // Waits until there is an event, or until the engine has taken `levels` buffers. Gives nothing when
    // the levels are reached; exits when the engine has hung.
    std::optional<Event> Wait(size_t levels) {
        std::unique_lock lock(mMutex);
        if (!mChanged.wait_for(lock, kEventWait, [&] { return !mEvents.empty() || mLevels >= levels; })) {
            std::cerr << "murmel-figures: the engine sent nothing for " << kEventWait.count() << " s\n";
            std::exit(1);
        }
        if (mEvents.empty()) {
            return std::nullopt;
        }
        Event event = mEvents.front();
        mEvents.pop_front();
        return event;
    }

    // Waits for an event of one of two types, and drops the others.
    Event WaitFor(int type, int orType) {
        for (;;) {
            const std::optional<Event> event = Wait(SIZE_MAX);
            if (event->type == type || event->type == orType) {
                return *event;
            }
        }
    }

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
    size_t mLevels = 0;
};

// The value of a string or number key of a flat JSON result; enough for "result_type", "word" and "score".
std::string Field(const std::string& json, const std::string& key) {
    size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos || (at = json.find(':', at)) == std::string::npos) {
        return {};
    }
    at = json.find_first_not_of(" \n\t", at + 1);
    if (at == std::string::npos) {
        return {};
    }
    if (json[at] == '"') {
        return json.substr(at + 1, json.find('"', at + 1) - at - 1);
    }
    return json.substr(at, json.find_first_of(",\n}", at) - at);
}

// ---- One engine ----

struct Wake {
    double seconds;
    std::string word;
    std::string score;
};

class Engine {
public:
    Engine() : mEngine(CreateAsrEngine(), DestroyAsrEngine), mListener(std::make_shared<Listener>()) {
        if (mEngine != nullptr) {
            mEngine->SetListener(mListener);
        }
    }

    bool Init(const std::string& resources, int scenario, int channels) {
        if (mEngine == nullptr) {
            return false;
        }
        mEngine->InitEngine("{\"scenario_type\": " + std::to_string(scenario) + ", \"channel_cnt\": " +
                            std::to_string(channels) + ", \"res_path\": \"" + resources +
                            "\", \"lexicon_path\": \"" + resources + "/fst/\", \"acousticsModel\": \"" +
                            resources + "/mdl/nnet2-half.mdl\", \"data_path\": \"" + resources + "\"}");
        const Event event = mListener->WaitFor(ENGINE_EVENT_INIT_RESULT, ENGINE_EVENT_INIT_RESULT);
        if (event.first == 0) {
            std::cerr << "murmel-figures: the engine could not use " << resources << "\n";
        }
        return event.first != 0;
    }

    bool Start(int scenario = SCENARIO_KWS_NORMAL) {
        mListener->ResetLevels();
        mEngine->StartRecognize("{\"scenario_type\": " + std::to_string(scenario) + "}");
        // A recognition that ran past its time limit sends ENGINE_ERROR_TIMEOUT after its result.
        Event event{};
        do {
            event = mListener->WaitFor(ENGINE_EVENT_RECOGNITION_STARTED, ENGINE_EVENT_ERROR);
        } while (event.type == ENGINE_EVENT_ERROR && event.first == ENGINE_ERROR_TIMEOUT);
        if (event.type == ENGINE_EVENT_ERROR) {
            std::cerr << "murmel-figures: the recognition did not start (error " << event.first << ")\n";
        }
        return event.type == ENGINE_EVENT_RECOGNITION_STARTED;
    }

    // Decodes the audio as fast as the engine takes it, keeping at most kBuffersAhead buffers ahead of the
    // level events. Starts again where the engine had got to whenever it ends a recognition by itself, so
    // that all the audio is searched. Unconfident results go to `unconfident` when it is given. Returns
    // false if a recognition did not start.
    bool Spot(AudioFile& audio, std::vector<Wake>& wakes, std::vector<Wake>* unconfident = nullptr) {
        size_t recognitionStart = 0;  // samples of `audio` before this recognition
        size_t written = 0;           // samples of this recognition
        bool endOfInput = false;
        if (!Start()) {
            return false;
        }
        for (;;) {
            const size_t buffers = written / kBufferSamples;
            const size_t levels = endOfInput                ? SIZE_MAX
                                  : buffers < kBuffersAhead ? 0
                                                            : buffers - kBuffersAhead + 1;
            const std::optional<Event> event = mListener->Wait(levels);
            if (event) {
                const size_t taken = std::min(mListener->Levels() * kBufferSamples, written);
                const double seconds = static_cast<double>(recognitionStart + taken) / kSampleRate;
                const std::string type =
                    event->type == ENGINE_EVENT_RESULT ? Field(event->text, "result_type") : std::string();
                if (type == "wakeup") {
                    wakes.push_back({seconds, Field(event->text, "word"), Field(event->text, "score")});
                } else if (type == "unconfident" && unconfident != nullptr) {
                    unconfident->push_back({seconds, {}, Field(event->text, "score")});
                } else if (event->type == ENGINE_EVENT_RECOGNITION_END) {
                    if (endOfInput && written - taken < kBufferSamples) {
                        return true;
                    }
                    recognitionStart += taken;
                    written = 0;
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
            const size_t count = audio.Read(recognitionStart + written, mBuffer.data(), mBuffer.size());
            if (count == 0) {
                endOfInput = true;
                unsigned char none = 0;
                mEngine->WriteAudio(&none, 0, 0, 0);
                continue;
            }
            Write(mBuffer.data(), count);
            written += count;
        }
    }

    void Write(const short* samples, size_t count) {
        const int bytes = static_cast<int>(count * sizeof(short));
        mEngine->WriteAudio(reinterpret_cast<unsigned char*>(const_cast<short*>(samples)), bytes, 0, bytes);
    }

    void Stop() { mEngine->StopRecognize(); }

    Listener& Events() { return *mListener; }

private:
    std::unique_ptr<AsrEngine, void (*)(AsrEngine*)> mEngine;
    std::shared_ptr<Listener> mListener;
    std::vector<short> mBuffer = std::vector<short>(kBufferSamples);
};

void PrintWakes(const std::string& name, const std::vector<Wake>& wakes) {
    for (const Wake& wake : wakes) {
        std::printf("wake\t%s\t%.2f\t%s\t%s\n", name.c_str(), wake.seconds, wake.word.c_str(),
                    wake.score.c_str());
    }
}

void PrintUnconfident(const std::string& name, const std::vector<Wake>& results) {
    for (const Wake& result : results) {
        std::printf("unconfident\t%s\t%.2f\t%s\n", name.c_str(), result.seconds, result.score.c_str());
    }
}

// Quiet noise, about 70 dB below full scale: what a microphone gives in a silent room.
std::vector<short> Quiet(size_t samples) {
    std::vector<short> quiet(samples);
    uint32_t state = 12345;
    for (short& sample : quiet) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<short>(static_cast<int>(state >> 27) - 16);
    }
    return quiet;
}

// ---- Commands ----

// Each engine runs in its own thread and decodes every file; the first engine's wake-ups are printed.
int Fast(const std::string& resources, int engineCount, const std::vector<std::string>& files) {
    // Each engine reads the files through handles of its own.
    std::vector<std::vector<std::unique_ptr<AudioFile>>> audio(static_cast<size_t>(engineCount));
    for (auto& handles : audio) {
        for (const std::string& file : files) {
            handles.push_back(AudioFile::Open(file));
            if (handles.back() == nullptr) {
                return 2;
            }
        }
    }
    double seconds = 0;
    for (const auto& file : audio.front()) {
        seconds += file->Seconds();
    }
    std::vector<std::unique_ptr<Engine>> engines;
    for (int i = 0; i < engineCount; ++i) {
        engines.push_back(std::make_unique<Engine>());
        if (!engines.back()->Init(resources, SCENARIO_KWS_NORMAL, 1)) {
            return 1;
        }
    }
    const double processorBefore = ProcessorSeconds();
    const auto wallBefore = Clock::now();
    std::vector<std::vector<std::vector<Wake>>> wakes(engines.size(),
                                                      std::vector<std::vector<Wake>>(files.size()));
    std::vector<std::vector<Wake>> unconfident(files.size());  // the first engine's
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (size_t e = 0; e < engines.size(); ++e) {
        threads.emplace_back([&, e] {
            for (size_t f = 0; f < files.size(); ++f) {
                if (!engines[e]->Spot(*audio[e][f], wakes[e][f], e == 0 ? &unconfident[f] : nullptr)) {
                    failed = true;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double processor = ProcessorSeconds() - processorBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    for (size_t f = 0; f < files.size(); ++f) {
        PrintWakes(files[f], wakes[0][f]);
        PrintUnconfident(files[f], unconfident[f]);
    }
    size_t differing = 0;
    for (size_t e = 1; e < engines.size(); ++e) {
        for (size_t f = 0; f < files.size(); ++f) {
            differing += wakes[e][f].size() != wakes[0][f].size();
        }
    }
    engines.clear();
    Figure("engines", engineCount);
    Figure("audio_seconds", seconds);
    Figure("decode_processor_seconds", processor);
    Figure("decode_wall_seconds", wall);
    Figure("process_processor_seconds", ProcessorSeconds());
    Figure("peak_rss_kb", static_cast<double>(StatusField("VmHWM")));
    Figure("files_differing_between_engines", static_cast<double>(differing));
    return failed ? 1 : 0;
}

// The time from StartRecognize to its event, over several starts; then the processor time of a started
// engine that is written quiet audio in real time.
int Idle(const std::string& resources, double seconds) {
    Engine engine;
    if (!engine.Init(resources, SCENARIO_KWS_NORMAL, 1)) {
        return 1;
    }
    constexpr int kStarts = 20;
    std::vector<double> latencies;
    for (int i = 0; i < kStarts; ++i) {
        const auto before = Clock::now();
        if (!engine.Start()) {
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        engine.Stop();
    }
    std::sort(latencies.begin(), latencies.end());
    Figure("start_ms_median", latencies[latencies.size() / 2]);
    Figure("start_ms_max", latencies.back());

    if (!engine.Start()) {
        return 1;
    }
    const std::vector<short> quiet = Quiet(kBufferSamples);
    const size_t buffers = static_cast<size_t>(seconds * kSampleRate / kBufferSamples);
    const double processorBefore = ProcessorSeconds();
    const auto wallBefore = Clock::now();
    auto due = wallBefore;
    for (size_t i = 0; i < buffers; ++i) {
        engine.Write(quiet.data(), quiet.size());
        due += std::chrono::milliseconds(40);
        std::this_thread::sleep_until(due);
        while (const std::optional<Event> event = engine.Events().Poll()) {
            if (event->type == ENGINE_EVENT_RECOGNITION_END && !engine.Start()) {
                return 1;
            }
        }
    }
    const double processor = ProcessorSeconds() - processorBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    engine.Stop();
    Figure("idle_core_percent", 100 * processor / wall);
    Figure("peak_rss_kb", static_cast<double>(StatusField("VmHWM")));
    return 0;
}

// One multi-channel recognition, every channel fed the same file, in real time.
int Live(const std::string& resources, int channels, const std::string& file) {
    const std::unique_ptr<AudioFile> audio = AudioFile::Open(file);
    if (audio == nullptr) {
        return 2;
    }
    Engine engine;
    if (!engine.Init(resources, kMultiChannelScenario, channels) || !engine.Start(kMultiChannelScenario)) {
        return 1;
    }
    std::vector<short> block(kBlockSamples);
    std::vector<short> blocks(static_cast<size_t>(channels) * kBlockSamples);
    size_t wakes = 0;
    const double processorBefore = ProcessorSeconds();
    const auto wallBefore = Clock::now();
    auto due = wallBefore;
    for (size_t from = 0; from < audio->Samples(); from += kBlockSamples) {
        const size_t count = audio->Read(from, block.data(), block.size());
        std::fill(block.begin() + static_cast<long>(count), block.end(), 0);
        for (int c = 0; c < channels; ++c) {
            std::copy(block.begin(), block.end(), blocks.begin() + c * static_cast<long>(kBlockSamples));
        }
        engine.Write(blocks.data(), blocks.size());
        due += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(due);
        while (const std::optional<Event> event = engine.Events().Poll()) {
            wakes += event->type == ENGINE_EVENT_RESULT && Field(event->text, "result_type") == "wakeup";
        }
    }
    const double processor = ProcessorSeconds() - processorBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    engine.Stop();
    Figure("channels", channels);
    Figure("live_core_percent", 100 * processor / wall);
    Figure("live_wakes", static_cast<double>(wakes));
    Figure("peak_rss_kb", static_cast<double>(StatusField("VmHWM")));
    return 0;
}

// The file over and over until `hours` of audio have gone through one engine; the state of the process is
// printed after the first pass and twenty times more, and the passes whose wake-ups differ from the first's
// are counted.
int Endure(const std::string& resources, double hours, const std::string& file) {
    const std::unique_ptr<AudioFile> audio = AudioFile::Open(file);
    if (audio == nullptr) {
        return 2;
    }
    Engine engine;
    if (!engine.Init(resources, SCENARIO_KWS_NORMAL, 1)) {
        return 1;
    }
    const auto passes = static_cast<size_t>(std::llround(hours * 3600 / audio->Seconds()));
    constexpr size_t kSamples = 20;  // of the state of the process, spread over the run
    const size_t passesPerSample = std::max<size_t>(1, passes / kSamples);
    std::vector<Wake> first;
    std::vector<Wake> last;
    size_t differing = 0;
    ProcessState afterFirst;
    long maxRss = 0;
    for (size_t pass = 0; pass < passes; ++pass) {
        std::vector<Wake> wakes;
        if (!engine.Spot(*audio, wakes)) {
            return 1;
        }
        if (pass == 0) {
            first = wakes;
            afterFirst = ProcessState();
        }
        differing += wakes.size() != first.size();
        last = wakes;
        if ((pass + 1) % passesPerSample == 0 || pass + 1 == passes) {
            const ProcessState state;
            maxRss = std::max(maxRss, state.rssKb);
            std::printf("state\t%.2f h\trss_kb %ld\tthreads %ld\tfds %ld\n",
                        static_cast<double>(pass + 1) * audio->Seconds() / 3600, state.rssKb, state.threads,
                        state.files);
            std::fflush(stdout);
        }
    }
    PrintWakes(file + "#first", first);
    PrintWakes(file + "#last", last);
    Figure("endure_hours", static_cast<double>(passes) * audio->Seconds() / 3600);
    Figure("endure_passes", static_cast<double>(passes));
    Figure("endure_passes_differing", static_cast<double>(differing));
    Figure("endure_first_wakes", static_cast<double>(first.size()));
    Figure("endure_last_wakes", static_cast<double>(last.size()));
    Figures("endure_start", afterFirst);
    Figures("endure_end", ProcessState());
    Figure("endure_max_rss_kb", static_cast<double>(maxRss));
    Figure("process_processor_seconds", ProcessorSeconds());
    return 0;
}

// Whole engine lives, each given the file; the state of the process is printed after the first ten rounds
// (once every cache is warm) and at the end.
int Rounds(const std::string& resources, int rounds, const std::string& file) {
    const std::unique_ptr<AudioFile> audio = AudioFile::Open(file);
    if (audio == nullptr) {
        return 2;
    }
    constexpr int kWarmRounds = 10;
    ProcessState warm;
    size_t firstWakes = 0;
    size_t lastWakes = 0;
    int roundsWithout = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Wake> wakes;
        {
            Engine engine;
            if (!engine.Init(resources, SCENARIO_KWS_NORMAL, 1) || !engine.Spot(*audio, wakes)) {
                return 1;
            }
            engine.Stop();
        }
        if (round == 0) {
            firstWakes = wakes.size();
        }
        lastWakes = wakes.size();
        roundsWithout += wakes.empty();
        if (round + 1 == kWarmRounds) {
            warm = ProcessState();
        }
    }
    Figure("rounds", rounds);
    Figure("rounds_first_wakes", static_cast<double>(firstWakes));
    Figure("rounds_last_wakes", static_cast<double>(lastWakes));
    Figure("rounds_without_wake", roundsWithout);
    Figures("rounds_warm", warm);
    Figures("rounds_end", ProcessState());
    Figure("process_processor_seconds", ProcessorSeconds());
    return 0;
}

std::string DefaultResources() {
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return "resources";
    }
    std::string exe(path.data(), static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/')) + "/../resources";
}

int Run(int argc, char** argv) {
    CLI::App app{"Measures libmurmel for scripts/bench."};
    app.require_subcommand(1);
    std::string resources = DefaultResources();
    app.add_option("--resources", resources, "The resource folder")->capture_default_str();
    std::vector<std::string> files;
    std::string file;
    int engines = 1;
    double seconds = 60;
    int channels = 1;
    double hours = 10;
    int rounds = 2000;
    CLI::App* fast = app.add_subcommand("fast", "Decode the files as fast as the engines take them");
    fast->add_option("--engines", engines)->check(CLI::Range(1, 5));
    fast->add_option("FILE", files)->required();
    CLI::App* idle = app.add_subcommand("idle", "Start latency, and a started engine fed quiet in real time");
    idle->add_option("--seconds", seconds)->check(CLI::PositiveNumber);
    CLI::App* live = app.add_subcommand("live", "One multi-channel recognition fed the file in real time");
    live->add_option("--channels", channels)->check(CLI::Range(1, 5));
    live->add_option("FILE", file)->required();
    CLI::App* endure = app.add_subcommand("endure", "The file over and over, as fast as the engine takes it");
    endure->add_option("--hours", hours)->check(CLI::PositiveNumber);
    endure->add_option("FILE", file)->required();
    CLI::App* round =
        app.add_subcommand("rounds", "Rounds of create, initialise, start, write, stop, destroy");
    round->add_option("--rounds", rounds)->check(CLI::PositiveNumber);
    round->add_option("FILE", file)->required();
    CLI11_PARSE(app, argc, argv);

    if (access((resources + "/wakeup_config.json").c_str(), R_OK) != 0) {
        std::cerr << "murmel-figures: " << resources << " is not a resource folder\n";
        return 2;
    }
    if (fast->parsed()) {
        return Fast(resources, engines, files);
    }
    if (idle->parsed()) {
        return Idle(resources, seconds);
    }
    if (live->parsed()) {
        return Live(resources, channels, file);
    }
    if (endure->parsed()) {
        return Endure(resources, hours, file);
    }
    return Rounds(resources, rounds, file);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("KESTREL_LEVEL", "8", 0);
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "murmel-figures: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "murmel-figures: an unknown exception\n";
    }
    return 1;
}
