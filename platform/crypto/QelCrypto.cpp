// A stand-in for the device's model-decryption library. Both entry points return 0 for success.
#include <fstream>
#include <iterator>

#include "ToyCipher.h"

#pragma GCC visibility push(default)
extern "C" {

int LoadEncryptedModelFromBuffer(const std::vector<uint8_t>& encrypted, std::vector<uint8_t>& plain) {
    return ToyCipher::DecryptTail(encrypted, plain) ? 0 : 1;
}

int LoadEncryptedModelFromFile(const std::string& path, std::vector<uint8_t>& plain) {
    std::ifstream file(path, std::ios::binary);
    return LoadEncryptedModelFromBuffer({std::istreambuf_iterator<char>(file), {}}, plain);
}
}
#pragma GCC visibility pop
