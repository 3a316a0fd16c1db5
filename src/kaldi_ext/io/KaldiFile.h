// Kaldi files on disk. A path is only ever a file's name: it never means a command, a standard stream or an
// offset into an archive. Failures are KaldiErrors.
#pragma once

#include <fstream>
#include <string>

#include "kaldi_ext/io/StreamIo.h"

namespace kaldi {

class Input {
public:
    // Opens a regular file. With `binary` given, consumes the binary mark and tells whether there was one.
    explicit Input(const std::string& path, bool* binary = nullptr);

    std::istream& Stream() { return mStream; }

private:
    std::ifstream mStream;
};

class Output {
public:
    // Creates or empties the file. Without `writeHeader` a binary file gets no binary mark.
    Output(const std::string& path, bool binary, bool writeHeader = true);

    std::ostream& Stream() { return mStream; }

    // False if anything could not be written. The destructor closes too, but cannot tell.
    bool Close();

private:
    std::ofstream mStream;
};

template <typename Object>
void ReadKaldiObject(const std::string& path, Object* object) {
    bool binary = false;
    Input input(path, &binary);
    object->Read(input.Stream(), binary);
}

}  // namespace kaldi
