// SPDX-License-Identifier: GPL-3.0-or-later
// Details of the window that are easy to get wrong: its command line taken as
// strictly as the tool's, what Grow Other… reads, and Measures… laid out in a
// small window with every value in the record's own text.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "aggregation/run.h"
#include "records/json.h"
#include "records/run_record.h"
#include "tests/tool_support.h"
#include "unit1/grow_other_dialog.h"
#include "unit1/measures_window.h"

namespace {

// The run of `geometry` and `seed` as the window's worker hands it over.
struct Grown {
    MeasuresWindow::Run shown;
    std::string record; // its record line, as the tool writes it
};
Grown grownRun(const aggregation::Geometry &geometry, uint32_t seed, const QString &name)
{
    std::vector<aggregation::TPERLE> store(static_cast<size_t>(geometry.count) + 1);
    aggregation::Workspace workspace;
    aggregation::RandomSource random(seed);
    aggregation::NullDrawing none;
    aggregation::RunOptions options;
    options.geometry = geometry;
    const aggregation::RunStats stats = aggregation::run(options, store, workspace, random, none);
    auto made = std::make_shared<const records::MeasuredRun>(records::measureRun(
        seed, aggregation::Engine::Fast, stats, 0.0,
        std::span<const aggregation::TPERLE>(store).first(static_cast<size_t>(stats.count) + 1)));
    const std::optional<int> entry = aggregation::entryOf(geometry);
    return {{name, entry.value_or(-1), stats, made->record.maxDistance,
             std::shared_ptr<const analysis::Analysis>(made, &made->analysis)},
            records::recordJson(made->record, records::Profile::Omit)};
}

// Until the window has drawn the plots of the run it shows.
bool plotsDrawn(const MeasuresWindow &window)
{
    QElapsedTimer clock;
    clock.start();
    while (window.plotPending() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !window.plotPending();
}

constexpr aggregation::Geometry kSmall{300, 4, 1000, 4500, aggregation::Precision::Single};

} // namespace

TEST(WindowProgram, RefusesASeedGivenTwiceAsTheToolDoes)
{
    // Offscreen, as this test's own process (gui_main.cpp) is.
    for (const char *program : {HAFTPERLEN, HAFTPERLEN_CLI}) {
        const testing_support::Finished ran =
            testing_support::runProgram(program, {"--seed", "1", "--seed", "2"});
        EXPECT_EQ(ran.status, 2) << program;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
        EXPECT_NE(ran.err.find("--seed"), std::string::npos) << ran.err;
    }
}

// Grow Other… reads its numbers as the tool reads its options: no plus sign,
// no spaces around them. The tool refuses each of these too.
TEST(GrowOtherDialog, ReadsNumbersAsStrictlyAsTheTool)
{
    struct Case {
        const char *count, *radius, *deflection;
        const char *option; // the tool's, for the field
        QString problem;
    };
    const QString count = "the count must be a whole number of discs";
    const QString radius = "the radius must be a whole number of pixels";
    const QString degrees = "the deflection is in degrees, with at most two decimals";
    const Case cases[] = {
        {"+5", "4", "45", "--count", count},          {" 500", "4", "45", "--count", count},
        {"500 ", "4", "45", "--count", count},        {"500", "+4", "45", "--radius", radius},
        {"500", " 4", "45", "--radius", radius},      {"500", "4", "+45", "--deflection", degrees},
        {"500", "4", " 45", "--deflection", degrees}, {"500", "4", "45 ", "--deflection", degrees},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.count) + " / " + c.radius + " / " + c.deflection;
        const GrowOtherDialog::Reading reading =
            GrowOtherDialog::read(c.count, c.radius, c.deflection);
        EXPECT_FALSE(reading.geometry) << what;
        EXPECT_EQ(reading.problem, c.problem) << what;
        const std::string_view option = c.option;
        const char *value = option == "--count"    ? c.count
                            : option == "--radius" ? c.radius
                                                   : c.deflection;
        EXPECT_EQ(testing_support::runTool({c.option, value, "--limit", "1"}).status, 2) << what;
    }
    EXPECT_TRUE(GrowOtherDialog::read("500", "4", "45").geometry);
}

