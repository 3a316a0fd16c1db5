#pragma once

#include "kaldi_ext/io/Matrix.h"

namespace kaldi {

// A matrix in one of Kaldi's three lossy encodings. All three are read; only the 16-bit one is made, which is
// Kaldi's own choice for up to eight rows. Failures are KaldiErrors.
class CompressedMatrix {
public:
    int32 NumRows() const { return mHeader.rows; }
    int32 NumCols() const { return mHeader.cols; }

    // Quantises to 16-bit steps between the smallest and the largest value, which must be finite. Reuses its
    // storage from call to call.
    void CopyFromMat(const MatrixBase<float>& matrix);

    // The matrix must have this one's size.
    void CopyToMat(MatrixBase<float>* matrix) const;

    // Also accepts a plain matrix and compresses it; only then does `half` matter.
    void Read(std::istream& is, bool binary, bool half = false);

private:
    enum class Format { ONE_BYTE_WITH_QUARTILES, TWO_BYTE, ONE_BYTE };

    // As it lies in a file.
    struct Header {
        float lowest;
        float range;
        int32 rows;
        int32 cols;
    };

    static Format ReadFormat(std::istream& is);
    void CopyQuartileColumn(int32 col, MatrixBase<float>* matrix) const;

    Format mFormat = Format::TWO_BYTE;
    Header mHeader{};
    std::vector<uint16> mWords;  // the elements, or each column's four quartiles
    std::vector<uint8> mBytes;   // the elements of the one-byte formats
};

}  // namespace kaldi
