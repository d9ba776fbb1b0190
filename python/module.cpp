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
#include <set>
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

// How often a thread waiting for C++ work looks at Python's signals: Ctrl+C
// is answered within about this long.
constexpr std::chrono::milliseconds kSignalLook{20};

// Calls `work` without the GIL and takes the GIL back in this function, never
// in a destructor or a handler: at the interpreter's exit Python ends a
// daemon thread that asks for the GIL by unwinding it, which neither may
// stop. `work` must not touch Python.
template <class Work> auto withoutGil(Work &&work)
{
    using Result = decltype(work());
    PyThreadState *state = PyEval_SaveThread();
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    try {
        if constexpr (std::is_void_v<Result>)
            work();
        else
            result = work(); // a value, never a reference into the work
    } catch (...) {
        failure = std::current_exception();
    }
    PyEval_RestoreThread(state);
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

// Python's bool and NumPy's, which operator.index would take as 0 and 1.
bool isBool(py::handle value)
{
    const std::string_view type = Py_TYPE(value.ptr())->tp_name;
    return PyBool_Check(value.ptr()) || type == "numpy.bool_" || type == "numpy.bool";
}

// A whole number in min..max from what operator.index takes (an int, a NumPy
// integer); bool (NumPy's too) and float are refused, as the tool refuses
// "1.0" and "true".
int64_t wholeNumber(py::handle value, const char *name, int64_t min, int64_t max)
{
    if (!PyIndex_Check(value.ptr()) || isBool(value))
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
        throw py::type_error(std::string(name) + " must be a str, not " + typeName(value));
    std::string t = value.cast<std::string>();
    // Refused, not cut short where C would end the text.
    if (t.find('\0') != std::string::npos)
        refuse(std::string(name) + ": " + std::string(py::repr(value)) + " holds a NUL character");
    return t;
}

// Degrees as the tool reads them (records::deflectionFromText): a whole
// number (a NumPy integer too) or a str as written, a float by its shortest
// repr, so 12.34 is "12.34" and 1e-05 is refused as the tool refuses "1e-05".
std::string degreesText(py::handle value)
{
    if (PyUnicode_Check(value.ptr()))
        return text(value, "deflection");
    if (PyFloat_Check(value.ptr())) // NumPy's float64 too, by the float it is
        return std::string(py::repr(py::float_(PyFloat_AsDouble(value.ptr()))));
    if (isBool(value) || !PyIndex_Check(value.ptr()))
        throw py::type_error("deflection must be a number of degrees or a str, not " +
                             typeName(value));
    const py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number)
        throw py::error_already_set();
    return py::str(number);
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
        withoutGil([&] {
            std::lock_guard lock(recordMutex);
            if (!recordLine)
                recordLine =
                    isDouble()
                        ? makeLine(*this, std::span<const aggregation::TPERLE64>(store64).first(
                                              discCount()))
                        : makeLine(*this,
                                   std::span<const aggregation::TPERLE>(store).first(discCount()));
        });
        return *recordLine; // made once, never changed after
    }

    template <class Disc> static std::string makeLine(const Run &run, std::span<const Disc> discs)
    {
        return records::recordJson(
            records::measureRun(run.seed, run.request.engine, run.stats, run.seconds, discs).record,
            records::Profile::Include);
    }
};