// "Too large for any launch circle" only where no launch circle can grow the
// run; where only the circle chosen at a small deflection is too large, it
// says so, and a circle of one's own grows it.
TEST(GrowOtherDialog, SaysTooLargeOnlyWhereNoLaunchCircleGrowsIt)
{
    const GrowOtherDialog::Reading narrow = GrowOtherDialog::read("100000000", "1", "0.01");
    EXPECT_FALSE(narrow.geometry);
    EXPECT_FALSE(narrow.problem.contains("too large for any launch circle"))
        << narrow.problem.toStdString();
    EXPECT_TRUE(narrow.problem.contains("launch radius of your own"))
        << narrow.problem.toStdString();
    const testing_support::Finished own = testing_support::runTool(
        {"--count", "100000000", "--radius", "1", "--deflection", "0.01", "--launch-radius",
         "100000000", "--precision", "double", "--limit", "3", "--seed", "1"});
    EXPECT_EQ(own.status, 0) << own.err;
    // Five radii per square root of the count pass the largest circle.
    EXPECT_EQ(GrowOtherDialog::read("100000000", "100000", "45").problem,
              "the count and radius are too large for any launch circle");
}

// Every value Measures… shows is the record's text for it, as the tool's
// line writes it: one text for a value, everywhere.
TEST(MeasuresWindow, ShowsEachValueAsTheRecordWritesIt)
{
    for (const aggregation::Geometry &geometry :
         {kSmall, *aggregation::entryGeometry(0),
          aggregation::Geometry{500, 3, 600, 1234, aggregation::Precision::Single}}) {
        const Grown run = grownRun(geometry, 7, "a run");
        MeasuresWindow window(HAFTPERLEN_PLOT_MODULE_FILE, nullptr);
        window.showRun(run.shown);
        window.show();
        std::string error;
        const auto line = records::parseFlatObject(run.record, error);
        ASSERT_TRUE(line) << error;
        int shown = 0;
        for (const auto &[key, value] : line->members) {
            const QString text = window.value(QString::fromLatin1(key.data(), key.size()));
            if (text.isEmpty())
                continue; // not shown
            ++shown;
            const std::string_view written =
                value.kind == records::JsonValue::Null ? std::string_view("null") : value.text;
            EXPECT_EQ(text.toStdString(), written) << key;
        }
        EXPECT_EQ(shown, 14);
    }
}

// At 700 x 600 every description shows all its lines, the plots keep the
// room they need (not a strip), and a long run title wraps instead of
// widening the window past a plot.
TEST(MeasuresWindow, FitsASmallWindow)
{
    const QString longTitle =
        "count 20000, radius 1, launch radius 1500, deflection 22.5, double, contact first, "
        "launch lines, seed 4294967295, run 123456 from 2026-12-15 10:00:00";
    MeasuresWindow window(HAFTPERLEN_PLOT_MODULE_FILE, nullptr);
    window.showRun(grownRun(kSmall, 7, longTitle).shown);
    window.resize(700, 600);
    window.show();
    ASSERT_TRUE(plotsDrawn(window));
    QTest::qWait(50);
    EXPECT_EQ(window.size(), QSize(700, 600));
    // The numbers scroll within their area; every other line lies in the
    // window. No label is given less than its lines.
    const auto *numbers = window.findChild<QScrollArea *>("numbers");
    ASSERT_NE(numbers, nullptr);
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty())
            continue;
        const std::string text = label->text().toStdString();
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << text;
        } else {
            EXPECT_GE(label->width(), label->sizeHint().width()) << text;
        }
        if (!numbers->widget()->isAncestorOf(label)) {
            const QRect shown(label->mapTo(&window, QPoint(0, 0)), label->size());
            EXPECT_TRUE(window.rect().contains(shown)) << text;
        }
    }
    // What the numbers cannot show at once they scroll to.
    EXPECT_EQ(numbers->verticalScrollBar()->maximum(),
              std::max(0, numbers->widget()->height() - numbers->viewport()->height()));
    EXPECT_LE(numbers->widget()->width(), numbers->viewport()->width());
    // The plots keep half the window, in it.
    const auto *area = window.findChild<QWidget *>("plot");
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(window.rect().contains(QRect(area->mapTo(&window, QPoint(0, 0)), area->size())));
    ASSERT_EQ(window.panels().size(), 4u);
    EXPECT_GE(area->height(), 600 / 2) << area->height() << " px of 600 for the plots";
}
