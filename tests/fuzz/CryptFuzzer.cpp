// Encrypted resources as outside bytes: decrypted in memory and from a file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <murmel/Crypt.h>

#include "FuzzInput.h"

using AudioEngine::Speech::Utils::Crypt;

namespace {

// Passes one input to Crypt three ways: as a buffer, as a pair of equally long buffers, and as a
// file. Each buffer argument filled from the input is a fresh heap copy, so writing to it cannot
// alter the fuzzer's own bytes.
std::shared_ptr<char> Copy(const uint8_t* data, size_t size) {
    std::shared_ptr<char> buffer(new char[size + 1], std::default_delete<char[]>());
    std::memcpy(buffer.get(), data, size);
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Crypt crypt;
    const auto length = static_cast<unsigned int>(size);
    unsigned int plainLength = 0;
    crypt.DecryptBuffer(Copy(data, size), length, plainLength);
    crypt.Decrypt(Copy(data, size), length, Copy(data, size), length);

    // The first byte also sets the stated output size, 0 to 255.
    const unsigned int outputSize = size > 0 ? data[0] : 0;
    crypt.Decrypt(MurmelFuzz::WriteInput(data, size, "resource.enc"),
                  std::shared_ptr<char>(new char[outputSize + 1], std::default_delete<char[]>()), outputSize,
                  plainLength);
    return 0;
}
