#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The scrambling that the stand-in for the model-decryption library undoes. It protects nothing: it is
// only enough to make a model unreadable to a loader that skips or misplaces the decryption.
namespace ToyCipher {

// Leads the scrambled bytes.
struct Envelope {
    char magic[12] = "toy-cipher";
    uint32_t plainBytes = 0;  // the result is cut or padded to this
    char padding[80] = {};
};
static_assert(sizeof(Envelope) == 96);

// Its own inverse.
template <typename Bytes>
void Scramble(Bytes& bytes) {
    uint8_t mask = 0;
    for (auto& byte : bytes) {
        byte ^= (mask += 37) | 0x80;
    }
}

// How much of a model stays in the clear.
inline size_t ClearBytes(size_t modelBytes) {
    return static_cast<size_t>(static_cast<double>(modelBytes) * 0.95);
}

inline std::string EncryptTail(std::string plain) {
    Envelope envelope;
    envelope.plainBytes = static_cast<uint32_t>(plain.size());
    Scramble(plain);
    return std::string(reinterpret_cast<const char*>(&envelope), sizeof(envelope)) + plain;
}

inline std::string EncryptModel(const std::string& model) {
    const size_t clear = ClearBytes(model.size());
    return model.substr(0, clear) + EncryptTail(model.substr(clear));
}

inline bool DecryptTail(const std::vector<uint8_t>& encrypted, std::vector<uint8_t>& plain) {
    Envelope envelope;
    if (encrypted.size() < sizeof(envelope) ||
        std::memcmp(encrypted.data(), envelope.magic, sizeof(envelope.magic)) != 0) {
        return false;
    }
    std::memcpy(&envelope, encrypted.data(), sizeof(envelope));
    // Padding is for tests of a result that outgrows its input; a damaged length must not ask for gigabytes.
    if (envelope.plainBytes > 2 * encrypted.size()) {
        return false;
    }
    plain.assign(encrypted.begin() + sizeof(envelope), encrypted.end());
    Scramble(plain);
    plain.resize(envelope.plainBytes);
    return true;
}

}  // namespace ToyCipher
