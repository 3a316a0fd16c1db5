/*
 * Reads and writes the basic pieces of Kaldi records: tokens, single numbers, and lists of
 * integers or pairs. In binary a single number follows a byte that gives its size, while text
 * numbers go through from_chars and to_chars and so ignore the locale. Readers check each piece as
 * they consume it and throw on a mismatch, which leaves the stream wherever the reading stopped.
 * Sizes taken from a file are compared with what the stream still holds before a list is
 * allocated.
 */
#include "kaldi_ext/io/StreamIo.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary values are copied as they lie in the file");

namespace kaldi {
namespace {

constexpr int kEnd = std::char_traits<char>::eof();
constexpr int kTextPrecision = 7;
constexpr size_t kMaxTokenLength = 1024;
constexpr size_t kMaxNumberLength = 64;

// The range runs from tab to carriage return. The end of the stream is not a space, so loops that
// skip spaces stop there.
bool IsSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void SkipSpace(std::istream& is) {
    while (IsSpace(is.peek())) {
        is.get();
    }
}

void ExpectCharacter(std::istream& is, char expected) {
    SkipSpace(is);
    Require(is.get() == expected, "Expected to see '", expected, "' in the stream");
}

template <typename T>
T ReadRaw(std::istream& is) {
    T value{};
    ReadBytes(is, &value, sizeof(value));
    return value;
}

template <typename T>
void WriteRaw(std::ostream& os, const T* values, size_t count) {
    os.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(count * sizeof(T)));
}

// The byte before a binary number: its size, negated for an unsigned type.
template <typename T>
constexpr signed char kSizeByte = static_cast<signed char>(std::is_signed_v<T> ? sizeof(T) : 0 - sizeof(T));

template <typename T>
T ReadBinaryNumber(std::istream& is) {
    const auto size = ReadRaw<signed char>(is);
    // A floating-point value may be stored in either width and is converted; an integer must match
    // in both size and sign. The byte is 4 for int32 and -4 for uint32, but also 4 for float, so
    // it cannot tell an int32 from a float.
    if constexpr (std::is_floating_point_v<T>) {
        if (size == kSizeByte<double>) {
            return static_cast<T>(ReadRaw<double>(is));
        }
        Require(size == kSizeByte<float>, "ReadBasicType: expected float, saw size byte ", int{size});
        return ReadRaw<float>(is);
    } else {
        Require(size == kSizeByte<T>, "ReadBasicType: did not get expected integer type, ", int{size},
                " vs. ", int{kSizeByte<T>});
        return ReadRaw<T>(is);
    }
}

template <typename T>
void WriteTextNumber(std::ostream& os, T value) {
    char text[kMaxNumberLength];
    std::to_chars_result result{};
    if constexpr (std::is_floating_point_v<T>) {
        // The stream's precision sets the number of digits, capped at 17, which is enough to
        // restore a double exactly and keeps the text well within the buffer.
        const auto digits =
            std::min<std::streamsize>(os.precision(), std::numeric_limits<double>::max_digits10);
        result =
            std::to_chars(text, std::end(text), value, std::chars_format::general, static_cast<int>(digits));
    } else {
        result = std::to_chars(text, std::end(text), value);
    }
    os.write(text, result.ptr - text).put(' ');
}

// Reads a list whose items are `width` integers each, joined by commas in text.
std::vector<int32> ReadIntegerList(std::istream& is, bool binary, size_t width) {
    std::vector<int32> values;
    if (binary) {
        const auto count = ReadBinaryNumber<int32>(is);
        // Refuses a negative or oversized count before anything is allocated. The count is of
        // items: 3 pairs have width 2 and need 24 bytes.
        Require(StreamCanHold(is, count, width * sizeof(int32)), "ReadIntegerVector: bad size ", count);
        values.resize(static_cast<size_t>(count) * width);
        ReadBytes(is, values.data(), values.size() * sizeof(int32));
        return values;
    }
    ExpectCharacter(is, '[');
    // A list that lacks its bracket ends in an exception, since ReadTextNumber throws at the end
    // of the stream.
    while (Peek(is, false) != ']') {
        values.push_back(ReadTextNumber<int32>(is));
        for (size_t i = 1; i < width; ++i) {
            ExpectCharacter(is, ',');
            values.push_back(ReadTextNumber<int32>(is));
        }
    }
    is.get();
    return values;
}

}  // namespace

bool InitKaldiInputStream(std::istream& is, bool* binary) {
    *binary = is.peek() == '\0';
    // Text has no mark, so nothing is consumed. The only failure is a zero byte that no 'B'
    // follows.
    if (!*binary) {
        return true;
    }
    is.get();
    return is.get() == 'B';
}

void InitKaldiOutputStream(std::ostream& os, bool binary) {
    if (binary) {
        os.put('\0').put('B');
    }
    // Only ever raises the precision; a caller's higher setting stays.
    if (os.precision() < kTextPrecision) {
        os.precision(kTextPrecision);
    }
}

