// SPDX-License-Identifier: GPL-3.0-or-later
// The page's way into the model, the measures and the record: a few C
// functions over aggregation::, records:: and files::, called from the Web
// Worker (worker.js). One run at a time; its discs stay until the next.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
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
#include "analysis/measures.h"
#include "files/csv.h"
#include "records/geometry_choice.h"
#include "records/geometry_fields.h"
#include "records/keys.h"
#include "records/record_fields.h"
#include "records/run_record.h"
#include "records/summary.h"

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
    // The run growing now, a slice at a time, and where its placements go.
    std::unique_ptr<aggregation::RandomSource> random;
    std::unique_ptr<BatchDrawing> drawing;
    std::unique_ptr<aggregation::Growth> growth;
    uint32_t seed = 0;
    double seconds = 0; // growing so far
    // Grow 10: the records of the runs finished since hp_ensemble_clear.
    std::vector<records::RunRecord> ensemble;
    bool collecting = false;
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

// The geometry's members an address gives as text, under their record
// keys: the deflection and every choice of the run (precision, contact,
// launch, and whatever rule the model adds), each a row of
// records::kGeometryFields, whose names come from aggregation/rules.h. The
// page lists whatever this holds.
std::vector<const records::GeometryField *> textFields()
{
    std::vector<const records::GeometryField *> fields;
    for (const records::GeometryField &field : records::kGeometryFields)
        if (field.asked)
            fields.push_back(&field);
    return fields;
}

// The address's keys that take whole numbers, and where each goes.
struct NumberKey {
    std::string_view key;
    std::optional<int64_t> records::GeometryAsked::*asked;
};
constexpr NumberKey kNumberKeys[] = {
    {kAddressNames.entry, &records::GeometryAsked::entry},
    {kAddressNames.count, &records::GeometryAsked::count},
    {kAddressNames.radius, &records::GeometryAsked::radius},
    {kAddressNames.launchRadius, &records::GeometryAsked::launchRadius}};
constexpr std::string_view kSeedKey = records::key::seed;

// Every key an address may hold, for the line that refuses another.
std::string addressKeys()
{
    std::string keys;
    auto add = [&keys](std::string_view key) {
        keys += keys.empty() ? "" : ", ";
        keys += key;
    };
    add(kAddressNames.entry);
    add(kSeedKey);
    for (const NumberKey &k : kNumberKeys)
        if (k.key != kAddressNames.entry)
            add(k.key);
    for (const records::GeometryField *field : textFields())
        add(field->key);
    return keys;
}

// Text from an address, as a line can show it: a long one cut (at a
// character, not inside one) and its length said.
std::string shown(std::string_view text)
{
    constexpr size_t kMost = 40;
    if (text.size() <= kMost)
        return std::string(text);
    size_t cut = kMost;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "… (" + std::to_string(text.size()) + " characters)";
}

// %XX decoded; nothing where a '%' is not followed by two hexadecimal digits.
std::optional<std::string> unescaped(std::string_view text)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 1 < text.size() ? digit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? digit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Reads "entry=3&seed=4" or "count=500&radius=2&deflection=30[&launch_radius=..]"
// as written in the address, escapes and all, as strictly as the tool reads
// its options: each key once, every key known, every escape whole. Empty
// when it names a run, otherwise one line saying what is wrong.
std::string choose(std::string_view address, Chosen &out)
{
    records::GeometryAsked asked;
    out = {};
    std::vector<std::string> seen;
    const std::vector<const records::GeometryField *> fields = textFields();
    while (!address.empty()) {
        const size_t amp = address.find('&');
        const std::string_view pair = address.substr(0, amp);
        address = amp == std::string_view::npos ? std::string_view() : address.substr(amp + 1);
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        const std::optional<std::string> name = unescaped(pair.substr(0, eq));
        const std::optional<std::string> text = eq == std::string_view::npos
                                                    ? std::optional<std::string>("")
                                                    : unescaped(pair.substr(eq + 1));
        if (!name || !text)
            return "the address holds \"" + shown(pair) +
                   "\", whose % is not followed by two hexadecimal digits";
        if (eq == std::string_view::npos)
            return "the address holds \"" + shown(*name) + "\", not name=value";
        const std::string &value = *text;
        if (std::find(seen.begin(), seen.end(), *name) != seen.end())
            return "the address names " + shown(*name) + " twice; a run takes each once";
        seen.push_back(*name);
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&](const auto *f) { return f->key == *name; });
        if (field != fields.end()) {
            asked.*((*field)->asked) = value;
            continue;
        }
        const std::optional<int64_t> number = wholeNumber(value);
        if (*name == kSeedKey) {
            if (!number || *number < 0 || *number > int64_t{UINT32_MAX})
                return "seed=" + shown(value) + ": a seed is a whole number in 0..4294967295";
            out.seed = static_cast<uint32_t>(*number);
            out.seedGiven = true;
            continue;
        }
        const auto key = std::find_if(std::begin(kNumberKeys), std::end(kNumberKeys),
                                      [&](const NumberKey &k) { return k.key == *name; });
        if (key == std::end(kNumberKeys))
            return "the address names " + shown(*name) + ", which is none of " + addressKeys();
        if (!number)
            return *name + "=" + shown(value) + ": not a whole number";
        asked.*(key->asked) = number;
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
    if (const std::string *problem = std::get_if<std::string>(&chosen)) {
        // The model's line echoes what was given: cut there too.
        std::string line = *problem;
        std::vector<const std::optional<std::string> *> given;
        for (const records::GeometryField *field : fields)
            given.push_back(&(asked.*(field->asked)));
        for (const std::optional<std::string> *value : given)
            if (*value && shown(**value) != **value)
                for (size_t at = line.find(**value); at != std::string::npos;
                     at = line.find(**value, at + 1))
                    line.replace(at, (*value)->size(), shown(**value));
        return line;
    }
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

