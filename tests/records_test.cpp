// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON of records and summaries: what is written reads back exactly,
// what no run can have is refused, the summary's statistics are the hand's,
// whatever is written is valid JSON; and the labels' values with their errors.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "aggregation/run.h"
#include "aggregation/state_hash.h"
#include "analysis/measures.h"
#include "analysis/statistics.h"
#include "records/geometry_choice.h"
#include "records/geometry_fields.h"
#include "records/geometry_text.h"
#include "records/groups.h"
#include "records/json.h"
#include "records/keys.h"
#include "records/record_fields.h"
#include "records/run_record.h"
#include "records/summary.h"
#include "records/sweep.h"
#include "records/value_text.h"

namespace {

using aggregation::TPERLE;
using namespace records;
using analysis::Measures;

// A filled square patch of touching discs of radius `r` about the seed.
std::vector<TPERLE> squarePatch(int side, int32_t r)
{
    // The patch has 2 * (side / 2) + 1 discs on an edge, so an odd side is met exactly and an even
    // one gains a row: side 21 gives h = 10 and 441 discs, side 1 the seed alone. Centres lie 2r
    // apart, so neighbours touch without overlapping. The seed at the origin stands in the middle
    // of the list, not at its front.
    std::vector<TPERLE> out;
    const int h = side / 2;
    for (int i = -h; i <= h; ++i)
        for (int j = -h; j <= h; ++j)
            out.push_back(
                {static_cast<float>(2.0 * r * i), static_cast<float>(2.0 * r * j), false, 0.0f});
    return out;
}

// Values that a careless writer or reader would damage: 0.1 + 0.2 needs seventeen digits
// (0.30000000000000004), others lie at the ends of the double's range or one step from 1. They
// must still be values the reader accepts, so a number added here has to keep its rules, such as a
// zone bin with n_min below n_max.
Measures awkwardMeasures()
{
    Measures m;
    m.rg = 0.1 + 0.2;
    m.dMassRadius = 1.0 / 3.0;
    m.dMassRadiusFitSe = 4.9406564584124654e-324; // the least denormal
    m.dGrowth = 1.7976931348623157e308;
    m.densityProfile = std::vector<double>{std::nextafter(1.0, 2.0), 1e-300, 123456789.0125};
    m.localSlopeMassRadius = {{4.0 * std::pow(2.0, 0.25), 1.0 / 3.0}, {6.7, -0.0}};
    m.rgCurve = {{32, 0.1 + 0.2}, {1e15 + 1, 1e300}};
    m.activeZone = {{1, 2, 1e-300, std::nullopt}, {2, 4, 3.5, 4.9406564584124654e-324}};
    m.overlaps = 0;
    // A reader that took counts through a double would give back 9007199254740992, one less, and
    // the comparison in the round trip would fail. The count has to be parsed as an integer.
    m.deepOverlaps = 9007199254740993; // 2^53 + 1: more than a double holds
    m.correlation = {{4.9, 1.7976931348623157e308}};
    m.activeWidth = {{5.656854249492381, 1.0 / 3.0}};
    // The eigenvalues are far apart but still in the order the reader asks for, the larger first
    // and neither negative, and the asphericity is the last double below 1, so it stays within the
    // limit of 1.
    m.gyration = analysis::Gyration{1e300, 4.9406564584124654e-324, std::nextafter(1.0, 0.0)};
    m.boxDimensionFitSe = 0.1 + 0.2;
    m.lacunarity = {{4, 1.0 + 1e-15}, {8, 1.0}};
    m.coordination = 24.0 / 7.0;
    return m;
}

// Three runs of disc radius 1: profiles 1, 2, 3 and a run without one.
std::vector<Measures> smallEnsemble()
{
    std::vector<Measures> runs(4);
    // The profiles take their length from the same count and radius, 80000 and 1, that the summary
    // test later passes to summarizeMeasures. Change one and the other must follow, or the
    // profiles no longer fit the radii they are summarized at.
    const size_t n = analysis::profileRadii(80000, 1).size();
    for (int i = 0; i < 3; ++i) {
        runs[i].rg = 10.0 + i;
        runs[i].dMassRadius = 1.5 + 0.1 * i;
        runs[i].densityProfile = std::vector<double>(n, i + 1.0);
    }
    // The last run has a radius of gyration but no mass-radius dimension and no profile, so the
    // summary has to combine measures with differing numbers of runs: four values of rg, three of
    // the dimension.
    runs[3].rg = 1.0 / 3.0;
    return runs;
}

// The measures of a patch of discs stand in for a run's: their profile is
// taken at the radii of the record's count, as a run's would be.
void atRecordsRadii(RunRecord &r, const std::vector<aggregation::TPERLE> &discs)
{
    // Count and radius must be set before this call, since the radii come from them. The profile
    // and its outer radius are replaced together because the reader checks both against the
    // record's count and radius: a patch of 441 discs in a record of 1000 would otherwise carry
    // the wrong radii.
    const std::vector<double> radii = analysis::profileRadii(r.count, r.radius);
    r.measures.densityProfile = analysis::densityProfile(discs, r.radius, radii);
    r.measures.profileOuterRadius = radii.back();
}

// A record of entry 0 (1000 discs of radius 5) as a run could give it.
RunRecord sampleRecord(uint32_t seed)
{
    // The numbers have to agree with each other, as the reader cross-checks them: 4901 attempts
    // for 1000 discs leave 3901 that placed none, which covers the one unreachable, and
    // max_distance stays inside entry 0's launch radius of 1000. The rules of the model are left
    // at their defaults, which are the entry's. Several tests edit these very numbers in the
    // written line, so a change here must be made in their patterns too.
    RunRecord r;
    r.entry = 0;
    r.seed = seed;
    r.count = 1000;
    r.radius = 5;
    r.engine = aggregation::Engine::Literal;
    r.attempts = 4901;
    r.unreachable = 1;
    r.maxDistance = 348.113125;
    // The leading zero matters twice: the hash must be written with its full sixteen digits, and a
    // later test finds it by that first 0 in order to spoil it.
    r.stateHash = 0x0123456789abcdefULL;
    r.seconds = 0.25;
    // The patch reaches 10 * 10 = 100 px along each axis and about 141 px at its corners, so its
    // radius of gyration lies well below the max_distance of 348.113125 set above. The reader
    // refuses a record in which it does not.
    r.measures = analysis::analyse(squarePatch(21, 5), 5).measures;
    // This has to follow the assignment of the measures, which would otherwise overwrite the
    // profile and outer radius put in here.
    atRecordsRadii(r, squarePatch(21, 5));
    return r;
}

// Three kinds of input go out through appendMeasures and come back through parseFlatObject and
// readMeasures: extreme numbers, an ordinary patch, and a lone disc for which most measures are
// missing. The comparison is for equality, not nearness, so one lost digit fails it.
TEST(MeasuresJson, RoundTripIsExact)
{
    for (const Measures &m : {awkwardMeasures(), analysis::analyse(squarePatch(41, 2), 2).measures,
                              analysis::analyse(squarePatch(1, 1), 1).measures}) {
        // The object is opened and closed by hand because appendMeasures writes members only, each
        // with a comma before it. Some member must therefore come first, or the text would begin
        // with a stray comma.
        std::string json = "{\"entry\": 3";
        appendMeasures(json, m);
        json += "}";
        std::string error;
        const auto object = parseFlatObject(json, error);
        ASSERT_TRUE(object) << error << " in " << json;
        Measures back;
        ASSERT_TRUE(readMeasures(*object, back, error)) << error;
        EXPECT_EQ(back, m) << json;
    }
}

// A lone disc has no slopes, curves or dimensions, yet the keys are still written: null for a
// missing number or profile, an empty list for a curve. Its two eigenvalues are 0, which leaves
// the asphericity without a ratio, hence null. The whole text is compared, so this also fixes the
// order of the keys and their spacing.
TEST(MeasuresJson, WritesNullForMissingValuesAndCanOmitTheProfile)
{
    std::string json = "{\"entry\": 3";
    appendMeasures(json, analysis::analyse(squarePatch(1, 4), 4).measures);
    EXPECT_EQ(json,
              "{\"entry\": 3, \"rg\": 0, \"d_mass_radius\": null, \"d_mass_radius_fit_se\": null, "
              "\"d_growth\": null, \"d_growth_fit_se\": null, \"density_profile\": null, "
              "\"local_slope_mass_radius\": [], \"local_slope_growth\": [], \"rg_curve\": [], "
              "\"active_zone\": [], \"overlaps\": 0, \"deep_overlaps\": 0, \"correlation\": [], "
              "\"active_width\": [], \"gyration\": {\"lambda1\": 0, \"lambda2\": 0, "
              "\"asphericity\": null}, \"box_dimension\": null, \"box_dimension_fit_se\": null, "
              "\"lacunarity\": [], \"coordination\": 0");
    // Omitting differs from missing: with Profile::Omit the key itself is gone, where a run
    // without a profile writes it as null. The awkward measures do hold a profile, so its absence
    // here is the option's doing.
    std::string lean;
    appendMeasures(lean, awkwardMeasures(), Profile::Omit);
    EXPECT_EQ(lean.find("density_profile"), std::string::npos);
    EXPECT_NE(lean.find(", \"active_zone\": [{\"n_min\": 1, \"n_max\": 2, \"mean\": 1e-300, "
                        "\"sd\": null}, {\"n_min\": 2"),
              std::string::npos)
        << lean;
}

// A record written before the lists and counts existed reads as having none.
TEST(MeasuresJson, OlderRecordsReadWithoutTheNewMeasures)
{
    std::string error;
    const auto o = parseFlatObject("{\"rg\": 1, \"d_mass_radius\": 1, \"d_mass_radius_fit_se\": 1, "
                                   "\"d_growth\": 1, \"d_growth_fit_se\": 1}",
                                   error);
    ASSERT_TRUE(o) << error;
    // The target starts out full of values on purpose. The reader must clear what the line does
    // not mention; if it merely skipped absent keys, the awkward values would survive and the
    // checks below would fail. The same matters to a caller who reads many lines into one object.
    Measures m = awkwardMeasures();
    ASSERT_TRUE(readMeasures(*o, m, error)) << error;
    EXPECT_TRUE(m.localSlopeMassRadius.empty());
    EXPECT_TRUE(m.rgCurve.empty());
    EXPECT_TRUE(m.activeZone.empty());
    EXPECT_FALSE(m.overlaps);
    EXPECT_FALSE(m.deepOverlaps);
    EXPECT_TRUE(m.correlation.empty());
    EXPECT_TRUE(m.activeWidth.empty());
    EXPECT_FALSE(m.gyration);
    EXPECT_FALSE(m.boxDimension);
    EXPECT_FALSE(m.boxDimensionFitSe);
    EXPECT_TRUE(m.lacunarity.empty());
    EXPECT_FALSE(m.coordination);
}

// The same runs are summarized twice, once straight from memory and once after a trip through
// their JSON, and the two texts must match to the byte. This is what allows a summary to be made
// later from stored records instead of during the runs.
TEST(MeasuresJson, SummaryFromRecordsReadBackIsIdentical)
{
    std::vector<Measures> runs = smallEnsemble();
    runs.push_back(awkwardMeasures());
    // The awkward profile holds three values, not the number that 80000 discs of radius 1 call
    // for, so it cannot be averaged with the others and is taken out. The remaining extreme
    // numbers stay in.
    runs.back().densityProfile.reset();
    std::vector<Measures> back;
    for (const Measures &m : runs) {
        std::string json = "{\"seed\": 1";
        appendMeasures(json, m);
        json += "}\n";
        std::string error;
        Measures read;
        ASSERT_TRUE(readMeasures(*parseFlatObject(json, error), read, error)) << error;
        back.push_back(read);
    }
    std::string fromMemory, fromRecords;
    // One distance for each run, in the runs' order. Both summaries get the same list, so a
    // difference between them can come from the measures alone.
    const std::vector<double> maxDistance(runs.size(), 1000.0);
    appendMeasureSummary(fromMemory, summarizeMeasures(runs, maxDistance, 80000, 1));
    appendMeasureSummary(fromRecords, summarizeMeasures(back, maxDistance, 80000, 1));
    EXPECT_EQ(fromRecords, fromMemory);
}

// The older keys are required and typed: rg may be neither absent, null nor negative, a number may
// not be given as text, and a profile must be a list. The newer measures may be absent, but once
// present they are held to their form.
TEST(MeasuresJson, ReadRejectsMissingOrWrongKeys)
{
    const char *lines[] = {
        "{\"d_mass_radius\": 1, \"d_mass_radius_fit_se\": 1, \"d_growth\": 1, \"d_growth_fit_se\": "
        "1}",
        "{\"rg\": null, \"d_mass_radius\": 1, \"d_mass_radius_fit_se\": 1, \"d_growth\": 1, "
        "\"d_growth_fit_se\": 1}",
        "{\"rg\": -0.5, \"d_mass_radius\": 1, \"d_mass_radius_fit_se\": 1, \"d_growth\": 1, "
        "\"d_growth_fit_se\": 1}",
        "{\"rg\": 1, \"d_mass_radius\": \"1\", \"d_mass_radius_fit_se\": 1, \"d_growth\": 1, "
        "\"d_growth_fit_se\": 1}",
        "{\"rg\": 1, \"d_mass_radius\": 1, \"d_mass_radius_fit_se\": 1, \"d_growth\": 1, "
        "\"d_growth_fit_se\": 1, \"density_profile\": 3}",
    };
    // The new measures, each wrong in one way, after valid older keys.
    const std::string valid = "{\"rg\": 1, \"d_mass_radius\": 1, \"d_mass_radius_fit_se\": 1, "
                              "\"d_growth\": 1, \"d_growth_fit_se\": 1, ";
    // Each piece continues the text in `valid`, which ends in a comma, and brings the closing
    // brace. Some cases turn on the name of a point's abscissa: the mass-radius slope is listed by
    // r and the growth slope by n, so a point with the wrong one is refused though its numbers are
    // fine. A zone bin from 2 to 2 is empty and one from 0 starts too low.
    const char *lists[] = {
        "\"rg_curve\": 3}",
        "\"rg_curve\": [32, 1.5]}",
        "\"rg_curve\": [{\"n\": 32}]}",
        "\"rg_curve\": [{\"n\": 32, \"rg\": \"1\"}]}",
        "\"local_slope_growth\": [{\"n\": 45, \"slope\": null}]}",
        "\"local_slope_mass_radius\": [{\"n\": 45, \"slope\": 1}]}",
        "\"correlation\": [{\"r\": 5, \"c\": 1}, {\"r\": 6}]}",
        "\"active_zone\": [{\"n_min\": 2, \"n_max\": 2, \"mean\": 1, \"sd\": null}]}",
        "\"active_zone\": [{\"n_min\": 0, \"n_max\": 2, \"mean\": 1, \"sd\": null}]}",
        "\"active_zone\": [{\"n_min\": 1.5, \"n_max\": 2, \"mean\": 1, \"sd\": null}]}",
        "\"active_zone\": [{\"n_min\": 1, \"n_max\": 2, \"mean\": null, \"sd\": null}]}",
        "\"overlaps\": -1}",
        "\"deep_overlaps\": 1.5}",
        "\"overlaps\": [1]}",
        "\"active_width\": [{\"n\": 5.6, \"width\": null}]}",
        "\"lacunarity\": [{\"r\": 4, \"lacunarity\": 2}]}",
        "\"box_dimension\": \"1.9\"}",
        "\"box_dimension_fit_se\": [0.1]}",
        "\"coordination\": \"2\"}",
        "\"gyration\": [1, 2]}",
        "\"gyration\": {\"lambda1\": 2}}",
        "\"gyration\": {\"lambda1\": 2, \"lambda2\": 1}}",
        "\"gyration\": {\"lambda1\": 1, \"lambda2\": 2, \"asphericity\": 0.1}}",
        "\"gyration\": {\"lambda1\": 2, \"lambda2\": -1, \"asphericity\": 0.1}}",
        "\"gyration\": {\"lambda1\": 2, \"lambda2\": 1, \"asphericity\": 1.5}}",
    };
    std::vector<std::string> all(std::begin(lines), std::end(lines));
    for (const char *list : lists)
        all.push_back(valid + list);
    for (const std::string &line : all) {
        std::string error;
        const auto o = parseFlatObject(line, error);
        // The line must parse, so that the refusal below is readMeasures objecting to the content
        // and not the parser objecting to the syntax.
        ASSERT_TRUE(o) << line;
        Measures m;
        EXPECT_FALSE(readMeasures(*o, m, error)) << line;
        EXPECT_FALSE(error.empty());
    }
}

// The parser is stricter than a library's number conversion and narrower than JSON. Spellings such
// as nan, -inf and +1 are refused, as is 1e400, which no double holds. Some lines are proper JSON
// and still refused: a list with null among numbers, a list mixing numbers and objects, and
// objects nested a second level deep.
TEST(FlatObject, RejectsMalformedLines)
{
    const char *lines[] = {
        "",
        "{",
        "[1]",
        "{\"a\": }",
        "{\"a\": 1,}",
        "{\"a\" 1}",
        "{\"a\": 1} x",
        "{\"a\": 1}{}",
        "{\"a\": nan}",
        "{\"a\": -nan}",
        "{\"a\": -inf}",
        "{\"a\": -}",
        "{\"a\": [1, -infinity]}",
        "{\"a\": +1}",
        "{\"a\": 1e400}",
        "{\"a\": [1, ]}",
        "{\"a\": [1, null]}",
        "{\"a\": \"open}",
        "{\"a\": 1, \"a\": 2}",
        "{a: 1}",
        "{\"a\": [{\"b\": 1}, 2]}",
        "{\"a\": [1, {\"b\": 1}]}",
        "{\"a\": [{\"b\": [1]}]}",
        "{\"a\": [{\"b\": 1}}",
        "{\"a\": [{\"b\": 1]}",
        "{\"a\": [{\"b\": 1},]}",
        "{\"a\": {\"b\": {\"c\": 1}}}",
        "{\"a\": {\"b\": [1]}}",
        "{\"a\": [{\"b\": {\"c\": 1}}]}",
        "{\"a\": {\"b\": 1}",
        "{\"a\": {\"b\": 1,}}",
    };
    for (const char *line : lines) {
        std::string error;
        EXPECT_FALSE(parseFlatObject(line, error)) << line;
        // A refusal must come with a reason, since callers pass this text on; an empty message
        // with no object would leave them with nothing to report.
        EXPECT_FALSE(error.empty()) << line;
    }
}

// One line holds each kind the parser knows. An object as a value and a list of objects both keep
// their members in `objects`, the single one as its first element, and `kind` tells the two apart.
TEST(FlatObject, ReadsEveryKindOfValue)
{
    std::string error;
    const auto o = parseFlatObject(
        " {\"s\": \"fa\\\"st\", \"n\": -1.5e-3, \"z\": null, \"b\": true, \"e\": [], "
        "\"l\": [1, 2.5], \"o\": [{\"x\": 1, \"y\": null}, {}], \"g\": {\"x\": 2}}\n",
        error);
    ASSERT_TRUE(o) << error;
    // The text of a string is kept as it stood between the quotes: the backslash before the inner
    // quote is still there, so whoever needs the plain characters has to undo the escapes.
    EXPECT_EQ(o->find("s")->text, "fa\\\"st");
    EXPECT_EQ(*numberOf(*o->find("n")), -1.5e-3);
    // A number keeps its spelling beside its value. Whole numbers and degrees can then be read
    // from the digits themselves, without passing through a double.
    EXPECT_EQ(o->find("n")->text, "-1.5e-3");
    EXPECT_EQ(o->find("z")->kind, JsonValue::Null);
    EXPECT_EQ(o->find("b")->kind, JsonValue::Bool);
    EXPECT_TRUE(o->find("e")->numbers.empty());
    EXPECT_EQ(o->find("l")->numbers, (std::vector<double>{1, 2.5}));
    ASSERT_EQ(o->find("o")->kind, JsonValue::Objects);
    ASSERT_EQ(o->find("o")->objects.size(), 2u);
    EXPECT_EQ(*numberOf(*o->find("o")->objects[0].find("x")), 1.0);
    EXPECT_EQ(o->find("o")->objects[0].find("y")->kind, JsonValue::Null);
    EXPECT_TRUE(o->find("o")->objects[1].members.empty());
    ASSERT_EQ(o->find("g")->kind, JsonValue::Object);
    EXPECT_EQ(*numberOf(*o->find("g")->objects.front().find("x")), 2.0);
    // The member x exists inside the nested objects but not at the top, so the search must come
    // back with nullptr: lookups do not descend.
    EXPECT_EQ(o->find("x"), nullptr);
}

// Every field comes back as written: seconds to its six decimals, however
// large, and max_distance in full.
TEST(RunRecord, RoundTripIsExact)
{
    RunRecord huge = sampleRecord(7);
    // In fixed notation with six decimals this takes 201 digits before the point, so a writer with
    // a small fixed buffer would cut it short.
    huge.seconds = 1e200;
    // In full: a value that six decimals would round.
    RunRecord fine = sampleRecord(8);
    // Six decimals would make this 348.113062. The distance has to come back equal, so it is
    // written with as many digits as it needs.
    fine.maxDistance = 348.1130624592392;
    huge.engine = aggregation::Engine::Fast;
    // The seed 4294967295 is the largest that 32 bits hold; a later test sees the next number
    // refused. Between them the three records also cover both engine names.
    for (const RunRecord &r : {sampleRecord(4294967295u), huge, fine}) {
        const std::string line = recordJson(r, Profile::Include);
        ASSERT_EQ(line.back(), '\n');
        RunRecord back;
        std::string error;
        ASSERT_TRUE(readRecord(line, back, error)) << error << " in " << line;
        EXPECT_EQ(back.entry, r.entry);
        EXPECT_EQ(back.seed, r.seed);
        EXPECT_EQ(back.count, r.count);
        EXPECT_EQ(back.radius, r.radius);
        EXPECT_EQ(back.engine, r.engine);
        EXPECT_EQ(back.attempts, r.attempts);
        EXPECT_EQ(back.unreachable, r.unreachable);
        EXPECT_EQ(back.maxDistance, r.maxDistance);
        EXPECT_EQ(back.stateHash, r.stateHash);
        EXPECT_EQ(back.seconds, r.seconds);
        EXPECT_EQ(back.measures, r.measures);
    }
}

// A record of a geometry that is no entry's, with every new field away from
// its default: the geometry comes back, and entry stays null.
RunRecord geometryRecord(uint32_t seed)
{
    // Built on sampleRecord, so whatever depends on count or radius must be replaced as well: the
    // launch radius stays above the inherited max_distance of 348.113125, the measures are taken
    // again from a patch of radius 4, and the profile is laid at the radii of 500 discs. The
    // motion and the sticking probability stay at ballistic and 1.
    RunRecord r = sampleRecord(seed);
    r.entry.reset();
    r.count = 500;
    r.radius = 4;
    r.launchRadius = 601;
    // Deflections are whole hundredths of a degree: 1234 here is 12.34 in the JSON. As an integer
    // it compares exactly, which telling one geometry from another relies on.
    r.deflection = 1234;
    r.precision = aggregation::Precision::Double;
    r.contact = aggregation::Contact::First;
    r.launch = aggregation::LaunchRule::Lines;
    r.version = "0.9.1";
    r.measures = analysis::analyse(squarePatch(21, 4), 4).measures;
    atRecordsRadii(r, squarePatch(21, 4));
    return r;
}

// First the round trip of both kinds of record, then lines with keys cut out to look like older
// ones, and last a walk. `back` is reused from one older record to the next, so a default that the
// reader forgot to set would show as a leftover.
TEST(RunRecord, GeometryRoundTripsAndOldRecordsAreTheirEntrys)
{
    for (const RunRecord &r : {geometryRecord(3), sampleRecord(3)}) {
        const std::string line = recordJson(r, Profile::Include);
        RunRecord back;
        std::string error;
        ASSERT_TRUE(readRecord(line, back, error)) << error << " in " << line;
        EXPECT_EQ(back.entry, r.entry) << line;
        EXPECT_EQ(back.geometry(), r.geometry()) << line;
        EXPECT_EQ(back.version, r.version) << line;
        // Writing the record again and comparing the lines covers every written field at once,
        // including those with no check of their own here.
        EXPECT_EQ(recordJson(back, Profile::Include), line);
    }
    // Written exactly: degrees with the decimals they need, null for no entry.
    const std::string line = recordJson(geometryRecord(3), Profile::Omit);
    EXPECT_NE(line.find("{\"entry\": null, \"seed\": 3, \"count\": 500, \"radius\": 4, "
                        "\"launch_radius\": 601, \"deflection\": 12.34, \"precision\": \"double\", "
                        "\"contact\": \"first\", \"launch\": \"lines\", \"motion\": \"ballistic\", "
                        "\"stick\": 1, \"version\": \"0.9.1\", "),
              std::string::npos)
        << line;
    // Every record says which program wrote it: this one's by default.
    EXPECT_NE(recordJson(sampleRecord(3), Profile::Omit)
                  .find("\"contact\": \"nearest\", \"launch\": \"aimed\", \"motion\": "
                        "\"ballistic\", \"stick\": 1, \"version\": "
                        "\"" HAFTPERLEN_VERSION "\""),
              std::string::npos);
    EXPECT_NE(recordJson(sampleRecord(3), Profile::Omit)
                  .find("\"launch_radius\": 1000, \"deflection\": 45, \"precision\": \"single\""),
              std::string::npos);

    // A record from before runs had a geometry is a run of its entry.
    const std::string old = std::regex_replace(
        recordJson(sampleRecord(5), Profile::Include),
        std::regex("\"launch_radius\": 1000, \"deflection\": 45, \"precision\": \"single\", "), "");
    // A regular expression that matches nothing returns its input unchanged. Without this check a
    // reordering of the keys would turn the case into reading a present-day record, and it would
    // pass for the wrong reason.
    ASSERT_EQ(old.find("launch_radius"), std::string::npos);
    RunRecord back;
    std::string error;
    ASSERT_TRUE(readRecord(old, back, error)) << error;
    // With the three keys gone the values come from the entry: 1000 discs of radius 5 launched
    // from 1000 px, 4500 hundredths being 45 degrees, in single precision.
    EXPECT_EQ(back.geometry(),
              (aggregation::Geometry{1000, 5, 1000, 4500, aggregation::Precision::Single}));

    // A record from before the model and the version were written: the
    // nearest rule from aimed launches, by an unknown version.
    const std::string unruled = std::regex_replace(
        recordJson(geometryRecord(5), Profile::Include),
        std::regex("\"contact\": \"first\", \"launch\": \"lines\", \"motion\": \"ballistic\", "
                   "\"stick\": 1, \"version\": \"0.9.1\", "),
        "");
    ASSERT_EQ(unruled.find("contact"), std::string::npos);
    ASSERT_EQ(unruled.find("motion"), std::string::npos);
    // A ballistic run of another motion and stick than the default, to see
    // that the absent keys are read as ballistic and 1.
    back.motion = aggregation::Motion::Brownian;
    back.stick = 0.5;
    ASSERT_TRUE(readRecord(unruled, back, error)) << error;
    EXPECT_EQ(back.contact, aggregation::Contact::Nearest);
    EXPECT_EQ(back.launch, aggregation::LaunchRule::Aimed);
    EXPECT_EQ(back.motion, aggregation::Motion::Ballistic);
    EXPECT_EQ(back.stick, 1.0);
    EXPECT_EQ(back.version, "");

    // A walk's record: its motion and sticking probability, read back exactly.
    RunRecord walk = geometryRecord(7);
    // A walk needs these settings to be readable at all: the reader refuses random lines with
    // brownian motion, because a walk starts on a circle. The deflection of 0 is accepted here,
    // though a ballistic record with 0 is refused.
    walk.contact = aggregation::Contact::First;
    walk.launch = aggregation::LaunchRule::Aimed;
    walk.deflection = 0;
    walk.motion = aggregation::Motion::Brownian;
    // 0.1 has no exact binary form, so it shows whether the writer gives the short decimal that
    // reads back to the same double, rather than a long tail of digits.
    walk.stick = 0.1;
    const std::string walkLine = recordJson(walk, Profile::Include);
    EXPECT_NE(walkLine.find("\"deflection\": 0, "), std::string::npos) << walkLine;
    EXPECT_NE(walkLine.find("\"motion\": \"brownian\", \"stick\": 0.1, "), std::string::npos)
        << walkLine;
    ASSERT_TRUE(readRecord(walkLine, back, error)) << error;
    EXPECT_EQ(back.geometry(), walk.geometry());
    EXPECT_EQ(recordJson(back, Profile::Include), walkLine);
}

// A record written before the profile's radii followed the cluster has no
// profile_outer_radius: its profile lay at the old radii of its disc radius,
// which are today's for an entry (kept) and not for other geometries (left
// out, and said to be).
TEST(RunRecord, OldProfilesAreKeptOnlyWhereTheirRadiiAreTodays)
{
    RunRecord other = geometryRecord(3);
    other.radius = 3; // old radii 12..190 px, today's 12..62 for 500 discs
    // The radius changed after geometryRecord had laid the profile, so it must be laid again;
    // otherwise the record would hold the radii of discs of 4 px.
    atRecordsRadii(other, squarePatch(21, 3));
    struct Case {
        const char *name;
        RunRecord record;
        bool kept;
    } cases[] = {{"entry 0", sampleRecord(3), true}, {"500 discs of radius 3", other, false}};
    for (const Case &c : cases) {
        const std::string line =
            std::regex_replace(recordJson(c.record, Profile::Include),
                               std::regex(", \"profile_outer_radius\": [0-9.]+"), "");
        ASSERT_EQ(line.find("profile_outer_radius"), std::string::npos) << c.name;
        RunRecord back;
        std::string error;
        ASSERT_TRUE(readRecord(line, back, error)) << c.name << ": " << error;
        EXPECT_EQ(back.measures.densityProfile.has_value(), c.kept) << c.name;
        // The flag tells a caller why a profile is missing: it was in the record but at radii that
        // can no longer be averaged with today's, which is not the same as a run that had none.
        // The rest of the record is still read.
        EXPECT_EQ(back.profileAtOldRadii, !c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(back.measures, c.record.measures) << c.name;
        }
    }
}

// A geometry no run can have, or fields that contradict the entry, are refused.
TEST(RunRecord, ReadRefusesAGeometryNoRunHas)
{
    const std::string entry0 = recordJson(sampleRecord(1), Profile::Include);
    const std::string other = recordJson(geometryRecord(1), Profile::Include);
    // The helper edits one field of a good line and insists that something changed, so a pattern
    // that no longer matches fails loudly instead of testing the untouched record. The patterns
    // are regular expressions, which is why the point in 12.34 is escaped.
    const auto edited = [](const std::string &good, const char *pattern, const char *replacement) {
        const std::string line = std::regex_replace(good, std::regex(pattern), replacement);
        EXPECT_NE(line, good) << pattern;
        return line;
    };
    // Each case pins a part of the message as well as the refusal, so a line turned down for some
    // other reason does not count. The limits come from the geometry: for radius 4 the launch
    // radius must be at least 4 * 4 = 16, so 8 fails. 1.2e1 equals 12 and is refused all the same,
    // since degrees are read digit by digit without exponents.
    struct Case {
        std::string line;
        const char *error;
    } cases[] = {
        {edited(other, "\"launch_radius\": 601, ", ""), "\"launch_radius\" is missing"},
        {edited(other, "\"deflection\": 12.34, ", ""), "\"deflection\" is missing"},
        {edited(other, "\"precision\": \"double\", ", ""), "\"precision\" is missing"},
        {edited(other, "12\\.34", "12.345"), "\"deflection\" is not degrees"},
        {edited(other, "12\\.34", "1.2e1"), "\"deflection\" is not degrees"},
        {edited(other, "12\\.34", "\"12\""), "\"deflection\" is not degrees"},
        {edited(other, "12\\.34", "0"), "deflection must be more than 0"},
        {edited(other, "12\\.34", "90.01"), "deflection must be more than 0"},
        {edited(other, "\"double\"", "\"quad\""), "\"precision\" is not single or double"},
        {edited(other, "\"launch_radius\": 601", "\"launch_radius\": 8"),
         "launch radius must be at least 4 * radius"},
        {edited(other, "\"launch_radius\": 601", "\"launch_radius\": 0"),
         "\"launch_radius\" is not a whole number"},
        {edited(other, "\"profile_outer_radius\": 83", "\"profile_outer_radius\": 84"),
         "\"profile_outer_radius\" is not the outer radius of 500 discs of radius 4"},
        {edited(other, "\"density_profile\": \\[[^\\]]*\\]", "\"density_profile\": [1, 2]"),
         "does not hold the 16 values of 500 discs of radius 4"},
        {edited(entry0, "\"launch_radius\": 1000", "\"launch_radius\": 1001"), "are not entry 0's"},
        {edited(entry0, "\"deflection\": 45", "\"deflection\": 44.99"), "are not entry 0's"},
        {edited(entry0, "\"single\"", "\"double\""), "are not entry 0's"},
        {edited(entry0, "\"entry\": 0", "\"entry\": 4"), "\"entry\" is not a whole number"},
        {edited(other, "\"first\"", "\"last\""), "\"contact\" is not nearest or first"},
        {edited(other, "\"lines\"", "\"circle\""), "\"launch\" is not aimed or lines"},
        {edited(other, "\"lines\"", "1"), "\"launch\" is not aimed or lines"},
        {edited(other, "\"0.9.1\"", "1"), "\"version\" is not a string"},
        {edited(entry0, "\"nearest\"", "\"first\""),
         "contact, launch, motion and stick are not entry 0's"},
        {edited(entry0, "\"aimed\"", "\"lines\""),
         "contact, launch, motion and stick are not entry 0's"},
        {edited(entry0, "\"ballistic\"", "\"brownian\""),
         "contact, launch, motion and stick are not entry 0's"},
        {edited(entry0, "\"ballistic\"", "\"sideways\""),
         "\"motion\" is not ballistic or brownian"},
        {edited(other, "\"stick\": 1", "\"stick\": 0.5"),
         "a sticking probability other than 1 needs brownian motion"},
        {edited(other, "\"stick\": 1", "\"stick\": \"1\""), "\"stick\" is not a number"},
        {edited(other, "\"ballistic\"", "\"brownian\""),
         "brownian motion starts on a circle about the cluster"},
    };
    for (const Case &c : cases) {
        RunRecord r;
        std::string error;
        EXPECT_FALSE(readRecord(c.line, r, error)) << c.line;
        EXPECT_NE(error.find(c.error), std::string::npos) << error << " for " << c.line;
    }
}

// Degrees with at most two decimals, read and written without a binary
// fraction in between.
TEST(GeometryText, DeflectionIsReadAndWrittenExactly)
{
    // The conversion checks the form and not the range: 90.01 gives 9001 here, and it is the
    // geometry's check that turns it down. A digit is needed on either side of the point, one
    // decimal counts as tenths (12.3 is 1230), and leading zeros are allowed. 21474836.47 is the
    // last value that fits in 32 bits; one hundredth more overflows and yields nothing.
    const struct {
        const char *text;
        std::optional<int32_t> hundredths;
    } cases[] = {
        {"45", 4500},
        {"12.34", 1234},
        {"12.3", 1230},
        {"0.01", 1},
        {"90", 9000},
        {"90.00", 9000},
        {"045", 4500},
        {"0", 0},
        {"90.01", 9001},
        {"12.345", {}},
        {"abc", {}},
        {"", {}},
        {".5", {}},
        {"12.", {}},
        {"+5", {}},
        {"-5", {}},
        {"1e1", {}},
        {"12,5", {}},
        {" 12", {}},
        {"12.3x", {}},
        {"21474836.47", 2147483647},
        {"21474836.48", {}},
        {"99999999999", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(deflectionFromText(c.text), c.hundredths) << c.text;
    // The writer drops zeros at the end but must keep one right after the point: 1250 becomes
    // 12.5, while 905 becomes 9.05 and not 9.5.
    const struct {
        int32_t hundredths;
        const char *text;
    } written[] = {{4500, "45"}, {1234, "12.34"}, {1250, "12.5"}, {1, "0.01"},
                   {10, "0.1"},  {9000, "90"},    {905, "9.05"}};
    for (const auto &w : written) {
        EXPECT_EQ(deflectionText(w.hundredths), w.text);
        EXPECT_EQ(deflectionFromText(deflectionText(w.hundredths)), w.hundredths);
    }
}

// A double run's record fingerprints its doubles and measures them as the
// nearest singles: two runs whose discs round to the same singles are told
// apart, max_distance is the doubles' to its last written decimal, and the
// measures are the singles' (as the README says), not the doubles'.
TEST(RunRecord, DoubleRunsAreFingerprintedByTheirDoublesAndMeasuredAsSingles)
{
    // Discs far out, off the float grid, so that singles and doubles measure apart.
    std::vector<aggregation::TPERLE64> a{{0, 0, false, 0}, {3000.0000001, 0, false, 0}};
    // The two lists differ by 1e-7 px in their second disc. Near 3000 neighbouring floats are
    // 2^-12, about 0.00024, apart, so both round to the same single while the doubles remain
    // distinct.
    std::vector<aggregation::TPERLE64> b{{0, 0, false, 0}, {3000.0000002, 0, false, 0}};
    for (int i = 2; i < 40; ++i) {
        const aggregation::TPERLE64 disc{3000.0000001 + 7.3 * i, 0.1 * i * i, false, 0};
        a.push_back(disc);
        b.push_back(disc);
    }
    ASSERT_EQ(static_cast<float>(a[1].X), static_cast<float>(b[1].X));
    aggregation::RunStats stats;
    // The list begins with the seed, which is not counted among the placed discs: 40 entries mean
    // a count of 39.
    stats.count = static_cast<int32_t>(a.size()) - 1;
    stats.radius = 4;
    // The geometry has to agree with the count and radius given just above. Its launch radius of
    // 6001 lies beyond the farthest disc, at about 3288 px, and the whole matches no entry, so the
    // record's entry must come out null.
    stats.geometry = {stats.count, 4, 6001, 1234, aggregation::Precision::Double};
    const std::vector<TPERLE> singles = aggregation::singlesOf(a);
    const MeasuredRun ra = measureRun(9, aggregation::Engine::Fast, stats, 0.5,
                                      std::span<const aggregation::TPERLE64>(a));
    const MeasuredRun rb = measureRun(9, aggregation::Engine::Fast, stats, 0.5,
                                      std::span<const aggregation::TPERLE64>(b));
    EXPECT_NE(ra.record.stateHash, rb.record.stateHash);
    EXPECT_EQ(ra.record.stateHash,
              aggregation::stateHash(std::span<const aggregation::TPERLE64>(a), stats));
    EXPECT_EQ(ra.record.maxDistance,
              analysis::maxDistance(std::span<const aggregation::TPERLE64>(a)));
    EXPECT_EQ(ra.record.entry, std::nullopt);
    EXPECT_EQ(ra.record.geometry(), stats.geometry);
    // The measures are the singles': the doubles' rg differs in its last digits.
    const analysis::Analysis ofSingles = analysis::analyse(singles, 4);
    // This guards the comparison that follows. If doubles and singles happened to give the same
    // radius of gyration, the test could not tell which of them had been measured.
    ASSERT_NE(ofSingles.measures.rg,
              analysis::analyse(std::span<const aggregation::TPERLE64>(a), 4).measures.rg);
    // The expected line is the run's own record with the measures of the singles put in its place.
    // Comparing the written lines holds every measure, the profile included, to the singles'
    // values.
    EXPECT_EQ(recordJson(ra.record, Profile::Include), [&] {
        RunRecord expected = ra.record;
        expected.measures = ofSingles.measures;
        return recordJson(expected, Profile::Include);
    }());
    EXPECT_EQ(ra.analysis.massRadius.x, ofSingles.massRadius.x);
    // The same discs in single give the single run's hash, as before.
    const MeasuredRun rs =
        measureRun(9, aggregation::Engine::Fast, stats, 0.5, std::span<const TPERLE>(singles));
    EXPECT_EQ(rs.record.stateHash, aggregation::stateHash(std::span<const TPERLE>(singles), stats));
}

// What no run of the record's entry can have is refused with the key named.
TEST(RunRecord, ReadRefusesWhatNoRunOfItsEntryHas)
{
    const std::string good = recordJson(sampleRecord(1), Profile::Include);
    const auto edited = [&](const char *pattern, const char *replacement) {
        const std::string line = std::regex_replace(good, std::regex(pattern), replacement);
        EXPECT_NE(line, good) << pattern;
        return line;
    };
    // The edits go just past what entry 0 allows: 1001 discs where it has 1000, and a seed of
    // 2^32, one more than 32 bits hold. Cutting the first density leaves 15 values where 16 are
    // due. The quote in front of radius keeps that pattern from matching launch_radius.
    struct Case {
        std::string line;
        const char *error;
    } cases[] = {
        {edited("\"radius\": 5", "\"radius\": 3"), "\"radius\" 3 is not entry 0's radius 5"},
        {edited("\"count\": 1000", "\"count\": 1001"), "\"count\" 1001 is more than entry 0's"},
        {edited("\"seconds\": [0-9.]+", "\"seconds\": -0.5"), "\"seconds\" is negative"},
        {edited("\"max_distance\": [0-9.]+", "\"max_distance\": -1"),
         "\"max_distance\" is negative"},
        {edited("\"rg\": [0-9.e-]+", "\"rg\": -2"), "\"rg\" is negative"},
        {edited("\"density_profile\": \\[[^,]+, ", "\"density_profile\": ["),
         "\"density_profile\" does not hold the 16 values"},
        {edited("\"engine\": \"literal\"", "\"engine\": \"quick\""), "\"engine\" is not"},
        {edited("\"state_hash\": \"0", "\"state_hash\": \"x"), "\"state_hash\" is not 16"},
        {edited("\"seed\": 1", "\"seed\": 4294967296"), "\"seed\" is not a whole number"},
    };
    for (const Case &c : cases) {
        RunRecord r;
        std::string error;
        EXPECT_FALSE(readRecord(c.line, r, error)) << c.line;
        EXPECT_NE(error.find(c.error), std::string::npos) << error << " for " << c.line;
    }
    RunRecord r;
    std::string error;
    // The unedited line is accepted, so each refusal above is owed to its edit and not to a flaw
    // in the sample itself.
    EXPECT_TRUE(readRecord(good, r, error)) << error;
}

// The members of the summary object under `key`, which is flat.
std::optional<FlatObject> summaryMember(const std::string &summary, std::string_view key)
{
    // Searching for the quoted key together with its opening brace keeps a key from matching
    // inside a longer one and skips members that are not objects. The object then ends at the
    // first closing brace, which is why it has to be flat: with an object inside it the cut would
    // come too early.
    std::string quoted = "\"";
    quoted.append(key).append("\": {");
    const size_t at = summary.find(quoted);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t open = summary.find('{', at), close = summary.find('}', open);
    std::string error;
    return parseFlatObject(std::string_view(summary).substr(open, close - open + 1), error);
}

// An absent key and a null both become NaN, which equals nothing, not even itself. A comparison
// with the expected number therefore fails instead of passing on some default.
double member(const FlatObject &object, std::string_view key)
{
    const JsonValue *value = object.find(key);
    return value ? numberOf(*value).value_or(NAN) : NAN;
}

// Four runs with attempts 1, 2, 4, 9 and max_distance 10, 10, 10, 14: the
// statistics worked by hand.
TEST(Summary, StatisticsAreTheHandWorkedOnes)
{
    std::vector<RunRecord> runs;
    const uint64_t attempts[] = {1, 2, 4, 9};
    const double distances[] = {10, 10, 10, 14};
    for (int i = 0; i < 4; ++i) {
        runs.push_back(sampleRecord(static_cast<uint32_t>(i)));
        runs.back().attempts = attempts[i];
        runs.back().maxDistance = distances[i];
    }
    const std::string json = summaryJson(0, *aggregation::entryGeometry(0), runs, 2.0);
    // attempts: mean 4, squares 9 + 4 + 0 + 25 = 38, sd sqrt(38 / 3), se sd / 2.
    const auto a = summaryMember(json, key::attempts);
    ASSERT_TRUE(a) << json;
    EXPECT_EQ(member(*a, key::n), 4);
    EXPECT_EQ(member(*a, key::mean), 4);
    EXPECT_DOUBLE_EQ(member(*a, key::sd), std::sqrt(38.0 / 3.0));
    EXPECT_DOUBLE_EQ(member(*a, key::se), std::sqrt(38.0 / 3.0) / 2.0);
    EXPECT_EQ(member(*a, key::min), 1);
    EXPECT_EQ(member(*a, key::max), 9);
    // max_distance: mean 11, squares 1 + 1 + 1 + 9 = 12, sd 2, se 1.
    const auto d = summaryMember(json, key::maxDistance);
    ASSERT_TRUE(d) << json;
    EXPECT_DOUBLE_EQ(member(*d, key::sd), 2.0);
    EXPECT_DOUBLE_EQ(member(*d, key::se), 1.0);
    EXPECT_NE(json.find("\"runs\": 4, \"seed_first\": 0, \"seed_last\": 3"), std::string::npos)
        << json;
    // The rate is the number of runs over the total seconds handed to summaryJson, 4 / 2 = 2, not
    // over the 0.25 s that each record names.
    EXPECT_NE(json.find("\"seconds\": 2.000000, \"runs_per_second\": 2.000}\n"), std::string::npos)
        << json;
}

// The per-point curves over four runs: at x = 4 every run has a point, y 1,
// 2, 4, 9 (mean 4, sd sqrt(38 / 3), se sd / 2); at x = 8 the first two
// only, y 10 and 14 (mean 12, sd 2 sqrt 2, se 2). The active zone's bins
// the same, with each run's sd 1, 1, 1, 5 (mean 2). The gyration tensor's
// eigenvalues and the box dimension: y4 again, the last run without them.
TEST(Summary, CurvesPerPointAreTheHandWorkedOnes)
{
    const double y4[] = {1, 2, 4, 9}, y8[] = {10, 14};
    std::vector<RunRecord> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(sampleRecord(static_cast<uint32_t>(i)));
        Measures &m = runs.back().measures;
        std::vector<analysis::CurvePoint> curve{{4, y4[i]}};
        if (i < 2)
            curve.push_back({8, y8[i]});
        // One curve serves every measure, so the same expected points hold for them all and what
        // differs is the name of the abscissa. The assignment also removes the patch's own curves,
        // which would otherwise add points.
        m.localSlopeMassRadius = m.localSlopeGrowth = m.rgCurve = m.correlation = curve;
        m.activeWidth = m.lacunarity = curve;
        // These must be emptied for every run, since sampleRecord brought the patch's own values.
        // Without this the fourth run would still take part and n would be 4 instead of 3.
        m.gyration.reset();
        m.boxDimension = m.boxDimensionFitSe = std::nullopt;
        if (i < 3) {
            m.gyration = analysis::Gyration{y4[i], y4[i] / 2, std::nullopt};
            m.boxDimension = y4[i];
        }
        // Each bin has a mean and an sd from within the run. In the summary `sd` is the average of
        // the runs' own, (1 + 1 + 1 + 5) / 4 = 2, while `se` comes from the scatter of the runs'
        // means; the unequal last sd keeps the two from being mixed up unnoticed.
        m.activeZone = {{4, 8, y4[i], i < 3 ? 1.0 : 5.0}};
        if (i < 2)
            m.activeZone.push_back({8, 16, y8[i], 1.0});
    }
    // Qt's parser reads the summary here, as an independent judge and because the gyration member
    // holds objects within an object, a depth that parseFlatObject refuses.
    const QJsonObject summary =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(summaryJson(0, *aggregation::entryGeometry(0), runs, 1.0)))
            .object();
    ASSERT_FALSE(summary.isEmpty());
    const double sd4 = std::sqrt(38.0 / 3.0);
    struct Point {
        double x;
        int runs;
        double mean, se;
    };
    const Point points[] = {{4, 4, 4.0, sd4 / 2.0}, {8, 2, 12.0, 2.0}};
    const std::pair<std::string_view, std::string_view> curves[] = {
        {key::localSlopeMassRadius, key::r},
        {key::localSlopeGrowth, key::n},
        {key::rgCurve, key::n},
        {key::correlation, key::r},
        {key::activeWidth, key::n},
        {key::lacunarity, key::box}};
    for (const auto &[name, x] : curves) {
        SCOPED_TRACE(std::string(name));
        const QJsonArray curve = summary[QString::fromUtf8(name)].toArray();
        ASSERT_EQ(curve.size(), 2);
        for (int k = 0; k < 2; ++k) {
            const QJsonObject p = curve[k].toObject();
            EXPECT_EQ(p[QString::fromUtf8(x)].toDouble(), points[k].x);
            EXPECT_EQ(p["runs"].toInt(), points[k].runs);
            EXPECT_DOUBLE_EQ(p["mean"].toDouble(), points[k].mean);
            EXPECT_DOUBLE_EQ(p["se"].toDouble(), points[k].se);
        }
    }
    const QJsonArray zone = summary[QString::fromUtf8(key::activeZone)].toArray();
    ASSERT_EQ(zone.size(), 2);
    const QJsonObject first = zone[0].toObject(), second = zone[1].toObject();
    EXPECT_EQ(first["n_min"].toInt(), 4);
    EXPECT_EQ(first["runs"].toInt(), 4);
    EXPECT_DOUBLE_EQ(first["mean"].toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(first["se"].toDouble(), sd4 / 2.0);
    EXPECT_DOUBLE_EQ(first["sd"].toDouble(), 2.0);
    EXPECT_EQ(second["runs"].toInt(), 2);
    EXPECT_DOUBLE_EQ(second["se"].toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(second["sd"].toDouble(), 1.0);
    // 1, 2, 4: mean 7/3, squares 16/9 + 1/9 + 25/9 = 42/9, sd sqrt(7/3).
    const QJsonObject gyration = summary[QString::fromUtf8(key::gyration)].toObject();
    const QJsonObject lambda1 = gyration[QString::fromUtf8(key::lambda1)].toObject();
    const QJsonObject lambda2 = gyration[QString::fromUtf8(key::lambda2)].toObject();
    const QJsonObject box = summary[QString::fromUtf8(key::boxDimension)].toObject();
    // The second eigenvalue was set to half the first, so its mean and sd are half as well: 7/6
    // against 7/3. One loop can then check the three by a scale.
    for (const auto &[o, scale] : {std::pair{lambda1, 1.0}, {lambda2, 0.5}, {box, 1.0}}) {
        EXPECT_EQ(o["n"].toInt(), 3);
        EXPECT_DOUBLE_EQ(o["mean"].toDouble(), scale * 7.0 / 3.0);
        EXPECT_DOUBLE_EQ(o["sd"].toDouble(), scale * std::sqrt(7.0 / 3.0));
    }
    // No run had an asphericity or a fit error, yet their statistics are still written, with n =
    // 0. A reader of summaries finds the same keys whatever the runs lacked.
    EXPECT_EQ(gyration[QString::fromUtf8(key::asphericity)].toObject()["n"].toInt(), 0);
    EXPECT_EQ(summary[QString::fromUtf8(key::boxDimensionFitSe)].toObject()["n"].toInt(), 0);
}

// Records part into one summary per geometry: two runs that differ in any
// one field of it are two summaries, each under its own geometry; two seeds
// of one geometry are one, and so are runs of random lines, which use no
// deflection, whatever deflection they name.
// Every rule of the model but the sticking probability, a number, is a
// choice: its row names its choices and where an address asks for it.
TEST(GeometryFields, EveryRuleIsAChoice)
{
    for (const records::GeometryField &field : records::kGeometryFields) {
        if (!field.rule || field.key == records::key::stick)
            continue;
        // The first check lets the test go on after a failure, so the pointer is tested again
        // before it is called; a row without choices then gives a failed test and not a crash.
        EXPECT_TRUE(field.choices && field.asked) << field.key;
        if (field.choices) {
            EXPECT_FALSE(field.choices().empty()) << field.key;
        }
    }
}

TEST(RecordGroups, EachFieldOfTheGeometryPartsTheRuns)
{
    // `both` prepares the two records alike before `change` touches the second. The case of random
    // lines needs it: both runs must already use lines for their differing deflections, 4500 and
    // 1000, to be of no account. A field added to the geometry needs a row here.
    struct Case {
        const char *field;
        void (*change)(RunRecord &);
        bool parts = true;
        void (*both)(RunRecord &) = nullptr;
    };
    const auto lines = [](RunRecord &r) { r.launch = aggregation::LaunchRule::Lines; };
    const Case cases[] = {
        {"none", [](RunRecord &) {}, false},
        {"deflection under random lines", [](RunRecord &r) { r.deflection = 1000; }, false, lines},
        {"count", [](RunRecord &r) { r.count = 999; }},
        {"radius", [](RunRecord &r) { r.radius = 4; }},
        {"launch radius", [](RunRecord &r) { r.launchRadius = 1200; }},
        {"deflection", [](RunRecord &r) { r.deflection = 4499; }},
        {"precision", [](RunRecord &r) { r.precision = aggregation::Precision::Double; }},
        {"contact", [](RunRecord &r) { r.contact = aggregation::Contact::First; }},
        {"launch", [](RunRecord &r) { r.launch = aggregation::LaunchRule::Lines; }},
        {"motion", [](RunRecord &r) { r.motion = aggregation::Motion::Brownian; }},
        {"stick", [](RunRecord &r) { r.stick = 0.5; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        RecordGroups groups;
        RunRecord first = sampleRecord(1), second = sampleRecord(2);
        if (c.both) {
            c.both(first);
            c.both(second);
        }
        c.change(second);
        // `add` answers with the reason for a refusal and with nothing when it takes the record,
        // so an empty text is the success here.
        ASSERT_EQ(groups.add(first, "a:1"), "");
        ASSERT_EQ(groups.add(second, "a:2"), "");
        const std::vector<RecordGroups::Summary> summaries = groups.summaries();
        if (!c.parts) {
            ASSERT_EQ(summaries.size(), 1u);
            EXPECT_EQ(summaries[0].records.size(), 2u);
            continue;
        }
        ASSERT_EQ(summaries.size(), 2u);
        std::vector<aggregation::Geometry> seen;
        for (const RecordGroups::Summary &s : summaries) {
            ASSERT_EQ(s.records.size(), 1u);
            const QJsonObject json =
                QJsonDocument::fromJson(QByteArray::fromStdString(s.json)).object();
            EXPECT_EQ(json["runs"].toInt(), 1);
            const RunRecord &r = s.records.front();
            // The summary names its runs' geometry.
            EXPECT_EQ(json["count"].toInt(), r.count);
            EXPECT_EQ(json["radius"].toInt(), r.radius);
            EXPECT_EQ(json["launch_radius"].toInt(), r.launchRadius);
            // Summaries give degrees where records in memory hold hundredths: 4499 must appear as
            // 44.99.
            EXPECT_EQ(json["deflection"].toDouble(), r.deflection / 100.0);
            EXPECT_EQ(json["precision"].toString().toStdString(), aggregation::nameOf(r.precision));
            EXPECT_EQ(json["contact"].toString().toStdString(), aggregation::nameOf(r.contact));
            EXPECT_EQ(json["launch"].toString().toStdString(), aggregation::nameOf(r.launch));
            EXPECT_EQ(json["motion"].toString().toStdString(), aggregation::nameOf(r.motion));
            EXPECT_EQ(json["stick"].toDouble(), r.stick);
            seen.push_back(r.geometry());
        }
        // Each summary matched its own run above; this makes sure that the two runs really have
        // different geometries, so the comparison of geometries sees the changed field as well as
        // the grouping does.
        EXPECT_NE(seen[0], seen[1]);
    }
}

// Records of one geometry from several program versions are summarized
// together, and the summary says so: its `versions` and a warning.
TEST(RecordGroups, ASummaryOfSeveralVersionsSaysSo)
{
    struct Case {
        std::vector<std::string> versions; // of the records, in seed order
        std::vector<std::string> listed;
        bool warned;
    };
    // The list names each version once and in sorted order, not in the order of the seeds: 1.0.0,
    // 0.9.1, 1.0.0 becomes 0.9.1, 1.0.0. A record that names no version appears as unknown, and
    // counts as a different one for the warning.
    const Case cases[] = {
        {{"1.0.0", "1.0.0"}, {"1.0.0"}, false},
        {{"1.0.0", "0.9.1", "1.0.0"}, {"0.9.1", "1.0.0"}, true},
        {{"", "1.0.0"}, {"1.0.0", "unknown"}, true},
    };
    for (const Case &c : cases) {
        RecordGroups groups;
        for (size_t i = 0; i < c.versions.size(); ++i) {
            RunRecord r = sampleRecord(static_cast<uint32_t>(i + 1));
            r.version = c.versions[i];
            ASSERT_EQ(groups.add(r, "a:" + std::to_string(i)), "");
        }
        const std::vector<RecordGroups::Summary> summaries = groups.summaries();
        ASSERT_EQ(summaries.size(), 1u);
        const QJsonArray listed =
            QJsonDocument::fromJson(QByteArray::fromStdString(summaries[0].json))
                .object()["versions"]
                .toArray();
        std::vector<std::string> got;
        for (const QJsonValue &v : listed)
            got.push_back(v.toString().toStdString());
        EXPECT_EQ(got, c.listed);
        // The warning is looked for by a phrase, because a group may have other warnings as well;
        // rewording the message means changing the phrase here.
        const bool warned = std::any_of(
            summaries[0].warnings.begin(), summaries[0].warnings.end(),
            [](const std::string &w) { return w.find("program versions") != std::string::npos; });
        EXPECT_EQ(warned, c.warned) << c.versions.size();
    }
}

// A sweep over the count: every line says where its local slope is read
// (the largest radius all its runs have, as a share of their max_distance)
// and from how many runs, and carries the same extrapolation; too few counts
// or runs give null and a warning naming why; groups that are no count
// sweep carry neither.
TEST(RecordGroups, ASweepOverTheCountCarriesItsExtrapolation)
{
    // Runs whose slope at r = 2 sqrt(N) is 2 - 0.8 N^-0.3 +- 0.002, at 0.32
    // to 0.40 of their max_distance; the first also with a slope at a larger
    // radius that the others lack.
    const auto sweep = [](const std::vector<int32_t> &counts, size_t runs, int32_t deflection,
                          int32_t loneCount) {
        // Builds the summaries of a sweep with `runs` runs at each count. At `loneCount` a single
        // run is made, and passing 0 means that no count is treated so.
        RecordGroups groups;
        uint32_t seed = 1;
        for (const int32_t n : counts)
            for (size_t k = 0; k < (n == loneCount ? 1 : runs); ++k) {
                RunRecord r = sampleRecord(seed++);
                r.entry.reset();
                r.count = n;
                r.deflection = deflection;
                const double at = 2 * std::sqrt(double(n));
                // Even and odd runs lie 0.002 below and above the curve, so with four runs the
                // shifts cancel and the mean falls on the curve to rounding, while the error stays
                // above 0. That is what lets the fit be held to 1e-6.
                const double slope = 2 - 0.8 * std::pow(double(n), -0.3) + (k % 2 ? 2e-3 : -2e-3);
                r.measures.localSlopeMassRadius = {{at / 2, 1.5}, {at, slope}};
                // The extra point at twice the radius belongs to one run, so it must be passed
                // over for the largest radius that the runs share. A lone run does not get it:
                // there every radius is shared by all its runs, and the slope would be read at the
                // wrong place.
                if (k == 0 && n != loneCount)
                    r.measures.localSlopeMassRadius.push_back({2 * at, 1.9});
                // The least and largest share in neither the first nor the last run.
                r.maxDistance = at / std::array{0.35, 0.32, 0.40, 0.36}[k % 4];
                EXPECT_EQ(groups.add(r, "a:" + std::to_string(seed)), "");
            }
        return groups.summaries();
    };
    struct Case {
        const char *what;
        std::vector<RecordGroups::Summary> summaries;
        bool carried, fitted;
        const char *warning;
    };
    const std::vector<int32_t> four{1000, 3000, 10000, 30000};
    const Case cases[] = {
        {"four counts", sweep(four, 4, 4500, 0), true, true, nullptr},
        {"three counts", sweep({1000, 3000, 10000}, 4, 4500, 0), true, false, "only 3 counts"},
        {"one run", sweep(four, 4, 4500, 3000), true, false, "N = 3000 comes from 1 run"},
        {"not a count sweep", {}, false, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RecordGroups::Summary> summaries = c.summaries;
        if (!c.carried) {
            RecordGroups groups;
            // Two deflections at one count make two groups that are no sweep over the count. This
            // case is built here because the helper above varies nothing but the count.
            for (const int32_t deflection : {4500, 9000}) {
                RunRecord r = sampleRecord(deflection);
                r.deflection = deflection;
                ASSERT_EQ(groups.add(r, "a:1"), "");
            }
            summaries = groups.summaries();
        }
        ASSERT_GE(summaries.size(), 2u);
        // Undefined stands for no line seen yet. Null will not do as the mark, since it is a
        // proper value: a sweep that could not be fitted writes its extrapolation as null on every
        // line, and that too has to be the same throughout.
        QJsonValue first(QJsonValue::Undefined);
        for (const RecordGroups::Summary &s : summaries) {
            const QJsonObject json =
                QJsonDocument::fromJson(QByteArray::fromStdString(s.json)).object();
            ASSERT_FALSE(json.isEmpty()) << s.json;
            EXPECT_EQ(json.contains("extrapolation"), c.carried);
            EXPECT_EQ(json.contains("sweep_point"), c.carried);
            if (!c.carried)
                continue;
            const QJsonObject point = json["sweep_point"].toObject();
            const double n = json["count"].toDouble();
            EXPECT_DOUBLE_EQ(point["r"].toDouble(), 2 * std::sqrt(n));
            EXPECT_EQ(point["runs"].toInt(), json["runs"].toInt());
            if (point["runs"].toInt() > 1) {
                EXPECT_DOUBLE_EQ(point["r_fraction_min"].toDouble(), 0.32);
                EXPECT_DOUBLE_EQ(point["r_fraction_max"].toDouble(), 0.40);
                EXPECT_NEAR(point["mean"].toDouble(), 2 - 0.8 * std::pow(n, -0.3), 1e-12);
                EXPECT_GT(point["se"].toDouble(), 0);
            } else {
                // One run has no scatter, so its error is null and not 0, which would look like a
                // perfect measurement. This is also the reason the sweep cannot be fitted, as the
                // expected warning says.
                EXPECT_TRUE(point["se"].isNull());
            }
            // The same object on every line.
            if (first.isUndefined())
                first = json["extrapolation"];
            EXPECT_EQ(json["extrapolation"], first);
            EXPECT_EQ(s.extrapolation && s.extrapolation->free.has_value(), c.fitted);
        }
        if (c.carried && c.fitted) {
            const QJsonObject e = first.toObject();
            EXPECT_NEAR(e["d_infinity"].toDouble(), 2.0, 1e-6);
            EXPECT_NEAR(e["omega"].toDouble(), 0.3, 1e-6);
            EXPECT_NEAR(e["omega_fixed2"].toDouble(), 0.3, 1e-6);
            // The exponent in r is twice that in N because r = 2 sqrt(N): N^-0.3 is (r / 2)^-0.6.
            EXPECT_NEAR(e["omega_r"].toDouble(), 0.6, 1e-6);
            // Four counts less the three numbers of the curve, its limit, amplitude and exponent,
            // leave one degree of freedom. With three counts none would be left, which is the case
            // above that gets a warning in place of a fit.
            EXPECT_EQ(e["dof"].toInt(), 1);
            EXPECT_EQ(e["r_dof"].toInt(), 2);
            for (const char *se : {"d_infinity_se", "omega_se", "omega_fixed2_se", "omega_r_se"})
                EXPECT_GT(e[se].toDouble(), 0) << se;
            EXPECT_EQ(e["bootstrap_samples"].toInt(), 1000);
        } else if (c.carried) {
            EXPECT_TRUE(first.isNull());
        }
        // Warnings of other kinds are left aside, so the case that is fitted, and the one that is
        // no sweep, can be held to having none about the extrapolation.
        std::string warnings;
        for (const RecordGroups::Summary &s : summaries)
            for (const std::string &w : s.warnings)
                if (w.find("extrapolation") != std::string::npos)
                    warnings += w + "\n";
        if (c.warning)
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
        else
            EXPECT_EQ(warnings, "");
    }
}

// Seconds summed from records can be huge or overflow, and statistics can
// overflow: the summary stays JSON that any reader takes.
TEST(Summary, IsValidJsonWhateverTheValues)
{
    std::vector<RunRecord> runs{sampleRecord(1), sampleRecord(2)};
    runs[0].maxDistance = runs[1].maxDistance = 1.7e308; // the mean's sum overflows
    struct Case {
        double seconds;
        double expected; // NaN: null
    } cases[] = {{1e200, 1e200}, {INFINITY, NAN}, {0.5, 0.5}};
    for (const Case &c : cases) {
        const std::string json = summaryJson(0, *aggregation::entryGeometry(0), runs, c.seconds);
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
        ASSERT_FALSE(document.isNull()) << error.errorString().toStdString() << " in " << json;
        const QJsonObject o = document.object();
        const QJsonValue seconds = o.value(
            QString::fromUtf8(key::seconds.data(), static_cast<qsizetype>(key::seconds.size())));
        // JSON has no infinity or NaN, so a sum that overflowed must be written as null; printed
        // as a number it would make the whole line unreadable. The finite 1e200 has to survive
        // unchanged.
        if (std::isnan(c.expected))
            EXPECT_TRUE(seconds.isNull()) << json;
        else
            EXPECT_EQ(seconds.toDouble(), c.expected) << json;
        EXPECT_TRUE(o.value("max_distance").toObject().value("mean").isNull()) << json;
    }
}

TEST(ValueWithError, ToTheDigitsTheErrorSupports)
{
    // The error gets two significant digits and the value stops at the same place: 1234 becomes
    // 1200, so 123456 is shown as 123500. The value is shown to at most six digits when the error
    // is very small. An error that is absent, zero, negative or not a number leaves the value
    // alone with four digits, and a value that is not finite reads n/a whatever its error.
    struct Case {
        double value;
        std::optional<double> se;
        const char *text;
    } cases[] = {
        {1.8213, 0.0201, "1.821 ± 0.020"},
        {0.45412345, 0.0131, "0.454 ± 0.013"}, // a plot's label, not every digit of a double
        {0.35612, 0.0301, "0.356 ± 0.030"},
        {1.634, 0.71, "1.63 ± 0.71"},
        {1234.6, 56, "1235 ± 56"},
        {123456, 1234, "123500 ± 1200"},
        {0.5, 0.0996, "0.50 ± 0.10"},   // the se rounds up to a third digit
        {-1e-7, 0.02, "0.000 ± 0.020"}, // no sign on a rounded zero
        {-0.4567, 0.012, "-0.457 ± 0.012"},
        // An exact fit: the se is noise below the value's sixth digit.
        {1.999999999999998, 1.1e-16, "2.00000 ± <0.00001"},
        {0.4600000000000004, 3e-17, "0.460000 ± <0.000001"},
        {1.7, 0.0000123, "1.70000 ± <0.00001"},
        {1.7, 0.000123, "1.70000 ± 0.00012"},
        {2.5, std::nullopt, "2.5"},
        {1.0 / 3.0, 0.0, "0.3333"},
        {1.0 / 3.0, NAN, "0.3333"},
        {1.0 / 3.0, -0.1, "0.3333"},
        {NAN, 0.1, "n/a"},
        {INFINITY, std::nullopt, "n/a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(valueWithError(c.value, c.se), c.text) << c.value << " ± " << c.se.value_or(-1);
}

} // namespace

namespace {

// The fraction of runs whose value lies within 2 errors of the runs' mean.
double coverage(const std::vector<double> &values, const std::vector<double> &errors)
{
    // The two lists are matched by position, so they must have the same length and order. A value
    // exactly 2 errors from the mean counts as inside. With no values the result is 0 / 0, a NaN,
    // which fails every bound it is held to.
    double mean = 0.0;
    for (const double v : values)
        mean += v;
    mean /= static_cast<double>(values.size());
    size_t inside = 0;
    for (size_t i = 0; i < values.size(); ++i)
        inside += std::abs(values[i] - mean) <= 2.0 * errors[i];
    return static_cast<double>(inside) / static_cast<double>(values.size());
}

// The record lines of `runs` runs of entry 0 (seeds 1, 2, ...), parsed.
std::vector<std::string> ensembleLines(int runs)
{
    std::vector<std::string> lines;
    // The store and the workspace are made once and reused by each run. Seeds differ, and each run
    // gets its own random source, so the ensemble is the same on every execution and the test does
    // not come and go.
    std::vector<TPERLE> store = aggregation::newStore();
    aggregation::Workspace workspace;
    for (int seed = 1; seed <= runs; ++seed) {
        aggregation::RandomSource random(static_cast<uint32_t>(seed));
        aggregation::NullDrawing drawing;
        aggregation::RunOptions options;
        options.entry = 0;
        const auto stats = aggregation::run(options, store, workspace, random, drawing);
        // The seed comes first in the store, hence count + 1 discs. What lies beyond them is no
        // part of this run and must not be measured. The span points into the store, so it has to
        // be used before the next run writes there.
        const auto discs = std::span<const TPERLE>(store).first(stats.count + 1);
        lines.push_back(recordJson(
            measureRun(static_cast<uint32_t>(seed), aggregation::Engine::Fast, stats, 0.0, discs)
                .record,
            Profile::Omit));
    }
    return lines;
}

} // namespace

// A per-run error that a record calls `KEY_se` beside `KEY` is an error bar:
// about 95 % of an ensemble's runs lie within 2 of it from the mean. One
// called `KEY_fit_se` is a fit's residual error, which understates the
// scatter between runs (correlated points of a cumulative curve); the test
// holds that it does not pass for an error bar, so that its name stays true.
TEST(SeCoverage, PerRunErrorsCoverTheScatterOrSayWhatTheyAre)
{
    // With 200 runs a true coverage of 95 % scatters by sqrt(0.95 * 0.05 / 200), about 1.5 %. The
    // bounds of 90 % and 99 % used below thus leave room for roughly three such steps either way;
    // fewer runs would need wider bounds.
    const std::vector<std::string> lines = ensembleLines(200);
    std::vector<FlatObject> objects;
    for (const std::string &line : lines) {
        std::string error;
        auto object = parseFlatObject(line, error);
        ASSERT_TRUE(object) << error;
        objects.push_back(std::move(*object));
    }
    // Runs in which the key is missing or null are skipped, which would shift the later values
    // against those of another column. The size checks in the loop below rule that out before
    // values and errors are paired.
    const auto column = [&](std::string_view key) {
        std::vector<double> values;
        for (const FlatObject &o : objects)
            if (const JsonValue *v = o.find(key); v && numberOf(*v))
                values.push_back(*numberOf(*v));
        return values;
    };

    int errorsChecked = 0;
    for (const auto &[key, value] : objects.front().members) {
        std::string_view base = key;
        bool fitError = false;
        // The longer ending has to be tried first, because it also ends in `_se`: d_growth_fit_se
        // would otherwise be taken for the error of a measure called d_growth_fit. The keys come
        // from the record itself, so a new per-run error is checked as soon as it is written.
        if (base.ends_with("_fit_se")) {
            base.remove_suffix(7);
            fitError = true;
        } else if (base.ends_with("_se"))
            base.remove_suffix(3);
        else
            continue;
        ++errorsChecked;
        const std::vector<double> values = column(base), errors = column(key);
        ASSERT_EQ(values.size(), objects.size()) << base;
        ASSERT_EQ(errors.size(), objects.size()) << key;
        const double c = coverage(values, errors);
        if (fitError)
            EXPECT_LT(c, 0.85) << key << " covers like an error bar: call it " << base << "_se";
        else {
            EXPECT_GE(c, 0.90) << key << " understates the scatter between runs";
            EXPECT_LE(c, 0.99) << key << " overstates the scatter between runs";
        }
    }
    // Guards against an empty loop: were the endings renamed, no key would be found and the test
    // would pass without having checked anything.
    EXPECT_GE(errorsChecked, 2);

    // The check itself: the runs' sd as each run's error is an error bar.
    for (const std::string_view base : {key::dMassRadius, key::dGrowth}) {
        const std::vector<double> values = column(base);
        // For values scattered about normally, 2 sd around the mean holds about 95 %. If even this
        // plain error bar fell outside the bounds, the fault would lie in the coverage check or
        // the ensemble and not in the record's errors.
        const analysis::Statistics s =
            analysis::describe(std::vector<std::optional<double>>(values.begin(), values.end()));
        const double c = coverage(values, std::vector<double>(values.size(), *s.sd));
        EXPECT_GE(c, 0.90) << base;
        EXPECT_LE(c, 0.99) << base;
    }
}

namespace {

// The keys of a JSON object, in the order written.
std::vector<std::string> keysOf(const std::string &line)
{
    // A line that does not parse gives an empty list, which then fails against the expected keys.
    // The keys are copied into strings of their own, so they outlive the parsed object.
    std::string error;
    const std::optional<FlatObject> o = parseFlatObject(line, error);
    std::vector<std::string> keys;
    if (o)
        for (const auto &[key, value] : o->members)
            keys.emplace_back(key);
    return keys;
}

// The top-level keys of any JSON object, nested ones skipped, in the order
// written (keysOf reads flat objects only).
std::vector<std::string> topKeysOf(const std::string &json)
{
    // A small scanner: a string is a key when it stands at depth 1 and follows the opening brace
    // or a comma. In {"a": {"b": 1}, "c": 2} the inner brace takes the depth to 2, so b is passed
    // over, and the comma after the return to depth 1 makes c a key.
    std::vector<std::string> keys;
    int depth = 0;
    bool expectKey = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const size_t end = json.find('"', i + 1); // no key or text here escapes a quote
            if (depth == 1 && expectKey)
                keys.push_back(json.substr(i + 1, end - i - 1));
            expectKey = false;
            // Jumping to the closing quote keeps commas and braces inside a string from being
            // taken for structure.
            i = end;
        } else if (c == '{' || c == '[') {
            expectKey = ++depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return keys;
}

} // namespace

// The table of the record's fields is the record: the writer writes its keys
// in its order, the reader needs each that is not a later addition, the
// summary combines each as the table says, and the manual defines every
// measure it lists.
TEST(RecordFields, TheWriterWritesTheTablesKeysInItsOrder)
{
    std::vector<std::string> table;
    for (const RecordField &f : kRecordFields)
        table.emplace_back(f.key);
    // The profile has to be included for the comparison to hold, as the table lists its keys too.
    // Both lists are in order, so a key written in the wrong place fails just like a missing one.
    RunRecord r = sampleRecord(3);
    r.measures.gyration = analysis::Gyration{2, 1, 1.0 / 9};
    EXPECT_EQ(keysOf(recordJson(r, Profile::Include)), table);
}

// The table says for each field how a summary treats it, and the switch checks that the summary
// has the matching shape: present, absent, statistics, a curve of means, an object of statistics
// or one number. It looks at the shape alone; the numbers are worked out in the tests above.
TEST(RecordFields, TheSummaryCombinesEachFieldAsTheTableSays)
{
    const std::vector<RunRecord> runs = {sampleRecord(1), sampleRecord(2)};
    const std::string line =
        summaryJson(0, *aggregation::entryGeometry(0), runs, 1.0, analysis::FitRange{});
    const QJsonObject summary = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    ASSERT_FALSE(summary.isEmpty()) << line;
    const auto isStatistics = [](const QJsonValue &v) {
        const QJsonObject o = v.toObject();
        // Qt returns an object's keys sorted, so the list is alphabetical whatever order the
        // summary wrote them in. The comparison is exact: an extra or missing statistic fails.
        return o.keys() == QStringList{"max", "mean", "min", "n", "sd", "se"};
    };
    for (const RecordField &f : kRecordFields) {
        const QString key = QString::fromLatin1(f.key);
        const QJsonValue v = summary.value(key);
        switch (f.summary) {
        case Combine::Geometry:
            // The version is the one field that changes its name, since a summary can cover runs
            // of several: it is written there under the plural key.
            EXPECT_TRUE(
                summary.contains(f.key == key::version ? QString::fromLatin1(key::versions) : key))
                << f.key;
            break;
        case Combine::RunOnly:
            EXPECT_FALSE(summary.contains(key)) << f.key;
            break;
        case Combine::Statistics:
            EXPECT_TRUE(isStatistics(v)) << f.key;
            break;
        case Combine::MeanCurve:
            ASSERT_TRUE(v.isArray()) << f.key;
            for (const QJsonValue &p : v.toArray())
                EXPECT_TRUE(p.toObject().contains("runs") && p.toObject().contains("mean"))
                    << f.key;
            break;
        case Combine::Profile:
            // The profile's rows are not all lists. The one that holds the densities must become
            // an object with a mean, and the others are left unchecked here.
            if (f.kind == FieldKind::Numbers) {
                EXPECT_TRUE(v.toObject().contains("mean")) << f.key;
            }
            break;
        case Combine::Members:
            ASSERT_TRUE(v.isObject()) << f.key;
            for (const QJsonValue &member : v.toObject())
                EXPECT_TRUE(isStatistics(member)) << f.key;
            break;
        case Combine::Total:
            EXPECT_TRUE(v.isDouble()) << f.key;
            break;
        }
    }
}

// A summary's keys, in the order summaries have always written them (the
// counts right after the profile's fit): a new measure is added at its
// row's place, and nothing else moves.
TEST(RecordFields, TheSummaryKeepsItsOrder)
{
    // The order has to be read from the text by topKeysOf: a QJsonObject sorts its keys, and
    // keysOf refuses the nesting of a summary. The fit range is passed because profile_fit is
    // among the keys expected.
    const std::vector<RunRecord> runs = {sampleRecord(1), sampleRecord(2)};
    const std::vector<std::string> expected = {"entry",
                                               "radius",
                                               "count",
                                               "launch_radius",
                                               "deflection",
                                               "precision",
                                               "contact",
                                               "launch",
                                               "motion",
                                               "stick",
                                               "versions",
                                               "runs",
                                               "seed_first",
                                               "seed_last",
                                               "attempts",
                                               "unreachable",
                                               "max_distance",
                                               "rg",
                                               "d_mass_radius",
                                               "d_mass_radius_fit_se",
                                               "d_growth",
                                               "d_growth_fit_se",
                                               "density_profile",
                                               "profile_fit",
                                               "overlaps",
                                               "deep_overlaps",
                                               "local_slope_mass_radius",
                                               "local_slope_growth",
                                               "rg_curve",
                                               "active_zone",
                                               "correlation",
                                               "active_width",
                                               "gyration",
                                               "box_dimension",
                                               "box_dimension_fit_se",
                                               "lacunarity",
                                               "coordination",
                                               "seconds",
                                               "runs_per_second"};
    EXPECT_EQ(
        topKeysOf(summaryJson(0, *aggregation::entryGeometry(0), runs, 1.0, analysis::FitRange{})),
        expected);
}

TEST(RecordFields, TheManualDefinesEveryFieldOfTheTable)
{
    // docs/measures.md: a heading for each of the run's fields, then one for
    // each measure, each in the record's order.
    std::ifstream in(std::string(HAFTPERLEN_SOURCE_DIR) + "/docs/measures.md");
    std::string line;
    // Points to the list that the current part of the manual fills, and is null outside the two
    // parts. Any other second-level heading sets it back to null, so third-level headings
    // elsewhere are not taken for fields.
    std::vector<std::string> *section = nullptr;
    std::vector<std::string> fields, measures;
    while (std::getline(in, line)) {
        // The space after the two signs is part of the match, so a heading with three signs does
        // not pass for one with two and goes on to the branch below.
        if (line.rfind("## ", 0) == 0)
            section = line == "## The run's fields"     ? &fields
                      : line == "## Measures of one run" ? &measures
                                                         : nullptr;
        else if (section && line.rfind("### ", 0) == 0)
            section->push_back(line.substr(4));
    }
    // The table is split by its `measure` mark the way the manual is split by headings, and each
    // half keeps the table's order. If the manual could not be opened, its lists would be empty
    // and both comparisons would fail.
    std::vector<std::string> tableFields, tableMeasures;
    for (const RecordField &f : kRecordFields)
        (f.measure ? tableMeasures : tableFields).emplace_back(f.key);
    EXPECT_EQ(fields, tableFields);
    EXPECT_EQ(measures, tableMeasures);
}

// Numbers that no run can give are refused, naming the field: counts out of
// their order, a distance beyond the launch circle, curves that do not rise
// in n and r, densities that are not positive; and JSON that is not JSON.
TEST(RunRecord, ReadRefusesNumbersNoRunCanGive)
{
    const std::string good = recordJson(sampleRecord(1), Profile::Include);
    // Only the first match is replaced, because a name can occur again further on: "rg" is both a
    // field of the record and a member of each point of rg_curve, and the field is written first.
    const auto edited = [&](const char *pattern, const char *replacement) {
        const std::string line = std::regex_replace(good, std::regex(pattern), replacement,
                                                    std::regex_constants::format_first_only);
        EXPECT_NE(line, good) << pattern;
        return line;
    };
    // Limits are tested from both sides where that is cheap: 3901 unreachable is read and 3902
    // refused, a distance of 1000 is read and 1000.5 refused. A curve may reach n = 1001, the
    // discs and the seed, so 1002 is too far. For the seed written as 01, column 23 is the 1: the
    // number ended with the 0, and a comma or brace was due.
    struct Case {
        std::string line;
        const char *error; // empty: read
    } cases[] = {
        // 1000 discs placed from 4901 attempts: at most 3901 that placed none.
        {edited("\"attempts\": 4901", "\"attempts\": 999"),
         "\"attempts\" 999 is fewer than the 1000 discs placed"},
        {edited("\"attempts\": 4901", "\"attempts\": 1000"), "\"unreachable\" 1 is more than"},
        {edited("\"unreachable\": 1", "\"unreachable\": 3902"), "\"unreachable\" 3902 is more"},
        {edited("\"unreachable\": 1", "\"unreachable\": 3901"), ""},
        {edited("\"max_distance\": [0-9.]+", "\"max_distance\": 1000.5"),
         "\"max_distance\" 1000.5"},
        {edited("\"max_distance\": [0-9.]+", "\"max_distance\": 1000"), ""},
        {edited("\"rg\": [0-9.e-]+", "\"rg\": 349"), "\"rg\" is more than max_distance"},
        {edited("\"rg_curve\": \\[\\{\"n\": [0-9]+", "\"rg_curve\": [{\"n\": -1"),
         "\"rg_curve\" has a point at -1"},
        {edited("\"rg_curve\": \\[\\{\"n\": [0-9]+", "\"rg_curve\": [{\"n\": 100000"),
         "\"rg_curve\" has points that do not increase"},
        {edited("\"rg_curve\": \\[([^\\]]*)\"n\": [0-9]+, ", "\"rg_curve\": [$1\"n\": 1002, "),
         "\"rg_curve\" has a point past the discs placed"},
        {edited("\"local_slope_mass_radius\": \\[\\{\"r\": [0-9.e+]+",
                "\"local_slope_mass_radius\": [{\"r\": -1e308"),
         "\"local_slope_mass_radius\" has a point at"},
        {edited("\"density_profile\": \\[[^,]+,", "\"density_profile\": [-0.5,"),
         "\"density_profile\" holds a density that is not positive"},
        {edited("\"correlation\": \\[\\{\"r\": ([0-9.e+]+), \"c\": [0-9.e+-]+",
                "\"correlation\": [{\"r\": $1, \"c\": -1"),
         "\"correlation\" has a value below 0"},
        {edited("\"overlaps\": [0-9]+", "\"overlaps\": 1001"), "\"overlaps\" is not"},
        {edited("\"deep_overlaps\": [0-9]+", "\"deep_overlaps\": 1"), "\"overlaps\" is not"},
        {edited("\"seed\": 1", "\"seed\": 01"), "expected ',' or '}' at column 23"},
        {edited("\"seed\": 1", "\"seed\": 1."), "\"seed\" has a bad value"},
        {edited("\"version\": \"", "\"version\": \"\\q"), "\"version\" has a bad value"},
        {edited("\"version\": \"", "\"version\": \"\\u00e9 \\\\ \\\" "), ""},
    };
    for (const Case &c : cases) {
        RunRecord r;
        std::string error;
        // An empty expected text marks a line that must be read. The search below then succeeds
        // trivially, as an empty text is found in every string, so this line alone decides such a
        // case.
        EXPECT_EQ(readRecord(c.line, r, error), *c.error == '\0') << error << " for " << c.line;
        EXPECT_NE(error.find(c.error), std::string::npos) << error << " for " << c.line;
    }
}

TEST(Json, AValueEchoedInAMessageIsShortened)
{
    EXPECT_EQ(shortened("1.0.0"), "1.0.0");
    // Forty characters are the most that pass untouched. Beyond that the text is cut to 37 and
    // three dots, again 40 in all, so a message stays short however long the value was.
    EXPECT_EQ(shortened(std::string(40, 'v')), std::string(40, 'v'));
    EXPECT_EQ(shortened(std::string(100000, 'v')), std::string(37, 'v') + "...");
}

// The motion and the sticking probability as the tool and Python ask for
// them: a walk's geometry, its defaults, and what goes with it and what not.
TEST(GeometryChoice, AWalkTakesItsOwnRulesAndRefusesTheOthers)
{
    using aggregation::Geometry;
    // `ask` sets just the fields that a user would have named and leaves the others unset, so that
    // chooseGeometry can tell a choice from a default: nearest contact is refused for a walk when
    // asked for, not replaced without a word.
    struct Row {
        const char *name;
        void (*ask)(GeometryAsked &);
        const char *says; // part of the refusal, or "" for a geometry
    };
    const Row rows[] = {
        {"a walk", [](GeometryAsked &a) { a.motion = "brownian"; }, ""},
        {"a walk by chance", [](GeometryAsked &a) { a.motion = "brownian", a.stick = 0.25; }, ""},
        {"a walk at first contact",
         [](GeometryAsked &a) { a.motion = "brownian", a.contact = "first"; }, ""},
        {"ballistic", [](GeometryAsked &a) { a.motion = "ballistic"; }, ""},
        {"another motion", [](GeometryAsked &a) { a.motion = "sideways"; },
         "--motion: sideways not in {ballistic,brownian}"},
        {"nearest", [](GeometryAsked &a) { a.motion = "brownian", a.contact = "nearest"; },
         "--contact nearest does not go with --motion brownian"},
        {"lines", [](GeometryAsked &a) { a.motion = "brownian", a.launch = "lines"; },
         "--launch lines does not go with --motion brownian"},
        {"a deflection", [](GeometryAsked &a) { a.motion = "brownian", a.deflection = "45"; },
         "--deflection 45 does not go with --motion brownian"},
        {"stick alone", [](GeometryAsked &a) { a.stick = 0.5; },
         "--stick goes with --motion brownian only"},
        {"stick 0", [](GeometryAsked &a) { a.motion = "brownian", a.stick = 0.0; },
         "--stick 0: the sticking probability must be more than 0 and at most 1"},
        {"stick above 1", [](GeometryAsked &a) { a.motion = "brownian", a.stick = 1.5; },
         "--stick 1.5: the sticking probability"},
        {"too far for single",
         [](GeometryAsked &a) { a.motion = "brownian", a.radius = 1, a.launchRadius = 70000; },
         "single precision carries walks of radius 1 to launch radii up to 65535 px"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        GeometryAsked asked;
        row.ask(asked);
        // The answer is either a geometry or the text of a refusal, so each row has to check which
        // of the two it holds before it takes it out.
        const auto chosen = chooseGeometry(asked, kToolNames);
        if (std::string(row.says).empty()) {
            ASSERT_TRUE(std::holds_alternative<Geometry>(chosen)) << std::get<std::string>(chosen);
            const Geometry &g = std::get<Geometry>(chosen);
            const bool walk = asked.motion == "brownian";
            EXPECT_EQ(g.motion,
                      walk ? aggregation::Motion::Brownian : aggregation::Motion::Ballistic);
            EXPECT_EQ(g.stick, asked.stick.value_or(1.0));
            if (walk) {
                // Entry 0's count and radius, first contact, no deflection,
                // the walk's default launch radius: 5 * 5 * 1000^(5/8) = 1875,
                // rounded up to 1900.
                EXPECT_EQ(g.contact, aggregation::Contact::First);
                EXPECT_EQ(g.deflection, 0);
                EXPECT_EQ(g.launchRadius, 1900);
                EXPECT_EQ(g.launchRadius, aggregation::defaultWalkLaunchRadius(1000, 5));
                // A walk with entry 0's count and radius is still no run of entry 0, whose motion
                // is ballistic, so its record will carry a null entry.
                EXPECT_EQ(aggregation::entryOf(g), std::nullopt);
            }
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(chosen));
        EXPECT_NE(std::get<std::string>(chosen).find(row.says), std::string::npos)
            << std::get<std::string>(chosen);
    }
    // Python's names.
    GeometryAsked asked;
    // The rule is the same and only the wording follows the names passed in: the tool speaks of
    // --motion brownian and Python of motion=brownian. This keeps option dashes out of messages to
    // Python callers.
    asked.stick = 0.5;
    EXPECT_EQ(std::get<std::string>(chooseGeometry(asked, kPythonNames)),
              "stick goes with motion=brownian only");
}

// Runs of two motions or sticking probabilities are no sweep: a sweep is
// one model.
TEST(GeometryChoice, ASweepIsOneMotionAndOneStick)
{
    aggregation::Geometry a{500,
                            2,
                            3000,
                            0,
                            aggregation::Precision::Single,
                            aggregation::Contact::First,
                            aggregation::LaunchRule::Aimed,
                            aggregation::Motion::Brownian,
                            1.0};
    aggregation::Geometry b = a;
    b.count = 1000;
    // A sweep varies one thing. Here the count is the one differing field, where the next pair
    // differs in the sticking probability too and so is no sweep.
    EXPECT_EQ(differingFields({a, b}), std::vector<std::string_view>{key::count});
    aggregation::Geometry c = b;
    c.stick = 0.5;
    EXPECT_EQ(differingFields({a, c}), (std::vector<std::string_view>{key::count, key::stick}));
    // The text names what matters for the motion at hand: a walk gives its motion and sticking
    // probability, a ballistic run its contact and launch rules. The 0.5 left in `c` is therefore
    // not mentioned once the motion is ballistic.
    EXPECT_EQ(rulesText(c), "motion brownian, stick 0.5");
    c.motion = aggregation::Motion::Ballistic;
    EXPECT_EQ(rulesText(c), "contact first, launch aimed");
    EXPECT_NE(sweepShape({a, c}).problem.find("stick"), std::string::npos)
        << sweepShape({a, c}).problem;
}
