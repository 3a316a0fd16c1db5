#include "NpuCore.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace NpuCore {
namespace {

constexpr char kFirstLine[] = "npu-stand-in-model";
constexpr char kLastLine[] = "end";
constexpr int kError = -1;

constexpr std::pair<const char*, std::vector<uint32_t> Model::*> kListKeys[] = {
    {"inputs", &Model::inputs},
    {"outputs", &Model::outputs},
};

constexpr std::pair<const char*, int Model::*> kNumberKeys[] = {
    {"load_delay_ms", &Model::loadDelayMs},    {"run_delay_ms", &Model::runDelayMs},
    {"load_error", &Model::loadError},         {"run_error", &Model::runError},
    {"failing_tensor", &Model::failingTensor},
};

bool ParseLine(const std::string& line, Model& model) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    for (const auto& [name, member] : kListKeys) {
        if (key == name) {
            (model.*member).assign(std::istream_iterator<uint32_t>(words), {});
            return words.eof();
        }
    }
    for (const auto& [name, member] : kNumberKeys) {
        if (key == name) {
            return static_cast<bool>(words >> model.*member);
        }
    }
    return key == "function" && words >> model.function;
}

int Copy(const Tensors& inputs, Tensors& outputs) {
    for (size_t i = 0; i < std::min(inputs.size(), outputs.size()); ++i) {
        outputs[i].Set(inputs[i].Get<uint8_t>());
    }
    return 0;
}

struct Registration {
    std::shared_mutex inUse;
    Function function;
};

struct Core {
    Core() { (functions["copy"] = std::make_shared<Registration>())->function = Copy; }

    std::shared_ptr<Registration> Find(const std::string& name) {
        std::lock_guard lock(mutex);
        const auto found = functions.find(name);
        return found != functions.end() ? found->second : nullptr;
    }

    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Registration>> functions;
    std::atomic<int> liveHandles{0};
    std::atomic<int> loadCount{0};
};

// Never destroyed: a late run may outlast the program's main function.
Core& TheCore() {
    static auto* core = new Core;
    return *core;
}

int Call(const std::string& name, const Tensors& inputs, Tensors& outputs) {
    const auto registration = TheCore().Find(name);
    if (!registration) {
        return kError;
    }
    std::shared_lock lock(registration->inUse);
    return registration->function ? registration->function(inputs, outputs) : kError;
}

bool HaveSizes(const std::vector<TensorHandle*>& handles, const std::vector<uint32_t>& sizes) {
    return std::equal(
        handles.begin(), handles.end(), sizes.begin(), sizes.end(),
        [](const TensorHandle* handle, uint32_t size) { return handle->tensor.Size() == size; });
}

}  // namespace

std::optional<Model> Model::Parse(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    if (!std::getline(lines, line) || line != kFirstLine) {
        return std::nullopt;
    }
    Model model;
    while (std::getline(lines, line) && line != kLastLine) {
        if (!ParseLine(line, model)) {
            return std::nullopt;
        }
    }
    // Strict about the end, so that a model that was cut short or badly decrypted does not load.
    const bool complete = line == kLastLine && lines.peek() == EOF;
    return complete ? std::optional(model) : std::nullopt;
}

std::string Model::ToText() const {
    std::ostringstream text;
    text << kFirstLine << '\n';
    for (const auto& [name, member] : kListKeys) {
        text << name;
        for (const uint32_t size : this->*member) {
            text << ' ' << size;
        }
        text << '\n';
    }
    text << "function " << function << '\n';
    for (const auto& [name, member] : kNumberKeys) {
        text << name << ' ' << this->*member << '\n';
    }
    text << kLastLine << '\n';
    return text.str();
}

void Register(const std::string& name, Function function) {
    auto registration = std::make_shared<Registration>();
    registration->function = std::move(function);
    std::lock_guard lock(TheCore().mutex);
    TheCore().functions[name] = std::move(registration);
}

void Unregister(const std::string& name) {
    if (const auto registration = TheCore().Find(name)) {
        std::unique_lock lock(registration->inUse);
        registration->function = nullptr;
    }
}

int LiveHandles() {
    return TheCore().liveHandles;
}

int LoadCount() {
    return TheCore().loadCount;
}

Handle::Handle() {
    ++TheCore().liveHandles;
}

Handle::~Handle() {
    --TheCore().liveHandles;
}

int Manager::LoadFile(const std::string& name, const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return Load(name, text.str());
}

int Manager::Load(const std::string& name, std::string_view text) {
    auto model = Model::Parse(text);
    if (!model) {
        return kError;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(model->loadDelayMs));
    if (model->loadError != 0) {
        return model->loadError;
    }
    mName = name;
    mModel = std::move(model);
    ++TheCore().loadCount;
    return 0;
}

int Manager::Unload() {
    return std::exchange(mModel, std::nullopt) ? 0 : kError;
}

bool Manager::TensorSizes(const std::string& name, std::vector<uint32_t>& sizes, int& inputCount) const {
    if (!mModel || name != mName) {
        return false;
    }
    inputCount = static_cast<int>(mModel->inputs.size());
    sizes = mModel->inputs;
    sizes.insert(sizes.end(), mModel->outputs.begin(), mModel->outputs.end());
    if (const auto failing = static_cast<size_t>(mModel->failingTensor); failing < sizes.size()) {
        sizes[failing] = 0;
    }
    return true;
}

int Manager::Run(const std::string& name, const std::vector<TensorHandle*>& inputs,
                 const std::vector<TensorHandle*>& outputs) const {
    if (!mModel || name != mName || !HaveSizes(inputs, mModel->inputs) ||
        !HaveSizes(outputs, mModel->outputs)) {
        return kError;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(mModel->runDelayMs));
    if (mModel->runError != 0) {
        return mModel->runError;
    }
    Tensors given;
    for (const TensorHandle* input : inputs) {
        given.push_back(input->tensor);
    }
    Tensors results(mModel->outputs.begin(), mModel->outputs.end());
    const int code = Call(mModel->function, given, results);
    for (size_t i = 0; code == 0 && i < outputs.size(); ++i) {
        outputs[i]->tensor.Set(results.at(i).Get<uint8_t>());
    }
    return code;
}

}  // namespace NpuCore
