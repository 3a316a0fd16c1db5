/*
 * Reads and writes matrix records, and keeps the pointer and sizes in the base class in step with
 * the vector that a Matrix owns. A read chooses between text, compressed and plain binary by the
 * mode and the next byte, builds a new matrix, and only then replaces the old one. Whatever
 * changes the vector must call PointAtValues afterwards, or the base would point at old storage.
 */
#include "kaldi_ext/io/Matrix.h"

#include <functional>

#include "kaldi_ext/io/CompressedMatrix.h"
#include "kaldi_ext/io/Elements.h"

namespace kaldi {
namespace {

template <typename Real>
Matrix<Real> ReadCompressed(std::istream& is) {
    CompressedMatrix compressed;
    compressed.Read(is, true);
    Matrix<float> matrix(compressed.NumRows(), compressed.NumCols());
    compressed.CopyToMat(&matrix);
    // For float this moves the storage; for double it picks the converting constructor, which
    // copies element by element.
    return Matrix<Real>(std::move(matrix));
}

template <typename Real>
Matrix<Real> ReadBinary(std::istream& is, bool half) {
    const bool isDouble = ReadRecordIsDouble(is, 'M');
    int32 rows = 0;
    int32 cols = 0;
    ReadBasicType(is, true, &rows);
    ReadBasicType(is, true, &cols);
    // Rows without columns take no room in the file, so nothing else would bound their number.
    Require((rows > 0 && cols > 0) || (rows == 0 && cols == 0), "Bad size ", rows, " x ", cols);
    // The product is taken in 64 bits, so that 65536 x 65536 arrives as 2^32 and is refused
    // instead of wrapping to 0.
    return {rows, cols, ReadBinaryElements<Real>(is, int64{rows} * cols, isDouble, half)};
}

template <typename Real>
Matrix<Real> ReadText(std::istream& is) {
    ReadOpeningBracket(is);
    std::vector<Real> values;
    int32 rows = 0;
    size_t cols = 0;
    for (bool closed = false; !closed;) {
        const size_t before = values.size();
        closed = ReadTextRow(is, &values);
        // A line without numbers is not a row. This covers the line break that Write puts after
        // the opening bracket, and "[ ]", which gives 0 x 0.
        if (const size_t length = values.size() - before; length > 0) {
            Require(rows == 0 || length == cols, "Matrix has inconsistent #cols: ", cols, " vs. ", length);
            cols = length;
            ++rows;
        }
    }
    return {rows, static_cast<int32>(cols), std::move(values)};
}

size_t ElementCount(int32 rows, int32 cols) {
    // Must come before the casts, which would turn a negative size into a huge one.
    Require(rows >= 0 && cols >= 0, "Bad matrix size ", rows, " x ", cols);
    return static_cast<size_t>(rows) * static_cast<size_t>(cols);
}

}  // namespace

template <typename Real>
void MatrixBase<Real>::Write(std::ostream& os, bool binary, bool half) const {
    constexpr char kFailure[] = "Failed to write matrix to stream";
    Require(os.good(), kFailure);
    // With either size 0 the record says 0 x 0, because ReadBinary refuses a size such as 3 x 0.
    const bool empty = mRows == 0 || mCols == 0;
    const int32 rows = empty ? 0 : mRows;
    if (binary) {
        WriteToken(os, binary, RecordToken<Real>('M'));
        WriteBasicType(os, binary, rows);
        WriteBasicType(os, binary, empty ? 0 : mCols);
    } else {
        os << (empty ? " [ " : " [");
    }
    for (int32 row = 0; row < rows; ++row) {
        os << (binary ? "" : "\n  ");
        // Goes row by row because a view's stride may exceed its column count.
        WriteElements(os, binary, half, RowData(row), mCols);
    }
    os << (binary ? "" : "]\n");
    Require(os.good(), kFailure);
}

template <typename Real>
Matrix<Real>::Matrix(int32 rows, int32 cols, std::vector<Real> values) : mValues(std::move(values)) {
    Require(mValues.size() == ElementCount(rows, cols), "Matrix size mismatch");
    PointAtValues(rows, cols);
}

template <typename Real>
void Matrix<Real>::Resize(int32 rows, int32 cols) {
    mValues.assign(ElementCount(rows, cols), 0);
    PointAtValues(rows, cols);
}

template <typename Real>
void Matrix<Real>::Swap(Matrix* other) noexcept {
    // Saved first, since the first PointAtValues call overwrites them.
    const int32 rows = this->mRows;
    const int32 cols = this->mCols;
    mValues.swap(other->mValues);
    PointAtValues(other->mRows, other->mCols);
    other->PointAtValues(rows, cols);
}

template <typename Real>
void Matrix<Real>::Read(std::istream& is, bool binary, bool half) {
    *this = ReadRecord(is, "matrix", [&] {
        if (!binary) {
            return ReadText<Real>(is);
        }
        return is.peek() == 'C' ? ReadCompressed<Real>(is) : ReadBinary<Real>(is, half);
    });
}

template <typename Real>
void Matrix<Real>::Read(std::istream& is, bool binary, bool add, bool half) {
    Matrix read;
    read.Read(is, binary, half);
    // Adding to an empty matrix amounts to taking the record as it is. An empty record adds
    // nothing, whatever the size of this matrix.
    if (!add || mValues.empty()) {
        Swap(&read);
    } else if (!read.mValues.empty()) {
        Require(read.mRows == this->mRows && read.mCols == this->mCols, "Matrix::Read, size mismatch");
        std::transform(mValues.begin(), mValues.end(), read.mValues.begin(), mValues.begin(), std::plus<>());
    }
}

template <typename Real>
void Matrix<Real>::PointAtValues(int32 rows, int32 cols) noexcept {
    this->mData = mValues.data();
    this->mRows = rows;
    this->mCols = cols;
    this->mStride = cols;
}

template class MatrixBase<float>;
template class MatrixBase<double>;
template class Matrix<float>;
template class Matrix<double>;

}  // namespace kaldi
