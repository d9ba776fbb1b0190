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
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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

std::string typeName(py::handle value)
{
    return py::str(py::type::handle_of(value).attr("__name__"));
}

// A whole number in min..max from what operator.index takes (an int, a NumPy
// integer); bool (NumPy's too) and float are refused, as the tool refuses
// "1.0" and "true".
int64_t wholeNumber(py::handle value, const char *name, int64_t min, int64_t max)
{
    const std::string_view type = Py_TYPE(value.ptr())->tp_name;
    if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr()) || type == "numpy.bool_" ||
        type == "numpy.bool")
        throw py::type_error(std::string(name) + " must be an int, not " + typeName(value));
    const py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number)
        throw py::error_already_set();
    int overflow = 0;
    const long long whole = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || whole < min || whole > max)
        refuse(std::string(name) + ": " + std::string(py::str(number)) + " is not in " +
               std::to_string(min) + ".." + std::to_string(max));
    return whole;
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

// A sticking probability: an int or a float, never a bool.
std::optional<double> optionalProbability(py::handle value)
{
    if (value.is_none())
        return std::nullopt;
    if (PyBool_Check(value.ptr()) || !(PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr())))
        throw py::type_error("stick must be a number, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    return value.cast<double>();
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
                py::handle deflection, py::handle precision, py::handle engine, py::handle limit,
                py::handle contact, py::handle launch, py::handle motion, py::handle stick)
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
    if (!contact.is_none())
        asked.contact = text(contact, "contact");
    if (!launch.is_none())
        asked.launch = text(launch, "launch");
    if (!motion.is_none())
        asked.motion = text(motion, "motion");
    asked.stick = optionalProbability(stick);
    const std::string engineText = text(engine, "engine");
    const auto e = aggregation::fromName<aggregation::Engine>(engineText);
    if (!e)
        refuse(aggregation::notAChoice<aggregation::Engine>("engine", engineText));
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

// A run that reached the launch circle, in grow() and in ensemble() alike.
[[noreturn]] void refuseLaunchCircle(uint32_t seed, int32_t count)
{
    refuse("the run of seed " + std::to_string(seed) +
           ": the cluster reached the launch circle after " + std::to_string(count) +
           " discs; give a larger launch_radius");
}

// A run the model refuses comes back empty: say so rather than hand over a
// seed alone.
void checkGrown(const Request &r, uint32_t seed, const aggregation::RunStats &stats)
{
    if (stats.geometry != r.geometry)
        refuse("the model grows no run of this geometry");
    if (stats.reachedLaunchCircle)
        refuseLaunchCircle(seed, stats.count);
}

// Looks at Python's signals every few hundredths of a second of a growth
// that runs without the GIL. A signal's handler that raises (Ctrl+C's
// KeyboardInterrupt) leaves its exception set on this thread and stops the
// run at its next placement; the caller raises it once the run has ended.
class SignalWatch final : public aggregation::Drawing {
public:
    explicit SignalWatch(std::atomic<bool> &cancel) : m_cancel(cancel) {}
    void clear() override {}
    void seedDisc(int32_t) override {}
    void particleDisc(float, float, int32_t) override
    {
        // The clock only every few discs: a placement takes about a microsecond.
        if (++m_placed % 16 != 0 || m_raised)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_looked < std::chrono::milliseconds(20))
            return;
        m_looked = now;
        py::gil_scoped_acquire acquire;
        if (PyErr_CheckSignals() != 0) {
            m_raised = true;
            m_cancel.store(true);
        }
    }
    // With the GIL held again: what a handler raised.
    void raiseIfSignalled() const
    {
        if (m_raised)
            throw py::error_already_set();
    }

private:
    std::atomic<bool> &m_cancel;
    uint64_t m_placed = 0;
    bool m_raised = false;
    std::chrono::steady_clock::time_point m_looked = std::chrono::steady_clock::now();
};

// One finished run. It owns its store, which `discs` views without a copy.
struct Run {
    Request request;
    uint32_t seed = 0;
    aggregation::RunStats stats;
    double seconds = 0.0;
    std::vector<aggregation::TPERLE> store;     // single precision
    std::vector<aggregation::TPERLE64> store64; // double precision
    std::optional<std::string> recordLine;      // made on demand, or by the ensemble's worker
    std::mutex recordMutex;                     // two threads asking for the record make it once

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
        // The GIL goes first, so that a thread holding the lock can take it back.
        py::gil_scoped_release release;
        std::lock_guard lock(recordMutex);
        if (!recordLine) {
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
        return records::recordJson(
            records::measureRun(run.seed, run.request.engine, run.stats, run.seconds, discs).record,
            records::Profile::Include);
    }
};