// The growths under way, each by its stop flag: the interpreter's exit stops
// them and waits for their threads to leave the model (see stopAtExit).
class Growths {
public:
    void add(std::atomic<bool> *stop)
    {
        std::lock_guard lock(m_mutex);
        m_running.insert(stop);
    }
    // From the growth's own thread, as its last step.
    void remove(std::atomic<bool> *stop)
    {
        {
            std::lock_guard lock(m_mutex);
            m_running.erase(stop);
        }
        m_changed.notify_all();
    }
    // Without the GIL: the growths end without it.
    void stopAll()
    {
        std::unique_lock lock(m_mutex);
        for (std::atomic<bool> *stop : m_running)
            stop->store(true);
        m_changed.wait(lock, [&] { return m_running.empty(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::atomic<bool> *> m_running;
};
Growths g_growths;

// Grows `run` on a thread of its own while this one waits without the GIL,
// looking at Python's signals every kSignalLook: a signal's handler that
// raises (Ctrl+C's KeyboardInterrupt) stops the growth, and its exception is
// raised once the growth has ended. Python runs signal handlers on its main
// thread only; elsewhere the wait is just a wait.
void growWatched(Run &run, aggregation::RunOptions options)
{
    std::atomic<bool> cancel{false};
    options.cancel = &cancel;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    g_growths.add(&cancel);
    std::thread growth([&] {
        try {
            aggregation::Workspace workspace;
            aggregation::RandomSource random(run.seed);
            aggregation::NullDrawing nothing;
            const auto started = std::chrono::steady_clock::now();
            // A store for the discs the run can place: a limit's, not the count's.
            if (run.isDouble()) {
                run.store64 = ensemble::storeFor<aggregation::TPERLE64>(options);
                run.stats = aggregation::run(options, run.store64, workspace, random, nothing);
            } else {
                run.store = ensemble::storeFor<aggregation::TPERLE>(options);
                run.stats = aggregation::run(options, run.store, workspace, random, nothing);
            }
            run.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
        }
        g_growths.remove(&cancel);
    });
    bool signalled = false;
    try {
        for (;;) {
            const bool finished = withoutGil([&] {
                std::unique_lock lock(mutex);
                return ended.wait_for(lock, kSignalLook, [&] { return done; });
            });
            if (finished)
                break;
            if (!signalled && PyErr_CheckSignals() != 0) {
                signalled = true; // the handler's exception stays set
                cancel.store(true);
            }
        }
    } catch (...) {
        // Unwound while waiting (a daemon thread at exit): the growth ends first.
        cancel.store(true);
        growth.join();
        throw;
    }
    growth.join();
    if (signalled)
        throw py::error_already_set();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::logic_error &e) {
            refuse(e.what()); // a run that fails for want of its geometry
        }
    }
    // Stopped by the interpreter's exit (stopAtExit): no run to hand over.
    if (run.stats.cancelled)
        throw std::runtime_error("the growth was stopped: the interpreter is exiting");
}

std::shared_ptr<Run> grow(py::object entry, py::object seed, py::object count, py::object radius,
                          py::object launchRadius, py::object deflection, py::object precision,
                          py::object engine, py::object limit, py::object contact,
                          py::object launch, py::object motion, py::object stick)
{
    auto run = std::make_shared<Run>();
    run->request = request(entry, count, radius, launchRadius, deflection, precision, engine, limit,
                           contact, launch, motion, stick);
    run->seed = static_cast<uint32_t>(wholeNumber(seed, "seed", 0, kLastSeed));
    growWatched(*run, runOptions(run->request));
    checkGrown(run->request, run->seed, run->stats);
    return run;
}

// A run as pickle keeps it: its request, statistics, rules and discs (x and
// y in the machine's byte order, last); the record is made again from them.
// Version 2 added the contact and launch rules, 3 the motion and the
// sticking probability.
constexpr int kStateVersion = 3;
constexpr size_t kStateSize = 18;
// Version 2's state, read as a ballistic run that sticks at every touch.
constexpr int kBallisticStateVersion = 2;
constexpr size_t kBallisticStateSize = 16;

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

[[noreturn]] void refuseState(const std::string &why)
{
    refuse("not the state of a pickled Run: " + why);
}

// One whole number of a state, a Python int (never a bool) in min..max.
uint64_t stateNumber(const py::tuple &state, size_t at, const char *name, uint64_t min,
                     uint64_t max)
{
    const py::handle value = state[at];
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        refuseState(std::string(name) + " is of type " + typeName(value) + ", not int");
    int overflow = 0;
    const long long whole = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow < 0 || (overflow == 0 && whole < 0))
        refuseState(std::string(name) + " " + std::string(py::str(value)) + " is negative");
    const unsigned long long number = overflow == 0 ? static_cast<unsigned long long>(whole)
                                                    : PyLong_AsUnsignedLongLong(value.ptr());
    if (PyErr_Occurred()) {
        PyErr_Clear();
        refuseState(std::string(name) + " " + std::string(py::str(value)) + " is too large");
    }
    if (number < min || number > max)
        refuseState(std::string(name) + " " + std::to_string(number) + " is not in " +
                    std::to_string(min) + ".." + std::to_string(max));
    return number;
}

// A choice of a state, by its number (the enum's), one of its table's.
template <class Enum> Enum stateChoice(const py::tuple &state, size_t at)
{
    const std::string kind(aggregation::Names<Enum>::kind);
    return static_cast<Enum>(
        stateNumber(state, at, kind.c_str(), 0, std::size(aggregation::Names<Enum>::table) - 1));
}

// A state checked as strictly as a record: what no run can have is refused,
// so that nothing made from it (the record, the measures' grids) can run away.
std::shared_ptr<Run> runFromState(const py::tuple &state)
{
    int overflow = 0;
    const long long version = !state.empty() && PyLong_Check(state[0].ptr())
                                  ? PyLong_AsLongLongAndOverflow(state[0].ptr(), &overflow)
                                  : 0;
    const bool ballistic = version == kBallisticStateVersion && state.size() == kBallisticStateSize;
    if (overflow || !(ballistic || (version == kStateVersion && state.size() == kStateSize)))
        refuse("not the state of a pickled Run of this version");
    const size_t discsAt = ballistic ? kBallisticStateSize - 1 : kStateSize - 1;
    constexpr uint64_t kInt32 = std::numeric_limits<int32_t>::max();
    Geometry g;
    g.count = static_cast<int32_t>(stateNumber(state, 1, "count", 1, aggregation::kMostCount));
    g.radius = static_cast<int32_t>(stateNumber(state, 2, "radius", 1, kInt32));
    g.launchRadius = static_cast<int32_t>(
        stateNumber(state, 3, "launch radius", 1, aggregation::kMostLaunchRadius));
    g.deflection =
        static_cast<int32_t>(stateNumber(state, 4, "deflection", 0, aggregation::kMostDeflection));
    g.precision = stateChoice<Precision>(state, 5);
    g.contact = stateChoice<aggregation::Contact>(state, 13);
    g.launch = stateChoice<aggregation::LaunchRule>(state, 14);
    if (!ballistic) {
        g.motion = stateChoice<aggregation::Motion>(state, 15);
        const py::handle stick = state[16];
        if (!PyFloat_Check(stick.ptr()))
            refuseState("stick is of type " + typeName(stick) + ", not float");
        g.stick = PyFloat_AsDouble(stick.ptr());
    }
    if (const std::string problem = aggregation::geometryProblem(g); !problem.empty())
        refuseState("not a run's geometry: " + problem);
    auto run = std::make_shared<Run>();
    run->request.geometry = g;
    run->request.entry = aggregation::entryOf(g);
    run->request.engine = stateChoice<aggregation::Engine>(state, 6);
    run->request.limit = static_cast<int32_t>(stateNumber(state, 7, "limit", 0, g.count));
    run->seed = static_cast<uint32_t>(stateNumber(state, 8, "seed", 0, kLastSeed));
    // Only a run that placed every disc asked for is a Run.
    const int32_t placed = run->request.limit > 0 ? run->request.limit : g.count;
    run->stats.count = static_cast<int32_t>(stateNumber(state, 9, "count placed", placed, placed));
    run->stats.radius = g.radius;
    run->stats.geometry = g;
    // Each placed disc took one launch; the unreachable ones took others.
    run->stats.attempts = stateNumber(state, 10, "attempts", static_cast<uint64_t>(placed),
                                      std::numeric_limits<uint64_t>::max());
    run->stats.unreachable = stateNumber(state, 11, "unreachable", 0,
                                         run->stats.attempts - static_cast<uint64_t>(placed));
    const py::handle seconds = state[12];
    if (!PyFloat_Check(seconds.ptr()))
        refuseState("seconds is of type " + typeName(seconds) + ", not float");
    run->seconds = PyFloat_AsDouble(seconds.ptr());
    if (!std::isfinite(run->seconds) || run->seconds < 0)
        refuseState("seconds " + std::string(py::repr(seconds)) + " is not a time");
    if (!PyBytes_Check(state[discsAt].ptr()))
        refuseState("its discs are of type " + typeName(state[discsAt]) + ", not bytes");
    const std::string xy = state[discsAt].cast<std::string>();
    const size_t n = run->discCount();
    const size_t size = run->isDouble() ? sizeof(double) : sizeof(float);
    if (xy.size() != 2 * n * size)
        refuseState("its discs are not its count's");
    // The seed at the centre, every disc inside the launch circle.
    const double reach = g.launchRadius;
    auto check = [&](size_t i, double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y) || std::hypot(x, y) > reach ||
            (i == 0 && (x != 0 || y != 0)))
            refuseState("disc " + std::to_string(i) + " lies at (" + std::to_string(x) + ", " +
                        std::to_string(y) + "), " +
                        (i == 0 ? "not at the centre" : "outside the launch circle"));
    };
    if (run->isDouble()) {
        std::vector<double> values(2 * n);
        std::memcpy(values.data(), xy.data(), xy.size());
        run->store64.resize(n);
        for (size_t i = 0; i < n; ++i) {
            check(i, values[2 * i], values[2 * i + 1]);
            run->store64[i] = {values[2 * i], values[2 * i + 1], false, 0.0};
        }
    } else {
        std::vector<float> values(2 * n);
        std::memcpy(values.data(), xy.data(), xy.size());
        run->store.resize(n);
        for (size_t i = 0; i < n; ++i) {
            check(i, values[2 * i], values[2 * i + 1]);
            run->store[i] = {values[2 * i], values[2 * i + 1], false, 0.0f};
        }
    }
    return run;
}

