#pragma once

#include <murmel/Export.h>

namespace AudioEngine::Speech::Utils {

// One CBC chain. One thread at a time.
struct AesInfo {
    unsigned char roundKey[176];  // the eleven round keys
    unsigned char iv[16];         // the initialisation vector; later the last cipher block
};

// AES-128 (FIPS-197) with cipher-block chaining (SP 800-38A), in place and without padding.
// Stateless. No pointer may be null.
class MURMEL_API TinyAes {
public:
    static constexpr unsigned int kBlockBytes = 16;

    // Starts a chain. Unless both lengths are 16, it logs an error and leaves `context` alone.
    void Init(AesInfo* context, const unsigned char* key, unsigned int keyLength, const unsigned char* iv,
              unsigned int ivLength) const;

    // Continue the chain over the whole blocks of `buffer`. A partial last block is left alone.
    void EncryptBuffer(AesInfo* context, unsigned char* buffer, unsigned int length) const;
    void DecryptBuffer(AesInfo* context, unsigned char* buffer, unsigned int length) const;

    // The standard's steps. A `state` is one block: byte k is row k % 4 of column k / 4.
    void KeyExpansion(unsigned char* roundKeys, const unsigned char* key) const;
    void Cipher(unsigned char* state, const unsigned char* roundKeys) const;
    void InvCipher(unsigned char* state, const unsigned char* roundKeys) const;
    void AddRoundKey(unsigned char round, unsigned char* state, const unsigned char* roundKeys) const;
    void SubBytes(unsigned char* state) const;
    void InvSubBytes(unsigned char* state) const;
    void ShiftRows(unsigned char* state) const;
    void InvShiftRows(unsigned char* state) const;
    void MixColumns(unsigned char* state) const;
    void InvMixColumns(unsigned char* state) const;
    void XorWithIv(unsigned char* block, const unsigned char* iv) const;

    // Products in GF(2^8): with x, and with any factor.
    unsigned char Xtime(unsigned char value) const;
    unsigned char Multiply(unsigned char value, unsigned char factor) const;
};

}  // namespace AudioEngine::Speech::Utils
