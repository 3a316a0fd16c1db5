/*
 * Pins down the byte and text forms in which numbers, tokens, vectors and matrices are stored,
 * including half-precision and compressed matrices. Small helpers turn literals into raw bytes and
 * objects into strings and back, so a test can compare a whole record with one spelled out by hand
 * or with a stored reference file. Written and Parsed work on bare records, while KaldiWritten
 * adds the stream header as a file has it. The rest feeds in cut, oversized or misshapen records
 * and expects KaldiError, and checks how files are opened and closed.
 */
#include <cmath>
#include <cstring>
#include <numeric>

#include <gmock/gmock.h>

#include "kaldi_ext/io/CompressedMatrix.h"
#include "kaldi_ext/io/Half.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kit/Files.h"

namespace kaldi {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::FloatNear;
using testing::Pointwise;
using testing::StartsWith;
using testing::ThrowsMessage;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Copies the values as they lie in memory, so the literal's type sets the width: 7U gives four
// bytes, 1e7 gives eight, and 16-bit values need an explicit Bytes<uint16>.
template <typename T>
std::string Bytes(std::initializer_list<T> values) {
    return {reinterpret_cast<const char*>(values.begin()), values.size() * sizeof(T)};
}

// The same bits, so that NaNs of one pattern compare equal.
uint32 BitsOf(float value) {
    uint32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The leading byte is the size of the integer that follows, four bytes.
std::string BinaryInt(int32 value) {
    return "\4" + Bytes({value});
}

template <typename Object>
std::string Written(const Object& object, bool binary, bool half = false) {
    std::ostringstream os;
    // No header is written here, so the digits are set by hand; the expected texts below count on
    // seven.
    os.precision(7);
    object.Write(os, binary, half);
    return os.str();
}

template <typename Object>
Object Parsed(const std::string& bytes, bool binary, bool half = false) {
    std::istringstream is(bytes);
    Object object;
    object.Read(is, binary, half);
    // The record must be used up to its last byte, so a reader that stops early fails even if its
    // values are right. When Read throws, this check is not reached.
    EXPECT_EQ(is.peek(), EOF);
    return object;
}

template <typename Real>
std::vector<Real> Values(const Matrix<Real>& matrix) {
    // The end is where a row after the last one would start. The result is just the elements only
    // while the rows lie back to back, without padding.
    return {matrix.Data(), matrix.RowData(matrix.NumRows())};
}

TEST(StreamIo, BasicItemsHaveKaldisForms) {
    // In binary a signed integer or a real follows its size, 4 or 8; the unsigned 7U follows 0xFC,
    // which is -4 as a signed byte. A bool is a letter without a size, and a vector is a count and
    // then raw elements. The s suffix keeps the text from ending at its leading zero byte.
    const std::pair<bool, std::string> forms[] = {
        {false, "<A> -3 7 -2.5e-05 1e+07 T [ 1 2 ]\n"},
        {true, "\0B<A> "s + BinaryInt(-3) + "\xFC" + Bytes({7U}) + "\4" + Bytes({-2.5e-5F}) + "\x08" +
                   Bytes({1e7}) + "T" + BinaryInt(2) + Bytes({1, 2})},
    };
    for (const auto& [binary, bytes] : forms) {
        std::stringstream stream;
        InitKaldiOutputStream(stream, binary);
        WriteToken(stream, binary, "<A>");
        WriteBasicType(stream, binary, -3);
        WriteBasicType(stream, binary, 7U);
        WriteBasicType(stream, binary, -2.5e-5F);
        WriteBasicType(stream, binary, 1e7);
        WriteBasicType(stream, binary, true);
        WriteIntegerVector(stream, binary, {1, 2});
        EXPECT_EQ(stream.str(), bytes);

        // Starts as the wrong answer, so the test fails if the header does not set it.
        bool marked = !binary;
        ASSERT_TRUE(InitKaldiInputStream(stream, &marked));
        // Peeking passes over the '<' but leaves the token in the stream, as the next call still
        // finds <A>.
        EXPECT_EQ(PeekToken(stream, marked), 'A');
        ExpectOneOrTwoTokens(stream, marked, "<Absent>", "<A>");
        // Each real is read as the other width.
        std::tuple<int32, uint32, double, float, bool> values;
        // A fold over the comma runs from left to right, so the fields are filled in stream order.
        // The float -2.5e-5 lands in the double and the double 1e7 in the float.
        std::apply([&](auto&... value) { (ReadBasicType(stream, marked, &value), ...); }, values);
        // The widened float is only close to the double -2.5e-5, hence the tolerance; 1e7 is exact
        // in both widths.
        EXPECT_THAT(values, testing::FieldsAre(-3, 7, testing::DoubleNear(-2.5e-5, 1e-11), 1e7F, true));
        std::vector<int32> list;
        ReadIntegerVector(stream, marked, &list);
        EXPECT_THAT(list, ElementsAre(1, 2));
    }
}

// The tagged items of values.bin and values.txt, in their order.
struct TaggedValues {
    int32 integer = 0;
    bool yes = false, no = true;
    float real = 0;
    double wide = 0;
    std::vector<int32> ints, noInts;
    Vector<float> vector, emptyVector;
    Vector<double> doubles;
    Matrix<float> matrix, emptyMatrix;

    // The item's type picks the reader at compile time: integer vectors and plain numbers, bool
    // included, go through free functions, and anything else through its own Read with the half
    // flag off.
    template <typename Item>
    static void ReadTagged(std::istream& is, bool binary, const char* tag, Item& item) {
        ExpectToken(is, binary, tag);
        if constexpr (std::is_same_v<Item, std::vector<int32>>) {
            ReadIntegerVector(is, binary, &item);
        } else if constexpr (std::is_arithmetic_v<Item>) {
            ReadBasicType(is, binary, &item);
        } else {
            item.Read(is, binary, false);
        }
    }

    // Has to pick its branch by the same tests as ReadTagged, or an item would be written in a
    // form that its reader does not expect.
    template <typename Item>
    static void WriteTagged(std::ostream& os, bool binary, const char* tag, const Item& item) {
        WriteToken(os, binary, tag);
        if constexpr (std::is_same_v<Item, std::vector<int32>>) {
            WriteIntegerVector(os, binary, item);
        } else if constexpr (std::is_arithmetic_v<Item>) {
            WriteBasicType(os, binary, item);
        } else {
            item.Write(os, binary, false);
        }
    }

    // The items carry no index, so the calls must follow the order in the file. The second bool
    // has no tag of its own and is read right behind the first.
    void Read(std::istream& is, bool binary) {
        ReadTagged(is, binary, "<Int>", integer);
        ReadTagged(is, binary, "<Bools>", yes);
        ReadBasicType(is, binary, &no);
        ReadTagged(is, binary, "<Float>", real);
        ReadTagged(is, binary, "<Double>", wide);
        ReadTagged(is, binary, "<Ints>", ints);
        ReadTagged(is, binary, "<NoInts>", noInts);
        ReadTagged(is, binary, "<Vector>", vector);
        ReadTagged(is, binary, "<DoubleVector>", doubles);
        ReadTagged(is, binary, "<EmptyVector>", emptyVector);
        ReadTagged(is, binary, "<Matrix>", matrix);
        ReadTagged(is, binary, "<EmptyMatrix>", emptyMatrix);
        ExpectToken(is, binary, "<End>");
    }

    // Must keep the order and the tags of Read, since the result is compared with the file byte
    // for byte.
    void Write(std::ostream& os, bool binary) const {
        WriteTagged(os, binary, "<Int>", integer);
        WriteTagged(os, binary, "<Bools>", yes);
        WriteBasicType(os, binary, no);
        WriteTagged(os, binary, "<Float>", real);
        WriteTagged(os, binary, "<Double>", wide);
        WriteTagged(os, binary, "<Ints>", ints);
        WriteTagged(os, binary, "<NoInts>", noInts);
        WriteTagged(os, binary, "<Vector>", vector);
        WriteTagged(os, binary, "<DoubleVector>", doubles);
        WriteTagged(os, binary, "<EmptyVector>", emptyVector);
        WriteTagged(os, binary, "<Matrix>", matrix);
        WriteTagged(os, binary, "<EmptyMatrix>", emptyMatrix);
        WriteToken(os, binary, "<End>");
    }
};

template <typename Object>
std::string KaldiWritten(const Object& object, bool binary) {
    std::ostringstream os;
    // Puts the header in front, which Written leaves out; the stored files begin with it.
    InitKaldiOutputStream(os, binary);
    object.Write(os, binary);
    return os.str();
}

TEST(StreamIo, ReadsAndWritesWhatKaldiWrote) {
    const std::string binaryFile = TestKit::ReadFile(TestKit::DataPath("networks/values.bin"));
    const std::string textFile = TestKit::ReadFile(TestKit::DataPath("networks/values.txt"));
    for (const std::string& file : {binaryFile, textFile}) {
        std::istringstream is(file);
        bool binary = false;
        ASSERT_TRUE(InitKaldiInputStream(is, &binary));
        TaggedValues values;
        values.Read(is, binary);
        EXPECT_EQ(is.peek(), EOF);
        EXPECT_THAT(values.ints, ElementsAre(-5, 2, 0, 70000));
        EXPECT_EQ(values.matrix.NumRows(), 2);
        if (binary) {  // text has too few digits to give the binary values back
            // Comparing inside EXPECT_TRUE keeps a failure from printing the binary bytes.
            EXPECT_TRUE(KaldiWritten(values, true) == binaryFile);
        }
        // Both inputs must end in the same text, so the digits lost in the text file may not
        // change how its values print again.
        EXPECT_EQ(KaldiWritten(values, false), textFile) << binary;
    }
}

TEST(Matrix, ReadsAndWritesWhatKaldiWrote) {
    Matrix<float> matrix;
    ReadKaldiObject(TestKit::DataPath("networks/matrix.fm"), &matrix);
    const auto file = [](const char* name) { return TestKit::ReadFile(TestKit::DataPath(name)); };
    EXPECT_TRUE(KaldiWritten(matrix, true) == file("networks/matrix.fm"));
    // Widening to double adds no information, so the float matrix must give the stored double file
    // exactly.
    EXPECT_TRUE(KaldiWritten(Matrix<double>(matrix), true) == file("networks/matrix.dm"));
    EXPECT_EQ(KaldiWritten(matrix, false), file("networks/matrix.txt"));

    Matrix<float> text;
    ReadKaldiObject(TestKit::DataPath("networks/matrix.txt"), &text);
    ASSERT_EQ(text.NumRows(), matrix.NumRows());
    for (int32 row = 0; row < matrix.NumRows(); ++row) {
        for (int32 col = 0; col < matrix.NumCols(); ++col) {
            // The tolerance is relative: a value of 1000 may be off by 0.001, while a zero must
            // come back as zero.
            EXPECT_NEAR(text(row, col), matrix(row, col), 1e-6 * std::abs(matrix(row, col)));
        }
    }
    for (const std::string form : {"cm", "cm2", "cm3"}) {
        Matrix<float> compressed, decoded;
        // The target is a plain Matrix, so its reader has to recognise each compressed form by
        // itself and expand it.
        ReadKaldiObject(TestKit::DataPath("networks/matrix." + form), &compressed);
        ReadKaldiObject(TestKit::DataPath("networks/matrix." + form + ".decoded.fm"), &decoded);
        EXPECT_THAT(Values(compressed), Pointwise(FloatNear(1e-5F), Values(decoded))) << form;
    }
}

TEST(Matrix, TextFormIsKaldisWhateverTheHalfFlag) {
    // The minus sign of zero is kept, and seven digits round the last value to 1234568.
    const Matrix<float> matrix(2, 2, {1, 0.1F, -0.0F, 1234567.9F});
    EXPECT_EQ(Written(matrix, false, true), " [\n  1 0.1 \n  -0 1234568 ]\n");
    EXPECT_EQ(Written(matrix.Row(0), false, true), " [ 1 0.1 ]\n");
    EXPECT_EQ(Written(Matrix<float>(), false), " [ ]\n");
    EXPECT_EQ(Written(Vector<float>(), false), " [ ]\n");

    // A semicolon and a line break both end a row, and the empty line adds none. 1e-60 is too
    // small for a float and becomes 0. Parsed also demands that the closing "\r\n" is consumed.
    const auto read = Parsed<Matrix<float>>("[1 +2;\n\n 1e-60 -INF]\r\n", false, true);
    EXPECT_EQ(read.NumRows(), 2);
    EXPECT_THAT(Values(read), ElementsAre(1, 2, 0, -kInfinity));
    EXPECT_EQ(Parsed<Vector<float>>(" []", false).Dim(), 0);
}

TEST(Matrix, HalfStorageTruncatesAndReadsAsEitherPrecision) {
    // The view covers three of the four columns, so a writer that ignores the stride would let a 9
    // into the record.
    const Matrix<float> wide(2, 4, {1, -2, 65535, 9, 0.1F, 70000, -1e-8F, 9});
    const SubMatrix<float> view(wide, 0, 2, 0, 3);
    // Extra bits are cut off, not rounded: 65535 becomes 0x7BFF, which is 65504, and 0.1 becomes
    // 0x2E66. 70000 is beyond the range and turns into infinity, and -1e-8 is below the smallest
    // step and keeps just its sign.
    const std::string record =
        "M " + BinaryInt(2) + BinaryInt(3) + Bytes<uint16>({0x3C00, 0xC000, 0x7BFF, 0x2E66, 0x7C00, 0x8000});
    EXPECT_EQ(Written(view, true, true), "F" + record);
    // The letter follows the type in memory, but the elements take two bytes under either letter.
    EXPECT_EQ(Written(Matrix<double>(view), true, true), "D" + record);

    const auto stored = ElementsAre(1, -2, 65504, 0.0999755859375, kInfinity, 0);
    EXPECT_THAT(Values(Parsed<Matrix<double>>("F" + record, true, true)), stored);
    EXPECT_THAT(Values(Parsed<Matrix<float>>("D" + record, true, true)), stored);
    // Without the flag the six elements are taken for floats of 24 bytes, and the record holds
    // only 12.
    EXPECT_THROW(Parsed<Matrix<float>>("F" + record, true, false), KaldiError);
    EXPECT_EQ(Parsed<Vector<float>>(Written(Vector<double>(), true, true), true, true).Dim(), 0);
}

TEST(Half, EveryValueWidensExactlyAndNarrowsBack) {
    // Holds all 65536 bit patterns, so the block read below can be compared with reading each one
    // alone.
    std::vector<uint16> everyHalf(0x10000);
    std::iota(everyHalf.begin(), everyHalf.end(), 0);
    std::stringstream all(std::string(reinterpret_cast<const char*>(everyHalf.data()), everyHalf.size() * 2));
    std::vector<float> widened(everyHalf.size());
    HalfRead(all, widened.data(), static_cast<int>(widened.size()));
    ASSERT_TRUE(all.good());
    for (uint32 bits = 0; bits <= 0xFFFF; ++bits) {
        const std::string stored = Bytes({static_cast<uint16>(bits)});
        std::stringstream stream(stored);
        float value = 0;
        HalfRead(stream, &value, 1);
        ASSERT_EQ(BitsOf(value), BitsOf(widened[bits])) << "read alone and in a block: " << bits;
        // The five bits above the ten fraction bits. The value 31 marks infinities and NaNs, which
        // have no size to compute.
        const int exponent = static_cast<int>(bits >> 10 & 31);
        if (exponent < 31) {
            // A normal number has a hidden leading bit, worth 1024 here: 0x3C00 has exponent 15
            // and gives 1024 * 2^-10 = 1. With exponent 0 that bit is absent and the scale stays
            // that of exponent 1, 2^-24.
            const double size =
                std::ldexp((bits & 1023) + (exponent > 0 ? 1024 : 0), std::max(exponent, 1) - 25);
            ASSERT_EQ(value, bits < 0x8000 ? size : -size);
            // A significand of 2047 grows by 2047 * 0.0004, about 0.82 of a step. Rounding to
            // nearest would move it up, while cutting off returns the same bits.
            ASSERT_EQ(float2half_impl(value * 1.0004), bits) << "most of a step is still cut off";
        }
        // Infinities and NaNs get here too, so their bits must also survive. The write position is
        // still at the start, so the two bytes are overwritten and the length stays two.
        HalfWrite(stream, &value, 1);
        ASSERT_EQ(stream.str(), stored);
    }
    EXPECT_EQ(float2half_impl(std::nan("")), 0x7FFF);
}

TEST(Matrix, AddingReadsSumAndRefuseAnotherSize) {
    std::istringstream is("[ 1 2 ] [ 1 2 ] [ 1 ] [ 1 2 ] [ 1 ]");
    Vector<float> vector;
    // The third argument asks for adding. The empty vector takes the size of the first record, and
    // the second makes it 2 4. The refused record must leave that sum alone, yet be consumed,
    // because the matrix goes on reading behind it.
    vector.Read(is, false, true, false);
    vector.Read(is, false, true, false);
    EXPECT_THROW(vector.Read(is, false, true, false), KaldiError);
    EXPECT_EQ(vector(1), 4);
    Matrix<float> matrix(1, 2, {10, 20});
    matrix.Read(is, false, true, false);
    EXPECT_THROW(matrix.Read(is, false, true, false), KaldiError);
    EXPECT_THAT(Values(matrix), ElementsAre(11, 22));
}

TEST(Matrix, CompressedRecordsAreReadWhateverTheHalfFlag) {
    // The minimum, the range, then rows and columns. With a range of 255 a 16-bit code is worth
    // 1/257, so 257 gives -1 + 1 = 0, and an 8-bit code is worth exactly 1.
    const std::string header = Bytes({-1.0F, 255.0F}) + Bytes({2, 2});
    const std::pair<std::string, std::vector<float>> cases[] = {
        {"CM2 " + header + Bytes<uint16>({0, 257, 514, 65535}), {-1, 0, 1, 254}},
        {"CM3 " + header + Bytes<uint8>({0, 1, 2, 255}), {-1, 0, 1, 254}},
        // Both columns have the quartiles -1, 9, 99 and 254.
        {"CM " + header + Bytes<uint16>({0, 2570, 25700, 65535, 0, 2570, 25700, 65535}) +
             Bytes<uint8>({32, 128, 192, 255}),
         {4, 99, 54, 254}},
    };
    for (const auto& [record, values] : cases) {
        EXPECT_THAT(Values(Parsed<Matrix<float>>(record, true, true)), Pointwise(FloatNear(1e-4F), values));
        // Every shorter prefix must fail, from the empty one to the one that lacks a single byte.
        for (size_t size = 0; size < record.size(); ++size) {
            EXPECT_THROW(Parsed<Matrix<float>>(record.substr(0, size), true), KaldiError);
        }
    }
    // A plain half record can be loaded into a CompressedMatrix as well. Both values are exact as
    // halves, and the target gets its size before the copy.
    const Matrix<float> plain(1, 2, {-1, 3});
    Matrix<float> restored(1, 2);
    Parsed<CompressedMatrix>(Written(plain, true, true), true, true).CopyToMat(&restored);
    EXPECT_THAT(Values(restored), Pointwise(FloatNear(1e-6F), Values(plain)));
}

// Kaldi's texts: a stream that ends where a token is expected, and another token.
TEST(StreamIo, AnExpectedTokenThatIsMissingOrWrongIsAnError) {
    // "<Nnet> " is seven characters long, which gives position 7. Further blanks do not move it,
    // and a token that the end of the stream cuts off counts as missing.
    const std::pair<std::string, std::string> cases[] = {
        {"<Nnet> ", "Failed to read token [started at file position 7], expected <Priors>"},
        {"<Nnet>   <Pri", "Failed to read token [started at file position 7], expected <Priors>"},
        {"<Nnet> <Other> ", R"(Expected token "<Priors>", got instead "<Other>".)"},
    };
    for (const auto& [bytes, message] : cases) {
        std::istringstream is(bytes);
        ExpectToken(is, true, "<Nnet>");
        EXPECT_THAT([&] { ExpectToken(is, true, "<Priors>"); }, ThrowsMessage<KaldiError>(message)) << bytes;
    }
}

TEST(Matrix, MalformedRecordsAreErrors) {
    constexpr int32 kHuge = std::numeric_limits<int32>::max();
    // The binary records carry sizes that overflow or cannot be met, a huge row count with no
    // columns, negative sizes whose product matches the one float present, and a vector's tag. The
    // texts have uneven rows, a word, a comma and no closing bracket.
    const std::pair<bool, std::string> matrices[] = {
        {true, "FM " + BinaryInt(kHuge) + BinaryInt(kHuge)},
        {true, "DM " + BinaryInt(kHuge) + BinaryInt(1)},
        {true, "FM " + BinaryInt(kHuge) + BinaryInt(0)},
        {true, "FM " + BinaryInt(-1) + BinaryInt(-1) + Bytes({1.0F})},
        {true, "CM " + Bytes({0, 0, kHuge, kHuge})},
        {true, "FV " + BinaryInt(0)},
        {false, "[ 1 2\n 3 ]"},
        {false, "[ 1 x ]"},
        {false, "[ 1 , ]"},
        {false, "[ 1 2"},
    };
    for (const auto& record : matrices) {
        EXPECT_THAT([&] { Parsed<Matrix<float>>(record.second, record.first); },
                    ThrowsMessage<KaldiError>(StartsWith("Failed to read matrix from stream.  ")));
    }
    EXPECT_THROW(Parsed<Vector<float>>("FV " + BinaryInt(kHuge), true), KaldiError);
    // A line break would start a second row, which a vector cannot have.
    EXPECT_THROW(Parsed<Vector<float>>("[ 1\n 2 ]", false), KaldiError);
    for (const int32 size : {-1, kHuge}) {
        std::istringstream is(BinaryInt(size));
        std::vector<int32> list;
        EXPECT_THROW(ReadIntegerVector(is, true, &list), KaldiError);
    }
}

TEST(KaldiFile, APathIsOnlyEverAFile) {
    const TestKit::TempDir dir;
    // The slash binds tighter than the plus, so the path is joined first. Were the string run as a
    // command, the file would exist and opening it on the line after next would succeed.
    const std::string command = "touch " + dir / "ran" + " |";
    EXPECT_THROW(Input{command}, KaldiError);
    EXPECT_THROW(Input{dir / "ran"}, KaldiError);
    EXPECT_THROW(Input{dir.Path()}, KaldiError);

    Output output(dir / "odd |", true);
    Vector<float>(std::vector<float>{5}).Write(output.Stream(), true);
    // The file must be closed before it is read back, so that buffered bytes have reached it.
    ASSERT_TRUE(output.Close());
    Vector<float> read;
    ReadKaldiObject(dir / "odd |", &read);
    EXPECT_EQ(read(0), 5);

    // Linux answers every write to this device with a "no space" error. Opening it works, so Close
    // has to report the failure.
    Output full("/dev/full", true);
    EXPECT_FALSE(full.Close());
}

}  // namespace
}  // namespace kaldi
