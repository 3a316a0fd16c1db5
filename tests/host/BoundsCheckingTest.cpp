/*
 * Pins down the bounds-checked memory, string, print and scan functions: return codes, what a
 * failed call leaves in the destination, and where they differ from the C library. RunCases runs a
 * table of calls on a small guarded buffer and compares the whole buffer afterwards. Printed and
 * Scanned put the same request through the narrow and the wide engine and demand equal results,
 * and the ExpectPrints and ExpectScans helpers compare those with snprintf and sscanf over many
 * formats. The locale and stream tests change process-wide state, namely LC_CTYPE and stdin.
 */
#include <climits>
#include <clocale>
#include <cstring>
#include <memory>
#include <optional>

#include <gmock/gmock.h>

#include <murmel/BoundsChecking.h>

#include "kit/Files.h"

namespace {

using namespace std::string_literals;

// One past the largest destination size that the checking functions accept.
constexpr size_t kTooLarge = BC_MAX_LEN + 1;

// Each case works on "abc\0efgh" followed by guard characters, and names what that then holds.
template <typename Char>
struct WriteCase {
    // Cases that pass a null destination ignore d, and the buffer must then come out unchanged.
    int (*call)(Char* d);
    int code;
    std::string after;  // '.' stands for a zero
};

template <typename Char>
void RunCases(const std::vector<WriteCase<Char>>& cases) {
    for (const WriteCase<Char>& test : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &test - cases.data());
        // The s suffix keeps the zero in the middle; a plain literal would end the string at
        // "abc". Each case gets a new buffer, so no case sees the writes of another.
        const std::string before = "abc\0efgh##"s;
        std::basic_string<Char> buffer(before.begin(), before.end());
        EXPECT_EQ(test.call(buffer.data()), test.code);
        std::string after(buffer.begin(), buffer.end());
        std::replace(after.begin(), after.end(), '\0', '.');
        EXPECT_EQ(after, test.after + "##");
    }
}

