// SPDX-License-Identifier: GPL-3.0-or-later
// The growth depends on the C library's sine and cosine through the launch
// points and the deflections: the reference runs were grown with results
// equal to these fingerprints. If one of these tests fails, this platform's
// sin or cos differ in some last bit, and runs here will part from the
// reference runs (and from runs on other machines) after a few hundred discs.
#include <gtest/gtest.h>

#include "aggregation/launch.h"
#include "aggregation/state_hash.h"

using namespace aggregation;

namespace {

// Fingerprints of every launch point and every deflection, as computed with
// GNU libc 2.36 on x86-64.
constexpr uint64_t kLaunchPoints = 0x2baf24a30b055afdull;
constexpr uint64_t kDeflections = 0x3cf5a43a00c30dd1ull;

} // namespace

TEST(CLibrarySineAndCosine, GiveTheReferenceLaunchPoints)
{
    Fnv1a hash;
    for (int32_t draw = 0; draw < kAngleDraws; ++draw) {
        const TPOS p = launchPoint(draw);
        hash.add(p.X);
        hash.add(p.Y);
    }
    EXPECT_EQ(hash.value(), kLaunchPoints)
        << "this C library's cos/sin move some launch point by a last bit";
}

TEST(CLibrarySineAndCosine, GiveTheReferenceDeflections)
{
    Fnv1a hash;
    for (int32_t draw = 0; draw < kDeflectionDraws; ++draw) {
        const Turn t = deflection(draw);
        hash.add(t.cb);
        hash.add(t.sb);
    }
    EXPECT_EQ(hash.value(), kDeflections)
        << "this C library's cos/sin change some deflection by a last bit";
}
