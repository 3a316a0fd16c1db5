/*
 * Reads and writes one component record as a stream of tokens and values, driven by a layout text.
 * The constructor parses the layout into a field table; ReadFields fills that table in file order
 * and WriteFields replays it in the same order, so both directions share one description. A token
 * that was read only to find an optional field missing travels by return value into
 * ReadClosingToken. Between reading and writing, the getters look values up by field name, and
 * SetIfAbsent and Remove edit the table.
 */
#include "kaldi_ext/nnet/Record.h"

#include <algorithm>
#include <cmath>
#include <istream>

#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/io/StreamIo.h"
#include "kaldi_ext/nnet/Limits.h"

namespace kaldi::nnet {
namespace {

// How the values of one field are encoded.
struct Encoding {
    bool binary;
    bool half;
};

// ReadFields and WriteFields both ask here, so a field is read back with the precision it was
// written in.
Encoding EncodingOf(char kind, bool binary, bool half) {
    return {binary, half && kind != 'S'};
}

std::string Tag(std::string_view name) {
    return "<" + std::string(name) + ">";
}

std::string ClosingTag(std::string_view name) {
    return "</" + std::string(name) + ">";
}

[[noreturn]] void ThrowUnexpected(const std::string& expected, const std::string& token) {
    ThrowError("Expected token \"", expected, "\", got instead \"", token, "\".");
}

// The alternative chosen here decides which branch of ReadInto runs and which type Get must later
// be asked for.
Record::Value EmptyValue(char kind) {
    switch (kind) {
        case 'i':
            return int32_t{};
        case 'f':
            return float{};
        case 'd':
            return double{};
        case 'b':
            return bool{};
        case 'I':
        case 'J':
            return std::vector<int32_t>();
        case 'P':
            return IntPairs();
        case 'D':
            return Vector<double>();
        case 'M':
            return Matrix<float>();
        case 'E':
            return Matrix<double>();
        // Kinds V and S both end here: they differ in encoding, not in the type that is held.
        default:
            return Vector<float>();
    }
}

template <typename T>
void ReadInto(std::istream& is, Encoding encoding, T& value) {
    // bool counts as arithmetic too, so this branch serves kinds i, f, d and b.
    if constexpr (std::is_arithmetic_v<T>) {
        ReadBasicType(is, encoding.binary, &value);
    } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
        ReadIntegerVector(is, encoding.binary, &value);
    } else if constexpr (std::is_same_v<T, IntPairs>) {
        ReadIntegerPairVector(is, encoding.binary, &value);
    } else {
        value.Read(is, encoding.binary, encoding.half);
    }
}

template <typename T>
void WriteFrom(std::ostream& os, Encoding encoding, const T& value) {
    if constexpr (std::is_arithmetic_v<T>) {
        WriteBasicType(os, encoding.binary, value);
    } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
        WriteIntegerVector(os, encoding.binary, value);
    } else if constexpr (std::is_same_v<T, IntPairs>) {
        WriteIntegerPairVector(os, encoding.binary, value);
    } else {
        value.Write(os, encoding.binary, encoding.half);
    }
}

// The writer of this form garbled the last entry, which was always the last column.
std::vector<int32_t> ReadOldColumnMap(std::istream& is, Encoding encoding) {
    Vector<float> stored;
    ReadInto(is, encoding, stored);
    // Filling with the last column index settles the final entry, and the loop stops one short of
    // it. Stored values 2 0 1 x give 2 0 1 3, whatever x is.
    std::vector<int32_t> columns(CheckedWidth(stored.Dim()), stored.Dim() - 1);
    for (int i = 0; i + 1 < stored.Dim(); ++i) {
        // Tested while still a float, because rounding a huge value to an integer has no defined
        // result. A NaN fails the comparison as well.
        Require(std::abs(stored(i)) < kMaxWidth, "Invalid column map");
        columns[i] = static_cast<int32_t>(std::lround(stored(i)));
    }
    return columns;
}

Record::Value ReadValue(std::istream& is, char kind, Encoding encoding) {
    // A binary float vector starts with a type token such as FV, a binary integer vector with its
    // element size, so one byte tells them apart. Peeking leaves that byte for the reader that is
    // chosen.
    if (kind == 'J' && encoding.binary && is.peek() == 'F') {
        return ReadOldColumnMap(is, encoding);
    }
    Record::Value value = EmptyValue(kind);
    std::visit([&](auto& held) { ReadInto(is, encoding, held); }, value);
    return value;
}

}  // namespace

Record::Record(std::string_view type, const Layout& layout) : mType(type) {
    for (std::string_view piece : layout) {
        // A piece may hold several descriptions with one space between them. Unused pieces of the
        // array are empty and add nothing.
        while (!piece.empty()) {
            const std::string_view description = piece.substr(0, piece.find(' '));
            AddField(description);
            // The last description has no space after it, so the step is clamped to what is left;
            // removing more than that is undefined.
            piece.remove_prefix(std::min(description.size() + 1, piece.size()));
        }
    }
}

