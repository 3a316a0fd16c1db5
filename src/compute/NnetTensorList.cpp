/*
 * Copies a tensor's bytes into a shared buffer of its own, so the list entry outlives the memory
 * it was made from.
 */
#include "compute/NnetTensorList.h"

#include <climits>

#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "TRY_CATCH_UTILS";

}  // namespace

bool AppendTensor(const void* data, size_t bytes, NnetTensorList& tensors) {
    // A size above INT_MAX would not survive the cast, so it fails like an allocation.
    auto buffer = bytes <= INT_MAX ? MakeSharedArrayNoThrow<char>(static_cast<int>(bytes)) : nullptr;
    if (!buffer) {
        LOGE("allocation failed in ConvertVecToVoid");
        return false;
    }
    std::memcpy(buffer.get(), data, bytes);
    tensors.emplace_back(std::move(buffer), static_cast<unsigned>(bytes));
    return true;
}

}  // namespace AudioEngine::Speech::Utils
