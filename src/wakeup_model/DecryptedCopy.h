#pragma once

#include <string>

namespace AudioEngine::Asr {

// The path of the plain copy of an encrypted resource, `name` beginning with "/". The first call decrypts it
// into "/decryptfile/" below the output folder, which only our user may enter; later calls reuse it.
//
// A failure is logged, and shows when the copy is opened.
std::string GetDecryptedCopy(const std::string& resourceFolder, const std::string& outputFolder,
                             const std::string& name);

}  // namespace AudioEngine::Asr
