// SPDX-License-Identifier: GPL-3.0-or-later
// Standard output as a file that may fail: a full disc, a closed pipe.
#pragma once

#include <string>
#include <string_view>

namespace files {

// Writes all of `contents` to standard output and flushes it. An error text,
// "cannot write standard output: reason", empty on success.
std::string writeStandardOutput(std::string_view contents);

// Whether a write to the file `name` would land where standard output goes:
// /dev/stdout, /dev/fd/1, or the very file, pipe or terminal it is open on
// (the null device aside, which any number may share).
bool namesStandardOutput(const std::string &name);

} // namespace files
