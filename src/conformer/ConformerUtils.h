#pragma once

#include <cfloat>
#include <cstddef>
#include <vector>

// Shaping of tensors kept as nested standard vectors, and the few numerical helpers of the CTC code.
// Unless said otherwise a function appends to its output and leaves what was there. Stateless.
namespace AudioEngine::Speech::Asr {

// N levels of std::vector around T.
template <size_t N, typename T>
struct VectorN {
    using type = std::vector<typename VectorN<N - 1, T>::type>;
};

template <typename T>
struct VectorN<1, T> {
    using type = std::vector<T>;
};

// The logarithm of zero in the CTC code.
constexpr float kLogZero = -FLT_MAX;

// Replaces the outputs by the min(k, size) largest values, highest first; equal values by ascending
// index, so that the smaller index wins a tie for the last place. k must be at least 1.
void TopK(const std::vector<float>& values, int k, std::vector<float>* outValues,
          std::vector<int>* outIndices);

// log(exp(a) + exp(b)), with kLogZero as the logarithm of zero.
float LogAdd(float a, float b);

// The mean, summed in double precision; kLogZero for an empty vector.
float Average(const std::vector<float>& values);

// Sum in double precision, converted to float.
float SumOf(const std::vector<float>& values);

namespace ConformerUtilsLog {
void AddDimInvalid();
void SubDimInvalid();
}  // namespace ConformerUtilsLog

// start, start + 1, ..., end - 1.
template <typename T>
void VecArange(T start, T end, std::vector<T>& out) {
    for (T value = start; value < end; ++value) {
        out.push_back(value);
    }
}

// Inserts an axis of size 1 at `dim` (-(N + 1) .. N, negative counting from the end). False, and
// `out` untouched, for another position.
template <typename T>
bool Unsqueeze(const std::vector<T>& in, int dim, std::vector<std::vector<T>>& out) {
    if (dim == 0 || dim == -2) {
        out.resize(1);
        out[0] = in;
        return true;
    }
    if (dim == 1 || dim == -1) {
        for (const T& value : in) {
            out.push_back({value});
        }
        return true;
    }
    return false;
}

template <typename T>
bool VecUnsqueeze(const std::vector<T>& in, int dim, std::vector<std::vector<T>>& out) {
    return Unsqueeze(in, dim, out);
}

template <typename T>
bool VecUnsqueeze(const std::vector<std::vector<T>>& in, int dim,
                  std::vector<std::vector<std::vector<T>>>& out) {
    constexpr int depth = 2;
    if (dim < -(depth + 1) || dim > depth) {
        return false;
    }
    if (dim == 0 || dim == -(depth + 1)) {
        out.push_back(in);
        return true;
    }
    const int inner = dim > 0 ? dim - 1 : dim + depth;
    for (const auto& element : in) {
        std::vector<std::vector<T>> piece;
        if (!VecUnsqueeze(element, inner, piece)) {
            return false;
        }
        out.push_back(std::move(piece));
    }
    return true;
}

template <typename T>
bool VecUnsqueeze(const std::vector<std::vector<std::vector<T>>>& in, int dim,
                  std::vector<std::vector<std::vector<std::vector<T>>>>& out) {
    constexpr int depth = 3;
    if (dim < -(depth + 1) || dim > depth) {
        return false;
    }
    if (dim == 0 || dim == -(depth + 1)) {
        out.push_back(in);
        return true;
    }
    const int inner = dim > 0 ? dim - 1 : dim + depth;
    for (const auto& element : in) {
        std::vector<std::vector<std::vector<T>>> piece;
        if (!VecUnsqueeze(element, inner, piece)) {
            return false;
        }
        out.push_back(std::move(piece));
    }
    return true;
}

// One row per element, holding it `count` times (once when count <= 1).
template <typename T>
void VecUnsqueezeExpand(const std::vector<T>& in, unsigned count, std::vector<std::vector<T>>& out) {
    for (const T& value : in) {
        out.emplace_back(count <= 1 ? 1 : count, value);
    }
}

// `count` copies of the input.
template <typename T>
void VecExpand(const std::vector<T>& in, unsigned count, std::vector<std::vector<T>>& out) {
    for (unsigned i = 0; i < count; ++i) {
        out.push_back(in);
    }
}

// Inverts 0/1 masks: 0 becomes 1, anything else 0.
template <typename T>
void VecReverse(std::vector<T>& values) {
    for (T& value : values) {
        value = value == 0 ? 1 : 0;
    }
}

template <typename T>
void VecReverse(std::vector<std::vector<T>>& values) {
    for (auto& element : values) {
        VecReverse(element);
    }
}

// in[start], in[start + step], ... below the length; deeper, the same for every element. step >= 1.
template <typename T>
void VecDownload(const std::vector<T>& in, unsigned start, unsigned step, std::vector<T>& out) {
    for (size_t i = start; i < in.size(); i += step) {
        out.push_back(in[i]);
    }
}

template <typename T>
void VecDownload(const std::vector<std::vector<T>>& in, unsigned start, unsigned step,
                 std::vector<std::vector<T>>& out) {
    for (const auto& element : in) {
        std::vector<T> piece;
        VecDownload(element, start, step, piece);
        out.push_back(std::move(piece));
    }
}

// Depth 1: out becomes a, then b. Deeper: a[i] and b[i] joined for each i, only when a and b have the
// same, non-zero number of elements.
template <typename T>
void VecCat(const std::vector<T>& a, const std::vector<T>& b, std::vector<T>& out) {
    out = a;
    out.insert(out.end(), b.begin(), b.end());
}

template <typename T>
void VecCat(const std::vector<std::vector<T>>& a, const std::vector<std::vector<T>>& b,
            std::vector<std::vector<T>>& out) {
    if (a.empty() || a.size() != b.size()) {
        return;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        std::vector<T> piece;
        VecCat(a[i], b[i], piece);
        out.push_back(std::move(piece));
    }
}

// The last n elements (nothing when shorter than n, or n is 0); deeper, the same for every element.
template <typename T>
void VecCutEnd(const std::vector<T>& in, unsigned n, std::vector<T>& out) {
    if (n == 0 || in.size() < n) {
        return;
    }
    out.insert(out.end(), in.end() - n, in.end());
}

template <typename T>
void VecCutEnd(const std::vector<std::vector<T>>& in, unsigned n, std::vector<std::vector<T>>& out) {
    for (const auto& element : in) {
        std::vector<T> piece;
        VecCutEnd(element, n, piece);
        out.push_back(std::move(piece));
    }
}

// a[i] + b[i] for every index of b that a also has.
template <typename T>
void VecAdd(const std::vector<T>& a, const std::vector<T>& b, std::vector<T>& out) {
    for (size_t i = 0; i < b.size() && i < a.size(); ++i) {
        out.push_back(a[i] + b[i]);
    }
}

template <typename T>
void VecAdd(const std::vector<std::vector<T>>& a, const std::vector<std::vector<T>>& b,
            std::vector<std::vector<T>>& out) {
    if (a.size() != b.size()) {
        ConformerUtilsLog::AddDimInvalid();
        return;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        std::vector<T> piece;
        VecAdd(a[i], b[i], piece);
        out.push_back(std::move(piece));
    }
}

template <typename T>
void VecSub(const std::vector<T>& a, const std::vector<T>& b, std::vector<T>& out) {
    if (a.size() != b.size()) {
        ConformerUtilsLog::SubDimInvalid();
        return;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        out.push_back(a[i] - b[i]);
    }
}

template <typename From, typename To>
void VecConvert(const std::vector<From>& in, std::vector<To>& out) {
    for (const From& value : in) {
        out.push_back(static_cast<To>(value));
    }
}

// Flattens in row-major order.
template <typename T>
void VecConvertToDims(const std::vector<T>& in, std::vector<T>& out) {
    out.insert(out.end(), in.begin(), in.end());
}

template <typename T, typename U>
void VecConvertToDims(const std::vector<std::vector<T>>& in, std::vector<U>& out) {
    for (const auto& element : in) {
        VecConvertToDims(element, out);
    }
}

}  // namespace AudioEngine::Speech::Asr
