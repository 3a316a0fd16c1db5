/*
 * Opens files for Kaldi records under the classic locale and handles the binary mark, so that
 * callers start at the first byte of the object.
 */
#include "kaldi_ext/io/KaldiFile.h"

#include <filesystem>

namespace kaldi {

Input::Input(const std::string& path, bool* binary) {
    // Opening a named pipe would block, and a device may never end.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) {
        mStream.imbue(std::locale::classic());
        mStream.open(path, std::ios::binary);
    }
    Require(mStream.is_open() && (binary == nullptr || InitKaldiInputStream(mStream, binary)),
            "Error opening input stream ", path);
}

Output::Output(const std::string& path, bool binary, bool writeHeader) {
    mStream.imbue(std::locale::classic());
    mStream.open(path, std::ios::binary);
    Require(mStream.is_open(), "Error opening output stream ", path);
    InitKaldiOutputStream(mStream, binary && writeHeader);
}

// Closing flushes what is still buffered, so a full disk may show up only here.
bool Output::Close() {
    mStream.close();
    return !mStream.fail();
}

}  // namespace kaldi
