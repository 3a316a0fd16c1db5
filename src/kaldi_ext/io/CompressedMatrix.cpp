/*
 * Stores a matrix of floats as small integer codes between a lowest value and a range, and expands
 * it again. Reading accepts three compressed forms, each kept as it is, and plain matrices, which
 * CopyFromMat compresses to two-byte codes. CopyToMat picks the expansion by the stored format:
 * two are linear over the whole matrix and lie row by row, while the third has four reference
 * values for each column and lies column by column.
 */
#include "kaldi_ext/io/CompressedMatrix.h"

#include <cmath>
#include <limits>

#include "kaldi_ext/io/StreamIo.h"

namespace kaldi {
namespace {

constexpr float kWordSteps = 65535;
constexpr float kByteSteps = 255;
// Added before the cast cuts off the fraction, this rounds to about the nearest code. Being below
// 1, it keeps the highest value at 65535.499, which still becomes 65535 and fits a uint16.
constexpr double kRounding = 0.499;

// The byte values that stand for a column's minimum, lower quartile, upper quartile and maximum.
constexpr int kQuartileCodes[] = {0, 64, 192, 255};
constexpr size_t kQuartiles = std::size(kQuartileCodes);

template <typename Code>
std::vector<Code> ReadCodes(std::istream& is, int64 count) {
    // The size comes from the stream, so it is tested before that much memory is allocated.
    Require(StreamCanHold(is, count, sizeof(Code)), "The stream does not hold the compressed matrix");
    std::vector<Code> codes(static_cast<size_t>(count));
    ReadBytes(is, codes.data(), codes.size() * sizeof(Code));
    return codes;
}

// The codes must number rows times columns, as the pointer runs on from row to row without a
// check.
template <typename Code>
void ExpandRows(const Code* codes, float lowest, float step, MatrixBase<float>* matrix) {
    for (int32 row = 0; row < matrix->NumRows(); ++row) {
        for (float& value : matrix->Row(row)) {
            value = lowest + static_cast<float>(*codes++) * step;
        }
    }
}

}  // namespace

void CompressedMatrix::CopyFromMat(const MatrixBase<float>& matrix) {
    float lowest = std::numeric_limits<float>::max();
    float highest = std::numeric_limits<float>::lowest();
    for (int32 row = 0; row < matrix.NumRows(); ++row) {
        for (const float value : matrix.Row(row)) {
            Require(std::isfinite(value), "Cannot compress a matrix with Nan's or Inf's");
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
    // A constant matrix would give a range of 0 and a division by zero. With this substitute every
    // code is 0 and expands to exactly the lowest value.
    const float range = highest > lowest ? highest - lowest : 1 + std::fabs(lowest);
    // Finite values can still lie too far apart: from -3e38 to 3e38 the difference exceeds the
    // largest float.
    Require(std::isfinite(range), "Cannot compress a matrix of so wide a range");

    mFormat = Format::TWO_BYTE;
    mHeader = {lowest, range, matrix.NumRows(), matrix.NumCols()};
    mWords.resize(static_cast<size_t>(NumRows()) * static_cast<size_t>(NumCols()));
    uint16* code = mWords.data();
    for (int32 row = 0; row < matrix.NumRows(); ++row) {
        // With values from -1 to 3, the value 1 gives 0.5 * 65535 + 0.499 = 32767.999, so code
        // 32767, which expands to about 0.99997.
        for (const float value : matrix.Row(row)) {
            *code++ = static_cast<uint16>((value - lowest) / range * kWordSteps + kRounding);
        }
    }
}

void CompressedMatrix::CopyToMat(MatrixBase<float>* matrix) const {
    // The caller must give the matrix its size beforehand; it is not resized here.
    Require(matrix->NumRows() == NumRows() && matrix->NumCols() == NumCols(), "Matrix size mismatch");
    switch (mFormat) {
        case Format::TWO_BYTE:
            ExpandRows(mWords.data(), mHeader.lowest, mHeader.range / kWordSteps, matrix);
            break;
        case Format::ONE_BYTE:
            ExpandRows(mBytes.data(), mHeader.lowest, mHeader.range / kByteSteps, matrix);
            break;
        case Format::ONE_BYTE_WITH_QUARTILES:
            for (int32 col = 0; col < NumCols(); ++col) {
                CopyQuartileColumn(col, matrix);
            }
            break;
    }
}

void CompressedMatrix::Read(std::istream& is, bool binary, bool half) {
    // The three compressed tokens begin with 'C', and peek leaves it in the stream for whichever
    // reader follows. Text input is taken as a plain matrix, and `half` matters only for that
    // path.
    if (!binary || is.peek() != 'C') {
        Matrix<float> plain;
        plain.Read(is, binary, half);
        CopyFromMat(plain);
        return;
    }
    CompressedMatrix read;
    read.mFormat = ReadFormat(is);
    Header& header = read.mHeader;
    // The header is filled byte for byte from the stream, so the order and sizes of its fields are
    // part of the file format.
    ReadBytes(is, &header, sizeof(header));
    // No columns means an empty matrix whatever the row count says, so both become 0. Otherwise 0
    // rows with 5 columns is refused.
    if (header.cols == 0) {
        header.rows = 0;
    } else {
        Require(header.rows > 0 && header.cols > 0, "Bad size ", header.rows, " x ", header.cols);
    }
    // The product is taken in 64 bits, as 100000 x 100000 would overflow an int32.
    const int64 elements = int64{header.rows} * header.cols;
    if (read.mFormat == Format::TWO_BYTE) {
        read.mWords = ReadCodes<uint16>(is, elements);
    } else {
        if (read.mFormat == Format::ONE_BYTE_WITH_QUARTILES) {
            // The quartile words of all columns come before the byte codes, so they must be read
            // first.
            read.mWords = ReadCodes<uint16>(is, header.cols * int64{kQuartiles});
        }
        read.mBytes = ReadCodes<uint8>(is, elements);
    }
    *this = std::move(read);
}

CompressedMatrix::Format CompressedMatrix::ReadFormat(std::istream& is) {
    std::string token;
    ReadToken(is, true, &token);
    if (token == "CM") {
        return Format::ONE_BYTE_WITH_QUARTILES;
    }
    Require(token == "CM2" || token == "CM3", "Unexpected token ", token, ", expecting CM, CM2 or CM3");
    return token == "CM2" ? Format::TWO_BYTE : Format::ONE_BYTE;
}

// This format lies column by column, and a value is piecewise linear in its byte.
void CompressedMatrix::CopyQuartileColumn(int32 col, MatrixBase<float>* matrix) const {
    const auto column = static_cast<size_t>(col);
    float quartiles[kQuartiles];
    for (size_t i = 0; i < kQuartiles; ++i) {
        // Each column owns four consecutive words, which are themselves codes on the matrix-wide
        // scale of 65535 steps.
        quartiles[i] = mHeader.lowest + mHeader.range / kWordSteps * mWords[column * kQuartiles + i];
    }
    const uint8* codes = mBytes.data() + column * static_cast<size_t>(NumRows());
    for (int32 row = 0; row < NumRows(); ++row) {
        size_t piece = 0;
        // Bytes up to 64 fall in piece 0, up to 192 in piece 1 and the rest in piece 2. The search
        // ends there, since no byte exceeds 255. Byte 128 is in piece 1 with (128 - 64) / 128 =
        // 0.5, halfway between the two quartiles.
        while (codes[row] > kQuartileCodes[piece + 1]) {
            ++piece;
        }
        const float along = static_cast<float>(codes[row] - kQuartileCodes[piece]) /
                            static_cast<float>(kQuartileCodes[piece + 1] - kQuartileCodes[piece]);
        (*matrix)(row, col) = quartiles[piece] + (quartiles[piece + 1] - quartiles[piece]) * along;
    }
}

}  // namespace kaldi
