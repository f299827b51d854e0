#pragma once

#include <cstddef>
#include <cstdint>

namespace furlox::fuzz::history {

// One input of the History.Lst target: byte 0 the number of operations, then one byte for
// each operation, then the file's content.
int FuzzOne(const std::uint8_t* data, std::size_t size);

}  // namespace furlox::fuzz::history
