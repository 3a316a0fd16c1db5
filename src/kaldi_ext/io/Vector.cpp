/*
 * Reads and writes vector records in binary and text form. Both Read overloads go through
 * ReadValues, which parses into a fresh std::vector, and the members change only once that has
 * succeeded. Write produces the layout that ReadValues expects: token, dimension and elements in
 * binary, or one bracketed row in text.
 */
#include "kaldi_ext/io/Vector.h"

#include <functional>

#include "kaldi_ext/io/Elements.h"

namespace kaldi {
namespace {

template <typename Real>
std::vector<Real> ReadValues(std::istream& is, bool binary, bool half) {
    if (binary) {
        const bool isDouble = ReadRecordIsDouble(is, 'V');
        int32 dim = 0;
        ReadBasicType(is, binary, &dim);
        return ReadBinaryElements<Real>(is, dim, isDouble, half);
    }
    std::vector<Real> values;
    ReadOpeningBracket(is);
    Require(ReadTextRow(is, &values), "Newline found while reading vector (maybe it's a matrix?)");
    return values;
}

}  // namespace

template <typename Real>
void VectorBase<Real>::Write(std::ostream& os, bool binary, bool half) const {
    constexpr char kFailure[] = "Failed to write vector to stream";
    Require(os.good(), kFailure);
    if (binary) {
        WriteToken(os, binary, RecordToken<Real>('V'));
        WriteBasicType(os, binary, mDim);
        WriteElements(os, binary, half, mData, mDim);
    } else {
        os << " [ ";
        WriteElements(os, binary, half, mData, mDim);
        os << "]\n";
    }
    Require(os.good(), kFailure);
}

template <typename Real>
void Vector<Real>::Resize(int32 dim) {
    Require(dim >= 0, "Bad vector size ", dim);
    // assign overwrites every element and may move the storage, so the base class's pointer and
    // dimension must be refreshed afterwards.
    mValues.assign(static_cast<size_t>(dim), 0);
    PointAtValues();
}

template <typename Real>
void Vector<Real>::Read(std::istream& is, bool binary, bool half) {
    mValues = ReadRecord(is, "vector", [&] { return ReadValues<Real>(is, binary, half); });
    PointAtValues();
}

template <typename Real>
void Vector<Real>::Read(std::istream& is, bool binary, bool add, bool half) {
    // The sum is built in this temporary, so a failed read or a dimension mismatch leaves the
    // vector unchanged. Adding the record [3 4] to [1 2] makes the temporary [4 6], which is then
    // swapped in.
    Vector read;
    read.Read(is, binary, half);
    if (add && !mValues.empty()) {
        Require(read.Dim() == this->Dim(), "Vector::Read, adding but dimensions mismatch ", this->Dim(),
                " vs. ", read.Dim());
        std::transform(read.begin(), read.end(), this->begin(), read.begin(), std::plus<>());
    }
    Swap(&read);
}

template class VectorBase<float>;
template class VectorBase<double>;
template class Vector<float>;
template class Vector<double>;

}  // namespace kaldi