std::shared_ptr<Run> grow(py::object entry, py::object seed, py::object count, py::object radius,
                          py::object launchRadius, py::object deflection, py::object precision,
                          py::object engine, py::object limit, py::object contact,
                          py::object launch, py::object motion, py::object stick)
{
    auto run = std::make_shared<Run>();
    run->request = request(entry, count, radius, launchRadius, deflection, precision, engine, limit,
                           contact, launch, motion, stick);
    run->seed = static_cast<uint32_t>(wholeNumber(seed, "seed", 0, kLastSeed));
    aggregation::RunOptions options = runOptions(run->request);
    std::atomic<bool> cancel{false};
    options.cancel = &cancel;
    SignalWatch signals(cancel);
    {
        py::gil_scoped_release release;
        aggregation::Workspace workspace;
        aggregation::RandomSource random(run->seed);
        const auto started = std::chrono::steady_clock::now();
        try {
            // A store for the discs the run can place: a limit's, not the count's.
            if (run->isDouble()) {
                run->store64 = ensemble::storeFor<aggregation::TPERLE64>(options);
                run->stats = aggregation::run(options, run->store64, workspace, random, signals);
            } else {
                run->store = ensemble::storeFor<aggregation::TPERLE>(options);
                run->stats = aggregation::run(options, run->store, workspace, random, signals);
            }
        } catch (const std::logic_error &e) {
            // A run that fails for want of its geometry.
            py::gil_scoped_acquire acquire;
            refuse(e.what());
        }
        run->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    signals.raiseIfSignalled();
    checkGrown(run->request, run->seed, run->stats);
    return run;
}

// A run as pickle keeps it: its request, statistics, rules and discs (x and
// y in the machine's byte order, last); the record is made again from them.
// Version 2 added the contact and launch rules, 3 the motion and the
// sticking probability.
constexpr int kStateVersion = 3;

py::tuple runState(const Run &r)
{
    const Geometry &g = r.request.geometry;
    const size_t n = r.discCount();
    std::string xy;
    if (r.isDouble()) {
        std::vector<double> values;
        for (size_t i = 0; i < n; ++i)
            values.insert(values.end(), {r.store64[i].X, r.store64[i].Y});
        xy.assign(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(double));
    } else {
        std::vector<float> values;
        for (size_t i = 0; i < n; ++i)
            values.insert(values.end(), {r.store[i].X, r.store[i].Y});
        xy.assign(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(float));
    }
    return py::make_tuple(kStateVersion, g.count, g.radius, g.launchRadius, g.deflection,
                          static_cast<int>(g.precision), static_cast<int>(r.request.engine),
                          r.request.limit, r.seed, r.stats.count, r.stats.attempts,
                          r.stats.unreachable, r.seconds, static_cast<int>(g.contact),
                          static_cast<int>(g.launch), static_cast<int>(g.motion), g.stick,
                          py::bytes(xy));
}

std::shared_ptr<Run> runFromState(const py::tuple &state)
{
    if (state.size() != 18 || state[0].cast<int>() != kStateVersion)
        refuse("not the state of a pickled Run of this version");
    auto run = std::make_shared<Run>();
    Geometry g{state[1].cast<int32_t>(), state[2].cast<int32_t>(), state[3].cast<int32_t>(),
               state[4].cast<int32_t>(), static_cast<Precision>(state[5].cast<int>())};
    const int contact = state[13].cast<int>(), launch = state[14].cast<int>();
    if (contact < 0 || contact > 1 || launch < 0 || launch > 1)
        refuse("not the state of a pickled Run: not a contact or launch rule");
    g.contact = static_cast<aggregation::Contact>(contact);
    g.launch = static_cast<aggregation::LaunchRule>(launch);
    const int motion = state[15].cast<int>();
    if (motion < 0 || motion > 1)
        refuse("not the state of a pickled Run: not a motion");
    g.motion = static_cast<aggregation::Motion>(motion);
    g.stick = state[16].cast<double>();
    run->request.geometry = g;
    run->request.entry = aggregation::entryOf(g);
    run->request.engine = static_cast<aggregation::Engine>(state[6].cast<int>());
    run->request.limit = state[7].cast<int32_t>();
    run->seed = state[8].cast<uint32_t>();
    run->stats.count = state[9].cast<int32_t>();
    run->stats.radius = g.radius;
    run->stats.geometry = g;
    run->stats.attempts = state[10].cast<uint64_t>();
    run->stats.unreachable = state[11].cast<uint64_t>();
    run->seconds = state[12].cast<double>();
    const int precision = state[5].cast<int>();
    const int engine = state[6].cast<int>();
    if (precision < 0 || precision > 1 || engine < 0 || engine > 1 ||
        !aggregation::geometryProblem(g).empty() || run->stats.count < 0 ||
        run->stats.count > g.count)
        refuse("not the state of a pickled Run: not a run's geometry or count");
    const std::string xy = state[17].cast<std::string>();
    const size_t n = run->discCount();
    const size_t size = run->isDouble() ? sizeof(double) : sizeof(float);
    if (xy.size() != 2 * n * size)
        refuse("not the state of a pickled Run: its discs are not its count's");
    if (run->isDouble()) {
        std::vector<double> values(2 * n);
        std::memcpy(values.data(), xy.data(), xy.size());
        run->store64.resize(n);
        for (size_t i = 0; i < n; ++i)
            run->store64[i] = {values[2 * i], values[2 * i + 1], false, 0.0};
    } else {
        std::vector<float> values(2 * n);
        std::memcpy(values.data(), xy.data(), xy.size());
        run->store.resize(n);
        for (size_t i = 0; i < n; ++i)
            run->store[i] = {values[2 * i], values[2 * i + 1], false, 0.0f};
    }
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
// handed to Python in seed order as they come. Any number of Python threads
// may take runs from it: each run goes to one of them, and each of them
// wakes at the end, on close() or on a failure.
class Ensemble {
public:
    Ensemble(Request request, uint32_t firstSeed, uint32_t runs, int jobs)
        : m_request(std::move(request)), m_firstSeed(firstSeed), m_runs(runs), m_jobs(jobs)
    {
    }
    // With the GIL held or not (the last reference may go anywhere).
    ~Ensemble()
    {
        close();
        const bool holdsGil = Py_IsInitialized() && PyGILState_Check();
        if (holdsGil) {
            py::gil_scoped_release release;
            join();
        } else {
            join();
        }
    }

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
        for (;;) {
            std::shared_ptr<Run> run;
            std::exception_ptr failure;
            bool ended = false;
            {
                py::gil_scoped_release release;
                std::unique_lock lock(m_mutex);
                m_changed.wait_for(lock, std::chrono::milliseconds(50),
                                   [&] { return !m_ready.empty() || m_finished || m_closed; });
                if (m_closed) {
                    ended = true;
                } else if (!m_ready.empty()) {
                    run = std::move(m_ready.front());
                    m_ready.pop_front();
                } else if (m_finished) {
                    ended = true;
                    // Raised once, by the thread that finds it; the others end.
                    failure = std::exchange(m_failure, nullptr);
                    m_closed = true;
                }
            }
            if (run) {
                m_changed.notify_all(); // room for the driver
                return run;
            }
            if (ended) {
                m_changed.notify_all();
                {
                    py::gil_scoped_release release;
                    join();
                }
                if (failure)
                    raiseFailure(failure);
                return nullptr;
            }
            if (PyErr_CheckSignals() != 0) {
                py::error_already_set interrupted; // taken before the wait for the driver
                stop();
                throw interrupted;
            }
        }
    }

    // Ends the runs under way and waits for the driver; every thread
    // waiting for a run wakes and ends.
    void stop()
    {
        close();
        py::gil_scoped_release release;
        join();
    }

private:
    // No more runs come: the runs under way stop, those waiting are dropped.
    void close()
    {
        {
            // Under the lock, so that a delivery about to wait sees it.
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_cancel.store(true);
            m_ready.clear();
        }
        m_changed.notify_all();
    }

    // Waits for the driver, from whichever thread comes first; the others
    // wait for that one. Without the GIL.
    void join()
    {
        std::lock_guard lock(m_joinMutex);
        if (m_driver.joinable())
            m_driver.join();
    }

    // A run that reached the launch circle fails as in grow(), seed named.
    void raiseFailure(const std::exception_ptr &failure)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const ensemble::LaunchCircleReached &e) {
            refuseLaunchCircle(m_firstSeed + m_delivered, e.count);
        }
    }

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
        uint32_t delivered = 0;
        try {
            const ensemble::Outcome outcome =
                ensemble::runAll<std::shared_ptr<Run>>(plan, work, deliver);
            failure = outcome.failure;
            delivered = outcome.delivered;
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            m_failure = failure;
            m_delivered = delivered;
            m_finished = true;
        }
        m_changed.notify_all();
    }

    const Request m_request;
    const uint32_t m_firstSeed;
    const uint32_t m_runs;
    const int m_jobs;
    std::atomic<bool> m_cancel{false};
    std::mutex m_mutex; // guards what follows up to m_driver
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Run>> m_ready;
    bool m_finished = false; // the driver has ended its runs
    bool m_closed = false;   // no more runs come
    std::exception_ptr m_failure;
    uint32_t m_delivered = 0; // runs the driver handed over
    std::mutex m_joinMutex;
    std::thread m_driver;
};

