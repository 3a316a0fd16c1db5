#pragma once

#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

#include <murmel/LexiconInfo.h>

#include "kit/Files.h"

namespace TestKit {

// Throws unless `text` is JSON.
Json::Value ParseJson(const std::string& text);

// A request that builds a keyword graph of `phrases` with the sample's plain fillers and tree, from the
// resources in `folder` into its `lexiconFolder`, stamped with the trailer of the full-precision model.
AudioEngine::Speech::Asr::LexiconInfo SamplePhraseRequest(const std::string& folder,
                                                          std::vector<std::string> phrases, int scene = 401,
                                                          const std::string& lexiconFolder = "fst/");

// `count` distinct phrases of twenty characters, the longest that a keyword build takes whole, from the
// sample's Chinese dictionary. Each begins with a character that the dictionary reads in three ways, so that
// the build keys every phrase three times, and all end alike. A thousand make a graph of about 330,000 states
// before it is determinised: past 273,461, where OpenFst's hash of a state (its number times 7853) leaves
// the range of an int. Their shared ending keeps the graph small after that.
std::vector<std::string> LongSamplePhrases(size_t count);

// A private copy of the sample resource folder, which a test may change and damage.
class TestResources : public TempDir {
public:
    TestResources();

    // Rewrites a JSON file, or makes it.
    void EditJson(const std::string& name, const std::function<void(Json::Value& root)>& edit) const;

    // Sets one position of the parameter set "Recognition" in wakeup_config.json.
    void SetRecognitionParam(int position, const Json::Value& value) const;

    // Has the multi-channel scenarios' composite (405, 407, 408) run the conformer decoder, so that their
    // updates are the conformer's.
    void RunConformerOnSeveralChannels() const;

    // A conformer dictionary set of three units, "ke1", "wa1" and "wa3", in condict/, from which an update
    // with the wake phrase 柯瓦 builds the conformer's graph, words and contexts, beside a composite that
    // runs the conformer (RunConformerOnSeveralChannels).
    void WriteConformerDictionaries() const;

    // A complete InitEngine request on this folder. It names the half-precision model, which a start expects.
    Json::Value InitRequest(int scenario = 401) const;
};

}  // namespace TestKit
