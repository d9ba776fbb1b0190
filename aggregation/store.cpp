#include "aggregation/store.h"

namespace aggregation {

TPERLE PERLEN[MAX + 1];

} // namespace aggregation
