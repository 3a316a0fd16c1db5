#pragma once

#include <string>
#include <vector>

namespace AudioEngine::Speech::Utils {

// A shared library of the device, opened at run time and closed with this object. One thread at a time.
class DeviceLibrary {
public:
    DeviceLibrary() = default;
    ~DeviceLibrary() { Close(); }
    DeviceLibrary(const DeviceLibrary&) = delete;
    DeviceLibrary& operator=(const DeviceLibrary&) = delete;

    // On failure `error` is the loader's text.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return mHandle != nullptr; }
    void Close();

    // Looks up an entry point. One that is missing gives null and adds a text to MissingEntryPoints.
    template <typename Function>
    void Resolve(const char* name, Function*& entryPoint) {
        entryPoint = reinterpret_cast<Function*>(Find(name));
    }

    const std::vector<std::string>& MissingEntryPoints() const { return mMissing; }

private:
    void* Find(const char* name);

    void* mHandle = nullptr;
    std::vector<std::string> mMissing;
};

}  // namespace AudioEngine::Speech::Utils
