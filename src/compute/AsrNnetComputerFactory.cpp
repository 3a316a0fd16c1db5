#include "compute/AsrNnetComputerFactory.h"

#include "compute/AsrNnetComputerClient.h"
#include "compute/GruCpuComputer.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {

using namespace Utils;

namespace {

constexpr char kLogTag[] = "AsrNnetComputerFactory";

}  // namespace

std::shared_ptr<INnetComputer> AsrNnetComputerFactory::CreateAsrNnetComputer(NnetComputeType type) {
    const int number = type;
    std::shared_ptr<INnetComputer> computer;
    if (type == NNET_COMPUTE_NPU) {
        computer = AsrNnetComputerClient::AllocInst();
    } else if (type == NNET_COMPUTE_GRU_CPU) {
        computer = MakeSharedNoThrow<GruCpuComputer>();
    } else if (type != NNET_COMPUTE_NONE) {
        LOGE("Unknown computer type: %{public}d", number);
    }
    if (computer) {
        LOGI("Create nnet computer success, %{public}d", number);
    } else {
        LOGE("Create nnet computer failed, %{public}d", number);
    }
    return computer;
}

}  // namespace AudioEngine::Speech::Asr
