#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The bytes of a file, as they are; empty when it cannot be read.
inline std::string readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A fixture file of a test folder: tests/FOLDER/fixtures/NAME in the source tree (CTest names
// it in VANTORY_SOURCE_DIR); empty when it cannot be read.
inline std::string readFixture(const std::string& folder, const std::string& name)
{
    const char* source = std::getenv("VANTORY_SOURCE_DIR");
    return readWholeFile(std::filesystem::path(source ? source : ".") / "tests" / folder / "fixtures" / name);
}

} // namespace testsupport
