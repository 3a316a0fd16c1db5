/*
 * Wraps a C file stream whose failure flag is sticky: callers can issue many writes unchecked and
 * learn the outcome from Close, until Open clears the flag and the byte count.
 */
#include "wakeup_model/DspFile.h"

#include "support/Log.h"

namespace AudioEngine::Asr {
namespace {

constexpr char kLogTag[] = "VQT AcKws1ModelWriter";

}  // namespace

DspFile::~DspFile() {
    Close();
}

bool DspFile::Open(const std::string& path, Mode mode) {
    Close();
    mFile = fopen(path.c_str(), mode == Mode::kAppend ? "ab" : "wb");
    mFailed = mFile == nullptr;
    mWritten = 0;
    return mFile != nullptr;
}

void DspFile::PutBytes(const void* bytes, size_t size) {
    if (mFile == nullptr || size == 0) {
        // An empty write to an open file is no failure, but any write without one is.
        mFailed = mFailed || mFile == nullptr;
        return;
    }
    if (fwrite(bytes, 1, size, mFile) != size) {
        mFailed = true;
    }
    mWritten += size;
}

void DspFile::Fill(uint32_t count) {
    static const char kZeros[64] = {};
    while (count > 0) {
        // A count of 150 goes out as 64, 64 and 22 bytes.
        const uint32_t piece = count < sizeof(kZeros) ? count : sizeof(kZeros);
        PutBytes(kZeros, piece);
        count -= piece;
    }
}

bool DspFile::Close() {
    if (mFile == nullptr) {
        return !mFailed;
    }
    const bool closed = fclose(mFile) == 0;
    mFile = nullptr;
    if (!closed || mFailed) {
        LOGE("write model file failed");
        mFailed = true;
    }
    return !mFailed;
}

}  // namespace AudioEngine::Asr
