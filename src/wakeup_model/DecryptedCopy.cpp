/*
 * Makes a plain copy of a resource on demand and returns its path whether or not the copy could be
 * made, so callers learn of a failure on opening it.
 */
#include "wakeup_model/DecryptedCopy.h"

#include <sys/stat.h>

#include <cerrno>

#include <murmel/Crypt.h>

#include "support/AsrConstant.h"
#include "support/FileUtil.h"
#include "support/Log.h"

namespace AudioEngine::Asr {
namespace {

constexpr char kLogTag[] = "AcousticPruner";

}  // namespace

std::string GetDecryptedCopy(const std::string& resourceFolder, const std::string& outputFolder,
                             const std::string& name) {
    const std::string folder = outputFolder + Speech::Asr::kDecryptDir;
    std::string copy = folder + name;
    // EEXIST is accepted because the folder remains from earlier calls.
    if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        LOGE("make decrypt dir failed: %{public}d", errno);
    } else if (!Speech::Utils::FileUtil::FileExist(copy)) {
        Speech::Utils::Crypt().Decrypt(resourceFolder + name, copy);
    }
    return copy;
}

}  // namespace AudioEngine::Asr
