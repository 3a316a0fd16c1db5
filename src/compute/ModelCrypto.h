#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compute/ComputerConfig.h"
#include "compute/DeviceLibrary.h"

namespace AudioEngine::Speech::Asr {

// Decrypts models through the device's decryption library, whose path is fixed when we are built. There is
// one instance in the process. Any thread; decryptions may run side by side, and one that is running keeps
// the library open past ReleaseModelCrypto. Failures are logged and give false or an empty pointer.
class ModelCrypto {
public:
    // Opens the library unless it is open already.
    static bool CreateModelCrypto();
    static void ReleaseModelCrypto();

    // Installs the two callbacks, which fail while there is no instance. `enable` is left to the caller.
    static void InitNnetDecryptConfig(Utils::NnetDecryptConfig& config);

    bool Init();

    bool Decrypt(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) const;
    std::shared_ptr<char> Decrypt(const std::vector<unsigned char>& in, unsigned& length) const;

    // Only the tail of a model file is encrypted: its last 96 bytes and a twentieth of the rest.
    std::shared_ptr<char> Decrypt(const std::string& path, unsigned& length) const;

private:
    using DecryptFunction = int(const std::vector<uint8_t>& encrypted, std::vector<uint8_t>& plain);

    bool LoadCryptoLibrary();
    bool LoadCryptoLibFunction();

    Utils::DeviceLibrary mLibrary;
    DecryptFunction* mLoadFromBuffer = nullptr;
};

}  // namespace AudioEngine::Speech::Asr
