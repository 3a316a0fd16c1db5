#include "compute/ModelCrypto.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "compute/ModelFile.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {

using namespace Utils;

namespace {

constexpr char kLogTag[] = "ModelCrypto";
constexpr char kLibraryPath[] = MURMEL_MODEL_CRYPTO_LIBRARY;
constexpr unsigned kCipherOverheadBytes = 96;
constexpr double kClearShare = 0.95;

struct Singleton {
    std::mutex mutex;
    std::shared_ptr<const ModelCrypto> instance;
};

// Never destroyed: an NPU thread may still be loading a model when the process ends.
Singleton& TheSingleton() {
    static auto* singleton = new Singleton;
    return *singleton;
}

std::shared_ptr<const ModelCrypto> CurrentInstance() {
    Singleton& singleton = TheSingleton();
    std::lock_guard lock(singleton.mutex);
    return singleton.instance;
}

ModelFile LoadFile(const std::string& path) {
    ModelFile file = ModelFile::Read(path);
    if (file.status == ModelFile::Status::kCannotOpen) {
        LOGE("load model file failed, open failed");
    } else if (file.status == ModelFile::Status::kEmpty) {
        LOGI("load model file failed, file len is invalid");
    } else if (file.status == ModelFile::Status::kNoMemory) {
        LOGE("allocate space for the file buffer failed");
    }
    return file;
}

bool GetEncryptBuffer(const ModelFile& file, std::vector<unsigned char>& tail) {
    if (file.size <= kCipherOverheadBytes) {
        return false;
    }
    const auto clearBytes = static_cast<size_t>((file.size - kCipherOverheadBytes) * kClearShare);
    tail.assign(file.data.get() + clearBytes, file.data.get() + file.size);
    return true;
}

}  // namespace

bool ModelCrypto::CreateModelCrypto() {
    Singleton& singleton = TheSingleton();
    std::lock_guard lock(singleton.mutex);
    if (singleton.instance) {
        LOGI("crypto instance has created");
        return true;
    }
    auto instance = MakeSharedNoThrow<ModelCrypto>();
    if (!instance) {
        LOGE("create crypto instance failed");
        return false;
    }
    if (!instance->Init()) {
        LOGE("init crypto failed");
        return false;
    }
    singleton.instance = std::move(instance);
    return true;
}

void ModelCrypto::ReleaseModelCrypto() {
    Singleton& singleton = TheSingleton();
    std::lock_guard lock(singleton.mutex);
    singleton.instance.reset();
}

void ModelCrypto::InitNnetDecryptConfig(NnetDecryptConfig& config) {
    const auto decrypt = [](const auto& source, unsigned& length) {
        const auto instance = CurrentInstance();
        return instance ? instance->Decrypt(source, length) : nullptr;
    };
    config.decryptBuffer = decrypt;
    config.decryptFile = decrypt;
}

bool ModelCrypto::Init() {
    if (!LoadCryptoLibrary()) {
        LOGE("load crypto library failed");
        return false;
    }
    return true;
}

bool ModelCrypto::LoadCryptoLibrary() {
    if (mLibrary.IsOpen()) {
        return true;
    }
    if (std::string error; !mLibrary.Open(kLibraryPath, error)) {
        LOGE("open qel crpto library failed: %{public}s", error.c_str());
        return false;
    }
    if (!LoadCryptoLibFunction()) {
        mLibrary.Close();
        mLoadFromBuffer = nullptr;
        return false;
    }
    LOGI("load qel crpto library success");
    return true;
}

bool ModelCrypto::LoadCryptoLibFunction() {
    void (*loadFromFile)() = nullptr;  // never called, but a library without it is not the one we know
    mLibrary.Resolve("LoadEncryptedModelFromBuffer", mLoadFromBuffer);
    mLibrary.Resolve("LoadEncryptedModelFromFile", loadFromFile);
    for (const std::string& error : mLibrary.MissingEntryPoints()) {
        LOGE("Npu load function failed: %{public}s", error.c_str());
    }
    return mLibrary.MissingEntryPoints().empty();
}

bool ModelCrypto::Decrypt(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) const {
    if (mLoadFromBuffer == nullptr) {
        LOGE("decrypt model from mem failed, func is null");
        return false;
    }
    if (const int ret = mLoadFromBuffer(in, out); ret != 0) {
        LOGE("decrypt model from mem failed, ret: %{public}u", static_cast<unsigned>(ret));
        return false;
    }
    if (out.empty()) {
        LOGE("decrypt model from mem failed, output is empty");
        return false;
    }
    return true;
}

std::shared_ptr<char> ModelCrypto::Decrypt(const std::vector<unsigned char>& in, unsigned& length) const {
    std::vector<unsigned char> plain;
    if (!Decrypt(in, plain)) {
        return nullptr;
    }
    auto buffer =
        plain.size() <= INT_MAX ? MakeSharedArrayNoThrow<char>(static_cast<int>(plain.size())) : nullptr;
    if (!buffer) {
        LOGE("create buffer failed");
        return nullptr;
    }
    std::memcpy(buffer.get(), plain.data(), plain.size());
    length = static_cast<unsigned>(plain.size());
    return buffer;
}

std::shared_ptr<char> ModelCrypto::Decrypt(const std::string& path, unsigned& length) const {
    if (mLoadFromBuffer == nullptr) {
        LOGE("decrypt model from file failed, func is null");
        return nullptr;
    }
    const ModelFile file = LoadFile(path);
    if (!file.data) {
        LOGE("decrypt model from file failed, load failed");
        return nullptr;
    }
    std::vector<unsigned char> tail;
    if (!GetEncryptBuffer(file, tail)) {
        LOGE("decrypt model from file failed, get encrypt buffer failed");
        return nullptr;
    }
    std::vector<unsigned char> plain;
    if (const int ret = mLoadFromBuffer(tail, plain); ret != 0 || plain.empty()) {
        LOGE("decrypt model from file failed, ret: %{public}u", static_cast<unsigned>(ret));
        return nullptr;
    }
    if (plain.size() > tail.size()) {
        LOGE("decrypt model from file failed, plain tail is longer than the encrypted one");
        return nullptr;
    }
    const size_t clearBytes = file.size - tail.size();
    std::memcpy(file.data.get() + clearBytes, plain.data(), plain.size());
    length = static_cast<unsigned>(clearBytes + plain.size());
    return file.data;
}

}  // namespace AudioEngine::Speech::Asr
