/*
 * Prepares the resource folders, requests and phrases that tests start an engine or a build with.
 * A TestResources copies the built sample folder into its own temporary directory, and its editing
 * methods then change files in that copy. JSON changes go through EditJson(), which reads, edits
 * and writes back the whole file. The free functions build requests and phrases without changing a
 * file.
 */
#include "kit/TestResources.h"

#include <filesystem>
#include <sstream>
#include <utility>

#include <json/reader.h>

namespace TestKit {

namespace fs = std::filesystem;

Json::Value ParseJson(const std::string& text) {
    Json::Value root;
    std::istringstream(text) >> root;
    return root;
}

TestResources::TestResources() {
    fs::copy(BuildPath("resources"), Path(), fs::copy_options::recursive);
    fs::create_directory(*this / "data");
}

void TestResources::EditJson(const std::string& name, const std::function<void(Json::Value&)>& edit) const {
    // A file that does not exist starts as a null value, which becomes an object or an array when
    // the edit first uses it as one.
    Json::Value root = fs::exists(*this / name) ? ParseJson(ReadFile(*this / name)) : Json::Value();
    edit(root);
    Write(name, root.toStyledString());
}

void TestResources::SetRecognitionParam(int position, const Json::Value& value) const {
    EditJson("wakeup_config.json",
             [&](Json::Value& root) { root["AsrParams"]["Recognition"][position] = value; });
}

AudioEngine::Speech::Asr::LexiconInfo SamplePhraseRequest(const std::string& folder,
                                                          std::vector<std::string> phrases, int scene,
                                                          const std::string& lexiconFolder) {
    using AudioEngine::Speech::Asr::LexiconInfo;
    LexiconInfo info;
    info.mInstructionMode = true;
    info.mScene = scene;
    info.mLexiconPath = folder + "/" + lexiconFolder;
    info.mResourcePath = folder + "/condict/";
    info.mInstructionPaths[LexiconInfo::kAcousticModelPath] = folder + "/mdl/nnet2.mdl";
    info.mInstructionPaths[LexiconInfo::kDecryptFolder] = folder + "/data";
    info.mInstructionPaths[LexiconInfo::kCommandFileName] = "fillers.txt";
    info.mOptionFlags[LexiconInfo::kCommandFileIsPlain] = true;
    info.mOptionFlags[LexiconInfo::kTreeIsPlain] = true;
    info.mWordList = std::move(phrases);
    info.mFstParamFlag = true;
    return info;
}

std::vector<std::string> LongSamplePhrases(size_t count) {
    constexpr size_t kCharacters = 20;
    constexpr size_t kCharacterBytes = 3;  // in UTF-8
    // The dictionary lists the readings of a character on lines one after the other.
    std::vector<std::pair<std::string, int>> readings;
    std::istringstream lines(ReadFile(SamplePath("dict/g2p.txt")));
    for (std::string line; std::getline(lines, line);) {
        // The key is what stands before the tab, or the whole line without one. Two Chinese
        // characters take six bytes, so the size check below drops longer words.
        const std::string word = line.substr(0, line.find('\t'));
        if (word.size() != kCharacterBytes) {
            continue;
        }
        // Only neighbouring lines are compared, so the count is right as long as a character's
        // readings stand together.
        if (!readings.empty() && readings.back().first == word) {
            ++readings.back().second;
        } else {
            readings.emplace_back(word, 1);
        }
    }
    std::vector<std::string> threeWays;
    std::vector<std::string> oneWay;
    for (const auto& [character, ways] : readings) {
        if (ways == 3) {
            threeWays.push_back(character);
        } else if (ways == 1) {
            oneWay.push_back(character);
        }
    }
    // Phrase i: a character of three readings and one of one reading, both chosen by i, then one ending
    // that all share and that keeps their graph's determinised form small.
    std::string ending;
    // Takes 18 characters backwards from the second-last, which with the two chosen per phrase
    // makes 20. at() throws if the dictionary has too few.
    for (size_t j = 2; j < kCharacters; ++j) {
        ending += oneWay.at(oneWay.size() - j);
    }
    std::vector<std::string> phrases;
    for (size_t i = 0; i < count; ++i) {
        // With 50 characters of three readings, phrases 0 to 49 share the first character of one
        // reading, and phrase 50 returns to the first of three readings with the second of one. No
        // pair repeats, so the phrases are distinct. At least one character of three readings is
        // needed for the division, and at() throws once the pairs run out.
        phrases.push_back(threeWays.at(i % threeWays.size()) + oneWay.at(i / threeWays.size()) + ending);
    }
    return phrases;
}

void TestResources::RunConformerOnSeveralChannels() const {
    EditJson("wakeup_config.json", [](Json::Value& root) {
        Json::Value row(Json::arrayValue);
        for (const Json::Value& value :
             {Json::Value(7), Json::Value(0), Json::Value(2), Json::Value(0), Json::Value(true)}) {
            row.append(value);
        }
        // Replaces the list, so the new row is the only decoder left in the composite.
        root["CompositeParam"]["DecoderInfo"] = Json::Value(Json::arrayValue);
        root["CompositeParam"]["DecoderInfo"].append(row);
    });
}

void TestResources::WriteConformerDictionaries() const {
    RunConformerOnSeveralChannels();
    Write("condict/kws2_domainDict_24.dat", "<blank> 0\nke1 1\nwa1 2\nwa3 3\n<sos/eos> 4\n");
    Write("condict/kws2_domainDict_28.dat", "ke1 1\nwa1 2\nwa3 3\n");
    Write("condict/kws2_domainDict_27.dat", "\\data\\\n-99 <s>\n-1 ke1\n-1 wa1\n-1 wa3\n");
    // 瓦 has a line for each of its two readings, so 柯瓦 can be read "ke1 wa1" or "ke1 wa3".
    Write("condict/kws2_domainDict_25.dat", "柯\tke1\n瓦\twa1\n瓦\twa3\n");
    Write("condict/kws2_domainDict_26.dat", "wa1 ke1\n");
}

Json::Value TestResources::InitRequest(int scenario) const {
    Json::Value request;
    request["scenario_type"] = scenario;
    request["res_path"] = Path();
    // The default target of SamplePhraseRequest(), so a graph built there is the one that this
    // request names.
    request["lexicon_path"] = *this / "fst/";
    request["acousticsModel"] = *this / "mdl/nnet2-half.mdl";
    request["data_path"] = *this / "data";
    return request;
}

}  // namespace TestKit
