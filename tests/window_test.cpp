// The main window, headless: layout, which presses start a run, queued runs,
// the picture it shows, resizing and closing.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

#include "gate_drawing.h"
#include "store.h"
#include "unit1.h"

namespace {

using testing_support::GateDrawing;

constexpr uint32_t kSeed = 20261215;
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);

QRgb at(const QImage &image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>(random, &gate);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        connect();
    }

    void connect()
    {
        QObject::connect(form.get(), &TForm1::runStarted,
                         [this](int e) { journal.push_back('S' + std::to_string(e)); });
        QObject::connect(form.get(), &TForm1::runFinished, [this](int e, int discs) {
            journal.push_back('F' + std::to_string(e));
            finishedDiscs.push_back(discs);
        });
        QObject::connect(form.get(), &TForm1::frameShown, [this](quint64 g) { shown = g; });
    }

    // Until `runs` runs have finished and a frame shows the last of them.
    bool waitForRuns(size_t runs, int ms = 300000)
    {
        QElapsedTimer clock;
        clock.start();
        while (finishedDiscs.size() < runs || form->busy() ||
               shown < form->picture().generation()) {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    void settle(int ms = 100) { QTest::qWait(ms); }

    QPoint groupPoint(QPoint local) const
    {
        return form->AnzahlRadioGroup->mapTo(form.get(), local);
    }

    aggregation::RandomSource random{kSeed};
    GateDrawing gate; // follows the picture's operations
    std::unique_ptr<TForm1> form;
    std::vector<std::string> journal;
    std::vector<int> finishedDiscs;
    quint64 shown = 0;
};

} // namespace

TEST_F(WindowTest, OpensAsLaidOutWithNothingDrawn)
{
    EXPECT_EQ(form->windowTitle(), "Haftperlen");
    EXPECT_EQ(form->pos(), QPoint(677, 0));
    EXPECT_EQ(form->size(), QSize(1055, 1002));

    RadioGroup *group = form->AnzahlRadioGroup;
    EXPECT_EQ(group->title(), "Anzahl / Radius");
    EXPECT_EQ(group->geometry(), QRect(15, 18, 97, 94));
    const QStringList texts = {"  1000 / 5", "  5000 / 3", "20000 / 2", "80000 / 1"};
    ASSERT_EQ(group->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(group->button(i)->text(), texts[i]);
        // Evenly shared, six pixels in from the group's inner edges.
        const QRect r = group->button(i)->geometry();
        EXPECT_EQ(r.left(), group->contentsRect().left() + 6) << i;
        EXPECT_EQ(r.right(), group->contentsRect().right() - 6) << i;
        if (i > 0) {
            EXPECT_NEAR(r.height(), group->button(0)->geometry().height(), 1) << i;
        }
    }
    EXPECT_EQ(group->ItemIndex(), 0);

    const QImage shown = form->grab().toImage();
    const QRgb background = form->palette().color(QPalette::Button).rgb();
    EXPECT_EQ(at(shown, 600, 500), background);
    EXPECT_EQ(at(shown, 0, 0), background);
}

TEST_F(WindowTest, OnlyAPrimaryClickOnTheWindowItselfStartsARun)
{
    RadioGroup *group = form->AnzahlRadioGroup;
    struct Case {
        const char *what;
        QWidget *target;
        Qt::MouseButton button;
        QPoint press, release;
        bool runs;
    };
    const Case cases[] = {
        {"left click in the client area", form.get(), Qt::LeftButton, {600, 700}, {600, 700}, true},
        {"left click at the far corner",
         form.get(),
         Qt::LeftButton,
         {1054, 1001},
         {1054, 1001},
         true},
        {"press and release apart, both inside",
         form.get(),
         Qt::LeftButton,
         {300, 300},
         {900, 120},
         true},
        {"right click", form.get(), Qt::RightButton, {600, 700}, {600, 700}, false},
        {"middle click", form.get(), Qt::MiddleButton, {600, 700}, {600, 700}, false},
        {"release outside the client area",
         form.get(),
         Qt::LeftButton,
         {600, 700},
         {1100, 700},
         false},
        {"release above the client area", form.get(), Qt::LeftButton, {600, 700}, {600, -5}, false},
        {"selector frame", group, Qt::LeftButton, {1, 60}, {1, 60}, false},
        {"selector caption", group, Qt::LeftButton, {30, 4}, {30, 4}, false},
        {"selector right margin", group, Qt::LeftButton, {93, 60}, {93, 60}, false},
        {"selector bottom edge", group, Qt::LeftButton, {50, 93}, {50, 93}, false},
        {"a radio button", group->button(2), Qt::LeftButton, {8, 8}, {8, 8}, false},
    };
    size_t expectedRuns = 0;
    for (const Case &c : cases) {
        QTest::mousePress(c.target, c.button, {}, c.press);
        QTest::mouseRelease(c.target, c.button, {}, c.release);
        expectedRuns += c.runs;
        ASSERT_TRUE(waitForRuns(expectedRuns)) << c.what;
        settle(30);
        EXPECT_EQ(finishedDiscs.size(), expectedRuns) << c.what;
    }
    // The radio button changed the selection and nothing else.
    EXPECT_EQ(group->ItemIndex(), 2);
}

