// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/store.h"

namespace aggregation {

TPERLE PERLEN[MAX + 1];

} // namespace aggregation
