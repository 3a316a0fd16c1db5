#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Cutting the lines of text models and graph texts in place, without copying them.
namespace AudioEngine::Asr::TextPieces {

// Every piece between separators, empty ones included: "a b " gives "a", "b" and "".
inline void Split(std::string_view line, char separator, std::vector<std::string_view>& pieces) {
    pieces.clear();
    size_t begin = 0;
    for (size_t end = line.find(separator); end != std::string_view::npos;
         end = line.find(separator, begin)) {
        pieces.push_back(line.substr(begin, end - begin));
        begin = end + 1;
    }
    pieces.push_back(line.substr(begin));
}

// As atoi and atof read a piece: a piece that is not a number reads as 0.
inline int ToInt(std::string_view piece) {
    char text[32];
    const size_t size = piece.size() < sizeof(text) - 1 ? piece.size() : sizeof(text) - 1;
    piece.copy(text, size);
    text[size] = '\0';
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

inline float ToFloat(std::string_view piece) {
    char text[64];
    const size_t size = piece.size() < sizeof(text) - 1 ? piece.size() : sizeof(text) - 1;
    piece.copy(text, size);
    text[size] = '\0';
    return std::strtof(text, nullptr);
}

inline bool Contains(std::string_view line, std::string_view tag) {
    return line.find(tag) != std::string_view::npos;
}

}  // namespace AudioEngine::Asr::TextPieces
