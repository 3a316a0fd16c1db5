/*
 * Puts a mutex-guarded shell around one AcousticPruner, which Create builds, Prune runs and
 * Release destroys; Prune fails if Create has not succeeded first. Two locks share the work:
 * acMutex is held for the whole of Create, Prune and Release, so these run one at a time, while
 * mPrunerMutex covers just the moments when the pointer is swapped or used by Cancel. Where both
 * are needed, acMutex is taken first.
 */
#include <exception>

#include <murmel/AcousticPrunerWrapper.h>

#include "support/Log.h"
#include "support/NoThrow.h"
#include "wakeup_model/AcousticPruner.h"

namespace AudioEngine::Asr {
namespace {

constexpr char kLogTag[] = "VQT AcousticPrunerWrapper";

}  // namespace

AcousticPrunerWrapper::AcousticPrunerWrapper() = default;

AcousticPrunerWrapper::~AcousticPrunerWrapper() = default;

bool AcousticPrunerWrapper::Create(bool packagedNames, bool extendedNodes) {
    LOGI("%{public}s enter", __func__);
    std::lock_guard<std::mutex> lock(acMutex);
    // The old pruner empties its output folder before the new one exists.
    std::unique_ptr<AcousticPruner> old;
    {
        std::lock_guard<std::mutex> pointer(mPrunerMutex);
        old = std::move(acPrunerPtr);
    }
    // Destroyed after mPrunerMutex is released, so a concurrent Cancel finds a null pointer
    // instead of waiting for the destructor.
    old.reset();
    std::unique_ptr<AcousticPruner> pruner;
    try {
        pruner = MakeUniqueNoThrow<AcousticPruner>(packagedNames, extendedNodes);
    } catch (const std::exception&) {
        pruner.reset();
    }
    // A constructor that threw a std::exception also ends here, and the wrapper then holds no
    // pruner, since the previous one is already gone.
    if (pruner == nullptr) {
        LOGE("constructor acPrunerPtr failed");
        return false;
    }
    std::lock_guard<std::mutex> pointer(mPrunerMutex);
    acPrunerPtr = std::move(pruner);
    return true;
}

bool AcousticPrunerWrapper::Prune(AcWrapperInfo& info) {
    std::lock_guard<std::mutex> lock(acMutex);
    // Read without mPrunerMutex: the pointer is replaced only under acMutex, which is held here.
    AcousticPruner* pruner = acPrunerPtr.get();
    if (pruner == nullptr) {
        LOGE("Acprune wrapper or acPrunerPtr is NULL");
        return false;
    }
    try {
        pruner->SetAcousticFeature(info.mAcousticFeature, kAcousticFeatureCount);
        pruner->ResetParams();
        if (!pruner->SetResourcePath(info.mResPath, info.mAcousticModelPath, info.mOutPath)) {
            LOGE("Ac SetResourcePath fail");
            return false;
        }
        pruner->SetWakeupType(info.mWakeupType);
        if (!pruner->AddWords(info.mWakeupWords)) {
            LOGE("Ac add words fail");
            return false;
        }
        if (!pruner->AddPinyinPhoneList(info.mPinyinList, info.mPhoneIdList)) {
            LOGE("prune Acoustic add Pinyin Phone List failed");
            return false;
        }
        if (!pruner->Process(info.mPruneType, info.mMultiModelType)) {
            LOGE("ac process, type:%{public}d, sceneIndex:%{public}d failed",
                 static_cast<int>(info.mPruneType), static_cast<int>(info.mMultiModelType));
            return false;
        }
    } catch (const std::exception& error) {
        LOGE("prune failed: %{public}s", error.what());
        return false;
    } catch (...) {
        LOGE("prune failed");
        return false;
    }
    return true;
}

// Leaves acMutex alone, so it can reach a pruner while Prune is still running. Holding
// mPrunerMutex during the call keeps Create and Release from taking the pruner away meanwhile.
void AcousticPrunerWrapper::Cancel() {
    LOGI("%{public}s enter", __func__);
    std::lock_guard<std::mutex> pointer(mPrunerMutex);
    if (acPrunerPtr == nullptr) {
        LOGE("Cancel acPrunerPtr is NULL");
        return;
    }
    acPrunerPtr->Cancel();
}

void AcousticPrunerWrapper::Release() {
    LOGI("%{public}s enter", __func__);
    std::lock_guard<std::mutex> lock(acMutex);
    // Declared after the lock, so it is destroyed before acMutex is released, but outside
    // mPrunerMutex.
    std::unique_ptr<AcousticPruner> old;
    {
        std::lock_guard<std::mutex> pointer(mPrunerMutex);
        old = std::move(acPrunerPtr);
    }
}

}  // namespace AudioEngine::Asr