// Widens byte by byte, which is right for ASCII only; texts with other characters are written as
// wide literals instead.
std::wstring Wide(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

// Codes 22 and 34 go with an untouched destination, while 150, 162 and 182 go with one that was
// reset over its whole stated size: a copy of 4 bytes from d + 3 into 5 bytes at d clears all 5. A
// memset_s that is too long fills up to the limit instead of clearing. Copying a buffer onto
// itself or from directly behind it is no overlap. The OptTc forms accept a size that the OptAsm
// forms refuse.
TEST(BoundsChecking, Memory) {
    // The destinations are buffers of bytes, compared whole, not strings that need a terminating zero.
    // NOLINTBEGIN(bugprone-not-null-terminated-result)
    RunCases<char>({
        {[](char* d) { return memcpy_s(d, 8, "12345678", 8); }, 0, "12345678"},
        {[](char* d) { return memcpy_s(d, 8, "1", 0); }, 0, "abc.efgh"},
        {[](char* d) { return memcpy_s(d, 8, d, 8); }, 0, "abc.efgh"},
        {[](char* d) { return memcpy_s(d, 4, d + 4, 4); }, 0, "efghefgh"},
        {[](char*) { return memcpy_s(nullptr, 8, "1", 1); }, 22, "abc.efgh"},
        {[](char*) { return memcpy_s(nullptr, 0, "1", 1); }, 34, "abc.efgh"},
        {[](char* d) { return memcpy_s(d, kTooLarge, "1", 1); }, 34, "abc.efgh"},
        {[](char* d) { return memcpy_s(d, 8, nullptr, 0); }, 150, "........"},
        {[](char* d) { return memcpy_s(d, 2, "123", 3); }, 162, "..c.efgh"},
        {[](char* d) { return memcpy_s(d, 5, d + 3, 4); }, 182, ".....fgh"},
        {[](char* d) { return memcpy_s(d + 3, 5, d, 4); }, 182, "abc....."},
        {[](char* d) { return memmove_s(d + 1, 7, d, 5); }, 0, "aabc.egh"},
        {[](char* d) { return memmove_s(d, 2, d + 1, 3); }, 162, "..c.efgh"},
        {[](char* d) { return memset_s(d, 8, 'x' + 256, 2); }, 0, "xxc.efgh"},
        {[](char* d) { return memset_s(d, 8, 'x', 9); }, 162, "xxxxxxxx"},
        {[](char* d) { return memcpy_sOptAsm(d, kTooLarge, "1", 1); }, 34, "abc.efgh"},
        {[](char* d) { return memcpy_sOptTc(d, kTooLarge, "1", 1); }, 0, "1bc.efgh"},
        {[](char* d) { return memset_sOptAsm(d, kTooLarge, 'x', 1); }, 34, "abc.efgh"},
        {[](char* d) { return memset_sOptTc(d, kTooLarge, 'x', 1); }, 0, "xbc.efgh"},
    });
    // Sizes and counts are in characters, not bytes. The count is checked before the pointers:
    // with 3 characters for a room of 2, a null source gives 162 and a null destination 34.
    RunCases<wchar_t>({
        {[](wchar_t* d) { return wmemcpy_s(d, 8, L"12", 2); }, 0, "12c.efgh"},
        {[](wchar_t* d) { return wmemmove_s(d + 1, 7, d, 2); }, 0, "aab.efgh"},
        {[](wchar_t* d) { return wmemcpy_s(d, 2, nullptr, 3); }, 162, "..c.efgh"},
        {[](wchar_t*) { return wmemcpy_s(nullptr, 2, L"123", 3); }, 34, "abc.efgh"},
        {[](wchar_t* d) { return wmemcpy_s(d, BC_WIDE_MAX_LEN + 1, L"1", 1); }, 34, "abc.efgh"},
    });
    // NOLINTEND(bugprone-not-null-terminated-result)
    unsigned short version = 0;
    EXPECT_STREQ(GetVarnixVersion(&version), "1.1.16");
    EXPECT_EQ(version, 0x510);
}

TEST(BoundsChecking, SmallCopiesAndFillsOfEveryLength) {
    std::string source;
    // The source grows by one character after each round, so it holds exactly count of them: "01"
    // when count is 2. The characters all differ, so a misplaced one shows.
    for (size_t count = 0; count < 70; source += static_cast<char>('0' + count++)) {
        std::string buffer(count + 2, '#');
        // The stated size takes in the closing guard, so the call may touch it by its limit but
        // must not by its count. Starting at index 1 leaves a guard in front as well.
        EXPECT_EQ(memcpy_sOptAsm(&buffer[1], count + 1, source.data(), count), 0);
        EXPECT_EQ(buffer, "#" + source + "#");
        EXPECT_EQ(memset_sOptAsm(&buffer[1], count + 1, 'x', count), 0);
        EXPECT_EQ(buffer, "#" + std::string(count, 'x') + "#");
    }
}

TEST(BoundsChecking, Strings) {
    // A failed string call clears just the first character, unlike the memory calls. The
    // terminator needs room too: "123" does not fit 3, and "abc" plus "1234" just fills 8. An
    // append to a destination without a zero inside its stated size gives 150, even if the source
    // is empty. The _error forms check and clear in the same way but copy nothing on success.
    RunCases<char>({
        {[](char* d) { return strcpy_s(d, 3, "12"); }, 0, "12..efgh"},
        {[](char* d) { return strcpy_s(d, 3, "123"); }, 162, ".bc.efgh"},
        {[](char* d) { return strcpy_s(d, 4, d); }, 0, "abc.efgh"},
        {[](char* d) { return strcpy_s(d, 3, d); }, 162, ".bc.efgh"},
        {[](char* d) { return strcpy_s(d + 3, 5, d); }, 182, "abc.efgh"},
        {[](char* d) { return strcpy_s(d, 8, nullptr); }, 150, ".bc.efgh"},
        {[](char* d) { return strcpy_s(d, 0, "1"); }, 34, "abc.efgh"},
        {[](char*) { return strcpy_s(nullptr, 8, "1"); }, 22, "abc.efgh"},
        {[](char* d) { return strncpy_s(d, 4, "123456", 3); }, 0, "123.efgh"},
        {[](char* d) { return strncpy_s(d, 4, "123456", 4); }, 162, ".bc.efgh"},
        {[](char* d) { return strncpy_s(d, 4, "123456", 0); }, 0, ".bc.efgh"},
        {[](char* d) { return strncpy_s(d, 4, "1", kTooLarge); }, 162, ".bc.efgh"},
        {[](char* d) { return strncpy_s(d, 8, d, 1); }, 0, "a.c.efgh"},
        {[](char* d) { return strcpy_error(d, 3, "12"); }, 0, "abc.efgh"},
        {[](char* d) { return strncpy_error(d, 3, "1234", 3); }, 162, ".bc.efgh"},
        {[](char* d) { return strcat_s(d, 8, "1234"); }, 0, "abc1234."},
        {[](char* d) { return strcat_s(d, 8, "12345"); }, 162, ".bc.efgh"},
        {[](char* d) { return strcat_s(d, 3, "1"); }, 150, ".bc.efgh"},
        {[](char* d) { return strcat_s(d, 3, d + 3); }, 150, ".bc.efgh"},
        {[](char* d) { return strcat_s(d, 8, d + 1); }, 182, ".bc.efgh"},
        {[](char* d) { return strcat_s(d, 8, d); }, 162, ".bc.efgh"},
        {[](char* d) { return strncat_s(d, 8, "123456", 2); }, 0, "abc12.gh"},
    });
    // The wide wcsncpy_s leaves a string copied onto itself whole, where the narrow strncpy_s cuts
    // it to the count.
    RunCases<wchar_t>({
        {[](wchar_t* d) { return wcscpy_s(d, 8, L"1"); }, 0, "1.c.efgh"},
        {[](wchar_t* d) { return wcscpy_s(d + 1, 7, d); }, 182, "a.c.efgh"},
        {[](wchar_t* d) { return wcsncpy_s(d, 8, d, 1); }, 0, "abc.efgh"},
        {[](wchar_t* d) { return wcscat_s(d, 8, L"1234"); }, 0, "abc1234."},
        {[](wchar_t* d) { return wcsncat_s(d, 8, L"1", BC_WIDE_MAX_LEN + 1); }, 162, ".bc.efgh"},
    });
}

TEST(BoundsChecking, Tokens) {
    // Delimiters in a row count as one, and leading ones are skipped. After the last token the
    // context rests on the terminating zero at index 6, so further calls keep returning null.
    char text[] = ",,a,;b";
    char* context = nullptr;
    EXPECT_EQ(strtok_s(nullptr, ",;", &context), nullptr);
    EXPECT_STREQ(strtok_s(text, ",;", &context), "a");
    EXPECT_STREQ(strtok_s(nullptr, ",;", &context), "b");
    EXPECT_EQ(strtok_s(nullptr, ",;", &context), nullptr);
    EXPECT_EQ(context, text + 6);
}

// What the narrow and the wide engine both print.
template <typename... Args>
std::string Printed(const char* format, Args... args) {
    char narrow[2000];
    wchar_t wide[2000];
    const int length = sprintf_s(narrow, sizeof(narrow), format, args...);
    // Both engines get the same arguments, so %s takes a narrow string in the wide one too.
    EXPECT_EQ(swprintf_s(wide, std::size(wide), Wide(format).c_str(), args...), length);
    EXPECT_EQ(Wide(narrow), wide) << format;
    // A failed call returns a negative length and must leave an empty string, hence the comparison
    // with 0.
    EXPECT_EQ(std::strlen(narrow), static_cast<size_t>(std::max(length, 0))) << format;
    return length < 0 ? "failed" : narrow;
}

template <typename Value>
void ExpectPrintsLikeTheCLibrary(std::initializer_list<const char*> conversions,
                                 std::initializer_list<Value> values) {
    for (const char* flags : {"", "-", "0", "+", " ", "#", "-0", "+ ", "#0"}) {
        for (const char* size : {"", "1", "12", ".0", ".3", "12.7", "600"}) {
            for (const char* conversion : conversions) {
                for (const Value value : values) {
                    // The text around the conversion shows that parsing resumes in the right
                    // place. Flags "-0", size "12" and conversion "d" make "a%-012d%%", which
                    // prints 5 left-aligned in 12 columns.
                    const std::string format = "a%"s + flags + size + conversion + "%%";
                    char expected[2000];
                    std::snprintf(expected, sizeof(expected), format.c_str(), value);
                    ASSERT_EQ(Printed(format.c_str(), value), expected) << format;
                }
            }
        }
    }
}

TEST(BoundsChecking, PrintsNumbersLikeTheCLibrary) {
    // Values too wide for the short forms check the narrowing: 70000 prints as 4464 with hd, and
    // -200 as 56 with hhd.
    ExpectPrintsLikeTheCLibrary<int>({"d", "i", "u", "o", "x", "X", "hd", "hhd", "hhx"},
                                     {0, 5, -200, 70000, INT_MIN});
    // One long serves all these length modifiers because they are all 64 bits wide on this
    // platform.
    ExpectPrintsLikeTheCLibrary<long>({"ld", "llu", "zx", "jo", "td"}, {0, LONG_MAX, LONG_MIN});
    ExpectPrintsLikeTheCLibrary<double>({"f", "E", "g", "lf"}, {0.0, -1.5, 1e300, 1.0 / 3});
    ExpectPrintsLikeTheCLibrary<long double>({"Lf"}, {2.5L});
}

TEST(BoundsChecking, PrintsByItsOwnRules) {
    EXPECT_EQ(Printed("%5s|%-5.2s|%c|%ls|%s", "ab", "xyz", 'q', L"w", nullptr), "   ab|xy   |q|w|(null)");
    EXPECT_EQ(Printed("%p|%07p|%7p", uintptr_t{0xAB}, nullptr, nullptr), "0xab|  (nil)|  (nil)");
    // A negative width from an argument means left-aligned, and a negative precision counts as
    // none given.
    EXPECT_EQ(Printed("%*d|%.*d|%*.*f", -3, 1, -1, 0, 6, 2, 0.5), "1  |0|  0.50");
    // A flag may also follow the width, and a second width replaces the first.
    EXPECT_EQ(Printed("%5-d|%5-2d|", 1, 2), "1    |2 |");
    EXPECT_EQ(Printed("%I64d %I32d %Ix %Iz", -(1L << 40), -1, 1L << 32), "-1099511627776 -1 100000000 Iz");
    // Integer precision stops at 512 digits, which is why the comparison with the C library uses
    // 600 as a width only.
    EXPECT_EQ(Printed("%.600d", 7), std::string(511, '0') + "7");
    EXPECT_EQ(Printed("%llf", 1.5), "1.500000");
    EXPECT_EQ(Printed("%.*f", 214748012, 1.5), "failed");
    // INT_MIN has no positive counterpart, so it cannot become a left-aligned width.
    EXPECT_EQ(Printed("%*d", INT_MIN, 1), "failed");
    for (const char* format : {"%n", "%a", "%.-1d", "a%", "%5", "%5%", "%l5d", "%214748370d"}) {
        EXPECT_EQ(Printed(format, 0), "failed") << format;
    }
}

TEST(BoundsChecking, PrintingStaysInsideTheDestination) {
    // A result that outgrows the destination returns -1 and clears the first character; the digits
    // already written stay behind it. Hitting the separate count limit of snprintf_s also returns
    // -1 but keeps the cut text "12". The truncating form returns the length it kept, 3 in a room
    // of 4.
    RunCases<char>({
        {[](char* d) { return sprintf_s(d, 8, "%d", 1234567); }, 7, "1234567."},
        {[](char* d) { return sprintf_s(d, 8, "%d", 12345678); }, -1, ".234567."},
        {[](char* d) { return sprintf_s(d, 8, nullptr); }, -1, ".bc.efgh"},
        {[](char* d) { return sprintf_s(d, 0, "1"); }, -1, "abc.efgh"},
        {[](char* d) { return snprintf_s(d, 8, 2, "%s", "12345"); }, -1, "12..efgh"},
        {[](char* d) { return snprintf_s(d, 4, 20, "%s", "12345"); }, -1, ".23.efgh"},
        {[](char* d) { return snprintf_truncated_s(d, 4, "%s", "12345"); }, 3, "123.efgh"},
        {[](char* d) { return snprintf_truncated_s(d, 8, "%-100000f", 1.0); }, 7, "1.00000."},
    });
}

// What the narrow and the wide engine both assign.
template <typename Value>
std::optional<Value> Scanned(const std::string& text, const std::string& format) {
    // The second element stays zero unless a conversion stores more bytes than its type has.
    Value narrow[2] = {};
    Value wide[2] = {};
    const int count = sscanf_s(text.c_str(), format.c_str(), narrow);
    EXPECT_EQ(swscanf_s(Wide(text).c_str(), Wide(format).c_str(), wide), count);
    EXPECT_EQ(narrow[0], wide[0]);
    EXPECT_EQ(narrow[1], Value{}) << format;
    return count == 1 ? std::optional(narrow[0]) : std::nullopt;
}

template <typename Value>
void ExpectScansLikeTheCLibrary(std::initializer_list<const char*> formats,
                                std::initializer_list<const char*> texts) {
    for (const char* format : formats) {
        for (const char* text : texts) {
            Value value{};
            // The C library's value counts only if it assigned one; otherwise the scan under test
            // must assign nothing either.
            const bool found = std::sscanf(text, format, &value) == 1;
            EXPECT_EQ(Scanned<Value>(text, format), found ? std::optional(value) : std::nullopt)
                << format << text;
        }
    }
}

TEST(BoundsChecking, ScansNumbersLikeTheCLibrary) {
    const auto integers = {"0",
                           " 17z",
                           "-5",
                           "+017",
                           "0x1A",
                           "ff",
                           "-",
                           "70000",
                           "9999999999999999999999999",
                           "-9999999999999999999999999"};
    ExpectScansLikeTheCLibrary<int>({"%d", "%i", "%u", "%o", "%x", "%3d", "%*1d%d"}, integers);
    ExpectScansLikeTheCLibrary<long>({"%ld", "%lli", "%zu", "%jx"}, integers);
    ExpectScansLikeTheCLibrary<short>({"%hd", "%hu"}, integers);
    ExpectScansLikeTheCLibrary<signed char>({"%hhd"}, integers);
    const auto floats = {"1e5", "-.25", "+3.", "1.5E-2x", ".e5", "x"};
    ExpectScansLikeTheCLibrary<float>({"%f", "%G", "%F", "%2e"}, floats);
    ExpectScansLikeTheCLibrary<double>({"%lf"}, floats);
}

TEST(BoundsChecking, ScansNumbersByItsOwnRules) {
    // The value is clamped, not wrapped: wrapping to 32 bits would give 4294967294.
    EXPECT_EQ(Scanned<unsigned>("-4294967298", "%u"), UINT_MAX);
    EXPECT_EQ(Scanned<long>("4294967296", "%I64d"), 1L << 32);
    EXPECT_EQ(Scanned<long>("ffffffff1", "%p"), 0xffffffff1);
    EXPECT_EQ(Scanned<double>("2.5", "%Lf"), 2.5);
    EXPECT_EQ(Scanned<double>(std::string(1000, '0') + "1.5", "%lf"), 1.5);
    EXPECT_EQ(Scanned<double>("inf", "%lf"), std::nullopt);

    int number = 0;
    // Neither the suppressed number nor %n adds to the count, so the result is 0 although 5
    // characters were read.
    EXPECT_EQ(sscanf_s("5 % ab", "%*d%% a%n", &number), 0);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(sscanf_s("  ", "%d", &number), -1);
    EXPECT_EQ(sscanf_s("1", "%0d", &number), 0);
    // A malformed conversion turns the whole result into -1, even after an earlier one has
    // assigned its value.
    EXPECT_EQ(sscanf_s("1 2", "%d %y", &number), -1);
    EXPECT_EQ(sscanf_s("1 2", "%d %", &number), -1);
    EXPECT_EQ(sscanf_s("1", "%d", nullptr), -1);
}

TEST(BoundsChecking, ScannedTextStaysInsideTheDestination) {
    // Every text conversion takes its room after the pointer. %s and %[ need a place for the zero,
    // so "123" fails in 3 and loses its first character, while %2c adds no zero and fills 2
    // exactly. A leading ] and a trailing - in a set stand for themselves, as do the three
    // characters of the backward range 9-1.
    RunCases<char>({
        {[](char* d) { return sscanf_s(" 12 3", "%s", d, 3); }, 1, "12..efgh"},
        {[](char* d) { return sscanf_s("123", "%s", d, 3); }, 0, ".2c.efgh"},
        {[](char* d) { return sscanf_s("123", "%s", d, 0); }, 0, "abc.efgh"},
        {[](char* d) { return sscanf_s("", "x%s", d, 8); }, -1, ".bc.efgh"},
        {[](char* d) { return sscanf_s(" 123", "%2c", d, 2); }, 1, " 1c.efgh"},
        {[](char* d) { return sscanf_s("]3-x9", "%[]1-5x-]", d, 8); }, 1, "]3-x.fgh"},
        {[](char* d) { return sscanf_s("9-15", "%[9-1]", d, 8); }, 1, "9-1.efgh"},
        {[](char* d) { return sscanf_s("1 2,3", "%[^,],%s", d, 4, d + 4, 4); }, 2, "1 2.3.gh"},
        {[](char* d) { return sscanf_s("12", "%[12", d, 8); }, 0, ".bc.efgh"},
        {[](char* d) { return swscanf_s(L"12", L"%s", d, 8); }, 1, "12..efgh"},
    });
}

TEST(BoundsChecking, ConvertsBetweenWidthsInTheProcessLocale) {
    char narrow[8];
    wchar_t wide[8];
    // The default locale cannot express this character, so the conversion fails until LC_CTYPE is
    // set below.
    EXPECT_EQ(sprintf_s(narrow, 8, "%ls", L"灯"), -1);

    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(sprintf_s(narrow, 8, "%S%C", L"开", L'灯'), 6);
    EXPECT_STREQ(narrow, "开灯");
    EXPECT_EQ(swprintf_s(wide, 8, L"%s", "开灯"), 2);
    EXPECT_STREQ(wide, L"开灯");
    // The invalid byte becomes a question mark, and two characters with their zero just fill the 3
    // places.
    EXPECT_EQ(sscanf_s("灯\xFF", "%ls", wide, 3), 1);
    EXPECT_STREQ(wide, L"灯?");
    // The two characters take 6 bytes, which leaves no room for the zero.
    EXPECT_EQ(swscanf_s(L"开灯", L"%s", narrow, 6), 0);
    // The locale belongs to the whole process and would otherwise leak into later tests.
    std::setlocale(LC_CTYPE, "C");
}

TEST(BoundsChecking, StreamsGoOnBehindTheLastCharacterTaken) {
    const TestKit::TempDir dir;
    const auto open = [&dir](const std::string& name, const std::string& bytes) {
        return std::shared_ptr<FILE>(std::fopen(dir.Write(name, bytes).c_str(), "r"), std::fclose);
    };
    int first = 0;
    int second = 0;

    // In both files a number lies across the end of the first block.
    const auto narrow = open("narrow", "\xEF\xBB\xBF"s + "12" + std::string(1018, ' ') + "345x 6");
    // The byte order mark, "12" and the blanks take 1023 bytes, so 345 starts on the last byte
    // before 1024. The x that ends it must go back to the stream for fgetc.
    EXPECT_EQ(fscanf_s(narrow.get(), "%d%d", &first, &second), 2);
    EXPECT_EQ(std::pair(first, second), std::pair(12, 345));
    EXPECT_EQ(std::fgetc(narrow.get()), 'x');
    EXPECT_EQ(fscanf_s(narrow.get(), "%d%d", &first, &second), 1);
    EXPECT_TRUE(std::feof(narrow.get()));

    // The mark and 254 blanks of 4 bytes take 1018 bytes, so the character 8 itself is split at
    // 1024.
    const std::wstring text = std::wstring(254, L' ') + L"789 1";
    const auto wide = open("wide", "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()),
                                                            text.size() * sizeof(wchar_t)));
    EXPECT_EQ(fwscanf_s(wide.get(), L"%d", &first), 1);
    EXPECT_EQ(fwscanf_s(wide.get(), L"%d", &second), 1);
    EXPECT_EQ(std::pair(first, second), std::pair(789, 1));

    char line[8];
    ASSERT_NE(std::freopen(dir.Write("input", "7ab\r\nlong line\n").c_str(), "r", stdin), nullptr);
    EXPECT_EQ(scanf_s("%d", &first), 1);
    EXPECT_STREQ(gets_s(line, sizeof(line)), "ab");
    // Of a line that is too long, 7 characters fit before the zero, and the rest waits for the
    // next call.
    EXPECT_STREQ(gets_s(line, sizeof(line)), "long li");
    EXPECT_STREQ(gets_s(line, sizeof(line)), "ne");
    EXPECT_EQ(gets_s(line, sizeof(line)), nullptr);
}

}  // namespace