TEST_F(WindowTest, ClicksDuringARunQueueWithTheEntryOfTheirMoment)
{
    RadioGroup *group = form->AnzahlRadioGroup;
    for (int entry : {3, 0, 1, 0}) {
        group->setItemIndex(entry);
        QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    }
    group->setItemIndex(2); // after the last click: used by none
    ASSERT_TRUE(waitForRuns(4));
    const std::vector<std::string> expected = {"S3", "F3", "S0", "F0", "S1", "F1", "S0", "F0"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(finishedDiscs, (std::vector<int>{80000, 1000, 5000, 1000}));
}

TEST_F(WindowTest, ShowsTheGrownAggregateAsTheHeadlessToolDrawsIt)
{
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(900, 900));
    ASSERT_TRUE(waitForRuns(1));
    const QImage picture = form->picture().image().convertToFormat(QImage::Format_RGB32);
    const QImage shown = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(1055, 1002));

    // Black frame along the edges, white inside.
    for (int x = 0; x < 1055; x += 1)
        ASSERT_TRUE(at(shown, x, 0) == kBlack && at(shown, x, 1001) == kBlack) << x;
    for (int y = 0; y < 1002; y += 1)
        ASSERT_TRUE(at(shown, 0, y) == kBlack && at(shown, 1054, y) == kBlack) << y;
    EXPECT_EQ(at(shown, 1, 1), kWhite);
    EXPECT_EQ(at(shown, 1053, 1000), kWhite);

    // Red discs about the centre (527, 501), each with a black outline: the
    // last disc lies on top of all others.
    const aggregation::TPERLE &last = aggregation::PERLEN[1000];
    const int left = 527 + static_cast<int>(std::lrint(last.X - 5.0f));
    const int top = 501 + static_cast<int>(std::lrint(last.Y - 5.0f));
    EXPECT_EQ(at(shown, left + 5, top + 5), kRed);
    EXPECT_EQ(at(shown, left, top + 5), kBlack);
    EXPECT_EQ(at(shown, left + 5, top), kBlack);
    int red = 0, farRed = 0;
    for (int y = 0; y < 1002; ++y)
        for (int x = 0; x < 1055; ++x)
            if (at(shown, x, y) == kRed) {
                ++red;
                farRed += std::hypot(x - 527, y - 501) > 400;
            }
    EXPECT_GT(red, 20000);
    EXPECT_EQ(farRed, 0);

    // The selector stays on top; everywhere else the window shows the picture.
    const QRect selector = form->AnzahlRadioGroup->geometry();
    EXPECT_NE(at(shown, selector.center().x(), selector.bottom() - 2), kWhite);
    int differing = 0;
    for (int y = 0; y < 1002; ++y)
        for (int x = 0; x < 1055; ++x)
            differing += !selector.contains(x, y) && at(shown, x, y) != at(picture, x, y);
    EXPECT_EQ(differing, 0);

    // The headless tool draws the same picture for the same seed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("run.png");
    QProcess tool;
    tool.start(HAFTPERLEN_CLI, {"--entry", "0", "--seed", QString::number(kSeed), "--png", png});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QImage written(png);
    ASSERT_EQ(written.size(), picture.size());
    EXPECT_TRUE(written.convertToFormat(QImage::Format_RGB32) == picture);
}

TEST_F(WindowTest, ResizingShowsThePlainBackgroundAndTheNextRunUsesTheNewCentre)
{
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(900, 900));
    ASSERT_TRUE(waitForRuns(1));
    form->resize(801, 600);
    settle();
    const QRgb background = form->palette().color(QPalette::Button).rgb();
    const QImage afterResize = form->picture().image();
    EXPECT_EQ(afterResize.size(), QSize(801, 600));
    bool plain = true;
    for (int y = 0; y < 600 && plain; ++y)
        for (int x = 0; x < 801 && plain; ++x)
            plain = at(afterResize, x, y) == background;
    EXPECT_TRUE(plain);
    EXPECT_NE(at(form->grab().toImage(), 60, 60), kWhite); // the selector stays

    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 500));
    ASSERT_TRUE(waitForRuns(2));
    const QImage grown = form->picture().image();
    EXPECT_EQ(at(grown, 800, 599), kBlack);
    EXPECT_EQ(at(grown, 799, 598), kWhite);
    // The seed's box about (400, 300) is drawn over, black or red.
    const QRgb middle = at(grown, 400, 300);
    EXPECT_TRUE(middle == kBlack || middle == kRed);
}

TEST_F(WindowTest, ClosingDuringARunStopsItAndDropsTheQueue)
{
    form->AnzahlRadioGroup->setItemIndex(3);
    gate.arm(500, GateDrawing::Hold);
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(gate.waitReached(std::chrono::seconds(60)));
    // Held at its 500th disc until the window has asked it to stop.
    std::thread opener([&] {
        while (!form->stopping())
            std::this_thread::yield();
        gate.open();
    });
    EXPECT_TRUE(form->close());
    opener.join();
    EXPECT_FALSE(form->busy());
    settle(20);
    EXPECT_EQ(finishedDiscs, std::vector<int>{500});
}

TEST_F(WindowTest, AFailedRunIsShownAndTheNextClickRuns)
{
    QString error;
    QObject::connect(form.get(), &TForm1::runFailed, [&](int, const QString &e) { error = e; });
    gate.arm(100, GateDrawing::Fail);
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    QElapsedTimer clock;
    clock.start();
    while (error.isEmpty() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(error, "std::bad_alloc");
    auto *box = form->findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains("std::bad_alloc")) << box->text().toStdString();
    box->close();

    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(finishedDiscs, std::vector<int>{1000});
}