// What pybind11 holds for a Python Run: its Run once one was made, nothing
// for an object of Run.__new__ alone, whose memory pybind11 leaves unmade.
py::detail::value_and_holder heldRun(py::handle self)
{
    auto *instance = reinterpret_cast<py::detail::instance *>(self.ptr());
    return instance->get_value_and_holder(py::detail::get_type_info(typeid(Run)));
}

// The run a Python object holds; a TypeError for one never made.
Run &runOf(py::handle self)
{
    const py::detail::value_and_holder held = heldRun(self);
    if (!held.holder_constructed() || held.value_ptr<Run>() == nullptr)
        throw py::type_error("an empty Run: runs come from haftperlen.grow, haftperlen.ensemble "
                             "or pickle");
    return *held.value_ptr<Run>();
}

// pickle's __setstate__ on an object of Run.__new__: the run of `state`, made
// as pybind11 makes an object's C++ value. Once only: a Run never changes.
void setState(py::handle self, const py::tuple &state)
{
    py::detail::value_and_holder held = heldRun(self);
    if (held.holder_constructed())
        throw py::type_error("a Run's state is set once, when pickle makes it");
    std::shared_ptr<Run> made = runFromState(state);
    held.value_ptr() = made.get();
    held.type->init_instance(held.inst, &made);
}

