// SPDX-License-Identifier: GPL-3.0-or-later
// The page's way into the model, the measures and the record: a few C
// functions over aggregation::, records:: and files::, called from the Web
// Worker (worker.js). One run at a time; its discs stay until the next.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "aggregation/drawing.h"
#include "aggregation/geometry.h"
#include "aggregation/random_source.h"
#include "aggregation/run.h"
#include "aggregation/state_hash.h"
#include "aggregation/store.h"
#include "aggregation/workspace.h"
#include "files/csv.h"
#include "records/geometry_choice.h"
#include "records/geometry_text.h"
#include "records/keys.h"
#include "records/run_record.h"

// A function the worker's script calls, by its name (haftperlen.js).
#define HP_EXPORT __attribute__((used, visibility("default")))

// Hands a batch of placements (x, y pairs of floats) to the worker's script,
// which posts it to the page (haftperlen.js: Module.onBatch).
extern "C" __attribute__((import_module("env"), import_name("hp_post_batch"))) void
hp_post_batch(const float *xy, int discs);

namespace {

// The address's names are Python's arguments: "count=5", "launch=lines".
constexpr records::GeometryNames kAddressNames = records::kPythonNames;

// The most discs a page grows: a run's store, grids and measures then stay
// well within the 2 GB the module may take.
constexpr int64_t kMostPageCount = 4'000'000;

struct Chosen {
    aggregation::Geometry geometry;
    std::optional<int> entry;
    uint32_t seed = 0;
    bool seedGiven = false;
    std::string note; // why the run grows in double precision
};

struct Page {
    Chosen chosen;
    std::string text; // the last answer handed out as a C string
    std::vector<aggregation::TPERLE> store;
    std::vector<aggregation::TPERLE64> store64;
    aggregation::Workspace workspace;
    aggregation::RunStats stats;
    bool doubles = false;
    std::string record;
    std::string hash;
};

Page &page()
{
    static Page p;
    return p;
}

const char *answer(std::string text)
{
    page().text = std::move(text);
    return page().text.c_str();
}

std::optional<int64_t> wholeNumber(std::string_view text)
{
    int64_t value = 0;
    const char *first = text.data(), *last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

// Reads "entry=3&seed=4" or "count=500&radius=2&deflection=30[&launch_radius=..]":
// empty when it names a run, otherwise one line saying what is wrong.
std::string choose(std::string_view address, Chosen &out)
{
    records::GeometryAsked asked;
    out = {};
    while (!address.empty()) {
        const size_t amp = address.find('&');
        const std::string_view pair = address.substr(0, amp);
        address = amp == std::string_view::npos ? std::string_view() : address.substr(amp + 1);
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            return "the address holds \"" + std::string(pair) + "\", not name=value";
        const std::string name(pair.substr(0, eq));
        const std::string value(pair.substr(eq + 1));
        const records::GeometryNames &n = kAddressNames;
        std::optional<std::string> *text = name == n.deflection  ? &asked.deflection
                                           : name == n.precision ? &asked.precision
                                           : name == n.contact   ? &asked.contact
                                           : name == n.launch    ? &asked.launch
                                                                 : nullptr;
        if (text) {
            *text = value;
            continue;
        }
        const std::optional<int64_t> number = wholeNumber(value);
        std::optional<int64_t> *slot = name == n.entry          ? &asked.entry
                                       : name == n.count        ? &asked.count
                                       : name == n.radius       ? &asked.radius
                                       : name == n.launchRadius ? &asked.launchRadius
                                                                : nullptr;
        if (name == records::key::seed) {
            if (!number || *number < 0 || *number > int64_t{UINT32_MAX})
                return "seed=" + value + ": a seed is a whole number in 0..4294967295";
            out.seed = static_cast<uint32_t>(*number);
            out.seedGiven = true;
            continue;
        }
        if (!slot)
            return "the address names " + name +
                   ", which is none of entry, seed, count, radius, deflection, launch_radius, "
                   "precision, contact, launch";
        if (!number)
            return name + "=" + value + ": not a whole number";
        *slot = number;
    }
    std::variant<aggregation::Geometry, std::string> chosen =
        records::chooseGeometry(asked, kAddressNames);
    // As the window's Grow Other: a geometry single precision cannot carry,
    // with no precision asked for, grows in double when double carries it.
    if (std::holds_alternative<std::string>(chosen) && !asked.entry && !asked.precision &&
        !asked.launchRadius) {
        records::GeometryAsked doubled = asked;
        doubled.precision = std::string(aggregation::nameOf(aggregation::Precision::Double));
        const auto again = records::chooseGeometry(doubled, kAddressNames);
        if (const auto *g = std::get_if<aggregation::Geometry>(&again)) {
            aggregation::Geometry single = *g;
            single.precision = aggregation::Precision::Single;
            if (const std::optional<records::DoubleInstead> d = records::doubleInstead(single)) {
                chosen = d->geometry;
                out.note = d->note;
            }
        }
    }
    if (const std::string *problem = std::get_if<std::string>(&chosen))
        return *problem;
    out.geometry = std::get<aggregation::Geometry>(chosen);
    out.entry = aggregation::entryOf(out.geometry);
    // The page's sine and cosine are the tool's for every angle of an aimed
    // launch, not for the 2^30 directions of random lines (aggregation/trig.h).
    if (out.geometry.precision == aggregation::Precision::Double &&
        out.geometry.launch == aggregation::LaunchRule::Lines)
        out.note += std::string(out.note.empty() ? "" : " ") +
                    "In double precision with random lines, this page's sine and cosine differ "
                    "from haftperlen-cli's in the last place for some directions: this is a "
                    "different run from the tool's of the same seed, with the same statistics, "
                    "and its state hash is this page's own.";
    if (out.geometry.count > kMostPageCount)
        return "count=" + std::to_string(out.geometry.count) + ": the page grows at most " +
               std::to_string(kMostPageCount) + " discs; haftperlen-cli grows more";
    return {};
}

// Hands the placements over in batches that start small (the first disc is
// on screen at once) and grow, so that posting costs little in a large run.
class BatchDrawing final : public aggregation::Drawing {
public:
    void clear() override {}
    void seedDisc(int32_t) override {}
    void particleDisc(float x, float y, int32_t) override
    {
        m_xy.push_back(x);
        m_xy.push_back(y);
        if (m_xy.size() >= 2 * m_batch)
            flush();
    }
    void flush()
    {
        if (!m_xy.empty())
            hp_post_batch(m_xy.data(), static_cast<int>(m_xy.size() / 2));
        m_xy.clear();
        m_batch = std::min<size_t>(m_batch * 2, 4096);
    }

private:
    std::vector<float> m_xy;
    size_t m_batch = 1;
};

template <class Disc> std::span<const Disc> grown(const std::vector<Disc> &store, int32_t count)
{
    return std::span<const Disc>(store).first(static_cast<size_t>(count) + 1);
}

} // namespace

extern "C" {

// The selector's entries, as JSON: [[count, radius], ...].
HP_EXPORT const char *hp_entries()
{
    std::string json = "[";
    for (const aggregation::EntryRow &row : aggregation::kEntries)
        json += (json.size() > 1 ? ",[" : "[") + std::to_string(row.settings.ANZ) + "," +
                std::to_string(row.settings.RADIUS) + "]";
    return answer(json + "]");
}

// Reads an address (without '#'); an empty string when it names a run,
// otherwise the line saying why not. The run's geometry is then described
// by hp_chosen().
HP_EXPORT const char *hp_choose(const char *address)
{
    return answer(choose(address, page().chosen));
}

// What was chosen, as JSON: {"entry":3|null,"count":..,"radius":..,
// "launch_radius":..,"deflection":"45","precision":"single","contact":"nearest",
// "launch":"aimed","seed":4|null,"note":".."}
HP_EXPORT const char *hp_chosen()
{
    const Chosen &c = page().chosen;
    const aggregation::Geometry &g = c.geometry;
    std::string json;
    const auto member = [&json](std::string_view key, const std::string &value) {
        json += json.empty() ? "{\"" : ",\"";
        json += key;
        json += "\":" + value;
    };
    const auto quoted = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
    member(records::key::entry, c.entry ? std::to_string(*c.entry) : "null");
    member(records::key::count, std::to_string(g.count));
    member(records::key::radius, std::to_string(g.radius));
    member(records::key::launchRadius, std::to_string(g.launchRadius));
    member(records::key::deflection, quoted(records::deflectionText(g.deflection)));
    member(records::key::precision, quoted(aggregation::nameOf(g.precision)));
    member(records::key::contact, quoted(aggregation::nameOf(g.contact)));
    member(records::key::launch, quoted(aggregation::nameOf(g.launch)));
    member(records::key::seed, c.seedGiven ? std::to_string(c.seed) : "null");
    member("note", quoted(c.note));
    return answer(json + "}");
}

// Grows the chosen geometry from `seed` with the fast engine, handing the
// placements to Module.onBatch as they come; then measures the run. Returns
// the discs placed after the seed.
HP_EXPORT int hp_grow(uint32_t seed)
{
    Page &p = page();
    aggregation::RunOptions options;
    options.geometry = p.chosen.geometry;
    options.engine = aggregation::Engine::Fast;
    p.doubles = p.chosen.geometry.precision == aggregation::Precision::Double;
    const size_t size = static_cast<size_t>(p.chosen.geometry.count) + 1;
    // Kept from run to run at the largest size grown, as the window keeps its store.
    if (p.doubles && p.store64.size() < size)
        p.store64.resize(size);
    if (!p.doubles && p.store.size() < size)
        p.store.resize(size);
    aggregation::RandomSource random(seed);
    BatchDrawing drawing;
    const auto start = std::chrono::steady_clock::now();
    p.stats = p.doubles ? aggregation::run(options, p.store64, p.workspace, random, drawing)
                        : aggregation::run(options, p.store, p.workspace, random, drawing);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    drawing.flush();
    const records::MeasuredRun made =
        p.doubles ? records::measureRun(seed, options.engine, p.stats, seconds,
                                        grown(p.store64, p.stats.count))
                  : records::measureRun(seed, options.engine, p.stats, seconds,
                                        grown(p.store, p.stats.count));
    p.record = records::recordJson(made.record, records::Profile::Include);
    p.hash = aggregation::stateHashText(made.record.stateHash);
    return p.stats.count;
}

// The last run's record line (as haftperlen-cli --jsonl writes it), its
// state hash in hexadecimal, and its CSV (as --csv writes it).
HP_EXPORT const char *hp_record()
{
    return page().record.c_str();
}

HP_EXPORT const char *hp_state_hash()
{
    return page().hash.c_str();
}

HP_EXPORT const char *hp_csv()
{
    Page &p = page();
    return answer(p.doubles ? files::aggregateCsv(grown(p.store64, p.stats.count))
                            : files::aggregateCsv(grown(p.store, p.stats.count)));
}

// The bytes of the CSV hp_csv() made, so that the worker hands them over as
// they are, without reading them into a string.
HP_EXPORT size_t hp_csv_size()
{
    return page().text.size();
}

// Whether the last run stopped at a disc within reach of the launch circle.
HP_EXPORT int hp_reached_launch_circle()
{
    return page().stats.reachedLaunchCircle ? 1 : 0;
}

} // extern "C"
