// The scanning and formatting functions over outside text: the text is what they scan, or what they
// copy, in destinations of every small size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <murmel/BoundsChecking.h>

namespace {

// Formats whose conversions fit the arguments of Scan.
constexpr const char* kScanFormats[] = {
    "%d %s %c", "%x%5s%c",  "%i:%[a-z]%c", "%u %[^,],%c",  "%ld %3s %2c",
    "%lld%s%c", "%f %s %c", "%lf%[0-9]%c", "%hhd %s %n%c",
};

void Scan(const std::string& text, size_t size, const char* format) {
    long long number = 0;
    double real = 0;
    std::vector<char> word(size + 1);
    std::vector<char> letters(size + 2);
    // Each format takes one number, one string and one character field; the widths here are spare.
    if (std::strstr(format, "%f") != nullptr || std::strstr(format, "%lf") != nullptr) {
        sscanf_s(text.c_str(), format, &real, word.data(), static_cast<unsigned>(word.size()), letters.data(),
                 static_cast<unsigned>(letters.size()));
    } else if (std::strstr(format, "%n") != nullptr) {
        int consumed = 0;
        sscanf_s(text.c_str(), format, &number, word.data(), static_cast<unsigned>(word.size()), &consumed,
                 letters.data(), static_cast<unsigned>(letters.size()));
    } else {
        sscanf_s(text.c_str(), format, &number, word.data(), static_cast<unsigned>(word.size()),
                 letters.data(), static_cast<unsigned>(letters.size()));
    }
}

void Format(const std::string& text, size_t size) {
    std::vector<char> dest(size == 0 ? 1 : size);
    sprintf_s(dest.data(), size, "%s", text.c_str());
    snprintf_s(dest.data(), size, size == 0 ? 0 : size - 1, "<%s>%d", text.c_str(), static_cast<int>(size));
    snprintf_truncated_s(dest.data(), size, "%.*s|%s", static_cast<int>(size), text.c_str(), text.c_str());
    strcpy_s(dest.data(), size, text.c_str());
    strncpy_s(dest.data(), size, text.c_str(), text.size() / 2);
    strcat_s(dest.data(), size, text.c_str());
    strncat_s(dest.data(), size, text.c_str(), size / 2);
    memcpy_s(dest.data(), size, text.data(), text.size());
    memmove_s(dest.data(), size, text.data(), text.size() < size ? text.size() : size);
}

void Tokens(std::string text) {
    char* context = nullptr;
    for (char* token = strtok_s(text.data(), " ,;", &context); token != nullptr;
         token = strtok_s(nullptr, " ,;", &context)) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const size_t destSize = data[0] % 64;
    const char* format = kScanFormats[data[1] % (sizeof(kScanFormats) / sizeof(kScanFormats[0]))];
    // The functions take C strings: the text ends at the first zero.
    const char* begin = reinterpret_cast<const char*>(data + 2);
    const std::string text(begin, std::find(begin, begin + (size - 2), '\0'));
    Scan(text, destSize, format);
    Format(text, destSize);
    Tokens(text);
    return 0;
}
