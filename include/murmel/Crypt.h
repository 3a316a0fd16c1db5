#pragma once

#include <memory>
#include <string>

#include <murmel/Export.h>

namespace AudioEngine::Speech::Utils {

// Encrypts and decrypts resource files: AES-128-CBC with PKCS#7 padding and no header, under the
// key and initialisation vector of the build setting MURMEL_RESOURCE_KEY.
//
// Thread-safe; nothing throws. An output file appears whole or not at all, and one that exists is
// never replaced. The calls without a result log their failures: test for the output afterwards.
class MURMEL_API Crypt {
public:
    Crypt();

    // The file that is read must hold 1 byte to 20 MiB.
    void Encrypt(const std::string& plainPath, const std::string& cipherPath);
    void Decrypt(const std::string& cipherPath, const std::string& plainPath);

    void Encrypt(std::shared_ptr<char> plainText, unsigned int length, const std::string& cipherPath);

    // Decrypts a file that fits `output`. The padding stays behind the first `plainLength` bytes.
    bool Decrypt(const std::string& cipherPath, std::shared_ptr<char> output, unsigned int outputSize,
                 unsigned int& plainLength);

    // Decrypts `input` in place and copies it, with its padding, to `output`. The two lengths must
    // be the same multiple of 16, at most 20 MiB.
    bool Decrypt(std::shared_ptr<char> input, unsigned int inputLength, std::shared_ptr<char> output,
                 unsigned int outputLength);

    // Decrypts whole blocks in place. Fails if the last byte leaves nothing or cannot be padding.
    bool DecryptBuffer(std::shared_ptr<char> buffer, unsigned int cipherLength, unsigned int& plainLength);

    // Writes `path` unless it exists. Writers in all processes take turns through a lock file,
    // `path` + "flock.txt", which its holder removes again. A writer that cannot take the lock
    // writes nothing.
    void WriteBufferToFile(const std::string& path, std::shared_ptr<char> data, unsigned int length);

private:
    unsigned char mKey[16];
    unsigned char mIv[16];
};

}  // namespace AudioEngine::Speech::Utils
