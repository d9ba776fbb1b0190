// SPDX-License-Identifier: GPL-3.0-or-later
// Statistics over the runs of an ensemble, from their measures alone: a
// summary computed from records read back from JSON (records/) equals the one
// computed in memory. Sums run in the order given; pass the runs in seed order so that
// every path gives the same bits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/measures.h"
#include "analysis/profile_fit.h"

namespace analysis {

// Over the values present: mean, sample standard deviation, standard error
// of the mean, minimum and maximum. sd and se need two values.
struct Statistics {
    size_t n = 0;
    std::optional<double> mean, sd, se, min, max;
    bool operator==(const Statistics &) const = default;
};
Statistics describe(std::span<const std::optional<double>> values);

// A curve's mean over runs at each x that any run has: the runs of a
// geometry share their x (fixed radii, sizes), and a run that lacks a point
// (a smaller cluster) is left out of that point's mean; `s.n` says how many
// runs it has.
struct CurveSummary {
    double x = 0.0;
    Statistics s;
};
// The active zone's bins over runs: the statistics of each run's mean
// landing radius, and the mean of each run's sd (the zone's width).
struct ZoneSummary {
    int64_t nMin = 0, nMax = 0;
    Statistics mean;
    std::optional<double> sd;
};

// The gyration tensor's members' statistics, each over the runs that have it.
struct GyrationSummary {
    Statistics lambda1, lambda2, asphericity;
};

// A measure of Measures by its member: a number, a count, a curve, bins, the
// gyration tensor.
using NumberMember = std::variant<double Measures::*, std::optional<double> Measures::*,
                                  std::optional<int64_t> Measures::*>;
using CurveMember = std::vector<CurvePoint> Measures::*;
using BinsMember = std::vector<ZoneBin> Measures::*;
using GyrationMember = std::optional<Gyration> Measures::*;

// Each combination over `runs`, in their order: the statistics of a number
// or count, a curve's mean at each x, the bins' mean, the members'
// statistics.
Statistics describeMember(std::span<const Measures> runs, NumberMember member);
std::vector<CurveSummary> meanCurve(std::span<const Measures> runs, CurveMember curve);
std::vector<ZoneSummary> meanBins(std::span<const Measures> runs, BinsMember bins);
GyrationSummary describeGyration(std::span<const Measures> runs, GyrationMember gyration);

// Summaries by the member of Measures they summarize; one never made reads
// as empty (and is made empty where written to).
template <class Member, class Summary> class ByMember {
public:
    const Summary &operator[](const Member &member) const
    {
        for (const auto &[m, s] : m_items)
            if (m == member)
                return s;
        static const Summary none{};
        return none;
    }
    Summary &operator[](const Member &member)
    {
        for (auto &[m, s] : m_items)
            if (m == member)
                return s;
        return m_items.emplace_back(member, Summary{}).second;
    }

private:
    std::vector<std::pair<Member, Summary>> m_items;
};

// The measures' summary over an ensemble: records::summarizeMeasures makes
// one for each measure of the record's table.
struct MeasureSummary {
    ProfileSummary profile;
    ByMember<NumberMember, Statistics> statistics;
    ByMember<CurveMember, std::vector<CurveSummary>> curves;
    ByMember<BinsMember, std::vector<ZoneSummary>> bins;
    ByMember<GyrationMember, GyrationSummary> gyration;
};

// Mean and standard error of y at each x, over curves.
struct MeanCurve {
    std::vector<double> x, mean;
    std::vector<std::optional<double>> se;
};

} // namespace analysis