int Peek(std::istream& is, bool binary) {
    if (!binary) {
        SkipSpace(is);
    }
    return is.peek();
}

int PeekToken(std::istream& is, bool binary) {
    const int first = Peek(is, binary);
    if (first != '<') {
        return first;
    }
    // Looks past the '<' to tell tokens apart by their first letter: "<Abc>" gives 'A'. The '<' is
    // put back, so ReadToken still sees the whole token.
    is.get();
    const int second = is.peek();
    // A file buffer that has just been refilled cannot always step back.
    if (!is.unget()) {
        // The failed unget has set an error flag, and seekg does nothing on a failed stream, so
        // the flags must be cleared first.
        is.clear();
        is.seekg(-1, std::ios::cur);
    }
    return second;
}

void ReadToken(std::istream& is, bool /*binary*/, std::string* token) {
    SkipSpace(is);
    token->clear();
    // Consumes exactly one space after the token. In binary the next byte already belongs to the
    // data, even if it looks like a space. A token that runs into the end of the stream is
    // refused.
    for (int c = is.get(); !IsSpace(c); c = is.get()) {
        Require(c != kEnd && token->size() < kMaxTokenLength, "ReadToken, failed to read token");
        token->push_back(static_cast<char>(c));
    }
}

void WriteToken(std::ostream& os, bool /*binary*/, const std::string& token) {
    os << token << ' ';
    Require(!os.fail(), "Write failure in WriteToken.");
}

void ExpectToken(std::istream& is, bool binary, const std::string& token) {
    // Asks the buffer and not the stream, so the stream's state flags neither matter nor change.
    const std::streamoff start = is.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    std::string found;
    try {
        ReadToken(is, binary, &found);
    } catch (const KaldiError&) {
        ThrowError("Failed to read token [started at file position ", start, "], expected ", token);
    }
    Require(found == token, "Expected token \"", token, "\", got instead \"", found, "\".");
}

void ExpectOneOrTwoTokens(std::istream& is, bool binary, const std::string& first,
                          const std::string& second) {
    std::string found;
    ReadToken(is, binary, &found);
    // The first token is optional and the second is not: both "<A> <B>" and "<B>" alone pass when
    // these two are expected.
    if (found == first) {
        ExpectToken(is, binary, second);
    } else {
        Require(found == second, "Expecting token ", first, " or ", second, " but got ", found);
    }
}

template <typename T>
T ReadTextNumber(std::istream& is) {
    SkipSpace(is);
    // SkipSpace peeks, which sets the end flag when only spaces were left.
    Require(is.good(), "Expected a number, got the end of the stream");
    char text[kMaxNumberLength];
    char* end = text;
    std::streambuf& buffer = *is.rdbuf();
    // Works on the buffer and leaves the character that ends the number unread. In "3,4" the comma
    // stays for ExpectCharacter, and a ']' stays for the loop that looks for it.
    for (int c = buffer.sgetc(); c != kEnd && !IsSpace(c) && c != ',' && c != ';' && c != ']';
         c = buffer.snextc()) {
        Require(end != std::end(text), "Expected a number, got an overlong word");
        *end++ = static_cast<char>(c);
    }
    // Through double, so that a value beyond float's range becomes 0 or infinity and is not refused.
    std::conditional_t<std::is_floating_point_v<T>, double, T> value{};
    // from_chars does not accept a leading plus sign, so it is stepped over.
    const auto result = std::from_chars(end != text && text[0] == '+' ? text + 1 : text, end, value);
    // The whole word must be used up: "12x" is refused, and so is "1.5" for an integer. An empty
    // word fails too.
    Require(result.ec == std::errc() && result.ptr == end, "Expected a number, got \"",
            std::string_view(text, static_cast<size_t>(end - text)), "\"");
    return static_cast<T>(value);
}

template <typename T>
void ReadBasicType(std::istream& is, bool binary, T* value) {
    if constexpr (std::is_same_v<T, bool>) {
        const int letter = Peek(is, binary);
        Require(letter == 'T' || letter == 'F', "Read failure in ReadBasicType<bool>");
        *value = is.get() == 'T';
    } else {
        *value = binary ? ReadBinaryNumber<T>(is) : ReadTextNumber<T>(is);
    }
}

template <typename T>
void WriteBasicType(std::ostream& os, bool binary, T value) {
    if constexpr (std::is_same_v<T, bool>) {
        os << (value ? 'T' : 'F') << (binary ? "" : " ");
    } else if (binary) {
        os.put(static_cast<char>(kSizeByte<T>));
        WriteRaw(os, &value, 1);
    } else {
        WriteTextNumber(os, value);
    }
    Require(!os.fail(), "Write failure in WriteBasicType.");
}

