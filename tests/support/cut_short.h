// A data file cut short while a database holds it open, and written back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/recordfile.h"
#include "support/files.h"

namespace furlox::test {

// Cuts the file at path to nothing, expects read() to raise the IoError of a file cut short
// that names it, and writes the file back in place, as the data service would: the open
// mapping sees it again.
template <class Read>
void ExpectCutShortError(const std::string& path, Read&& read) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    std::filesystem::resize_file(path, 0);
    try {
        read();
        ADD_FAILURE() << "no error with " << path << " cut short";
    } catch (const IoError& e) {
        EXPECT_EQ(e.File(), path);
        EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace furlox::test
