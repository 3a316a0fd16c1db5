#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/io/Matrix.h"
#include "kaldi_ext/io/Vector.h"

namespace kaldi::nnet {

// The fields of a component type in file order, in pieces so that types can share some. A field reads
// "Name:kinds", in brackets if it is optional, and stands for the token <Name> and one value per kind:
//
//   i  int32     I  integer vector   V  vector   S  vector that is never stored in half precision
//   f  float     P  pair vector      M  matrix   J  integer vector, in old files a vector of floats
//   d  double    b  boolean          D  vector of doubles    E  matrix of doubles
using Layout = std::array<std::string_view, 3>;

using IntPairs = std::vector<std::pair<int32_t, int32_t>>;

// What a file stores of one component, training state included, so that it can be written again.
// Every failure is a Kaldi error.
class Record {
public:
    using Value = std::variant<int32_t, float, double, bool, std::vector<int32_t>, IntPairs, Vector<float>,
                               Vector<double>, Matrix<float>, Matrix<double>>;

    // `type` and the texts of `layout` must outlive the record.
    Record(std::string_view type, const Layout& layout);

    std::string_view Type() const { return mType; }

    // Reads the fields, after the opening token if that is still there. Returns the token that had to be
    // read to see that the last field is absent, or else nothing: hand it to ReadClosingToken().
    std::string ReadFields(std::istream& is, bool binary, bool half);
    void ReadClosingToken(std::istream& is, bool binary, std::string lookahead) const;

    // Writes the opening token and the fields that are present.
    void WriteFields(std::ostream& os, bool binary, bool half) const;
    void WriteClosingToken(std::ostream& os, bool binary) const;

    bool Has(std::string_view name) const;

    // Throws for a field that is absent.
    template <typename T>
    const T& Get(std::string_view name) const {
        return std::get<T>(FirstValue(name));
    }

    template <typename T>
    T GetOr(std::string_view name, T fallback) const {
        return Has(name) ? Get<T>(name) : fallback;
    }

    // An integer field that counts values, and so must be positive.
    int Width(std::string_view name) const;
    std::vector<float> Floats(std::string_view name) const;

    // Gives a value to a field that the layout has and the file left out; otherwise does nothing.
    void SetIfAbsent(std::string_view name, Value value);
    void Remove(std::string_view name);

private:
    struct Field {
        std::string_view name;
        std::string_view kinds;
        bool optional = false;
        bool present = false;
        std::vector<Value> values;
    };

    void AddField(std::string_view description);
    const Field* FindPresent(std::string_view name) const;
    const Value& FirstValue(std::string_view name) const;

    std::string_view mType;
    std::vector<Field> mFields;
};

// Reads a record's opening token and returns the type name in it.
std::string ReadTypeName(std::istream& is, bool binary);

// The row of a table of component types that has this name.
template <typename Type, size_t count>
const Type& FindType(const Type (&types)[count], std::string_view name) {
    for (const Type& type : types) {
        if (type.name == name) {
            return type;
        }
    }
    ThrowError("Unknown component type ", name);
}

}  // namespace kaldi::nnet
