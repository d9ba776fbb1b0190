// SPDX-License-Identifier: GPL-3.0-or-later
// Every key of the JSON a run's record and an ensemble's summary hold, in one
// place: the writers, the reader and the tests name them from here.
#pragma once

#include <string_view>

#include "aggregation/rules.h"

namespace records::key {

// A run's record, in the order written. `entry` is null for a geometry that
// is none of the entries'.
inline constexpr std::string_view entry = "entry";
inline constexpr std::string_view seed = "seed";
inline constexpr std::string_view count = "count";
inline constexpr std::string_view radius = "radius";
// The rest of the geometry: the launch circle's radius in px, the largest
// deflection in degrees (at most two decimals), "single" or "double". Records
// written before runs had any geometry lack them and are runs of their entry.
inline constexpr std::string_view launchRadius = "launch_radius";
inline constexpr std::string_view deflection = "deflection";
inline constexpr std::string_view precision = aggregation::Names<aggregation::Precision>::kind;
inline constexpr std::string_view engine = aggregation::Names<aggregation::Engine>::kind;
inline constexpr std::string_view attempts = "attempts";
inline constexpr std::string_view unreachable = "unreachable";
inline constexpr std::string_view maxDistance = "max_distance";
inline constexpr std::string_view stateHash = "state_hash";
inline constexpr std::string_view seconds = "seconds";
// Its measures, which a summary also describes under the same keys.
inline constexpr std::string_view rg = "rg";
inline constexpr std::string_view dMassRadius = "d_mass_radius";
inline constexpr std::string_view dMassRadiusFitSe = "d_mass_radius_fit_se";
inline constexpr std::string_view dGrowth = "d_growth";
inline constexpr std::string_view dGrowthFitSe = "d_growth_fit_se";
inline constexpr std::string_view densityProfile = "density_profile";
// Lists of objects, and counts.
inline constexpr std::string_view localSlopeMassRadius = "local_slope_mass_radius";
inline constexpr std::string_view localSlopeGrowth = "local_slope_growth";
inline constexpr std::string_view rgCurve = "rg_curve";
inline constexpr std::string_view activeZone = "active_zone";
inline constexpr std::string_view overlaps = "overlaps";
inline constexpr std::string_view deepOverlaps = "deep_overlaps";
inline constexpr std::string_view correlation = "correlation";
// The measures of the active zone's width, the gyration tensor, box counting
// and lacunarity, and their members: `active_width` [{"n", "width"}],
// `gyration` {"lambda1", "lambda2", "asphericity"}, `box_dimension` and its
// `_fit_se`, `lacunarity` [{"box", "lacunarity"}]. A summary gives
// `gyration`'s members statistics each.
inline constexpr std::string_view activeWidth = "active_width";
inline constexpr std::string_view width = "width";
inline constexpr std::string_view gyration = "gyration";
inline constexpr std::string_view lambda1 = "lambda1";
inline constexpr std::string_view lambda2 = "lambda2";
inline constexpr std::string_view asphericity = "asphericity";
inline constexpr std::string_view boxDimension = "box_dimension";
inline constexpr std::string_view boxDimensionFitSe = "box_dimension_fit_se";
inline constexpr std::string_view lacunarity = "lacunarity";
inline constexpr std::string_view box = "box";
// The mean coordination number: neighbours in contact per disc.
inline constexpr std::string_view coordination = "coordination";

// Only in a summary.
inline constexpr std::string_view runs = "runs";
inline constexpr std::string_view seedFirst = "seed_first";
inline constexpr std::string_view seedLast = "seed_last";
inline constexpr std::string_view profileFit = "profile_fit";
inline constexpr std::string_view runsPerSecond = "runs_per_second";
// The members of each measure's statistics.
inline constexpr std::string_view n = "n";
inline constexpr std::string_view mean = "mean";
inline constexpr std::string_view sd = "sd";
inline constexpr std::string_view se = "se";
inline constexpr std::string_view min = "min";
inline constexpr std::string_view max = "max";
// The members of the measures' lists: the density profile's radii, the
// local slopes, Rg(n), the active zone's bins and C(r).
inline constexpr std::string_view r = "r";
inline constexpr std::string_view slope = "slope";
inline constexpr std::string_view c = "c";
inline constexpr std::string_view nMin = "n_min";
inline constexpr std::string_view nMax = "n_max";
// The members of the profile's fit.
inline constexpr std::string_view rho0 = "rho0";
inline constexpr std::string_view rho0Se = "rho0_se";
inline constexpr std::string_view a = "A";
inline constexpr std::string_view aSe = "A_se";
inline constexpr std::string_view gamma = "gamma";
inline constexpr std::string_view gammaSe = "gamma_se";
inline constexpr std::string_view rMin = "r_min";
inline constexpr std::string_view rMax = "r_max";
inline constexpr std::string_view chi2Dof = "chi2_dof";
// The fit's test: the p-value of Hotelling's T^2, null where there is none.
inline constexpr std::string_view pValue = "p_value";

// The model and the program: in every record and summary. `contact` is
// "nearest" or "first", `launch` "aimed" or "lines"; records without them
// are runs of the nearest rule from aimed launches. `version` is the
// program's that wrote the record; a summary lists its records' `versions`
// ("unknown" for records written before they had one).
inline constexpr std::string_view contact = aggregation::Names<aggregation::Contact>::kind;
inline constexpr std::string_view launch = aggregation::Names<aggregation::LaunchRule>::kind;
// `motion` is "ballistic" or "brownian", `stick` the chance a walker's touch
// sticks (1 for ballistic runs); records without them are ballistic runs.
inline constexpr std::string_view motion = aggregation::Names<aggregation::Motion>::kind;
inline constexpr std::string_view stick = "stick";
inline constexpr std::string_view version = "version";
inline constexpr std::string_view versions = "versions";
inline constexpr std::string_view unknownVersion = "unknown";

// The profile that follows the cluster: the outer radius (px) a record's
// density_profile was taken to, and the fit's covariance shrinkage and
// systematic error of gamma over a family of ranges.
inline constexpr std::string_view profileOuterRadius = "profile_outer_radius";
inline constexpr std::string_view shrinkage = "shrinkage";
inline constexpr std::string_view gammaSys = "gamma_sys";

// A sweep over the count: each group's point (where its local slope of
// N(r) is read, as a fraction of its runs' max_distance, and from how many
// runs), and on every group's line the same fit of the approach to D = 2.
inline constexpr std::string_view sweepPoint = "sweep_point";
inline constexpr std::string_view rFractionMin = "r_fraction_min";
inline constexpr std::string_view rFractionMax = "r_fraction_max";
inline constexpr std::string_view extrapolation = "extrapolation";
inline constexpr std::string_view dInfinity = "d_infinity";
inline constexpr std::string_view dInfinitySe = "d_infinity_se";
inline constexpr std::string_view approachA = "a";
inline constexpr std::string_view omega = "omega";
inline constexpr std::string_view omegaSe = "omega_se";
inline constexpr std::string_view dof = "dof";
inline constexpr std::string_view omegaFixed2 = "omega_fixed2";
inline constexpr std::string_view omegaFixed2Se = "omega_fixed2_se";
inline constexpr std::string_view omegaR = "omega_r";
inline constexpr std::string_view omegaRSe = "omega_r_se";
inline constexpr std::string_view rChi2Dof = "r_chi2_dof";
inline constexpr std::string_view rDof = "r_dof";
inline constexpr std::string_view bootstrapSamples = "bootstrap_samples";

} // namespace records::key
