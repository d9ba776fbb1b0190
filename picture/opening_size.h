// SPDX-License-Identifier: GPL-3.0-or-later
// The window's client size as it opens, which is also the size of the
// pictures the headless tool writes unless told otherwise.
#pragma once

#include <QSize>

namespace picture {

inline constexpr QSize kOpeningSize{1055, 1002};

} // namespace picture
