#include "compute/ModelFile.h"

#include <climits>
#include <fstream>

#include "support/FileUtil.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Utils {

ModelFile ModelFile::Read(const std::string& path) {
    std::ifstream file = FileUtil::OpenForReading(path);
    if (!file.seekg(0, std::ios::end)) {
        return {Status::kCannotOpen};
    }
    const std::streamoff size = file.tellg();
    if (size < 1) {
        return {Status::kEmpty};
    }
    auto data = size <= INT_MAX ? MakeSharedArrayNoThrow<char>(static_cast<int>(size)) : nullptr;
    if (!data) {
        return {Status::kNoMemory};
    }
    if (!file.seekg(0).read(data.get(), size)) {
        return {Status::kCannotRead};
    }
    return {Status::kOk, std::move(data), static_cast<unsigned>(size)};
}

}  // namespace AudioEngine::Speech::Utils
