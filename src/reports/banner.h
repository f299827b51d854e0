// The start-up banner: 24 lines of code page 437 text.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace furlox {

// The maker's contact block, five lines of 60 characters; a setting of the installation.
std::array<std::string, 5> DefaultContactLines();
std::vector<std::string> StartUpBannerLines(const std::string& lastChartText,
                                            const std::array<std::string, 5>& contact);

}  // namespace furlox
