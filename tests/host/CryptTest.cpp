/*
 * Checks AES-128 against published vectors, then Crypt through files and memory: round trips,
 * padding, threads sharing one output, and failures. Inputs come from Hex or Pattern, go in as
 * files of a temporary directory or as a View of a string, and are judged by the resulting bytes,
 * the return values and the names left in the directory. The flock defined here consults
 * gLockError, which the whole process shares, so a test that sets it has to put it back to zero
 * before a lock is wanted again.
 */
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>

#include <murmel/Crypt.h>
#include <murmel/TinyAes.h>

#include "kit/Files.h"
#include "kit/LogCapture.h"

// Stands in for the C library's flock, so that a test can refuse the lock as a file system without locks
// does. Every other call goes to the kernel unchanged.
namespace {
// The errno value with which flock refuses, or 0 to let locks through. Atomic because flock may be
// called from several threads.
std::atomic<int> gLockError{0};
}
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the C library names them its own way.
extern "C" __attribute__((visibility("default"))) int flock(int descriptor, int operation) {
    // Testing the bit also catches LOCK_EX | LOCK_NB, while LOCK_UN still reaches the kernel.
    if (const int error = gLockError.load(); error != 0 && (operation & LOCK_EX) != 0) {
        errno = error;
        return -1;
    }
    // Calling flock by name here would recurse into this definition; syscall goes straight to the
    // kernel and sets errno itself.
    return static_cast<int>(syscall(SYS_flock, descriptor, operation));
}

namespace AudioEngine::Speech::Utils {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using TestKit::ReadFile;

Bytes Hex(const std::string& digits) {
    Bytes bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Without i / 256 the bytes would repeat every 256, and misplaced blocks could go unnoticed. With
// it, byte 0 is 0 but byte 256 is 7936 + 1, which is 1 after the cast.
std::string Pattern(size_t length) {
    std::string bytes(length, 0);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(i * 31 + i / 256);
    }
    return bytes;
}

// The empty deleter leaves ownership with the string, which must outlive the pointer and not be
// resized meanwhile. Writes through the pointer change the string itself.
std::shared_ptr<char> View(std::string& bytes) {
    return {bytes.data(), [](char*) {}};
}

std::vector<std::string> Names(const TestKit::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename());
    }
    return names;
}

