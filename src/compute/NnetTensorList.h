// The tensors that go into and come out of a network, and the ways to pack and unpack them.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace AudioEngine::Speech::Utils {

// A buffer and its size in bytes. Copying a tensor shares the buffer.
using NnetTensor = std::pair<std::shared_ptr<void>, unsigned>;
using NnetTensorList = std::vector<NnetTensor>;

// Appends a tensor that holds a copy of the bytes. False when it cannot be allocated.
bool AppendTensor(const void* data, size_t bytes, NnetTensorList& tensors);

// Appends a copy of `data` as one tensor, or nothing when `data` is empty.
template <typename T>
bool ConvertVecToVoid(const std::vector<T>& data, NnetTensorList& tensors) {
    return data.empty() || AppendTensor(data.data(), data.size() * sizeof(T), tensors);
}

// A tensor over `data` itself, for an input: a computer has copied its inputs when Compute returns.
template <typename T>
NnetTensor BorrowTensor(std::vector<T>& data) {
    return {std::shared_ptr<void>(std::shared_ptr<void>(), data.data()),
            static_cast<unsigned>(data.size() * sizeof(T))};
}

// Replaces `values` with the whole elements of the tensor.
template <typename T>
void ReadTensor(const NnetTensor& tensor, std::vector<T>& values) {
    values.resize(tensor.first ? tensor.second / sizeof(T) : 0);
    if (!values.empty()) {
        std::memcpy(values.data(), tensor.first.get(), values.size() * sizeof(T));
    }
}

// Appends the rows to `flat`, in order.
template <typename T>
void TransVecArrayToDimensions(const std::vector<std::vector<T>>& rows, std::vector<T>& flat) {
    for (const auto& row : rows) {
        flat.insert(flat.end(), row.begin(), row.end());
    }
}

// Appends the rows of each group to `flat`, front to back.
template <typename T>
void TransVecDequeToDimensions(const std::vector<std::deque<std::vector<T>>>& groups, std::vector<T>& flat) {
    for (const auto& group : groups) {
        for (const auto& row : group) {
            flat.insert(flat.end(), row.begin(), row.end());
        }
    }
}

}  // namespace AudioEngine::Speech::Utils
