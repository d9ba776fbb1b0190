// SPDX-License-Identifier: GPL-3.0-or-later
// Standard output as a file that may fail: a full disc, a closed pipe.
#pragma once

#include <string>
#include <string_view>

namespace files {

// Writes all of `contents` to standard output and flushes it. An error text,
// "cannot write standard output: reason", empty on success.
std::string writeStandardOutput(std::string_view contents);

} // namespace files
