// SPDX-License-Identifier: GPL-3.0-or-later
// The extension behind the Python package: runs grown by the model the tool
// uses, handed to NumPy without a copy, and their records and summaries in
// the tool's own JSON.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "aggregation/geometry.h"
#include "aggregation/run.h"
#include "aggregation/state_hash.h"
#include "analysis/measures.h"
#include "ensemble/cpus.h"
#include "ensemble/runner.h"
#include "records/geometry_choice.h"
#include "records/groups.h"
#include "records/run_record.h"
#include "records/summary.h"

namespace py = pybind11;

namespace {

using aggregation::Geometry;
using aggregation::Precision;

constexpr int64_t kLastSeed = 0xFFFFFFFF;

[[noreturn]] void refuse(const std::string &message)
{
    throw py::value_error(message);
}

// A whole number in min..max from a Python int; bool and float are refused,
// as the tool refuses "1.0" and "true".
int64_t wholeNumber(py::handle value, const char *name, int64_t min, int64_t max)
{
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw py::type_error(std::string(name) + " must be an int, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || number < min || number > max)
        refuse(std::string(name) + ": " + std::string(py::str(value)) + " is not in " +
               std::to_string(min) + ".." + std::to_string(max));
    return number;
}

std::optional<int64_t> optionalNumber(py::handle value, const char *name, int64_t min, int64_t max)
{
    if (value.is_none())
        return std::nullopt;
    return wholeNumber(value, name, min, max);
}

std::string text(py::handle value, const char *name)
{
    if (!py::isinstance<py::str>(value))
        throw py::type_error(std::string(name) + " must be a str, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    return value.cast<std::string>();
}

// Degrees as the tool reads them (records::deflectionFromText): an int or
// a str as written, a float by its shortest repr, so 12.34 is "12.34" and
// 1e-05 is refused as the tool refuses "1e-05".
std::string degreesText(py::handle value)
{
    if (PyBool_Check(value.ptr()) ||
        !(PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()) || PyUnicode_Check(value.ptr())))
        throw py::type_error("deflection must be a number of degrees or a str, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    return PyFloat_Check(value.ptr()) ? std::string(py::repr(value)) : std::string(py::str(value));
}

// What one grow() or ensemble() call asks for, checked as the tool checks
// its command line.
struct Request {
    std::optional<int> entry; // the entry the geometry is, if any
    Geometry geometry;
    aggregation::Engine engine = aggregation::Engine::Fast;
    int32_t limit = 0;
};

Request request(py::handle entry, py::handle count, py::handle radius, py::handle launchRadius,
                py::handle deflection, py::handle precision, py::handle engine, py::handle limit)
{
    Request r;
    // Types here; values and the geometry by the tool's rule.
    records::GeometryAsked asked;
    asked.entry = optionalNumber(entry, "entry", INT64_MIN, INT64_MAX);
    asked.count = optionalNumber(count, "count", INT64_MIN, INT64_MAX);
    asked.radius = optionalNumber(radius, "radius", INT64_MIN, INT64_MAX);
    asked.launchRadius = optionalNumber(launchRadius, "launch_radius", INT64_MIN, INT64_MAX);
    if (!deflection.is_none())
        asked.deflection = degreesText(deflection);
    if (!precision.is_none())
        asked.precision = text(precision, "precision");
    const std::string engineText = text(engine, "engine");
    const auto e = aggregation::engineFromName(engineText);
    if (!e)
        refuse("engine: " + engineText + " not in {fast,literal}");
    r.engine = *e;
    auto chosen = records::chooseGeometry(asked, records::kPythonNames);
    if (const std::string *refused = std::get_if<std::string>(&chosen))
        refuse(*refused);
    const Geometry g = std::get<Geometry>(chosen);
    if (const auto n = optionalNumber(limit, "limit", INT64_MIN, INT64_MAX)) {
        if (*n < 1 || *n > g.count)
            refuse("limit: " + std::to_string(*n) + " not in 1.." + std::to_string(g.count) +
                   (aggregation::entryOf(g)
                        ? " for entry " + std::to_string(*aggregation::entryOf(g))
                        : std::string()));
        r.limit = static_cast<int32_t>(*n);
    }
    r.geometry = g;
    r.entry = aggregation::entryOf(g);
    return r;
}

aggregation::RunOptions runOptions(const Request &r)
{
    aggregation::RunOptions options;
    options.entry = r.entry.value_or(0);
    options.geometry = r.geometry;
    options.engine = r.engine;
    options.limit = r.limit;
    return options;
}

// A run the model refuses comes back empty: say so rather than hand over a
// seed alone.
void checkGrown(const Request &r, const aggregation::RunStats &stats)
{
    if (stats.geometry != r.geometry)
        refuse("the model grows no run of this geometry");
    if (stats.reachedLaunchCircle)
        refuse("the cluster reached the launch circle after " + std::to_string(stats.count) +
               " discs; give a larger launch_radius");
}

std::string hex(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// One finished run. It owns its store, which `discs` views without a copy.
struct Run {
    Request request;
    uint32_t seed = 0;
    aggregation::RunStats stats;
    double seconds = 0.0;
    std::vector<aggregation::TPERLE> store;     // single precision
    std::vector<aggregation::TPERLE64> store64; // double precision
    std::optional<std::string> recordLine;      // made on demand, or by the ensemble's worker

    size_t discCount() const { return static_cast<size_t>(stats.count) + 1; }
    bool isDouble() const { return request.geometry.precision == Precision::Double; }

    uint64_t stateHash() const
    {
        if (!isDouble())
            return aggregation::stateHash(std::span(store).first(discCount()), stats);
        return aggregation::stateHash(std::span(store64).first(discCount()), stats);
    }

    const std::string &record()
    {
        if (!recordLine) {
            py::gil_scoped_release release;
            recordLine =
                isDouble()
                    ? makeLine(*this,
                               std::span<const aggregation::TPERLE64>(store64).first(discCount()))
                    : makeLine(*this,
                               std::span<const aggregation::TPERLE>(store).first(discCount()));
        }
        return *recordLine;
    }

    template <class Disc> static std::string makeLine(const Run &run, std::span<const Disc> discs)
    {
        const analysis::Analysis measured = analysis::analyse(discs, run.stats.radius);
        return records::recordJson(records::makeRecord(run.seed, run.request.engine, run.stats,
                                                       run.seconds, discs, measured),
                                   records::Profile::Include);
    }
};

std::shared_ptr<Run> grow(py::object entry, py::object seed, py::object count, py::object radius,
                          py::object launchRadius, py::object deflection, py::object precision,
                          py::object engine, py::object limit)
{
    auto run = std::make_shared<Run>();
    run->request =
        request(entry, count, radius, launchRadius, deflection, precision, engine, limit);
    run->seed = static_cast<uint32_t>(wholeNumber(seed, "seed", 0, kLastSeed));
    const aggregation::RunOptions options = runOptions(run->request);
    const size_t size = static_cast<size_t>(run->request.geometry.count) + 1;
    {
        py::gil_scoped_release release;
        aggregation::Workspace workspace;
        aggregation::RandomSource random(run->seed);
        aggregation::NullDrawing nothing;
        const auto started = std::chrono::steady_clock::now();
        try {
            if (run->isDouble()) {
                run->store64.resize(size);
                run->stats = aggregation::run(options, run->store64, workspace, random, nothing);
            } else {
                run->store.resize(size);
                run->stats = aggregation::run(options, run->store, workspace, random, nothing);
            }
        } catch (const std::logic_error &e) {
            // A run that fails for want of its geometry.
            py::gil_scoped_acquire acquire;
            refuse(e.what());
        }
        run->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    checkGrown(run->request, run->stats);
    return run;
}

py::array discs(py::object self)
{
    Run &run = self.cast<Run &>();
    const auto rows = static_cast<py::ssize_t>(run.discCount());
    // X and Y of each record, a record apart; the run object keeps the store.
    py::array view =
        run.isDouble()
            ? py::array(py::dtype::of<double>(), {rows, py::ssize_t{2}},
                        {py::ssize_t{sizeof(aggregation::TPERLE64)}, py::ssize_t{sizeof(double)}},
                        &run.store64.data()->X, self)
            : py::array(py::dtype::of<float>(), {rows, py::ssize_t{2}},
                        {py::ssize_t{sizeof(aggregation::TPERLE)}, py::ssize_t{sizeof(float)}},
                        &run.store.data()->X, self);
    // The discs are the run: its hash and record describe them as grown.
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return view;
}

// An ensemble's runs, grown by ensemble::runAll on a thread of its own and
// handed to Python in seed order as they come.
class Ensemble {
public:
    Ensemble(Request request, uint32_t firstSeed, uint32_t runs, int jobs)
        : m_request(std::move(request)), m_firstSeed(firstSeed), m_runs(runs), m_jobs(jobs)
    {
    }
    ~Ensemble() { stop(); }

    void start()
    {
        ensemble::Plan plan;
        plan.options = runOptions(m_request);
        plan.firstSeed = m_firstSeed;
        plan.runs = m_runs;
        plan.jobs = m_jobs;
        plan.cancel = &m_cancel;
        m_driver = std::thread([this, plan] { drive(plan); });
    }

    // The next run, or nothing at the end. Signals are looked at while
    // waiting, so that Ctrl+C stops the ensemble between runs.
    std::shared_ptr<Run> next()
    {
        if (m_closed)
            return nullptr;
        std::shared_ptr<Run> run;
        for (;;) {
            {
                py::gil_scoped_release release;
                std::unique_lock lock(m_mutex);
                m_changed.wait_for(lock, std::chrono::milliseconds(50),
                                   [&] { return !m_ready.empty() || m_finished; });
                if (!m_ready.empty()) {
                    run = std::move(m_ready.front());
                    m_ready.pop_front();
                } else if (m_finished) {
                    break;
                }
            }
            if (run) {
                m_changed.notify_all();
                return run;
            }
            if (PyErr_CheckSignals() != 0) {
                py::error_already_set interrupted; // taken before the wait for the driver
                stop();
                throw interrupted;
            }
        }
        stop();
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
        return nullptr;
    }

    // Ends the runs under way and waits for the driver.
    void stop()
    {
        m_closed = true;
        if (!m_driver.joinable())
            return;
        {
            // Under the lock, so that a delivery about to wait sees it; the
            // runs waiting are not wanted either.
            std::lock_guard lock(m_mutex);
            m_cancel.store(true);
            m_ready.clear();
        }
        m_changed.notify_all();
        py::gil_scoped_release release;
        m_driver.join();
    }

private:
    void drive(const ensemble::Plan &plan)
    {
        const Request request = m_request;
        auto work = [&](const ensemble::Run &grown) {
            auto run = std::make_shared<Run>();
            run->request = request;
            run->seed = grown.seed;
            run->stats = grown.stats;
            run->seconds = grown.seconds;
            // The worker's store is used again for its next run.
            if (run->isDouble()) {
                run->store64.assign(grown.discs64.begin(), grown.discs64.end());
                run->recordLine = Run::makeLine(*run, grown.discs64);
            } else {
                run->store.assign(grown.discs.begin(), grown.discs.end());
                run->recordLine = Run::makeLine(*run, grown.discs);
            }
            return run;
        };
        auto deliver = [&](uint32_t, std::shared_ptr<Run> &&run) {
            std::unique_lock lock(m_mutex);
            // At most a few runs wait for Python to take them.
            m_changed.wait(lock, [&] {
                return m_ready.size() < static_cast<size_t>(2 * m_jobs + 2) || m_cancel.load();
            });
            if (m_cancel.load())
                return false;
            m_ready.push_back(std::move(run));
            m_changed.notify_all();
            return true;
        };
        std::exception_ptr failure;
        try {
            const ensemble::Outcome outcome =
                ensemble::runAll<std::shared_ptr<Run>>(plan, work, deliver);
            failure = outcome.failure;
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        m_failure = failure;
        m_finished = true;
        m_changed.notify_all();
    }

    const Request m_request;
    const uint32_t m_firstSeed;
    const uint32_t m_runs;
    const int m_jobs;
    std::atomic<bool> m_cancel{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Run>> m_ready;
    bool m_finished = false;
    std::exception_ptr m_failure;
    std::thread m_driver;
    bool m_closed = false; // by Python: no more runs come
};

std::shared_ptr<Ensemble> makeEnsemble(py::object entry, py::object seed, py::object runs,
                                       py::object jobs, py::object count, py::object radius,
                                       py::object launchRadius, py::object deflection,
                                       py::object precision, py::object engine, py::object limit)
{
    Request r = request(entry, count, radius, launchRadius, deflection, precision, engine, limit);
    const int64_t first = wholeNumber(seed, "seed", 0, kLastSeed);
    const int64_t n = wholeNumber(runs, "runs", 1, kLastSeed);
    const int64_t threads =
        jobs.is_none() ? ensemble::availableCpus() : wholeNumber(jobs, "jobs", 1, 1024);
    if (first + n - 1 > kLastSeed)
        refuse("seed " + std::to_string(first) + " with runs " + std::to_string(n) +
               " passes seed 4294967295");
    auto e = std::make_shared<Ensemble>(std::move(r), static_cast<uint32_t>(first),
                                        static_cast<uint32_t>(n), static_cast<int>(threads));
    e->start();
    return e;
}

// The summary `haftperlen-cli summarize` prints for these record lines,
// with its checks; warnings come back beside it.
py::tuple summarize(const std::vector<std::string> &lines,
                    std::optional<std::pair<double, double>> fitRange)
{
    analysis::FitRange range;
    if (fitRange) {
        if (!std::isfinite(fitRange->first) || !std::isfinite(fitRange->second) ||
            !(fitRange->first > 0.0) || !(fitRange->first < fitRange->second))
            refuse("fit_range: (" + py::str(py::cast(*fitRange)).cast<std::string>() +
                   ") is not (RMIN, RMAX) in units of the disc radius with 0 < RMIN < RMAX");
        range = {fitRange->first, fitRange->second};
    }
    records::RecordGroups groups;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string place = "record " + std::to_string(i + 1);
        records::RunRecord record;
        std::string error;
        if (!records::readRecord(lines[i], record, error))
            refuse(place + ": not a run's record: " + error);
        if (const std::string repeated = groups.add(std::move(record), place); !repeated.empty())
            refuse(place + ": " + repeated);
    }
    if (groups.empty())
        refuse("no runs in the records");
    py::list summaries;
    std::vector<std::string> warnings;
    for (const records::RecordGroups::Summary &summary : groups.summaries(range)) {
        summaries.append(summary.json);
        warnings.insert(warnings.end(), summary.warnings.begin(), summary.warnings.end());
    }
    return py::make_tuple(summaries, warnings);
}

// Empty when `line` is a run's record as the tool writes it; else why not.
std::string recordProblem(const std::string &line)
{
    records::RunRecord record;
    std::string error;
    return records::readRecord(line, record, error) ? std::string() : error;
}

} // namespace

PYBIND11_MODULE(_haftperlen, m)
{
    m.doc() = "The growth, its records and summaries, as haftperlen-cli makes them.";

    py::class_<Run, std::shared_ptr<Run>>(m, "Run", "One finished run; see haftperlen.grow.")
        .def_property_readonly("discs", &discs,
                               "The seed and the placed discs, shape (n + 1, 2): x and y in "
                               "model pixels, float32 (float64 in double precision), read-only, "
                               "a view of the run's own store.")
        .def_property_readonly("seed", [](const Run &r) { return r.seed; })
        .def_property_readonly(
            "entry", [](const Run &r) { return r.request.entry; },
            "The entry this geometry is, or None.")
        .def_property_readonly(
            "count", [](const Run &r) { return r.stats.count; }, "Discs placed after the seed.")
        .def_property_readonly("radius", [](const Run &r) { return r.stats.radius; })
        .def_property_readonly("launch_radius",
                               [](const Run &r) { return r.request.geometry.launchRadius; })
        .def_property_readonly(
            "deflection", [](const Run &r) { return r.request.geometry.deflection / 100.0; },
            "The largest deflection, in degrees.")
        .def_property_readonly("precision",
                               [](const Run &r) {
                                   return std::string(
                                       aggregation::precisionName(r.request.geometry.precision));
                               })
        .def_property_readonly(
            "engine",
            [](const Run &r) { return std::string(aggregation::engineName(r.request.engine)); })
        .def_property_readonly(
            "attempts", [](const Run &r) { return r.stats.attempts; },
            "Every launch drawn, misses included.")
        .def_property_readonly(
            "unreachable", [](const Run &r) { return r.stats.unreachable; },
            "Launches that reached a disc but could never stick.")
        .def_property_readonly(
            "state_hash", [](const Run &r) { return hex(r.stateHash()); },
            "The run's fingerprint, as the tool's records write it.")
        .def_property_readonly(
            "seconds", [](const Run &r) { return r.seconds; }, "The growth alone, in seconds.")
        .def("_record_line", &Run::record)
        .def("__repr__", [](const Run &r) {
            return "<haftperlen.Run seed=" + std::to_string(r.seed) +
                   " count=" + std::to_string(r.stats.count) + " state_hash=" + hex(r.stateHash()) +
                   ">";
        });

    py::class_<Ensemble, std::shared_ptr<Ensemble>>(m, "Ensemble",
                                                    "Runs in seed order; see haftperlen.ensemble.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__",
             [](Ensemble &e) {
                 std::shared_ptr<Run> run = e.next();
                 if (!run)
                     throw py::stop_iteration();
                 return run;
             })
        .def("close", &Ensemble::stop, "Stops the runs under way; no more runs come.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Ensemble &e, py::args) { e.stop(); });

    m.def("grow", &grow, py::arg("entry") = py::none(), py::kw_only(), py::arg("seed"),
          py::arg("count") = py::none(), py::arg("radius") = py::none(),
          py::arg("launch_radius") = py::none(), py::arg("deflection") = py::none(),
          py::arg("precision") = py::none(), py::arg("engine") = "fast",
          py::arg("limit") = py::none());
    m.def("ensemble", &makeEnsemble, py::arg("entry") = py::none(), py::kw_only(), py::arg("seed"),
          py::arg("runs"), py::arg("jobs") = py::none(), py::arg("count") = py::none(),
          py::arg("radius") = py::none(), py::arg("launch_radius") = py::none(),
          py::arg("deflection") = py::none(), py::arg("precision") = py::none(),
          py::arg("engine") = "fast", py::arg("limit") = py::none());
    m.def("summarize_lines", &summarize, py::arg("lines"), py::arg("fit_range") = py::none());
    m.def("record_problem", &recordProblem, py::arg("line"));
}