// Splits "[Rank:i]" into the optional field Rank with kinds "i". Both parts stay views into the
// layout text.
void Record::AddField(std::string_view description) {
    Field& field = mFields.emplace_back();
    field.optional = description.front() == '[';
    if (field.optional) {
        description = description.substr(1, description.size() - 2);
    }
    field.name = description.substr(0, description.find(':'));
    field.kinds = description.substr(std::min(field.name.size() + 1, description.size()));
}

// The variable token holds a token that was read but not yet matched, and is empty once it has
// been used. If a splice file has just <Context>, that token fails to match LeftContext and
// RightContext, stays in hand, and matches the third field.
std::string Record::ReadFields(std::istream& is, bool binary, bool half) {
    std::string token;
    ReadToken(is, binary, &token);
    // ReadTypeName may already have taken the opening token; the token in hand is then the first
    // field's and must be kept.
    if (token == Tag(mType)) {
        token.clear();
    }
    for (Field& field : mFields) {
        if (token.empty()) {
            ReadToken(is, binary, &token);
        }
        // Without this, reading into the same record twice would append to the old values.
        field.values.clear();
        field.present = token == Tag(field.name);
        if (field.present) {
            for (const char kind : field.kinds) {
                field.values.push_back(ReadValue(is, kind, EncodingOf(kind, binary, half)));
            }
            token.clear();
        } else if (!field.optional) {
            ThrowUnexpected(Tag(field.name), token);
        }
    }
    return token;
}

void Record::ReadClosingToken(std::istream& is, bool binary, std::string lookahead) const {
    // Empty means that the last field was matched, so the closing token is still in the stream.
    if (lookahead.empty()) {
        ReadToken(is, binary, &lookahead);
    }
    // Old writers closed these two with their opening token.
    const bool mayLackSlash = mType == "SumGroupComponent" || mType == "NaturalGradientAffineComponent";
    if (lookahead != ClosingTag(mType) && !(mayLackSlash && lookahead == Tag(mType))) {
        ThrowUnexpected(ClosingTag(mType), lookahead);
    }
}

void Record::WriteFields(std::ostream& os, bool binary, bool half) const {
    WriteToken(os, binary, Tag(mType));
    for (const Field& field : mFields) {
        if (field.present) {
            WriteToken(os, binary, Tag(field.name));
        }
        for (size_t i = 0; i < field.values.size(); ++i) {
            // Value i belongs to kind i, because ReadFields pushes one value per kind. An absent
            // field has no values, so nothing is written for it.
            const Encoding encoding = EncodingOf(field.kinds[i], binary, half);
            std::visit([&](const auto& held) { WriteFrom(os, encoding, held); }, field.values[i]);
        }
    }
}

void Record::WriteClosingToken(std::ostream& os, bool binary) const {
    WriteToken(os, binary, ClosingTag(mType));
}

bool Record::Has(std::string_view name) const {
    return FindPresent(name) != nullptr;
}

int Record::Width(std::string_view name) const {
    return CheckedWidth(Get<int32_t>(name));
}

std::vector<float> Record::Floats(std::string_view name) const {
    const auto& vector = Get<Vector<float>>(name);
    return {vector.begin(), vector.end()};
}

// Adds a single value, so the field should have one kind, and the value must hold the type that
// EmptyValue gives for it.
void Record::SetIfAbsent(std::string_view name, Value value) {
    for (Field& field : mFields) {
        if (field.name == name && !field.present) {
            field.values.push_back(std::move(value));
            field.present = true;
            return;
        }
    }
}

void Record::Remove(std::string_view name) {
    for (Field& field : mFields) {
        if (field.name == name) {
            // Values and flag change together: WriteFields tests the flag for the token but loops
            // over the values regardless.
            field.values.clear();
            field.present = false;
        }
    }
}

// Returns null both for a name outside the layout and for a field that is absent, so callers can't
// tell the two apart.
const Record::Field* Record::FindPresent(std::string_view name) const {
    const auto found = std::find_if(mFields.begin(), mFields.end(),
                                    [&](const Field& field) { return field.present && field.name == name; });
    return found == mFields.end() ? nullptr : &*found;
}

const Record::Value& Record::FirstValue(std::string_view name) const {
    const Field* field = FindPresent(name);
    if (field == nullptr) {
        ThrowError(mType, " lacks ", Tag(name));
    }
    return field->values.front();
}

std::string ReadTypeName(std::istream& is, bool binary) {
    std::string token;
    ReadToken(is, binary, &token);
    // Drops the first and last character, turning <TanhComponent> into TanhComponent. The size
    // test keeps the subtraction from wrapping around on shorter tokens.
    return token.size() < 2 ? std::string() : token.substr(1, token.size() - 2);
}

}  // namespace kaldi::nnet
