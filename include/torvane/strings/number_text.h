#pragma once

/// @file
/// The decimal text of a number.

#include <cstdint>

#include <torvane/common/export.h>
#include <torvane/strings/bounded_string.h>

namespace torvane {

/// The decimal text of `value`: a minus sign for a negative value, then the
/// digits with no leading zero; zero gives "0".
TORVANE_API BoundedString<40> long_to_text(int32_t value);

}  // namespace torvane
