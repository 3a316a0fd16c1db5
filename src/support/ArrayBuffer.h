#pragma once

#include <algorithm>
#include <streambuf>

namespace AudioEngine::Speech::Utils {

// Lets an input stream read bytes in memory, which must outlive it. It cannot seek.
class ArrayBuffer : public std::streambuf {
public:
    ArrayBuffer(const unsigned char& first, int length) {
        // A get area is never written to.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(&first));
        setg(begin, begin, begin + std::max(length, 0));
    }
};

}  // namespace AudioEngine::Speech::Utils
