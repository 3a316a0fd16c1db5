/*
 * Sets up a conformer device on disk and finds out which phrases wake it. Prepare fills the
 * resources and remembers the lexicon folder as a map of names to contents, from which
 * RestoreLexicon can rebuild it after a test's updates. Woken then plays phrases through
 * StandIn::Hear and sorts the results into expected wake-ups and all others.
 */
#include "kit/ConformerDevice.h"

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "kit/Files.h"

namespace TestKit::Conformer {

Phrase DefaultWakePhrase() {
    return {"柯瓦柯瓦", DefaultPhrase()};
}

Phrase OwnPhrase() {
    return {"柯打开柯", Units({1, 3, 4, 1})};
}

Phrase OtherPhrase() {
    return {"柯开打柯", Units({1, 4, 3, 1})};
}

const std::vector<Phrase>& WalkPhrases() {
    // The default phrase must stay first, since kDefaultWalkPhrase is its index.
    static const std::vector<Phrase> phrases = {DefaultWakePhrase(), OwnPhrase(), OtherPhrase()};
    return phrases;
}

namespace fs = std::filesystem;
using AudioEngine::Speech::Asr::LexiconInfo;

void Device::Prepare(Search search, Placement placement) {
    mSearch = search;
    mPlacement = placement;
    mLexicon = placement == Placement::kShippedFolder ? "fst/" : "lexicon/";
    AddDictionaries(resources);
    // The graph is compiled from the dictionaries, so they are written first. On failure the
    // assertion leaves Prepare at once, with mPrepared still unset.
    ASSERT_TRUE(ShipConformerGraph());
    SetSearch(search);
    fs::create_directories(LexiconPath());
    // Taken last, so that with kShippedFolder the snapshot includes the shipped set.
    mPrepared = LexiconTree();
}

Json::Value Device::HostRequest() const {
    Json::Value request = InitRequest();
    request["lexicon_path"] = LexiconPath();
    return request;
}

LexiconInfo Device::Request(const std::string& phrase) const {
    return WakePhraseRequest(resources, phrase, mLexicon);
}

Device::Tree Device::LexiconTree() const {
    return FolderTree(LexiconPath());
}

void Device::RestoreLexicon(const Tree& tree) const {
    RestoreFolder(LexiconPath(), tree);
}

void RestoreFolder(const std::string& folder, const Device::Tree& tree) {
    const std::string link = "(link to ";
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& [name, bytes] : tree) {
        const fs::path path = fs::path(folder) / name;
        if (bytes == "(folder)") {
            fs::create_directories(path);
        } else if (bytes.compare(0, link.size(), link) == 0 && bytes.back() == ')') {
            fs::create_directories(path.parent_path());
            fs::create_symlink(bytes.substr(link.size(), bytes.size() - link.size() - 1), path);
        } else {
            WriteFile(path.string(), bytes);
        }
    }
}

Wakes Device::Woken(TestEngine& engine, const std::vector<Phrase>& phrases) const {
    Wakes wakes;
    for (size_t p = 0; p < phrases.size(); ++p) {
        const std::optional<std::vector<Event>> results = Hear(engine, phrases[p].heard);
        // A failed start ends the walk, but the wake-ups of earlier phrases are kept.
        if (!results) {
            wakes.started = false;
            return wakes;
        }
        for (const Event& event : *results) {
            const Json::Value result = event.Json();
            // Both the type and the text must match: a wake-up with another phrase's text goes to
            // `others`. A phrase that wakes twice is listed twice, and one that gives no result
            // appears in neither list.
            if (result["result_type"] == "wakeup" && result["word"] == phrases[p].text) {
                wakes.woken.push_back(p);
            } else {
                wakes.others.push_back(phrases[p].text + " gives " + result["result_type"].asString() + " " +
                                       result["word"].asString());
            }
        }
    }
    return wakes;
}

}  // namespace TestKit::Conformer
