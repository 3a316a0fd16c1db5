#pragma once

#include <unistd.h>

#include <utility>

namespace AudioEngine::Speech::Utils {

// Owns the result of open(), which may be -1.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : mDescriptor(descriptor) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    bool IsOpen() const { return mDescriptor >= 0; }
    int Get() const { return mDescriptor; }

    // Closing is where some file systems first report a failed write.
    bool Close() { return IsOpen() && close(std::exchange(mDescriptor, -1)) == 0; }

private:
    int mDescriptor;
};

}  // namespace AudioEngine::Speech::Utils
