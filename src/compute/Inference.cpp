#include "compute/Inference.h"

#include "compute/AsrNnetComputerFactory.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "SemUtil";

}  // namespace

using namespace Utils;

Inference::Inference(const ModelConfig& config)
    : mComputeType(static_cast<NnetComputeType>(config.computeType)) {
    SetComputerConfig(config);
}

Inference::~Inference() {
    Uninit();
}

void Inference::SetComputerConfig(const ModelConfig& config) {
    mComputerConfig.modelPath = config.modelPath;
    mComputerConfig.modelId = config.modelId;
    mComputerConfig.initType = config.initType;
    mComputerConfig.computeAsyn = config.computeAsyn;
    mComputerConfig.inputTensorNames = config.inputTensorNames;
    mComputerConfig.outputTensorNames = config.outputTensorNames;
    mComputerConfig.decryptConfig = config.decryptConfig;
}

bool Inference::Init() {
    if (mNnetComputer) {
        LOGI("nnet compute already created");
        return true;
    }
    mNnetComputer = AsrNnetComputerFactory::CreateAsrNnetComputer(mComputeType);
    if (!mNnetComputer) {
        LOGE("nnet compute create failed");
        return false;
    }
    if (mNnetComputer->Init(mComputerConfig) != kNnetOk) {
        Uninit();
        LOGE("nnetComputer init error");
        return false;
    }
    return true;
}

int Inference::Compute(const NnetTensorList& inputs, NnetTensorList& outputs) {
    if (!mNnetComputer) {
        LOGE("nnetComputer is null");
        return kNnetFailed;
    }
    NnetTensorList results;
    if (mNnetComputer->Compute(inputs, results, kNnetRunTimeoutMs, kNnetLoadTimeoutMs) != kNnetOk ||
        results.empty() || results.front().second == 0) {
        return kNnetFailed;
    }
    outputs = std::move(results);
    return kNnetOk;
}

void Inference::Uninit() {
    if (mNnetComputer) {
        mNnetComputer->UnInit();
        mNnetComputer.reset();
    }
}

}  // namespace AudioEngine::Speech::Asr
