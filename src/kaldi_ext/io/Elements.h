// The elements of vector and matrix records, which the two kinds store alike. Private to this folder.
#pragma once

#include <limits>
#include <type_traits>
#include <vector>

#include "kaldi_ext/io/Half.h"
#include "kaldi_ext/io/StreamIo.h"

namespace kaldi {

// The token of a record written by an object of that precision; `kind` is 'V' or 'M'.
template <typename Real>
std::string RecordToken(char kind) {
    return {std::is_same_v<Real, float> ? 'F' : 'D', kind};
}

// Reads a binary record's token, and tells whether an object of doubles wrote it.
inline bool ReadRecordIsDouble(std::istream& is, char kind) {
    const bool isDouble = is.peek() == 'D';
    ExpectToken(is, true, isDouble ? RecordToken<double>(kind) : RecordToken<float>(kind));
    return isDouble;
}

template <typename Stored>
std::vector<Stored> ReadStoredElements(std::istream& is, int64 count, bool half) {
    Require(count <= std::numeric_limits<int32>::max() &&
                StreamCanHold(is, count, half ? sizeof(uint16) : sizeof(Stored)),
            "The stream does not hold ", count, " elements");
    std::vector<Stored> values(static_cast<size_t>(count));
    if (half) {
        HalfRead(is, values.data(), static_cast<int>(count));
        Require(!is.fail(), "Unexpected end of stream");
    } else {
        ReadBytes(is, values.data(), values.size() * sizeof(Stored));
    }
    return values;
}

template <typename Real>
std::vector<Real> ReadBinaryElements(std::istream& is, int64 count, bool isDouble, bool half) {
    if (isDouble == std::is_same_v<Real, double>) {
        return ReadStoredElements<Real>(is, count, half);
    }
    using Other = std::conditional_t<std::is_same_v<Real, float>, double, float>;
    const std::vector<Other> stored = ReadStoredElements<Other>(is, count, half);
    return std::vector<Real>(stored.begin(), stored.end());
}

inline void ReadOpeningBracket(std::istream& is) {
    Require(Peek(is, false) == '[', "Expected \"[\"");
    is.get();
}

// Appends one row of text to `values`. True if the closing bracket ended it, and not a line break or ';'.
template <typename Real>
bool ReadTextRow(std::istream& is, std::vector<Real>* values) {
    for (;;) {
        const int c = is.peek();
        if (c == ' ' || c == '\t' || c == '\r') {
            is.get();
        } else if (c == '\n' || c == ';') {
            is.get();
            return false;
        } else if (c == ']') {
            is.get();
            for (const char lineEnd : {'\r', '\n'}) {
                if (is.rdbuf()->sgetc() == lineEnd) {
                    is.get();
                }
            }
            return true;
        } else {
            values->push_back(ReadTextNumber<Real>(is));
        }
    }
}

template <typename Real>
void WriteElements(std::ostream& os, bool binary, bool half, const Real* values, int32 count) {
    if (!binary) {
        for (int32 i = 0; i < count; ++i) {
            WriteBasicType(os, false, values[i]);
        }
    } else if (half) {
        HalfWrite(os, values, count);
    } else {
        os.write(reinterpret_cast<const char*>(values), count * std::streamsize{sizeof(Real)});
    }
}

// Runs `read`, and adds to its failure what was being read, and where.
template <typename Reader>
auto ReadRecord(std::istream& is, const char* what, Reader read) {
    const auto position = [&is] { return is.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in); };
    const std::streamoff start = position();
    try {
        return read();
    } catch (const KaldiError& error) {
        ThrowError("Failed to read ", what, " from stream.  ", error.what(), ". File position at start is ",
                   start, ", currently ", std::streamoff{position()});
    }
}

}  // namespace kaldi
