#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the two NPU stand-ins have in common: their model format, and how a model runs. It is a shared
// library of its own, so that a program's functions stay registered while the stand-ins come and go.
#pragma GCC visibility push(default)

namespace NpuCore {

// Bytes, to be seen as elements of whatever type the model uses (uint16_t for binary16).
class Tensor {
public:
    explicit Tensor(size_t bytes = 0) : mBytes(bytes) {}

    template <typename T = uint8_t>
    size_t Size() const {
        return mBytes.size() / sizeof(T);
    }

    template <typename T = uint8_t>
    T* Data() {
        return reinterpret_cast<T*>(mBytes.data());
    }

    template <typename T = uint8_t>
    const T* Data() const {
        return reinterpret_cast<const T*>(mBytes.data());
    }

    template <typename T>
    std::vector<T> Get() const {
        return {Data<T>(), Data<T>() + Size<T>()};
    }

    // Fills the tensor from its start, as far as both reach. Its size never changes.
    template <typename T>
    void Set(const std::vector<T>& values) {
        std::copy_n(values.begin(), std::min(values.size(), Size<T>()), Data<T>());
    }

private:
    std::vector<uint8_t> mBytes;
};

using Tensors = std::vector<Tensor>;

// Computes a model's outputs, which arrive sized and zeroed, from its inputs. Returns the run's code: 0 for
// success, -19 for a reset of the service. Several computers may call it at once.
using Function = std::function<int(const Tensors& inputs, Tensors& outputs)>;

// A model file is text: the line "npu-stand-in-model", one line of a key and its values for each member
// that is set, and the line "end".
struct Model {
    static std::optional<Model> Parse(std::string_view text);
    std::string ToText() const;

    std::vector<uint32_t> inputs;   // "inputs": the size of each tensor, in bytes
    std::vector<uint32_t> outputs;  // "outputs"
    std::string function = "copy";  // "function": built in, "copy" gives output i the bytes of input i
    int loadDelayMs = 0;            // "load_delay_ms"
    int runDelayMs = 0;             // "run_delay_ms"
    int loadError = 0;              // "load_error": the code that every load gives
    int runError = 0;               // "run_error": the code that every run gives
    int failingTensor = -1;         // "failing_tensor": which cannot be created, counting inputs first
};

// From any thread. Unregister waits for the calls that are running; later runs of the model fail.
void Register(const std::string& name, Function function);
void Unregister(const std::string& name);

// How many managers, buffers, tensors and records the stand-ins have handed out and not got back.
int LiveHandles();

// How many loads have succeeded in this process.
int LoadCount();

// The base of all that is handed out.
struct Handle {
    Handle();
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

struct TensorHandle : Handle {
    explicit TensorHandle(size_t bytes) : tensor(bytes) {}
    Tensor tensor;
};

// Holds one model. One thread at a time. The results are the libraries' codes, 0 for success.
class Manager : Handle {
public:
    int LoadFile(const std::string& name, const std::string& path);
    int Load(const std::string& name, std::string_view text);
    int Unload();

    // The sizes of the inputs, then of the outputs, with 0 for the tensor that is to fail.
    // False unless a model of that name is loaded.
    bool TensorSizes(const std::string& name, std::vector<uint32_t>& sizes, int& inputCount) const;

    template <typename Buffer>
    int Run(const std::string& name, Buffer** inputs, int inputCount, Buffer** outputs,
            int outputCount) const {
        return Run(name, {inputs, inputs + inputCount}, {outputs, outputs + outputCount});
    }

private:
    int Run(const std::string& name, const std::vector<TensorHandle*>& inputs,
            const std::vector<TensorHandle*>& outputs) const;

    std::string mName;
    std::optional<Model> mModel;
};

}  // namespace NpuCore

#pragma GCC visibility pop
