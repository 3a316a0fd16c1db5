#include "compute/GruCpuComputer.h"

#include <algorithm>
#include <cstring>

#include "support/FileUtil.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "GruCpuComputer";
constexpr uint32_t kWindowFrames = 99;
constexpr uint32_t kStreamFrames = 5;
constexpr uint64_t kMaxModelBytes = 5120000;

// Results that only this computer gives.
constexpr int kBadTensor = 3;
constexpr int kNoScoreTensor = 5;
constexpr int kNoModelFile = 6;

struct ModelHeader {
    int32_t unused;
    uint32_t repNum;
    float e2eThres;
    uint32_t flags[8];
};
static_assert(sizeof(ModelHeader) == 44);
constexpr size_t kHiddenSizeFlag = 1;

bool Fits(const NnetTensor& tensor, const std::vector<float>& target) {
    return tensor.first && tensor.second != 0 && tensor.second / sizeof(float) <= target.size();
}

// A short tensor replaces only the start of `target`.
void CopyWholeFloats(const NnetTensor& tensor, std::vector<float>& target) {
    std::copy_n(static_cast<const char*>(tensor.first.get()), tensor.second / sizeof(float) * sizeof(float),
                reinterpret_cast<char*>(target.data()));
}

}  // namespace

GruCpuComputer::GruCpuComputer() {
    LOGI("GruCpuComputer construct");
}

GruCpuComputer::~GruCpuComputer() {
    LOGI("GruCpuComputer exit");
}

int GruCpuComputer::Init(const ComputerConfig& config) {
    std::lock_guard lock(mMutex);
    if (FileUtil::IsDir(config.modelPath.c_str()) != PATH_FILE) {
        LOGE("Cpu nnet model file is not existed");
        return kNoModelFile;
    }
    mDecodeMode = config.decodeMode;
    if (!LoadNnetModel(config.modelPath)) {
        mModel = {};
        LOGE("init model error");
        return kNnetFailed;
    }
    mModule.frameNum = IsStreaming() ? kStreamFrames : kWindowFrames;
    mModule.inputData.assign(mModule.frameNum * kGruInputDim, 0.0F);
    mModule.outputData.assign(kGruOutputDim, 0.0F);
    return kNnetOk;
}

bool GruCpuComputer::ReadModel(const std::string& path) {
    const uint64_t size = FileUtil::GetFileSize(path.c_str());
    if (size <= sizeof(ModelHeader) || size > kMaxModelBytes) {
        LOGE("in file size is error, modelSize:%{public}u", static_cast<unsigned>(size));
        return false;
    }
    mModel = ModelFile::Read(path);
    if (mModel.status == ModelFile::Status::kCannotOpen) {
        LOGE("fail to open model file");
    } else if (mModel.status == ModelFile::Status::kNoMemory) {
        LOGE("fail to allocate model data");
    } else if (mModel.size != size) {
        LOGE("fail to read model data");
    }
    return mModel.size == size;
}

bool GruCpuComputer::LoadNnetModel(const std::string& path) {
    if (!mModel.data && !ReadModel(path)) {
        return false;
    }
    ModelHeader header;
    std::memcpy(&header, mModel.data.get(), sizeof(header));
    const unsigned hiddenSize = header.flags[kHiddenSizeFlag];
    LOGI("hidden_size:%{public}u,e2e thres:%{public}f, rep num:%{public}u\n", hiddenSize, header.e2eThres,
         header.repNum);
    const int ret =
        mNnComputer.Init(mModel.data.get() + sizeof(header),
                         mModel.size - static_cast<unsigned>(sizeof(header)), hiddenSize, mDecodeMode);
    if (ret != 0) {
        LOGW("NN Computer init error:%{public}d", ret);
        return false;
    }
    mModule.hiddenState.assign(hiddenSize, 0.0F);
    return true;
}

int GruCpuComputer::Compute(const NnetTensorList& inputs, NnetTensorList& outputs, int /*runTimeoutMs*/,
                            int /*loadTimeoutMs*/) {
    std::lock_guard lock(mMutex);
    if (!mModel.data) {
        LOGE("model is not loaded");
        return kNnetFailed;
    }
    if (const int ret = CheckParams(inputs); ret != kNnetOk) {
        LOGE("invalid inputs, ret:%{public}d", ret);
        return kNnetFailed;
    }
    AcceptInput(inputs);
    mNnComputer.RunGruStep(mModule);
    const int ret = GetOutput(outputs);
    if (ret != kNnetOk) {
        LOGE("get output error, ret:%{public}d", ret);
    }
    return ret;
}

int GruCpuComputer::CheckParams(const NnetTensorList& inputs) const {
    if (inputs.size() != (IsStreaming() ? 2U : 1U)) {
        return kNnetFailed;
    }
    const bool fit =
        Fits(inputs[0], mModule.inputData) && (!IsStreaming() || Fits(inputs[1], mModule.hiddenState));
    return fit ? kNnetOk : kBadTensor;
}

void GruCpuComputer::AcceptInput(const NnetTensorList& inputs) {
    CopyWholeFloats(inputs[0], mModule.inputData);
    if (IsStreaming()) {
        CopyWholeFloats(inputs[1], mModule.hiddenState);
    }
}

int GruCpuComputer::GetOutput(NnetTensorList& outputs) const {
    if (!ConvertVecToVoid(mModule.outputData, outputs)) {
        return kNoScoreTensor;
    }
    return !IsStreaming() || ConvertVecToVoid(mModule.hiddenState, outputs) ? kNnetOk : kBadTensor;
}

}  // namespace AudioEngine::Speech::Utils
