// The UTC date-time text the web services take ("2024-01-05T13:07:09Z") of a stored time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace live {

// None for 0, the stores' "no date" values and years a service can't take.
std::optional<std::string> UtcDateText(std::uint64_t fileTime);

}  // namespace live
