#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace AudioEngine::Asr {

// Writes the DSP file: little-endian values, as they lie in memory, remembering whether any write failed.
// One thread at a time.
class DspFile {
public:
    enum class Mode { kTruncate, kAppend };

    DspFile() = default;
    ~DspFile();
    DspFile(const DspFile&) = delete;
    DspFile& operator=(const DspFile&) = delete;

    bool Open(const std::string& path, Mode mode);

    template <typename T>
    void Put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        PutBytes(&value, sizeof(value));
    }

    template <typename T>
    void PutArray(const T* values, size_t count) {
        static_assert(std::is_trivially_copyable_v<T>);
        PutBytes(values, sizeof(T) * count);
    }

    template <typename T>
    void PutArray(const std::vector<T>& values) {
        PutArray(values.data(), values.size());
    }

    void PutBytes(const void* bytes, size_t size);
    void Fill(uint32_t count);

    // False if anything could not be written, or the file could not be closed.
    bool Close();

    // Bytes written since Open.
    uint64_t Written() const { return mWritten; }

private:
    FILE* mFile = nullptr;
    bool mFailed = false;
    uint64_t mWritten = 0;
};

}  // namespace AudioEngine::Asr
