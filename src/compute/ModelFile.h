#pragma once

#include <memory>
#include <string>

namespace AudioEngine::Speech::Utils {

// A model file in memory: all of it, or nothing. The caller logs a failure.
struct ModelFile {
    enum class Status { kOk, kCannotOpen, kEmpty, kNoMemory, kCannotRead };

    static ModelFile Read(const std::string& path);

    Status status = Status::kOk;
    std::shared_ptr<char> data{};
    unsigned size = 0;
};

}  // namespace AudioEngine::Speech::Utils
