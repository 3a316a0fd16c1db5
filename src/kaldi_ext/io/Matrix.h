// Row-major matrices of float or double: storage and stream I/O. What Vector.h says of indices, the `half`
// flag and failures holds here too.
#pragma once

#include <cstddef>

#include "kaldi_ext/io/Vector.h"

namespace kaldi {

// What a Matrix and a view into other storage have in common.
template <typename Real>
class MatrixBase {
public:
    int32 NumRows() const { return mRows; }
    int32 NumCols() const { return mCols; }

    // Elements from the start of one row to the start of the next.
    int32 Stride() const { return mStride; }

    Real* Data() { return mData; }
    const Real* Data() const { return mData; }
    Real* RowData(int32 row) { return mData + std::ptrdiff_t{row} * mStride; }
    const Real* RowData(int32 row) const { return mData + std::ptrdiff_t{row} * mStride; }
    SubVector<Real> Row(int32 row) { return {RowData(row), mCols}; }
    const SubVector<Real> Row(int32 row) const { return {RowData(row), mCols}; }
    Real& operator()(int32 row, int32 col) { return RowData(row)[col]; }
    Real operator()(int32 row, int32 col) const { return RowData(row)[col]; }

    template <typename Other>
    void CopyFromMat(const MatrixBase<Other>& other) {
        Require(other.NumRows() == mRows && other.NumCols() == mCols, "Matrix size mismatch");
        for (int32 row = 0; row < mRows; ++row) {
            std::copy_n(other.RowData(row), mCols, RowData(row));
        }
    }

    void Write(std::ostream& os, bool binary, bool half = false) const;

protected:
    MatrixBase() = default;
    MatrixBase(Real* data, int32 rows, int32 cols, int32 stride)
        : mData(data), mRows(rows), mCols(cols), mStride(stride) {}
    MatrixBase(const MatrixBase&) = default;
    MatrixBase& operator=(const MatrixBase&) = default;
    ~MatrixBase() = default;

    Real* mData = nullptr;
    int32 mRows = 0;
    int32 mCols = 0;
    int32 mStride = 0;
};

// A view of values that something else owns. Declare it const when they are.
template <typename Real>
class SubMatrix : public MatrixBase<Real> {
public:
    SubMatrix(const Real* data, int32 rows, int32 cols, int32 stride)
        : MatrixBase<Real>(const_cast<Real*>(data), rows, cols, stride) {}
    SubMatrix(const MatrixBase<Real>& whole, int32 firstRow, int32 rows, int32 firstCol, int32 cols)
        : SubMatrix(whole.RowData(firstRow) + firstCol, rows, cols, whole.Stride()) {}
};

// Always contiguous: its stride is its column count.
template <typename Real>
class Matrix : public MatrixBase<Real> {
public:
    Matrix() = default;
    Matrix(int32 rows, int32 cols) { Resize(rows, cols); }
    Matrix(const Matrix& other) : Matrix(other.mRows, other.mCols, other.mValues) {}
    Matrix(Matrix&& other) noexcept { Swap(&other); }

    // Takes over rows * cols values, row after row.
    Matrix(int32 rows, int32 cols, std::vector<Real> values);

    template <typename Other>
    explicit Matrix(const MatrixBase<Other>& other) : Matrix(other.NumRows(), other.NumCols()) {
        this->CopyFromMat(other);
    }
    ~Matrix() = default;

    Matrix& operator=(Matrix other) noexcept {
        Swap(&other);
        return *this;
    }

    // All values become 0. Allocates only to grow beyond the largest size so far.
    void Resize(int32 rows, int32 cols);

    void Swap(Matrix* other) noexcept;

    // Reads a record of either precision, or a compressed one. A failure leaves the matrix as it was.
    void Read(std::istream& is, bool binary, bool half = false);

    // With `add`, a matrix that is not empty has the record's values added to its own.
    void Read(std::istream& is, bool binary, bool add, bool half);

private:
    void PointAtValues(int32 rows, int32 cols) noexcept;

    std::vector<Real> mValues;
};

// There is no GPU.
template <typename Real>
using CuMatrixBase = MatrixBase<Real>;
template <typename Real>
using CuMatrix = Matrix<Real>;

}  // namespace kaldi
