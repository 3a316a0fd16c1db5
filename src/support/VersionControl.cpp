#include "support/VersionControl.h"

#include <algorithm>
#include <fstream>

#include "support/FileUtil.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "VersionControl";
constexpr std::streamoff kMaxTrailerBytes = 128;

std::string ReadTail(std::ifstream& file) {
    const std::streamoff size = file.seekg(0, std::ios::end).tellg();
    const std::streamoff length = std::clamp<std::streamoff>(size, 0, kMaxTrailerBytes);
    std::string tail(length, '\0');
    file.seekg(size - length).read(tail.data(), length);
    tail.resize(file.gcount());
    return tail;
}

}  // namespace

bool VersionControl::HasModelVersion(const std::string& path) {
    std::ifstream file = FileUtil::OpenForReading(path);
    if (!file) {
        return false;
    }
    const std::string tail = ReadTail(file);
    const size_t start = tail.rfind('<');
    return start != std::string::npos && tail.compare(start, kVersionTag.size(), kVersionTag) == 0;
}

bool VersionControl::GetModelVersion(const std::string& path, std::string& version) {
    const std::string realPath = FileUtil::GetRealPath(path);
    if (realPath.empty()) {
        LOGE("path error");
        return false;
    }
    std::ifstream file = FileUtil::OpenForReading(realPath);
    if (!file) {
        LOGE("model cannot open");
        return false;
    }
    const std::string tail = ReadTail(file);
    const size_t start = tail.rfind('<');
    if (start == std::string::npos) {
        LOGE("cannot find version info");
        return false;
    }
    if (tail.compare(start, kVersionTag.size(), kVersionTag) != 0) {
        LOGE("can't find version info");
        return false;
    }
    version = tail.substr(start);
    LOGI("get_model_version exit version: %{public}s", version.c_str());
    return true;
}

VersionCheck VersionControl::CheckModelVersion(const ModelPath& paths, bool checkTree) {
    std::string modelVersion;
    std::string otherVersion;
    if (!GetModelVersion(paths.acousticModel, modelVersion)) {
        LOGE("fail to get acoustic model version");
        return VERSION_UNREADABLE;
    }
    if (!GetModelVersion(paths.graph, otherVersion)) {
        LOGE("fail to get fst version");
        return VERSION_UNREADABLE;
    }
    if (otherVersion != modelVersion) {
        LOGE("model version does not match, need update");
        return VERSION_GRAPH_DIFFERS;
    }
    if (!checkTree) {
        return VERSION_MATCH;
    }
    if (!GetModelVersion(paths.tree, otherVersion)) {
        LOGE("check tree fail, can't get tree version");
        return VERSION_UNREADABLE;
    }
    if (otherVersion != modelVersion) {
        LOGE("check tree fail, tree version does not match");
        return VERSION_TREE_DIFFERS;
    }
    return VERSION_MATCH;
}

bool VersionControl::AddSingleModelVersion(const std::string& path, const std::string& version,
                                           bool newlineFirst) {
    if (!FileUtil::FileExist(path)) {
        LOGE("files is not exist");
        return false;
    }
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) {
        LOGE("model cannot open");
        return false;
    }
    file << (newlineFirst ? "\n" : "") << version;
    file.close();
    if (!file) {
        LOGE("write version failed");
        return false;
    }
    return true;
}

bool VersionControl::AddModelVersion(const std::string& model, const std::string& fst,
                                     const std::string& vocab, const std::string& cfg,
                                     const std::string& w2p) {
    for (const std::string* path : {&model, &fst, &vocab, &cfg, &w2p}) {
        if (!FileUtil::FileExist(*path)) {
            LOGE("path is invalid, files are not exist");
            return false;
        }
    }
    std::string version;
    if (!GetModelVersion(model, version)) {
        LOGE("fail to get model version");
        return false;
    }
    // The two text files already end in a line feed.
    const struct {
        const char* name;
        const std::string& path;
        bool newlineFirst;
    } files[] = {{"fst", fst, true}, {"vocab", vocab, false}, {"cfg", cfg, false}, {"w2p", w2p, true}};
    for (const auto& file : files) {
        if (!AddSingleModelVersion(file.path, version, file.newlineFirst)) {
            LOGE("fail to add %{public}s version", file.name);
            return false;
        }
    }
    return true;
}

}  // namespace AudioEngine::Speech::Utils