TEST(TinyAes, GivesTheFips197Example) {
    const TinyAes aes;
    // AES-128 needs eleven round keys of 16 bytes.
    unsigned char roundKeys[176];
    aes.KeyExpansion(roundKeys, Hex("009e604a6e419cd6a010ed980eea3d8a").data());
    Bytes block = Hex("00112233445566778899aabbccddeeff");
    aes.Cipher(block.data(), roundKeys);
    EXPECT_EQ(block, Hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    aes.InvCipher(block.data(), roundKeys);
    EXPECT_EQ(block, Hex("00112233445566778899aabbccddeeff"));
}

TEST(TinyAes, ChainsAsSp80038aAcrossCallsAndLeavesAPartialBlock) {
    const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = Hex("009e604a6e419cd6a010ed980eea3d8a");
    const Bytes plain =
        Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710abcd");
    const TinyAes aes;
    AesInfo context{};
    Bytes data = plain;

    aes.Init(&context, key.data(), 16, iv.data(), 16);
    aes.EncryptBuffer(&context, data.data(), 16);
    // The expected bytes hold only if a key length of 24 leaves the context alone: the second
    // block chains from the first block's cipher, not from the IV again. The remaining 50 bytes
    // are three blocks and the two bytes abcd, which stay as they are.
    aes.Init(&context, key.data(), 24, iv.data(), 16);
    aes.EncryptBuffer(&context, data.data() + 16, data.size() - 16);
    EXPECT_EQ(data, Hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7abcd"));

    // Decryption has to start from the IV again, since encryption has moved the chaining value on.
    aes.Init(&context, key.data(), 16, iv.data(), 16);
    aes.DecryptBuffer(&context, data.data(), data.size());
    EXPECT_EQ(data, plain);
}

TEST(Crypt, RoundTripsThroughEveryDecryptingForm) {
    for (const unsigned length : {1, 16, 100000}) {
        const TestKit::TempDir dir;
        const std::string plain = Pattern(length);
        // Between 1 and 16: length 1 gets 15 bytes, while 16 and 100000 are multiples of 16 and
        // get a whole extra block.
        const unsigned padding = 16 - length % 16;
        const std::string padded = plain + std::string(padding, static_cast<char>(padding));
        Crypt crypt;

        crypt.Encrypt(dir.Write("plain", plain), dir / "cipher");
        std::string cipher = ReadFile(dir / "cipher");
        ASSERT_EQ(cipher.size(), padded.size());
        EXPECT_NE(cipher, padded);

        crypt.Decrypt(dir / "cipher", dir / "again");
        EXPECT_EQ(ReadFile(dir / "again"), plain);

        std::string output(padded.size(), 0);
        unsigned plainLength = 0;
        // The buffer must hold the padded size, even though plainLength then reports less.
        EXPECT_FALSE(crypt.Decrypt(dir / "cipher", View(output), output.size() - 1, plainLength));
        EXPECT_TRUE(crypt.Decrypt(dir / "cipher", View(output), output.size(), plainLength));
        EXPECT_EQ(output.substr(0, plainLength), plain);

        output.assign(padded.size(), 0);
        EXPECT_FALSE(crypt.Decrypt(View(cipher), cipher.size() - 1, View(output), output.size() - 1));
        EXPECT_TRUE(crypt.Decrypt(View(cipher), cipher.size(), View(output), output.size()));
        EXPECT_EQ(output, padded);
        // This form also decrypts the caller's cipher in place, and leaves the padding in both
        // buffers.
        EXPECT_EQ(cipher, padded);
    }
}

TEST(Crypt, OnlyTheLastByteCountsAsPadding) {
    const TestKit::TempDir dir;
    for (const auto& [lastByte, accepted] : {std::pair{0, true}, {3, true}, {16, true}, {17, false}}) {
        std::string plain = Pattern(31) + static_cast<char>(lastByte);
        const std::string path = dir / std::to_string(lastByte);
        Crypt().Encrypt(View(plain), plain.size(), path);

        std::string cipher = ReadFile(path);
        unsigned plainLength = 0;
        // Passing the plain size makes the chosen byte the last one decrypted. A 3 is accepted
        // although the two bytes before it differ, and gives length 29; 17 is refused, yet the
        // length is still set, to 15.
        EXPECT_EQ(Crypt().DecryptBuffer(View(cipher), plain.size(), plainLength), accepted);
        EXPECT_EQ(plainLength, plain.size() - lastByte);
    }
}

TEST(Crypt, EightThreadsLeaveOneWholeFile) {
    const TestKit::TempDir dir;
    std::string plain = Pattern(100000);
    Crypt().Encrypt(View(plain), plain.size(), dir / "cipher");

    std::vector<std::thread> threads(8);
    for (std::thread& thread : threads) {
        thread = std::thread([&] {
            Crypt().Decrypt(dir / "cipher", dir / "plain");
            // Each thread reads as soon as its own call returns, so the file must be whole by
            // then, whichever thread wrote it.
            EXPECT_TRUE(ReadFile(dir / "plain") == plain);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_THAT(Names(dir), testing::UnorderedElementsAre("cipher", "plain"));
}

TEST(Crypt, AFailureWritesNothingAndAnOutputIsNeverReplaced) {
    const TestKit::TempDir dir;
    const TestKit::LogCapture log;
    // Cut to 32 bits, this size would be 16, a valid cipher length, so a narrowed length would let
    // the file pass.
    fs::resize_file(dir.Write("huge", ""), (uint64_t{1} << 32) + 16);
    Crypt crypt;
    crypt.Encrypt(dir / "huge", dir / "out");
    crypt.Decrypt(dir / "huge", dir / "out");
    crypt.Encrypt(dir.Write("empty", ""), dir / "out");
    crypt.Encrypt(dir / "missing", dir / "out");
    crypt.Encrypt(dir.Path(), dir / "out");
    crypt.Decrypt(dir.Write("partial", Pattern(20)), dir / "out");
    crypt.Encrypt(dir / "partial", dir / "no/such/folder");
    crypt.Encrypt(dir / "partial", dir.Write("kept", "old"));

    // A single "out" would betray any of the calls above that wrote, and a leftover lock file
    // would show up as well.
    EXPECT_THAT(Names(dir), testing::UnorderedElementsAre("huge", "empty", "partial", "kept"));
    EXPECT_EQ(ReadFile(dir / "kept"), "old");
    EXPECT_TRUE(log.Contains("cipher len is error: 20"));
}

TEST(Crypt, AWriterWithoutTheLockWritesNothingAndLeavesTheLockFile) {
    const TestKit::TempDir dir;
    const TestKit::LogCapture log;
    std::string plain = Pattern(100);
    // The lock file's name is the output path with "flock.txt" appended.
    dir.Write("outflock.txt", "");  // another writer's
    gLockError = ENOLCK;
    Crypt().Encrypt(View(plain), plain.size(), dir / "out");
    gLockError = 0;

    EXPECT_THAT(Names(dir), testing::UnorderedElementsAre("outflock.txt"));
    EXPECT_TRUE(log.Contains("flock failed"));

    // With locks granted again, the leftover file does not hinder the writer, which removes it
    // when done.
    Crypt().Encrypt(View(plain), plain.size(), dir / "out");
    EXPECT_THAT(Names(dir), testing::UnorderedElementsAre("out"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