py::array discs(py::handle self)
{
    Run &run = runOf(self);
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
    // The driver needs no GIL and stops within moments once closed: it is
    // waited for with the GIL kept, which a destructor must not take back.
    ~Ensemble()
    {
        close();
        join();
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
            withoutGil([&] {
                std::unique_lock lock(m_mutex);
                m_changed.wait_for(lock, kSignalLook,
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
            });
            if (run) {
                m_changed.notify_all(); // room for the driver
                return run;
            }
            if (ended) {
                m_changed.notify_all();
                withoutGil([&] { join(); });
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
        withoutGil([&] { join(); });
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

// The ensembles alive, whose threads must not outlive the interpreter.
std::mutex g_ensemblesMutex;
std::vector<std::weak_ptr<Ensemble>> g_ensembles;

void keepTrack(const std::shared_ptr<Ensemble> &e)
{
    std::lock_guard lock(g_ensemblesMutex);
    std::erase_if(g_ensembles, [](const std::weak_ptr<Ensemble> &w) { return w.expired(); });
    g_ensembles.push_back(e);
}

// At the interpreter's exit, before it ends its threads: every ensemble and
// growth stops, and their threads leave the model. A daemon thread still
// iterating finds its ensemble ended.
void stopAtExit()
{
    std::vector<std::shared_ptr<Ensemble>> alive;
    {
        std::lock_guard lock(g_ensemblesMutex);
        for (const std::weak_ptr<Ensemble> &w : g_ensembles)
            if (std::shared_ptr<Ensemble> e = w.lock())
                alive.push_back(std::move(e));
        g_ensembles.clear();
    }
    for (const std::shared_ptr<Ensemble> &e : alive)
        e->stop();
    withoutGil([] { g_growths.stopAll(); });
}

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
    keepTrack(e);
    return e;
}

// The summary `haftperlen-cli summarize` prints for these record lines,
// with its checks; warnings come back beside it.
py::tuple summarize(const std::vector<std::string> &lines,
                    std::optional<std::pair<double, std::optional<double>>> fitRange)
{
    analysis::FitRange range;
    if (fitRange) {
        // (RMIN, None) leaves the range open above, as the tool's "RMIN,".
        const double low = fitRange->first;
        const double high = fitRange->second.value_or(INFINITY);
        if (!std::isfinite(low) || !std::isfinite(fitRange->second.value_or(0.0)) || !(low > 0.0) ||
            !(low < high))
            refuse("fit_range: " + std::string(py::repr(py::cast(*fitRange))) +
                   " is not (RMIN, RMAX) in units of the disc radius with 0 < RMIN < RMAX, "
                   "or (RMIN, None) for no upper bound");
        range = {low, high};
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

    // Each accessor checks that its Run was made (runOf): Run.__new__ alone
    // makes none.
    py::class_<Run, std::shared_ptr<Run>> run(m, "Run", "One finished run; see haftperlen.grow.");
    auto property = [&run](const char *name, auto get, const char *doc = nullptr) {
        run.def_property_readonly(
            name, [get](py::handle self) { return get(runOf(self)); }, doc);
    };
    run.def_property_readonly("discs", &discs,
                              "The seed and the placed discs, shape (n + 1, 2): x and y in "
                              "model pixels, float32 (float64 in double precision), read-only, "
                              "a view of the run's own store.");
    property("seed", [](const Run &r) { return r.seed; });
    property(
        "entry", [](const Run &r) { return r.request.entry; },
        "The entry this geometry is, or None.");
    property(
        "count", [](const Run &r) { return r.stats.count; }, "Discs placed after the seed.");
    property("radius", [](const Run &r) { return r.stats.radius; });
    property("launch_radius", [](const Run &r) { return r.request.geometry.launchRadius; });
    property(
        "deflection", [](const Run &r) { return r.request.geometry.deflection / 100.0; },
        "The largest deflection, in degrees.");
    property("precision", [](const Run &r) {
        return std::string(aggregation::nameOf(r.request.geometry.precision));
    });
    property("engine",
             [](const Run &r) { return std::string(aggregation::nameOf(r.request.engine)); });
    property("contact", [](const Run &r) {
        return std::string(aggregation::nameOf(r.request.geometry.contact));
    });
    property("launch", [](const Run &r) {
        return std::string(aggregation::nameOf(r.request.geometry.launch));
    });
    property("motion", [](const Run &r) {
        return std::string(aggregation::nameOf(r.request.geometry.motion));
    });
    property(
        "stick", [](const Run &r) { return r.request.geometry.stick; },
        "The chance that a walker's touch sticks (1 for ballistic runs).");
    property(
        "attempts", [](const Run &r) { return r.stats.attempts; },
        "Every launch drawn, misses included.");
    property(
        "unreachable", [](const Run &r) { return r.stats.unreachable; },
        "Launches that reached a disc but could never stick.");
    property(
        "state_hash", [](const Run &r) { return aggregation::stateHashText(r.stateHash()); },
        "The run's fingerprint, as the tool's records write it.");
    property(
        "seconds", [](const Run &r) { return r.seconds; }, "The growth alone, in seconds.");
    run.def("_record_line", [](py::handle self) { return runOf(self).record(); });
    // The package pickles a Run as a call of _run_from_state (see its
    // __reduce__), and reads the pickles written before with _set_state as
    // __setstate__ (under that name pybind11 would ignore a second call).
    // Both check the state as strictly as a record.
    run.def("__getstate__", [](py::handle self) { return runState(runOf(self)); });
    run.def("_set_state", &setState, py::arg("state"));
    run.def("__repr__", [](py::handle self) {
        const Run &r = runOf(self);
        return "<haftperlen.Run seed=" + std::to_string(r.seed) +
               " count=" + std::to_string(r.stats.count) + " state_hash=" + aggregation::stateHashText(r.stateHash()) +
               ">";
    });
    m.def("_run_from_state", &runFromState, py::arg("state"));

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

    py::module_::import("atexit").attr("register")(py::cpp_function(&stopAtExit));
}
