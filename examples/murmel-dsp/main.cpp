// murmel-dsp: makes the DSP wake-up model for a phrase.
//
//     murmel-dsp [--resources DIR] [--model FILE] [--phrase TEXT --pinyin TEXT --phones NAMES] DESTINATION
//
// The builder owns its output folder and empties it when it is released, so the host gives it a fresh
// folder of its own and copies the file out before Release().
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <murmel/AcousticPrunerWrapper.h>

namespace {

namespace fs = std::filesystem;
using namespace AudioEngine::Asr;

// The ids of position-tagged phone names, from the resource folder's "phones.txt".
bool PhoneIds(const std::string& phonesPath, const std::string& names, std::vector<int32_t>& ids) {
    // Later entries win when a name is listed twice. Reading stops at the first entry that is not
    // a name followed by a number, and a file that cannot be opened leaves the table empty, so the
    // first wanted name is then reported as missing.
    std::map<std::string, int32_t> table;
    std::ifstream in(phonesPath);
    std::string name;
    for (int32_t id = 0; in >> name >> id;) {
        table[name] = id;
    }
    std::istringstream wanted(names);
    while (wanted >> name) {
        const auto found = table.find(name);
        if (found == table.end()) {
            std::cerr << "murmel-dsp: no phone " << name << " in " << phonesPath << "\n";
            return false;
        }
        // Order and repeats are kept: the default phones are 8 names, 6 of them distinct, and give
        // 8 ids.
        ids.push_back(found->second);
    }
    // A blank list of names counts as failure. The test relies on the caller passing an empty
    // vector, because ids are only ever appended.
    return !ids.empty();
}

int MakeDspModel(int argc, char** argv) {
    CLI::App app("Makes the DSP wake-up model for a phrase");
    std::string resources = MURMEL_RESOURCES "/dsp/chn/kws";
    std::string model = MURMEL_RESOURCES "/mdl/nnet2.mdl";
    // These three defaults describe the same phrase and have to change together: 4 characters, 4
    // syllables, and 2 phones for each syllable, 8 in all.
    std::string phrase = "柯瓦柯瓦";
    std::string pinyin = "柯(ke1)^瓦(wa1)^柯(ke1)^瓦(wa1)";
    std::string phones = "K_B EH1_I W_I AA1_I K_I EH1_I W_I AA1_E";
    std::string destination;
    int pruneType = AudioEngine::Speech::Utils::PRUNE_TYPE_PRUNED;
    int modelType = MULTI_MODEL_AEC;
    app.add_option("--resources", resources, "the resource folder")->check(CLI::ExistingDirectory);
    app.add_option("--model", model, "the nnet2 acoustic model")->check(CLI::ExistingFile);
    app.add_option("--phrase", phrase, "the wake phrase");
    app.add_option("--pinyin", pinyin, "its characters and syllables, as 你(ni3)^好(hao3)");
    app.add_option("--phones", phones, "its position-tagged phones");
    app.add_option("--prune-type", pruneType,
                   "0 pruned, 1 whole model, 2 NAS, 3-5 with the end-to-end section");
    app.add_option("--model-type", modelType, "0 aec, 1 driveMode, 2 pcOffice, 3 low power");
    app.add_option("destination", destination, "where the DSP file goes")->required();
    // The macro returns from this function on a bad command line or on --help, before anything has
    // been created on disk.
    CLI11_PARSE(app, argc, argv);

    AcWrapperInfo info;
    info.mResPath = resources;
    info.mAcousticModelPath = model;
    info.mPruneType = static_cast<AudioEngine::Speech::Utils::PruneType>(pruneType);
    info.mMultiModelType = static_cast<MultiModelType>(modelType);
    info.mAcousticFeature[FEATURE_PLAIN_RESOURCES] = true;
    // The three lists run in parallel, one entry each for the single phrase; the empty id list
    // added last is filled in place by PhoneIds.
    info.mWakeupWords = {phrase};
    info.mPinyinList = {pinyin};
    info.mPhoneIdList.emplace_back();
    if (!PhoneIds(resources + "/phones.txt", phones, info.mPhoneIdList.back())) {
        return EXIT_FAILURE;
    }

    std::error_code error;
    fs::path folder = fs::temp_directory_path() / "murmel-dsp-XXXXXX";
    std::string pattern = folder.string();
    // mkdtemp creates the folder and replaces the X's inside the string itself, so from here on
    // "pattern" holds the real path while "folder" still holds the template.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("murmel-dsp: mkdtemp");
        return EXIT_FAILURE;
    }
    info.mOutPath = pattern;

    AcousticPrunerWrapper builder;
    bool made = builder.Create(false, false) && builder.Prune(info);
    if (made) {
        // With an error code the copy returns false instead of throwing, so a failed copy still
        // reaches the release and removal below.
        made = fs::copy_file(fs::path(pattern) / "wakeup_dsp_config", destination,
                             fs::copy_options::overwrite_existing, error);
    }
    builder.Release();  // empties the output folder
    // This call overwrites "error", which is why the outcome is carried in "made".
    fs::remove_all(pattern, error);
    if (!made) {
        std::cerr << "murmel-dsp: no DSP model for " << phrase << "\n";
        return EXIT_FAILURE;
    }
    std::cout << destination << ": " << fs::file_size(destination, error) << " bytes for " << phrase << "\n";
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return MakeDspModel(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "murmel-dsp: " << error.what() << "\n";
        return EXIT_FAILURE;
    }
}
