#include "compute/DeviceLibrary.h"

#include <dlfcn.h>

namespace AudioEngine::Speech::Utils {
namespace {

std::string LoaderError(const char* fallback) {
    const char* text = dlerror();
    return text != nullptr ? text : fallback;
}

}  // namespace

bool DeviceLibrary::Open(const std::string& path, std::string& error) {
    Close();
    mHandle = dlopen(path.c_str(), RTLD_LAZY);
    if (mHandle == nullptr) {
        error = LoaderError(path.c_str());
    }
    return IsOpen();
}

void DeviceLibrary::Close() {
    if (mHandle != nullptr) {
        dlclose(mHandle);
        mHandle = nullptr;
    }
    mMissing.clear();
}

void* DeviceLibrary::Find(const char* name) {
    dlerror();
    void* address = dlsym(mHandle, name);
    if (address == nullptr) {
        mMissing.push_back(LoaderError(name));
    }
    return address;
}

}  // namespace AudioEngine::Speech::Utils