void ReadBinaryIntegers(std::istream& is, size_t count, int32* values) {
    // Each number here carries its own size byte, unlike the elements of WriteIntegerVector. Three
    // numbers take 15 bytes and start at offsets 0, 5 and 10. They are read in one call and then
    // unpacked, so `values` needs room for `count` of them, and a wrong size byte throws after
    // earlier ones have been stored.
    constexpr size_t kBytesEach = 1 + sizeof(int32);
    std::vector<char> bytes(count * kBytesEach);
    ReadBytes(is, bytes.data(), bytes.size());
    for (size_t i = 0; i < count; ++i) {
        const char* number = &bytes[i * kBytesEach];
        const auto size = static_cast<signed char>(number[0]);
        Require(size == kSizeByte<int32>, "ReadBasicType: did not get expected integer type, ", int{size},
                " vs. ", int{kSizeByte<int32>});
        // The number starts one byte into its record and may be unaligned, hence the copy.
        std::memcpy(&values[i], number + 1, sizeof(int32));
    }
}

void ReadIntegerVector(std::istream& is, bool binary, std::vector<int32>* values) {
    *values = ReadIntegerList(is, binary, 1);
}

void WriteIntegerVector(std::ostream& os, bool binary, const std::vector<int32>& values) {
    if (binary) {
        // Only the count gets a size byte; the elements follow as bare values, as ReadIntegerList
        // expects.
        WriteBasicType(os, binary, static_cast<int32>(values.size()));
        WriteRaw(os, values.data(), values.size());
    } else {
        os << "[ ";
        for (const int32 value : values) {
            WriteTextNumber(os, value);
        }
        os << "]\n";
    }
    Require(!os.fail(), "Write failure in WriteIntegerVector.");
}

void ReadIntegerPairVector(std::istream& is, bool binary, std::vector<std::pair<int32, int32>>* pairs) {
    const std::vector<int32> values = ReadIntegerList(is, binary, 2);
    // Cleared only once the whole list has been read, so a failed read leaves the caller's pairs
    // alone.
    pairs->clear();
    for (size_t i = 0; i < values.size(); i += 2) {
        pairs->emplace_back(values[i], values[i + 1]);
    }
}

void WriteIntegerPairVector(std::ostream& os, bool binary,
                            const std::vector<std::pair<int32, int32>>& pairs) {
    if (binary) {
        // Counts pairs, not integers, to match the width of 2 used in reading.
        WriteBasicType(os, binary, static_cast<int32>(pairs.size()));
        for (const auto& [first, second] : pairs) {
            WriteRaw(os, &first, 1);
            WriteRaw(os, &second, 1);
        }
    } else {
        os << "[ ";
        for (const auto& [first, second] : pairs) {
            os << std::to_string(first) << ',' << std::to_string(second) << ' ';
        }
        os << "]\n";
    }
    Require(!os.fail(), "Write failure in WriteIntegerPairVector.");
}

bool StreamCanHold(std::istream& is, int64 count, size_t itemBytes) {
    if (count < 0 || is.fail()) {
        return false;
    }
    // Divides instead of multiplying, so that a huge count cannot overflow. `itemBytes` must not
    // be 0.
    const auto fitsIn = [&](std::streamoff bytes) { return count <= bytes / static_cast<int64>(itemBytes); };
    std::streambuf& buffer = *is.rdbuf();
    // Bytes already in the buffer often settle the question without a seek.
    if (count == 0 || fitsIn(buffer.in_avail())) {
        return true;
    }
    const std::streampos here = buffer.pubseekoff(0, std::ios::cur, std::ios::in);
    const std::streampos end = buffer.pubseekoff(0, std::ios::end, std::ios::in);
    // Returns to the old position, or the next read would start at the end. If the stream cannot
    // seek, both positions are -1, their difference is 0, and the answer is false.
    buffer.pubseekpos(here, std::ios::in);
    return fitsIn(end - here);
}

void ReadBytes(std::istream& is, void* data, size_t bytes) {
    is.read(static_cast<char*>(data), static_cast<std::streamsize>(bytes));
    Require(!is.fail(), "Unexpected end of stream");
}

// bool stays outside the macro, which would also instantiate ReadTextNumber, and from_chars has no
// form for bool.
template void ReadBasicType(std::istream&, bool, bool*);
template void WriteBasicType(std::ostream&, bool, bool);

// T names a type, which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define INSTANTIATE_NUMBER_IO(T)                          \
    template T ReadTextNumber(std::istream&);             \
    template void ReadBasicType(std::istream&, bool, T*); \
    template void WriteBasicType(std::ostream&, bool, T)
// NOLINTEND(bugprone-macro-parentheses)
INSTANTIATE_NUMBER_IO(int32);
INSTANTIATE_NUMBER_IO(uint32);
INSTANTIATE_NUMBER_IO(uint16);
INSTANTIATE_NUMBER_IO(int64);
INSTANTIATE_NUMBER_IO(float);
INSTANTIATE_NUMBER_IO(double);

}  // namespace kaldi
