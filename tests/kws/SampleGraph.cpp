/*
 * Supplies the post-processor tests with a loaded sample graph, its parameters and best paths
 * built from short phone runs. SampleClipPath reads the recorded runs and word ids of a clip from
 * a text table, and MakePath expands such runs to one arc per frame, taking a transition id for
 * each phone from the sample acoustic model. Files that do not load and clips that are not listed
 * end in an exception, so a test does not go on with half its data.
 */
#include "SampleGraph.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kit/Files.h"

namespace AudioEngine::Speech::Asr::KwsTest {

using TestKit::SamplePath;

// Added to a phone that the model lacks, so each such phone still has its own id: phone 475 would
// become 10475.
constexpr int32_t kForeignTransitionIds = 10000;

std::shared_ptr<SampleGraph> SampleGraph::Load(int scenario, const std::string& w2pPath) {
    auto graph = std::make_shared<SampleGraph>();
    graph->mResourceConfigs.mScenario = scenario;
    const std::string folder = SamplePath("graph/");
    // The order must match the fields of FstPaths, as nothing names them here. The fourth, the
    // pronunciation file, is the one a test can replace.
    const FstPaths paths{folder + "wakeup.fst", folder + "wakeup.txt", folder + "wakeup.cfg",
                         w2pPath.empty() ? folder + "wakeup.w2p" : w2pPath, folder + "wakeup_addr_map.txt"};
    if (!graph->LoadFst(paths)) {
        throw std::runtime_error("the sample graph does not load");
    }
    return graph;
}

// Writes the word count, one 32-bit offset per word and then the 16-bit heap, in the byte order of
// the machine. Offsets count heap elements, not bytes. For an empty word followed by {173, 35}
// they are 0 and 1, and the file has 4 + 8 + 10 = 22 bytes.
void WriteW2p(const std::string& path, const std::vector<std::vector<std::vector<int16_t>>>& words) {
    std::vector<int32_t> offsets;
    std::vector<int16_t> heap;
    for (const auto& pronunciations : words) {
        offsets.push_back(static_cast<int32_t>(heap.size()));
        for (const auto& phones : pronunciations) {
            heap.insert(heap.end(), phones.begin(), phones.end());
            heap.push_back(WordPhoneIndexer::kEndOfPronunciation);
        }
        heap.push_back(WordPhoneIndexer::kEndOfWord);
    }
    std::string bytes;
    const auto count = static_cast<int32_t>(words.size());
    bytes.append(reinterpret_cast<const char*>(&count), sizeof(count));
    bytes.append(reinterpret_cast<const char*>(offsets.data()), offsets.size() * sizeof(int32_t));
    bytes.append(reinterpret_cast<const char*>(heap.data()), heap.size() * sizeof(int16_t));
    TestKit::WriteFile(path, bytes);
}

// Loads a new object on each call, so a test may change thresholds without touching the parameters
// of another.
std::shared_ptr<LocalAsrEngineParams> SampleParams(int scenario) {
    auto params = std::make_shared<LocalAsrEngineParams>();
    if (!params->LoadParams(scenario, TestKit::BuildPath("resources"), false)) {
        throw std::runtime_error("the sample configuration does not load");
    }
    return params;
}

ClipPath SampleClipPath(const std::string& clip) {
    std::ifstream file(SamplePath("clips/best-paths.txt"));
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string name, ids, runs;
        std::getline(fields, name, '\t');
        std::getline(fields, ids, '\t');
        std::getline(fields, runs, '\t');
        if (name != clip) {
            continue;
        }
        ClipPath path;
        std::istringstream idStream(ids);
        for (int id = 0; idStream >> id;) {
            path.wordIds.push_back(id);
        }
        std::istringstream runStream(runs);
        PhoneRun run{};
        char comma = 0;
        // Each run reads as phone, frames and score, such as 1,50,10, with white space between
        // runs. The loop ends at the first triple that does not parse, normally the end of the
        // field.
        while (runStream >> run.phone >> comma >> run.frames >> comma >> run.score) {
            path.runs.push_back(run);
        }
        return path;
    }
    throw std::runtime_error("no best path for " + clip);
}

int32_t TransitionIdOf(int phone) {
    // Read from disk at the first call and kept for the rest of the program, since every run of
    // every path asks for an id.
    static const kaldi::TransitionModel model = [] {
        kaldi::TransitionModel transitions;
        bool binary = false;
        kaldi::Input input(SamplePath("models/nnet2.mdl"), &binary);
        transitions.Read(input.Stream(), binary);
        return transitions;
    }();
    // Kaldi numbers transition ids from 1. The lowest id of the phone is returned, so all frames
    // of a run share one id.
    for (int32_t id = 1; id <= model.NumTransitionIds(); ++id) {
        if (model.TransitionIdToPhone(id) == phone) {
            return id;
        }
    }
    // The multi-channel graphs use phones that the sample model lacks.
    return kForeignTransitionIds + phone;
}

std::vector<PathArc> MakePath(const std::vector<PhoneRun>& runs, const std::vector<int>& wordIds) {
    std::vector<PathArc> path;
    for (const PhoneRun& run : runs) {
        const int32_t transitionId = TransitionIdOf(run.phone);
        for (int frame = 0; frame < run.frames; ++frame) {
            // Spreads the negated score evenly over the run: 50 frames with a score of 10 give
            // -0.2 each. A run of 0 frames adds no arc and never reaches the division.
            path.push_back({transitionId, run.phone, 0, 0, -run.score / static_cast<float>(run.frames)});
        }
    }
    // Word ids go on the leading arcs, one each, whatever phones lie there; ids beyond the end of
    // the path are dropped.
    for (size_t i = 0; i < wordIds.size() && i < path.size(); ++i) {
        path[i].wordId = wordIds[i];
    }
    return path;
}

}  // namespace AudioEngine::Speech::Asr::KwsTest