std::shared_ptr<Ensemble> makeEnsemble(py::object entry, py::object seed, py::object runs,
                                       py::object jobs, py::object count, py::object radius,
                                       py::object launchRadius, py::object deflection,
                                       py::object precision, py::object engine, py::object limit,
                                       py::object contact, py::object launch, py::object motion,
                                       py::object stick)
{
    Request r = request(entry, count, radius, launchRadius, deflection, precision, engine, limit,
                        contact, launch, motion, stick);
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
    if (const records::SweepShape shape = groups.sweep(); !shape.problem.empty())
        refuse(shape.problem);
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
    const std::string kFastName(aggregation::nameOf(aggregation::Engine::Fast));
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
                                       aggregation::nameOf(r.request.geometry.precision));
                               })
        .def_property_readonly(
            "engine",
            [](const Run &r) { return std::string(aggregation::nameOf(r.request.engine)); })
        .def_property_readonly("contact",
                               [](const Run &r) {
                                   return std::string(
                                       aggregation::nameOf(r.request.geometry.contact));
                               })
        .def_property_readonly("launch",
                               [](const Run &r) {
                                   return std::string(
                                       aggregation::nameOf(r.request.geometry.launch));
                               })
        .def_property_readonly("motion",
                               [](const Run &r) {
                                   return std::string(
                                       aggregation::nameOf(r.request.geometry.motion));
                               })
        .def_property_readonly(
            "stick", [](const Run &r) { return r.request.geometry.stick; },
            "The chance that a walker's touch sticks (1 for ballistic runs).")
        .def_property_readonly(
            "attempts", [](const Run &r) { return r.stats.attempts; },
            "Every launch drawn, misses included.")
        .def_property_readonly(
            "unreachable", [](const Run &r) { return r.stats.unreachable; },
            "Launches that reached a disc but could never stick.")
        .def_property_readonly(
            "state_hash", [](const Run &r) { return aggregation::stateHashText(r.stateHash()); },
            "The run's fingerprint, as the tool's records write it.")
        .def_property_readonly(
            "seconds", [](const Run &r) { return r.seconds; }, "The growth alone, in seconds.")
        .def("_record_line", &Run::record)
        .def(py::pickle(&runState, &runFromState))
        .def("__repr__", [](const Run &r) {
            return "<haftperlen.Run seed=" + std::to_string(r.seed) +
                   " count=" + std::to_string(r.stats.count) +
                   " state_hash=" + aggregation::stateHashText(r.stateHash()) + ">";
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
          py::arg("precision") = py::none(), py::arg("engine") = kFastName,
          py::arg("limit") = py::none(), py::arg("contact") = py::none(),
          py::arg("launch") = py::none(), py::arg("motion") = py::none(),
          py::arg("stick") = py::none());
    m.def("ensemble", &makeEnsemble, py::arg("entry") = py::none(), py::kw_only(), py::arg("seed"),
          py::arg("runs"), py::arg("jobs") = py::none(), py::arg("count") = py::none(),
          py::arg("radius") = py::none(), py::arg("launch_radius") = py::none(),
          py::arg("deflection") = py::none(), py::arg("precision") = py::none(),
          py::arg("engine") = kFastName, py::arg("limit") = py::none(),
          py::arg("contact") = py::none(), py::arg("launch") = py::none(),
          py::arg("motion") = py::none(), py::arg("stick") = py::none());
    // Each choice's names, for the stub's test: {"contact": ["nearest", "first"], ...}.
    py::dict choices;
    choices[py::str(aggregation::Names<aggregation::Precision>::kind)] =
        aggregation::namesOf<aggregation::Precision>();
    choices[py::str(aggregation::Names<aggregation::Contact>::kind)] =
        aggregation::namesOf<aggregation::Contact>();
    choices[py::str(aggregation::Names<aggregation::LaunchRule>::kind)] =
        aggregation::namesOf<aggregation::LaunchRule>();
    choices[py::str(aggregation::Names<aggregation::Motion>::kind)] =
        aggregation::namesOf<aggregation::Motion>();
    choices[py::str(aggregation::Names<aggregation::Engine>::kind)] =
        aggregation::namesOf<aggregation::Engine>();
    m.attr("_choices") = choices;
    m.def("summarize_lines", &summarize, py::arg("lines"), py::arg("fit_range") = py::none());
    m.def("record_problem", &recordProblem, py::arg("line"));
}
