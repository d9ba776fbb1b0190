// SPDX-License-Identifier: GPL-3.0-or-later
// The growth is reproduced bit for bit only if every single- and
// double-precision operation is rounded on its own. Refuse builds that
// would not do so.
#pragma once

#include <cfloat>

#ifdef __FAST_MATH__
#error "the growth must not be built with fast-math: it reorders and fuses rounding"
#endif

// Intermediates of the precision written, not wider (x87 or similar).
static_assert(FLT_EVAL_METHOD == 0, "float and double must be evaluated in their own precision");
