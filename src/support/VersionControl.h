#pragma once

#include <string>

namespace AudioEngine::Speech::Utils {

inline constexpr std::string_view kVersionTag = "<Version>";

struct ModelPath {
    std::string acousticModel;
    std::string tree;
    std::string graph;
};

// The results of CheckModelVersion().
enum VersionCheck {
    VERSION_MATCH = 0,
    VERSION_GRAPH_DIFFERS = 1,
    VERSION_TREE_DIFFERS = 2,
    VERSION_UNREADABLE = 3
};

// A graph is only right for the acoustic model that it was compiled against, so both end in the
// same trailer: the text from the file's last "<", which lies in its last 128 bytes and begins
// "<Version>". Stateless.
class VersionControl {
public:
    // The whole trailer, with its tag and its final line feed.
    static bool GetModelVersion(const std::string& path, std::string& version);
    // Whether the file ends in a trailer; false, without a log, also when it cannot be read.
    static bool HasModelVersion(const std::string& path);

    static VersionCheck CheckModelVersion(const ModelPath& paths, bool checkTree);

    // Appends a trailer to an existing file.
    static bool AddSingleModelVersion(const std::string& path, const std::string& version, bool newlineFirst);

    // Appends the model's trailer to the four files of a graph set.
    static bool AddModelVersion(const std::string& model, const std::string& fst, const std::string& vocab,
                                const std::string& cfg, const std::string& w2p);
};

}  // namespace AudioEngine::Speech::Utils
