// Vectors of float or double: storage and stream I/O. Arithmetic is left to plain loops and to BLAS.
//
// Indices are not checked. Nothing in a record tells whether its elements are stored in half precision: it
// must be read with the `half` flag that it was written with. Text ignores the flag. Failures are
// KaldiErrors.
#pragma once

#include <algorithm>
#include <iosfwd>
#include <utility>
#include <vector>

#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/io/Types.h"

namespace kaldi {

// What a Vector and a view into other storage have in common.
template <typename Real>
class VectorBase {
public:
    int32 Dim() const { return mDim; }
    Real* Data() { return mData; }
    const Real* Data() const { return mData; }
    Real& operator()(int32 i) { return mData[i]; }
    Real operator()(int32 i) const { return mData[i]; }

    Real* begin() { return mData; }
    Real* end() { return mData + mDim; }
    const Real* begin() const { return mData; }
    const Real* end() const { return mData + mDim; }

    template <typename Other>
    void CopyFromVec(const VectorBase<Other>& other) {
        Require(other.Dim() == mDim, "Vector dimension mismatch: ", mDim, " vs. ", other.Dim());
        std::copy(other.begin(), other.end(), mData);
    }

    void Write(std::ostream& os, bool binary, bool half = false) const;

protected:
    VectorBase() = default;
    VectorBase(Real* data, int32 dim) : mData(data), mDim(dim) {}
    VectorBase(const VectorBase&) = default;
    VectorBase& operator=(const VectorBase&) = default;
    ~VectorBase() = default;

    Real* mData = nullptr;
    int32 mDim = 0;
};

// A view of values that something else owns. Declare it const when they are.
template <typename Real>
class SubVector : public VectorBase<Real> {
public:
    SubVector(const Real* data, int32 dim) : VectorBase<Real>(const_cast<Real*>(data), dim) {}
    SubVector(const VectorBase<Real>& whole, int32 offset, int32 dim)
        : SubVector(whole.Data() + offset, dim) {}
};

template <typename Real>
class Vector : public VectorBase<Real> {
public:
    Vector() = default;
    explicit Vector(int32 dim) { Resize(dim); }
    Vector(const Vector& other) : Vector(other.mValues) {}
    Vector(Vector&& other) noexcept { Swap(&other); }
    explicit Vector(std::vector<Real> values) : mValues(std::move(values)) { PointAtValues(); }
    template <typename Other>
    explicit Vector(const VectorBase<Other>& other) : Vector(std::vector<Real>(other.begin(), other.end())) {}
    ~Vector() = default;

    Vector& operator=(Vector other) noexcept {
        Swap(&other);
        return *this;
    }

    // All values become 0. Allocates only to grow beyond the largest size so far.
    void Resize(int32 dim);

    void Swap(Vector* other) noexcept {
        mValues.swap(other->mValues);
        PointAtValues();
        other->PointAtValues();
    }

    // Reads a record of either precision. A failure leaves the vector as it was.
    void Read(std::istream& is, bool binary, bool half = false);

    // With `add`, a vector that is not empty has the record's values added to its own.
    void Read(std::istream& is, bool binary, bool add, bool half);

private:
    void PointAtValues() noexcept {
        this->mData = mValues.data();
        this->mDim = static_cast<int32>(mValues.size());
    }

    std::vector<Real> mValues;
};

// There is no GPU.
template <typename Real>
using CuVectorBase = VectorBase<Real>;
template <typename Real>
using CuVector = Vector<Real>;

}  // namespace kaldi