template <class Disc> std::span<const Disc> grown(const std::vector<Disc> &store, int32_t count)
{
    return std::span<const Disc>(store).first(static_cast<size_t>(count) + 1);
}

// A number for the live measures' JSON: enough digits to plot.
std::string number(double value)
{
    if (!std::isfinite(value))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string pairs(const std::vector<analysis::CurvePoint> &points)
{
    std::string json = "[";
    for (const analysis::CurvePoint &point : points)
        json += (json.size() > 1 ? ",[" : "[") + number(point.x) + "," + number(point.y) + "]";
    return json + "]";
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
// "launch":"aimed",(each rule of hp_rules by its key),"seed":4|null,"note":".."}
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
    for (const records::GeometryField *field : textFields())
        member(field->key, quoted(field->text(g)));
    member(records::key::seed, c.seedGiven ? std::to_string(c.seed) : "null");
    member("note", quoted(c.note));
    return answer(json + "}");
}

// The choices of the run an address may name, as JSON, in the order the
// page shows them: [{"key":"precision","names":["single","double"]}, ...],
// each choice's default first.
HP_EXPORT const char *hp_rules()
{
    std::string json = "[";
    for (const records::GeometryField *field : textFields()) {
        if (!field->choices)
            continue; // the deflection, a number
        json += (json.size() > 1 ? ",{" : "{") + std::string("\"key\":\"") +
                std::string(field->key) + "\",\"names\":[";
        const std::vector<std::string> names = field->choices();
        for (size_t i = 0; i < names.size(); ++i)
            json += (i ? ",\"" : "\"") + names[i] + "\"";
        json += "]}";
    }
    return answer(json + "]");
}

// Each field of a run's record with its unit and meaning, from the record's
// table of fields, as JSON: {"count":{"unit":"discs","meaning":"..."}, ...}.
// The page says what its numbers mean in these words, written as they are:
constexpr bool needsEscape(std::string_view text)
{
    return text.find_first_of("\"\\") != text.npos;
}
static_assert(std::ranges::none_of(records::kRecordFields,
                                   [](const records::RecordField &field) {
                                       return needsEscape(field.unit) || needsEscape(field.meaning);
                                   }),
              "a field's unit or meaning needs a JSON escape");
HP_EXPORT const char *hp_fields()
{
    std::string json;
    for (const records::RecordField &field : records::kRecordFields) {
        json += json.empty() ? "{\"" : ",\"";
        json += field.key;
        json += "\":{\"unit\":\"";
        json += field.unit;
        json += "\",\"meaning\":\"";
        json += field.meaning;
        json += "\"}";
    }
    return answer(json + "}");
}

// Starts the chosen geometry from `seed` with the fast engine: the seed
// placed, nothing else yet. Returns the discs the run places unless cut short.
HP_EXPORT int hp_start(uint32_t seed)
{
    Page &p = page();
    p.growth.reset(); // a run not finished is dropped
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
    p.seed = seed;
    p.seconds = 0;
    p.random = std::make_unique<aggregation::RandomSource>(seed);
    p.drawing = std::make_unique<BatchDrawing>();
    p.growth = p.doubles ? std::make_unique<aggregation::Growth>(options, p.store64, p.workspace,
                                                                 *p.random, *p.drawing)
                         : std::make_unique<aggregation::Growth>(options, p.store, p.workspace,
                                                                 *p.random, *p.drawing);
    p.stats = p.growth->stats();
    return p.growth->target();
}

// Places up to `discs` more discs of the run started, handing them to
// Module.onBatch before it returns; the number placed.
HP_EXPORT int hp_step(int discs)
{
    Page &p = page();
    if (!p.growth)
        return 0;
    const auto start = std::chrono::steady_clock::now();
    const int placed = p.growth->placeUpTo(discs);
    p.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    p.drawing->flush();
    p.stats = p.growth->stats();
    return placed;
}

// Whether the run started has ended: all its discs placed, or the launch
// circle reached (hp_reached_launch_circle).
HP_EXPORT int hp_done()
{
    return !page().growth || page().growth->done() ? 1 : 0;
}

// Ends the run started where it stands (all of it, or as far as it came
// when stopped) and measures it: its record, hash and CSV are then the last
// run's, as the tool's run of that many discs. Returns the discs placed.
HP_EXPORT int hp_finish()
{
    Page &p = page();
    if (!p.growth)
        return p.stats.count;
    p.stats = p.growth->stats();
    const bool whole = p.growth->done(); // not stopped by the reader
    p.growth.reset();
    p.drawing.reset();
    p.random.reset();
    const auto engine = aggregation::Engine::Fast;
    const records::MeasuredRun made = p.doubles
                                          ? records::measureRun(p.seed, engine, p.stats, p.seconds,
                                                                grown(p.store64, p.stats.count))
                                          : records::measureRun(p.seed, engine, p.stats, p.seconds,
                                                                grown(p.store, p.stats.count));
    p.record = records::recordJson(made.record, records::Profile::Include);
    p.hash = aggregation::stateHashText(made.record.stateHash);
    // Kept as its line reads back, as summarize reads it.
    records::RunRecord kept;
    std::string problem;
    if (p.collecting && whole && records::readRecord(p.record, kept, problem))
        p.ensemble.push_back(kept);
    return p.stats.count;
}

// The run growing, or the last one, measured as it stands by the same
// measures as its record, for the plots that follow it, under the record's
// keys: {"count":..,"attempts":..,"unreachable":..,"max_distance":..,
// "rg_curve":[[N,Rg],..],"d_growth":..|null,"d_growth_fit_se":..|null,
// "local_slope_mass_radius":[[r,slope],..],"growth_intercept":..|null}, the
// curves as pairs. The growth fit is ln N against ln Rg; its intercept is
// the page's own, to draw the fitted line.
HP_EXPORT const char *hp_live()
{
    namespace key = records::key;
    const Page &p = page();
    std::string json;
    const auto member = [&json](std::string_view key, const std::string &value) {
        json += json.empty() ? "{\"" : ",\"";
        json += key;
        json += "\":" + value;
    };
    // Before the first disc (and before any run): no distance, no curves.
    const auto measured = [&](std::string maxDistance, const std::optional<analysis::LineFit> &fit,
                              const std::vector<analysis::CurvePoint> &rgCurve,
                              const std::vector<analysis::CurvePoint> &localSlope) {
        const auto fitted = [&fit](double analysis::LineFit::*part) {
            return fit ? number((*fit).*part) : "null";
        };
        member(key::count, std::to_string(p.stats.count));
        member(key::attempts, std::to_string(p.stats.attempts));
        member(key::unreachable, std::to_string(p.stats.unreachable));
        member(key::maxDistance, maxDistance);
        member(key::rgCurve, pairs(rgCurve));
        member(key::dGrowth, fitted(&analysis::LineFit::slope));
        member(key::dGrowthFitSe, fitted(&analysis::LineFit::slopeSe));
        member(key::localSlopeMassRadius, pairs(localSlope));
        member("growth_intercept", fitted(&analysis::LineFit::intercept));
        return answer(json + "}");
    };
    const auto measure = [&](auto discs) {
        const analysis::LogLogCurve growth = analysis::growth(discs);
        return measured(number(analysis::maxDistance(discs)), growth.fit,
                        analysis::rgCurve(growth),
                        analysis::localSlopeMassRadius(discs, p.stats.radius));
    };
    if (p.stats.count == 0)
        return measured("0", std::nullopt, {}, {});
    return p.doubles ? measure(grown(p.store64, p.stats.count))
                     : measure(grown(p.store, p.stats.count));
}

// Grow 10: from now on each finished run's record is kept (or, with 0, none
// is), starting with none.
HP_EXPORT void hp_ensemble_clear(int collect)
{
    page().ensemble.clear();
    page().collecting = collect != 0;
}

// The runs kept, summarized as haftperlen-cli summarize summarizes their
// records: its line, or an empty string for no runs. `seconds` is the wall
// time they took.
HP_EXPORT const char *hp_ensemble_summary(double seconds)
{
    const Page &p = page();
    if (p.ensemble.empty())
        return answer("");
    const records::RunRecord &first = p.ensemble.front();
    aggregation::Geometry geometry = first.geometry();
    return answer(records::summaryJson(first.entry, geometry, p.ensemble, seconds));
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
