// Graph builds on the device: keyword graphs of the sample's phrases and of a host's long list, and a
// grammar with a slot of the host's names.
#include <sys/resource.h>

#include <sstream>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <murmel/LexiconInfo.h>

#include "graph/build/Lexicon.h"
#include "kit/Files.h"
#include "kit/TestResources.h"

namespace AudioEngine::Speech::Asr {
namespace {

std::string Resources() {
    return TestKit::BuildPath("resources");
}

LexiconInfo Request(const std::string& out) {
    LexiconInfo info;
    info.mLexiconPath = out;
    info.mResourcePath = Resources();
    info.mInstructionPaths[LexiconInfo::kAcousticModelPath] = Resources() + "/mdl/nnet2.mdl";
    info.mOptionFlags[LexiconInfo::kTreeIsPlain] = true;
    info.mWakeupWord = "柯瓦柯瓦";
    return info;
}

// Distinct three-character names from the first characters of the Chinese dictionary. Names of one
// length keep the work per name the same, so that the times of the three sizes compare.
std::vector<std::string> Names(size_t count) {
    std::istringstream lines(TestKit::ReadFile(TestKit::SamplePath("dict/g2p.txt")));
    std::vector<std::string> characters;
    for (std::string line; std::getline(lines, line) && characters.size() < 60;) {
        const std::string character = line.substr(0, line.find('\t'));
        if (character.size() == 3 && (characters.empty() || characters.back() != character)) {
            characters.push_back(character);
        }
    }
    std::vector<std::string> names;
    const size_t n = characters.size();
    for (size_t i = 0; names.size() < count; ++i) {
        names.push_back(characters[i % n] + characters[(i / n) % n] + characters[(i / (n * n)) % n]);
    }
    return names;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The keyword graph of `phrases` with the sample's fillers, as an update in instruction mode builds it.
void KeywordGraph(benchmark::State& state, const std::vector<std::string>& phrases) {
    const TestKit::TempDir out;
    Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
    LexiconInfo info = Request(out.Path() + "/");
    info.mInstructionMode = true;
    info.mScene = 7;
    info.mResourcePath = Resources() + "/condict/";
    info.mInstructionPaths[LexiconInfo::kDecryptFolder] = out.Path();
    info.mInstructionPaths[LexiconInfo::kCommandFileName] = "fillers.txt";
    info.mOptionFlags[LexiconInfo::kCommandFileIsPlain] = true;
    info.mWordList = phrases;
    info.mFstParamFlag = true;
    for (auto _ : state) {
        if (lexicon.Update(info) != 0) {
            state.SkipWithError("update failed");
        }
    }
    state.counters["peak_MB"] = static_cast<double>(PeakKilobytes()) / 1024;
}

void SampleKeywordGraph(benchmark::State& state) {
    KeywordGraph(state, {"柯瓦柯瓦", "打开客厅灯"});
}

// A host's list of long phrases. A thousand make a graph of about 330,000 states before it is determinised.
void LongPhrasesKeywordGraph(benchmark::State& state) {
    KeywordGraph(state, TestKit::LongSamplePhrases(static_cast<size_t>(state.range(0))));
}

void GrammarWithNames(benchmark::State& state) {
    const TestKit::TempDir out;
    Lexicon lexicon(LEXICON_TYPE_FST_MAKE);
    LexiconInfo info = Request(out.Path());
    info.mScene = 6;
    Json::Value root;
    Json::Value& names = root["lexicon"]["<contact>"];
    for (const std::string& name : Names(static_cast<size_t>(state.range(0)))) {
        names.append(name);
    }
    info.mRequestJson = Json::FastWriter().write(root);
    for (auto _ : state) {
        if (lexicon.Update(info) != 0) {
            state.SkipWithError("update failed");
        }
    }
    state.counters["peak_MB"] = static_cast<double>(PeakKilobytes()) / 1024;
    state.SetComplexityN(state.range(0));
}

BENCHMARK(SampleKeywordGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(LongPhrasesKeywordGraph)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(GrammarWithNames)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace AudioEngine::Speech::Asr
