/*
 * Encrypts and decrypts files and buffers with AES in CBC mode, under a key and a start vector
 * that the constructor parses from one hex string. Each operation starts a new chain from these
 * two, so calls do not depend on each other. Encryption pads a copy of the data, and
 * DecryptBuffer() works in place and reads the padding length from the last byte. Results bound
 * for a file go through WriteBufferToFile(), which leaves an existing file alone and writes under
 * a lock. The methods that return nothing report failure only in the log.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include <murmel/BoundsChecking.h>
#include <murmel/Crypt.h>
#include <murmel/TinyAes.h>

#include "ResourceKey.h"
#include "support/FileDescriptor.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"

// NOLINTBEGIN(performance-unnecessary-value-param): the exported signatures take pointers by value.
namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "Crypt";
constexpr unsigned CRYPT_MAX_FILE_SIZE = 20 * 1024 * 1024;
constexpr unsigned kBlockBytes = TinyAes::kBlockBytes;

// An exclusive lock on a file that exists only while somebody holds it. Only the holder removes the file:
// a lock that could not be taken leaves it to whoever holds it.
class LockFile {
public:
    // Blocks until the lock is free. A failed open or flock leaves mHeld false, which ends the
    // loop without another try, so callers have to ask IsOpen() and IsHeld().
    explicit LockFile(std::string path) : mPath(std::move(path)) {
        // A waiter may get the lock on a file that its holder has just removed, which excludes nobody.
        do {
            mFile.emplace(open(mPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, S_IRUSR));
            mHeld = IsOpen() && TEMP_FAILURE_RETRY(flock(mFile->Get(), LOCK_EX)) == 0;
        } while (mHeld && WasRemoved());
        if (IsOpen() && !mHeld) {
            LOGE("flock failed, errno %{public}d", errno);
        }
    }
    ~LockFile() {
        // Removed before it is unlocked, so that the next holder sees that it took a removed file.
        if (mHeld) {
            unlink(mPath.c_str());
            flock(mFile->Get(), LOCK_UN);
        }
    }

    bool IsOpen() const { return mFile && mFile->IsOpen(); }
    bool IsHeld() const { return mHeld; }

private:
    // A link count of 0 means that the open file has lost its name. The next process to open the
    // path would create another file and lock that one instead. If fstat fails, the file counts as
    // still there, which ends the loop.
    bool WasRemoved() const {
        struct stat status {};
        return fstat(mFile->Get(), &status) == 0 && status.st_nlink == 0;
    }

    const std::string mPath;
    std::optional<FileDescriptor> mFile;
    // Decides whether the destructor removes the file, so it may be true only while this object
    // owns the lock.
    bool mHeld = false;
};

// A file that is read whole, once its size has been judged.
class InputFile {
public:
    // Seeking to the end yields the size. On a stream that did not open, tellg gives -1, which is
    // what IsOpen() tests.
    explicit InputFile(const std::string& path)
        : mStream(FileUtil::OpenForReading(path)), mSize(mStream.seekg(0, std::ios::end).tellg()) {
        if (!IsOpen()) {
            LOGE("file cannot open");
        }
    }

    bool IsOpen() const { return mSize >= 0; }
    std::streamoff Size() const { return mSize; }

    // Accepts 1 byte up to and including the limit. Ask IsOpen() first, as a size of -1 would be
    // logged as a huge unsigned number.
    bool HasAllowedSize() const {
        const bool allowed = mSize >= 1 && mSize <= CRYPT_MAX_FILE_SIZE;
        if (!allowed) {
            LOGE("plain file size error: %{public}u", static_cast<unsigned>(mSize));
        }
        return allowed;
    }

    // The buffer must hold Size() bytes. If the file has shrunk since it was measured, the short
    // read sets the fail bit and counts as an error.
    bool ReadInto(char* buffer) {
        const bool complete = !mStream.seekg(0).read(buffer, mSize).fail();
        if (!complete) {
            LOGE("ifstream read error");
        }
        return complete;
    }

private:
    // Must stay declared before mSize, whose initializer reads from it.
    std::ifstream mStream;
    const std::streamoff mSize;
};

bool OutputExists(const std::string& path) {
    const bool exists = FileUtil::FileExist(path);
    if (exists) {
        LOGI("file is exist, not need to decrypt");
    }
    return exists;
}

// The chain is made anew for each operation, because encrypting and decrypting overwrite the
// vector inside it.
AesInfo StartChain(const unsigned char* key, const unsigned char* iv) {
    AesInfo chain{};
    TinyAes().Init(&chain, key, kBlockBytes, iv, kBlockBytes);
    return chain;
}

unsigned char* Bytes(const std::shared_ptr<char>& buffer) {
    return reinterpret_cast<unsigned char*>(buffer.get());
}

// Takes two digits per byte, so "1fa0" starts with 31 and 160. The text must hold 2 * kBlockBytes
// valid digits, since a parse error is not reported.
void ParseHex(const char* digits, unsigned char (&bytes)[kBlockBytes]) {
    for (unsigned char& byte : bytes) {
        digits = std::from_chars(digits, digits + 2, byte, 16).ptr;
    }
}

}  // namespace

// The key takes the first 32 digits and the vector the next 32, so the string needs at least 64.
Crypt::Crypt() {
    ParseHex(kResourceKeyHex, mKey);
    ParseHex(kResourceKeyHex + 2 * sizeof(mKey), mIv);
}

void Crypt::Encrypt(const std::string& plainPath, const std::string& cipherPath) {
    if (plainPath.empty() || cipherPath.empty()) {
        LOGE("file or encrypt file path is empty");
        return;
    }
    InputFile file(plainPath);
    if (!file.IsOpen() || !file.HasAllowedSize()) {
        return;
    }
    const auto plainText = MakeSharedArrayNoThrow<char>(static_cast<int>(file.Size()));
    if (!plainText) {
        LOGE("make shared plain buffer array failed");
    } else if (file.ReadInto(plainText.get())) {
        Encrypt(plainText, file.Size(), cipherPath);
    }
}

// The caller's buffer stays unchanged, since padding and encryption happen in a larger copy.
void Crypt::Encrypt(std::shared_ptr<char> plainText, unsigned int length, const std::string& cipherPath) {
    if (!plainText || cipherPath.empty()) {
        LOGE("in buffer is nullptr or encrypt file path is empty");
        return;
    }
    // Between 1 and 16, never 0: a length of 30 gets 2 bytes and becomes 32, while 32 gets a whole
    // block and becomes 48.
    const unsigned padding = kBlockBytes - length % kBlockBytes;
    const unsigned paddedLength = length + padding;  // 0 if it wraps, which no array can have
    const auto buffer = MakeSharedArrayNoThrow<char>(static_cast<int>(paddedLength));
    if (!buffer) {
        LOGE("make shared plain buffer array failed");
        return;
    }
    if (memcpy_s(buffer.get(), paddedLength, plainText.get(), length) != BC_OK) {
        LOGE("memcpy failed");
        return;
    }
    // Each padding byte holds the number of padding bytes, which lets DecryptBuffer() find the
    // length from the last one.
    std::memset(buffer.get() + length, static_cast<int>(padding), padding);
    AesInfo chain = StartChain(mKey, mIv);
    TinyAes().EncryptBuffer(&chain, Bytes(buffer), paddedLength);
    WriteBufferToFile(cipherPath, buffer, paddedLength);
}

// An output that already exists is kept and counts as done, so new content needs the old file
// removed first. The handler around the whole body turns standard exceptions into a log line.
void Crypt::WriteBufferToFile(const std::string& path, std::shared_ptr<char> data, unsigned int length) try {
    if (path.empty() || !data) {
        LOGE("file is empty or buf is nullptr");
        return;
    }
    if (OutputExists(path)) {
        return;
    }
    // The name is appended without a separator, so "out" is locked through "outflock.txt". The
    // existence test is repeated under the lock, because another holder may have written the
    // output during the wait.
    const LockFile lock(path + "flock.txt");
    if (!lock.IsOpen()) {
        LOGE("fail to open");
    } else if (!lock.IsHeld()) {
        LOGE("no lock on the output, not written");
    } else if (!OutputExists(path) && !FileUtil::ReplaceFile(path, std::string_view(data.get(), length))) {
        LOGE("output cipher file cannot open");
    }
} catch (const std::exception&) {
    LOGE("ofstream write error");
}

// The buffer is overwritten even when the result is false, and `plainLength` may then hold a
// useless value.
bool Crypt::DecryptBuffer(std::shared_ptr<char> buffer, unsigned int cipherLength,
                          unsigned int& plainLength) {
    if (!buffer) {
        LOGE("cipher buffer is nullptr");
        return false;
    }
    if (cipherLength == 0 || cipherLength % kBlockBytes != 0) {
        LOGE("cipher len is error: %{public}u", cipherLength);
        return false;
    }
    AesInfo chain = StartChain(mKey, mIv);
    TinyAes().DecryptBuffer(&chain, Bytes(buffer), cipherLength);

    // Stored files may rely on this leniency: only the last byte counts, and it may be 0.
    const unsigned padding = Bytes(buffer)[cipherLength - 1];
    // 32 bytes ending in 2 give 30. A last byte above the cipher length wraps this around, which
    // the test of `padding` below catches. A single block that is all padding gives 0 and is
    // refused.
    plainLength = cipherLength - padding;
    if (plainLength == 0 || padding > kBlockBytes) {
        LOGE("decrypt fail");
        return false;
    }
    return true;
}

void Crypt::Decrypt(const std::string& cipherPath, const std::string& plainPath) {
    if (cipherPath.empty() || plainPath.empty()) {
        LOGE("file or decrypt file path is empty");
        return;
    }
    InputFile file(cipherPath);
    if (!file.IsOpen() || !file.HasAllowedSize()) {
        return;
    }
    const auto buffer = MakeSharedArrayNoThrow<char>(static_cast<int>(file.Size()));
    if (!buffer) {
        LOGE("make shared cipher buffer array failed");
        return;
    }
    unsigned plainLength = 0;
    // The order matters: a buffer that was not read completely is not decrypted.
    if (!file.ReadInto(buffer.get()) || !DecryptBuffer(buffer, file.Size(), plainLength)) {
        LOGE("decrypt fail");
        return;
    }
    WriteBufferToFile(plainPath, buffer, plainLength);
}

// The output buffer also serves as the working buffer, so it must hold the whole cipher text: 30
// plain bytes need room for 32.
bool Crypt::Decrypt(const std::string& cipherPath, std::shared_ptr<char> output, unsigned int outputSize,
                    unsigned int& plainLength) {
    if (cipherPath.empty() || !output) {
        LOGE("file path is empty or out buffer is nullptr");
        return false;
    }
    InputFile file(cipherPath);
    if (!file.IsOpen()) {
        return false;
    }
    if (file.Size() > outputSize) {
        LOGE("buffer size is too short");
        return false;
    }
    if (!file.ReadInto(output.get()) || !DecryptBuffer(output, file.Size(), plainLength)) {
        LOGE("decrypt fail");
        return false;
    }
    return true;
}

// Works on bare blocks: no padding is looked at or removed, so the output is as long as the input.
// The input buffer is decrypted in place first, and the caller's cipher text is gone afterwards.
bool Crypt::Decrypt(std::shared_ptr<char> input, unsigned int inputLength, std::shared_ptr<char> output,
                    unsigned int outputLength) {
    if (!input || !output) {
        LOGE("in buffer or out buffer is nullptr");
        return false;
    }
    if (inputLength != outputLength || inputLength == 0 || inputLength % kBlockBytes != 0 ||
        inputLength > CRYPT_MAX_FILE_SIZE) {
        LOGE("invalid params, in buffer length is %{public}d, out buffer length is %{public}d", inputLength,
             outputLength);
        return false;
    }
    AesInfo chain = StartChain(mKey, mIv);
    TinyAes().DecryptBuffer(&chain, Bytes(input), inputLength);
    const int result = memcpy_s(output.get(), outputLength, input.get(), inputLength);
    if (result != BC_OK) {
        LOGE("copy plaintext to outBuf fail, ret: %{public}d", result);
    }
    return result == BC_OK;
}

}  // namespace AudioEngine::Speech::Utils
// NOLINTEND(performance-unnecessary-value-param)
