#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MurmelFuzz {

// Writes the input to the file `name` in a folder of this process, for readers that take a path, and
// returns its path. Each call replaces what the previous one with that name wrote.
const std::string& WriteInput(const uint8_t* data, size_t size, const std::string& name = "input");
const std::string& WriteInput(std::string_view bytes, const std::string& name);

// The folder of those files, ending in '/'.
const std::string& InputFolder();

// A private copy of the folder `from`, taken at the first call, as `name` in InputFolder(); the inputs
// may then be written into it by WriteInput with names under `name`.
const std::string& CopyFolder(const std::string& from, const std::string& name);

// Cuts the input into `count` parts at the separator "\n--\n"; the parts beyond the input are empty.
std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t count);

}  // namespace MurmelFuzz
