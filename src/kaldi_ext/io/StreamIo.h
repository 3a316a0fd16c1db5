// Tokens, numbers and integer lists in Kaldi's binary and text forms.
//
// Every function throws KaldiError on a malformed or failing stream, and holds no state of its own. Numbers
// in text do not depend on the host's locale; reals are written with the stream's precision.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/io/Types.h"

namespace kaldi {

// Consumes the binary mark if there is one. False for a mark that is cut short.
bool InitKaldiInputStream(std::istream& is, bool* binary);

// Writes the binary mark if asked to, and sets the precision of Kaldi's text files.
void InitKaldiOutputStream(std::ostream& os, bool binary);

// The next character, after white space in text mode; -1 at the end.
int Peek(std::istream& is, bool binary);

// The first character of the next token, not counting a leading '<'.
int PeekToken(std::istream& is, bool binary);

void ReadToken(std::istream& is, bool binary, std::string* token);
void WriteToken(std::ostream& os, bool binary, const std::string& token);
void ExpectToken(std::istream& is, bool binary, const std::string& token);

// Accepts `first second`, or `second` alone.
void ExpectOneOrTwoTokens(std::istream& is, bool binary, const std::string& first, const std::string& second);

// T is bool, int32, uint32, uint16, int64, float or double. A real of either width is read as the other.
template <typename T>
void ReadBasicType(std::istream& is, bool binary, T* value);
template <typename T>
void WriteBasicType(std::ostream& os, bool binary, T value);

// `count` integers in a row, as ReadBasicType reads each in binary form, with the same errors; at the cost
// of one stream read, not two for each number.
void ReadBinaryIntegers(std::istream& is, size_t count, int32* values);

void ReadIntegerVector(std::istream& is, bool binary, std::vector<int32>* values);
void WriteIntegerVector(std::ostream& os, bool binary, const std::vector<int32>& values);
void ReadIntegerPairVector(std::istream& is, bool binary, std::vector<std::pair<int32, int32>>* pairs);
void WriteIntegerPairVector(std::ostream& os, bool binary, const std::vector<std::pair<int32, int32>>& pairs);

// Whether the rest of the stream is long enough for `count` items of at least `itemBytes` each; false for a
// negative count. Ask before allocating by a size that was read from the stream.
bool StreamCanHold(std::istream& is, int64 count, size_t itemBytes);

// Reads exactly that many bytes.
void ReadBytes(std::istream& is, void* data, size_t bytes);

// Reads one number in text form, up to white space or one of ",;]". T is a number type of ReadBasicType.
template <typename T>
T ReadTextNumber(std::istream& is);

}  // namespace kaldi
