// Encrypted models as outside bytes, through the model-decryption path that the NPU computers take: a
// file whose tail is decrypted in place, and a buffer decrypted whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "compute/ComputerConfig.h"
#include "compute/ModelCrypto.h"

using namespace AudioEngine::Speech;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool created = Asr::ModelCrypto::CreateModelCrypto();
    if (!created) {
        std::abort();
    }
    Utils::NnetDecryptConfig config;
    Asr::ModelCrypto::InitNnetDecryptConfig(config);
    unsigned length = 0;
    config.decryptFile(MurmelFuzz::WriteInput(data, size, "model.enc"), length);
    config.decryptBuffer(std::vector<unsigned char>(data, data + size), length);
    return 0;
}
