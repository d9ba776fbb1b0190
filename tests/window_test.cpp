// SPDX-License-Identifier: GPL-3.0-or-later
// The main window, headless: layout, which presses start a run, queued runs,
// the picture it shows, resizing and closing, its menu's actions and the
// program's command line.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <memory>
#include <sys/mount.h>
#include <thread>

#include "aggregation/run.h"
#include "aggregation/store.h"
#include "analysis/measures.h"
#include "picture/picture.h"
#include "records/geometry_choice.h"
#include "tests/gate_drawing.h"
#include "tests/private_mount.h"
#include "unit1/grow_other_dialog.h"
#include "unit1/measures_window.h"
#include "unit1/unit1.h"
#include "unit1/window_drawing.h"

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

struct Finished {
    int exitCode = -1;
    QString standardError;
    QString standardOutput;
};

Finished
runProgram(const QString &program, const QStringList &arguments,
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError()),
            QString::fromLocal8Bit(process.readAllStandardOutput())};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>(random, &gate);
        form->setStartSeed(kSeed,
                           TForm1::SeedGiven); // as the program tells it the seed it seeded with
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

    // Polls, handling events, until `done` holds or `ms` have passed.
    template <class Done> bool waitUntil(Done done, int ms = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Handles the events already posted (a click's, a queued signal's)
    // without waiting for more.
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Resizes the window and waits until it has its new size (the resize
    // reaches it as an event).
    bool resizeTo(QSize size)
    {
        form->resize(size);
        return waitUntil([&] { return form->size() == size; });
    }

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
        settle();
        // A press that grows queues its run at once.
        EXPECT_FALSE(form->busy()) << c.what;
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
    // Frames come from the run: once it is shown, the idle window polls nothing.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QList<QTimer *> timers = form->findChildren<QTimer *>();
            return std::none_of(timers.begin(), timers.end(),
                                [](const QTimer *t) { return t->isActive(); });
        },
        5000));
    for (const QTimer *timer : form->findChildren<QTimer *>())
        EXPECT_FALSE(timer->isActive()) << timer->interval();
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
    ASSERT_TRUE(resizeTo(QSize(801, 600)));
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
    EXPECT_TRUE(waitUntil([&] { return !finishedDiscs.empty(); }));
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

// The file dialog's seam: every save goes to `path` with `filter` chosen.
void chooseFile(TForm1 &form, const QString &path, const QString &filter = {})
{
    form.setFileChooser(
        [=](QWidget *, const QString &, const QString &, const QStringList &, QString *chosen) {
            if (!filter.isEmpty())
                *chosen = filter;
            return path;
        });
}

TEST_F(WindowTest, SaveExportAndCopyWaitForAFinishedRunAndNoneDue)
{
    auto expectOutputs = [this](bool enabled, const char *when) {
        for (QAction *action :
             {form->savePictureAction(), form->exportPositionsAction(), form->copyPictureAction()})
            EXPECT_EQ(action->isEnabled(), enabled) << action->text().toStdString() << " " << when;
    };
    expectOutputs(false, "before any run");
    gate.arm(300, GateDrawing::Hold);
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(gate.waitReached(std::chrono::seconds(60)));
    expectOutputs(false, "during a run");
    gate.open();
    ASSERT_TRUE(waitForRuns(1));
    expectOutputs(true, "after it");

    // Two more, the first held: disabled while the second is queued.
    gate.arm(300, GateDrawing::Hold);
    form->growAction()->trigger();
    form->growAction()->trigger();
    ASSERT_TRUE(gate.waitReached(std::chrono::seconds(60)));
    expectOutputs(false, "while one is queued");
    gate.open();
    ASSERT_TRUE(waitForRuns(3));
    expectOutputs(true, "after both");

    // The menu on the right button and the usual shortcuts.
    EXPECT_EQ(form->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(form->actions().contains(form->watchItGrowAction()));
    EXPECT_EQ(form->savePictureAction()->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(form->exportPositionsAction()->shortcut(), QKeySequence("Ctrl+E"));
    EXPECT_EQ(form->copyPictureAction()->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_TRUE(form->growAction()->shortcuts().contains(QKeySequence(Qt::Key_Enter)));
    EXPECT_TRUE(form->growAction()->shortcuts().contains(QKeySequence(Qt::Key_Return)));
}

TEST_F(WindowTest, SavesExportsAndCopiesWhatTheHeadlessToolWrites)
{
    // At a size of the user's, not the opening one.
    ASSERT_TRUE(resizeTo(QSize(900, 700)));
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(1));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString cliPng = dir.filePath("cli.png"), cliSvg = dir.filePath("cli.svg"),
                  cliCsv = dir.filePath("cli.csv");
    const Finished cli = runProgram(
        HAFTPERLEN_CLI, {"--entry", "0", "--seed", QString::number(kSeed), "--png", cliPng, "--svg",
                         cliSvg, "--csv", cliCsv, "--width", "900", "--height", "700"});
    ASSERT_EQ(cli.exitCode, 0) << cli.standardError.toStdString();
    const QImage expected = QImage(cliPng).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), QSize(900, 700));
    const QByteArray expectedSvg = readAll(cliSvg);

    struct Case {
        const char *what;
        QAction *action;
        QString chosen, filter, written;
        QByteArray sameAs; // empty: the tool's PNG
    };
    const Case cases[] = {
        {"PNG by extension",
         form->savePictureAction(),
         "a.png",
         "SVG drawing (*.svg)",
         "a.png",
         {}},
        {"SVG by extension", form->savePictureAction(), "b.svg", "", "b.svg", expectedSvg},
        {"SVG by filter", form->savePictureAction(), "c", "SVG drawing (*.svg)", "c.svg",
         expectedSvg},
        {"PNG by filter", form->savePictureAction(), "d", "PNG image (*.png)", "d.png", {}},
        {"positions", form->exportPositionsAction(), "e.csv", "", "e.csv", readAll(cliCsv)},
        {"positions without an extension", form->exportPositionsAction(), "f", "", "f.csv",
         readAll(cliCsv)},
        {"positions as text", form->exportPositionsAction(), "g.txt", "", "g.txt", readAll(cliCsv)},
    };
    for (const Case &c : cases) {
        chooseFile(*form, dir.filePath(c.chosen), c.filter);
        c.action->trigger();
        const QByteArray written = readAll(dir.filePath(c.written));
        ASSERT_FALSE(written.isEmpty()) << c.what;
        if (c.sameAs.isEmpty()) {
            EXPECT_TRUE(QImage::fromData(written).convertToFormat(QImage::Format_RGB32) == expected)
                << c.what;
        } else {
            EXPECT_EQ(written, c.sameAs) << c.what;
        }
    }

    form->copyPictureAction()->trigger();
    EXPECT_TRUE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32) ==
                expected);

    // Declining the dialog writes nothing.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    chooseFile(*form, QString());
    form->savePictureAction()->trigger();
    form->exportPositionsAction()->trigger();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
}

TEST_F(WindowTest, AFailedSaveNamesTheFileAndLeavesNone)
{
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(1));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder that cannot be made: its parent is a file (even root cannot).
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QString error;
    QObject::connect(form.get(), &TForm1::outputFailed, [&](const QString &e) { error = e; });
    for (QAction *action : {form->savePictureAction(), form->exportPositionsAction()}) {
        const QString path = dir.filePath(
            "not-a-folder/run." + QString(action == form->savePictureAction() ? "png" : "csv"));
        chooseFile(*form, path);
        error.clear();
        action->trigger();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        auto *box = form->findChild<QMessageBox *>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(path)) << box->text().toStdString();
        delete box;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"not-a-folder"});
    }
}

// On a full disc: a message naming the file and the cause, the earlier file
// byte for byte, and no temporary. Runs in a mount namespace of its own
// (ctest: window_full_disc); skipped elsewhere.
TEST_F(WindowTest, ASaveOnAFullDiscKeepsTheEarlierFile)
{
    if (!testing_support::inPrivateMountNamespace())
        GTEST_SKIP() << "needs a private mount namespace: run under unshare -m";
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(1));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string error = testing_support::mountTmpfs(dir.path().toStdString(), "64k");
    ASSERT_EQ(error, "");
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{dir.path()};
    // Full to the last byte, beside the earlier files.
    for (const char *name : {"run.png", "run.svg", "run.csv"}) {
        QFile old(dir.filePath(name));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray("OLD ") + name);
    }
    {
        QFile filler(dir.filePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

    QString reported;
    QObject::connect(form.get(), &TForm1::outputFailed, [&](const QString &e) { reported = e; });
    for (const char *name : {"run.png", "run.svg", "run.csv"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        chooseFile(*form, path);
        reported.clear();
        (QByteArray(name).endsWith("csv") ? form->exportPositionsAction()
                                          : form->savePictureAction())
            ->trigger();
        EXPECT_EQ(reported, "cannot write " + path + ": No space left on device");
        delete form->findChild<QMessageBox *>();
        EXPECT_EQ(readAll(path), QByteArray("OLD ") + name);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"filler", "run.csv", "run.png", "run.svg"}));
}

TEST_F(WindowTest, WatchItGrowSpreadsARunOverAboutFiveSecondsWithTheSameAggregate)
{
    form->watchItGrowAction()->setChecked(true);
    QElapsedTimer clock;
    QObject::connect(form.get(), &TForm1::runStarted, [&] { clock.start(); });
    qint64 took = 0;
    QObject::connect(form.get(), &TForm1::runFinished, [&] { took = clock.elapsed(); });
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_GE(took, 4500);
    EXPECT_LE(took, 10000);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    chooseFile(*form, dir.filePath("paced.csv"));
    form->exportPositionsAction()->trigger();
    const Finished cli =
        runProgram(HAFTPERLEN_CLI, {"--entry", "0", "--seed", QString::number(kSeed), "--csv",
                                    dir.filePath("cli.csv")});
    ASSERT_EQ(cli.exitCode, 0);
    EXPECT_EQ(readAll(dir.filePath("paced.csv")), readAll(dir.filePath("cli.csv")));
}

TEST_F(WindowTest, AResizeDuringARunEndsInTheWholePictureAtTheNewSize)
{
    gate.arm(500, GateDrawing::Hold);
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(gate.waitReached(std::chrono::seconds(60)));
    ASSERT_TRUE(resizeTo(QSize(801, 600)));
    gate.open();
    ASSERT_TRUE(waitForRuns(1));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("cli.png");
    const Finished cli =
        runProgram(HAFTPERLEN_CLI, {"--entry", "0", "--seed", QString::number(kSeed), "--png", png,
                                    "--width", "801", "--height", "600"});
    ASSERT_EQ(cli.exitCode, 0);
    const QImage picture = form->picture().image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(801, 600));
    EXPECT_TRUE(picture == QImage(png).convertToFormat(QImage::Format_RGB32));
}

// Run again with QT_SCALE_FACTOR=2 (ctest: window_scaled): sharp discs at
// twice the pixels, drawn as the run drew them, not an enlarged picture.
TEST_F(WindowTest, DrawsAtTheScreensPixelRatio)
{
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(1));
    const qreal dpr = form->devicePixelRatioF();
    const QImage picture = form->picture().image();
    EXPECT_EQ(picture.devicePixelRatio(), dpr);
    EXPECT_EQ(picture.size(), form->size() * dpr);
    const QImage expected = picture::renderImage(
        std::span<const aggregation::TPERLE>(aggregation::PERLEN, 1001), 5, form->size(), dpr);
    EXPECT_TRUE(picture.convertToFormat(QImage::Format_RGB32) ==
                expected.convertToFormat(QImage::Format_RGB32));
}

TEST_F(WindowTest, ReturnGrowsTheSelectedEntryAndTheSelectorsKeysDoNot)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->AnzahlRadioGroup->button(0)->setFocus();
    QTest::keyClick(form->AnzahlRadioGroup->button(0), Qt::Key_Down);
    EXPECT_EQ(form->AnzahlRadioGroup->ItemIndex(), 1);
    settle();
    EXPECT_FALSE(form->busy());
    EXPECT_TRUE(journal.empty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitForRuns(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(waitForRuns(2));
    EXPECT_EQ(journal, (std::vector<std::string>{"S1", "F1", "S1", "F1"}));
}

TEST(WindowPlacement, OpensAsLaidOutWhereItFitsAndShrinksOnlyWhereItMust)
{
    const QMargins frame(1, 29, 1, 1);
    struct Case {
        const char *what;
        QRect available;
        TForm1::Placement expected;
    };
    const Case cases[] = {
        {"1920 x 1080", {0, 0, 1920, 1080}, {{677, 0}, {1055, 1002}}},
        {"panel on top", {0, 40, 1920, 1040}, {{677, 40}, {1055, 1002 - 0 * 1}}},
        {"1920 x 1080 at a scale of 1.5", {0, 0, 1280, 720}, {{223, 0}, {1055, 690}}},
        {"too narrow as well", {0, 0, 800, 600}, {{0, 0}, {798, 570}}},
        {"second screen", {1920, 0, 1920, 1200}, {{1920, 0}, {1055, 1002}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TForm1::openingPlacement(c.available, frame), c.expected) << c.what;
}

TEST_F(WindowTest, AboutIsTitledAndSaysWhetherTheSeedWasGivenOrDrawn)
{
    struct Case {
        TForm1::SeedOrigin origin;
        const char *says, *saysNot;
    };
    const Case cases[] = {
        {TForm1::SeedGiven, "Seed given with --seed: 4000000123", "drawn"},
        {TForm1::SeedDrawn, "Seed drawn at start: 4000000123", "given"},
    };
    for (const Case &c : cases) {
        form->setStartSeed(4000000123u, c.origin);
        form->aboutAction()->trigger();
        auto *box = form->findChild<QMessageBox *>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowTitle().toStdString(), "About Haftperlen");
        const QString text = box->text();
        EXPECT_TRUE(text.contains(QStringLiteral("Haftperlen " HAFTPERLEN_VERSION)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
        EXPECT_FALSE(text.contains(c.saysNot)) << text.toStdString();
        delete box;
    }
}

// The dialogs start where the last save or export went during the session;
// a picture format the window cannot write is refused, not filled with PNG.
TEST_F(WindowTest, DialogsRememberTheFolderAndRefuseAnotherPictureFormat)
{
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(1));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("chosen"));
    const QString chosen = dir.filePath("chosen");

    QStringList suggested; // each dialog's suggested file
    QString answer;
    form->setFileChooser(
        [&](QWidget *, const QString &, const QString &path, const QStringList &, QString *) {
            suggested << path;
            return answer;
        });
    QString error;
    QObject::connect(form.get(), &TForm1::outputFailed, [&](const QString &e) { error = e; });
    auto folderOf = [](const QString &path) { return QFileInfo(path).absolutePath(); };

    answer = {}; // declined: nothing to remember
    form->savePictureAction()->trigger();
    answer = chosen + "/picture.jpg";
    form->savePictureAction()->trigger();
    EXPECT_TRUE(error.contains(answer) && error.contains(".png or .svg")) << error.toStdString();
    delete form->findChild<QMessageBox *>();
    EXPECT_TRUE(QDir(chosen).entryList(QDir::Files | QDir::Hidden).isEmpty());
    answer = chosen + "/positions";
    form->exportPositionsAction()->trigger();
    answer = {};
    form->savePictureAction()->trigger();

    ASSERT_EQ(suggested.size(), 4);
    const QString pictures =
        QFileInfo(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
            .absoluteFilePath();
    EXPECT_EQ(folderOf(suggested[0]).toStdString(), pictures.toStdString());
    EXPECT_EQ(folderOf(suggested[1]).toStdString(), pictures.toStdString());
    EXPECT_TRUE(suggested[1].endsWith(".png")) << suggested[1].toStdString();
    EXPECT_EQ(folderOf(suggested[2]).toStdString(), chosen.toStdString())
        << "the export after a save there";
    EXPECT_TRUE(suggested[2].endsWith(".csv")) << suggested[2].toStdString();
    EXPECT_EQ(folderOf(suggested[3]).toStdString(), chosen.toStdString())
        << "the save after an export there";
    EXPECT_EQ(QDir(chosen).entryList(QDir::Files).join(' ').toStdString(), "positions.csv");
}

// Run again with QT_SCALE_FACTOR=2 (ctest: window_scaled): the saved and the
// copied picture have the screen's pixels, as the tool draws it with --scale.
TEST_F(WindowTest, SavesAndCopiesAtTheScreensPixels)
{
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(1));
    const qreal dpr = form->devicePixelRatioF();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cliPng = dir.filePath("cli.png");
    const Finished cli = runProgram(
        HAFTPERLEN_CLI, {"--entry", "0", "--seed", QString::number(kSeed), "--png", cliPng,
                         "--width", QString::number(form->width()), "--height",
                         QString::number(form->height()), "--scale", QString::number(dpr)});
    ASSERT_EQ(cli.exitCode, 0) << cli.standardError.toStdString();
    const QImage expected = QImage(cliPng).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), form->size() * dpr);

    chooseFile(*form, dir.filePath("window.png"));
    form->savePictureAction()->trigger();
    const QImage saved = QImage(dir.filePath("window.png")).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected);
    form->copyPictureAction()->trigger();
    const QImage copied =
        QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(copied.size(), expected.size());
    EXPECT_TRUE(copied == expected);
}

TEST(WindowProgram, CommandLine)
{
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    headless.insert("QT_QPA_PLATFORM", "offscreen");
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove("QT_QPA_PLATFORM");
    noDisplay.remove("DISPLAY");
    noDisplay.remove("WAYLAND_DISPLAY");
    QProcessEnvironment deadDisplay = noDisplay;
    deadDisplay.insert("DISPLAY", ":97");
    struct Case {
        QStringList arguments;
        QProcessEnvironment environment;
        int exitCode;
        const char *error; // in the one line on standard error
    };
    const Case cases[] = {
        {{"--help"}, headless, 0, ""},
        {{"-v"}, headless, 0, ""},
        {{"--frobnicate"}, headless, 2, "unknown option --frobnicate"},
        {{"-seed", "5"}, headless, 2, "unknown option -seed"},
        {{"--seed", "5", "-x"}, headless, 2, "unknown option -x"},
        {{"--seed"}, headless, 2, "seed"},
        {{"--seed", "12x"}, headless, 2, "12x"},
        {{"--seed", "-1"}, headless, 2, "-1"},
        {{"--seed", "4294967296"}, headless, 2, "4294967296"},
        {{"picture.png"}, headless, 2, "picture.png"},
        {{"--seed", "7"}, noDisplay, 1, "display"},
        {{}, deadDisplay, 1, ":97"},
    };
    for (const Case &c : cases) {
        const Finished f = runProgram(HAFTPERLEN, c.arguments, c.environment);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(f.exitCode, c.exitCode) << what;
        if (c.exitCode == 0) {
            EXPECT_TRUE(f.standardError.isEmpty()) << what;
        } else {
            EXPECT_EQ(f.standardError.count('\n'), 1)
                << what << ": " << f.standardError.toStdString();
            EXPECT_TRUE(f.standardError.startsWith("haftperlen: ")) << what;
            EXPECT_TRUE(f.standardError.contains(c.error))
                << what << ": " << f.standardError.toStdString();
        }
    }
}

// Grow Other and Measures.

namespace {

// The run `geometry` grows from a fresh source seeded `seed`: what the
// window's first run of it must hold.
std::vector<aggregation::TPERLE> grownAlone(const aggregation::Geometry &geometry, uint32_t seed)
{
    std::vector<aggregation::TPERLE> store(static_cast<size_t>(geometry.count) + 1);
    aggregation::Workspace workspace;
    aggregation::RandomSource random(seed);
    aggregation::NullDrawing none;
    aggregation::RunOptions options;
    options.geometry = geometry;
    const aggregation::RunStats stats = aggregation::run(options, store, workspace, random, none);
    store.resize(static_cast<size_t>(stats.count) + 1);
    return store;
}

// Works in today's model and in the general one: launch radius 1000, 45°.
constexpr aggregation::Geometry kSmall{300, 4, 1000, 4500, aggregation::Precision::Single};

QString shortest(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Until the window has drawn the plots of the run it shows.
bool waitForPlots(const MeasuresWindow &window, int ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (window.plotPending()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The bounding box of the red pixels.
QRect redBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (at(image, x, y) == kRed)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(GrowOtherDialog, ReadsTheFieldsAndSaysWhyItCannotGrowThem)
{
    using aggregation::Geometry;
    using aggregation::Precision;
    auto withLaunch = [](int32_t count, int32_t radius, int32_t deflection) {
        return Geometry{count, radius, aggregation::defaultLaunchRadius(count, radius, deflection),
                        deflection, Precision::Single};
    };
    auto problemOf = [](Geometry g) {
        return QString::fromStdString(aggregation::geometryProblem(g));
    };
    struct Case {
        const char *count, *radius, *deflection;
        std::optional<Geometry> grown;
        QString problem; // empty when grown
    };
    const Case cases[] = {
        {"300", "4", "45", withLaunch(300, 4, 4500), {}},
        {"1000", "5", "45", Geometry{1000, 5, 1000, 4500, Precision::Single}, {}}, // entry 0
        // 0.01 degrees asks for a launch radius of 405200 px: grown in double.
        {"20", "2", "0.01", Geometry{20, 2, 405200, 1, Precision::Double}, {}},
        {"20", "2", "90", withLaunch(20, 2, 9000), {}},
        {"20", "2", "12.5", withLaunch(20, 2, 1250), {}},
        {"20", "2", "7.25", withLaunch(20, 2, 725), {}},
        {"20", "2", "07.00", withLaunch(20, 2, 700), {}},
        // The model's own refusals, in its words.
        {"0", "4", "45", {}, problemOf(Geometry{0, 4, 0, 4500, Precision::Single})},
        {"300", "0", "45", {}, problemOf(Geometry{300, 0, 0, 4500, Precision::Single})},
        {"300", "4", "0", {}, problemOf(withLaunch(300, 4, 0))},
        {"300", "4", "0.00", {}, problemOf(withLaunch(300, 4, 0))},
        {"300", "4", "90.01", {}, problemOf(withLaunch(300, 4, 9001))},
        {"300", "4", "180", {}, problemOf(withLaunch(300, 4, 18000))},
        // Whole numbers out of range, in the same words as the tool's refusal.
        {"-5", "4", "45", {}, "the count must be at least 1 and at most 100000000"},
        {"100000001", "4", "45", {}, "the count must be at least 1 and at most 100000000"},
        {"99999999999", "4", "45", {}, "the count must be at least 1 and at most 100000000"},
        {"99999999999999999999", "4", "45", {}, problemOf(Geometry{0x7fffffff, 4, 0, 4500})},
        {"300", "-4", "45", {}, "the radius must be at least 1"},
        {"300", "4", "-45", {}, "the deflection must be more than 0 and at most 90 degrees"},
        {"300", "4", "-0.5", {}, "the deflection must be more than 0 and at most 90 degrees"},
        {"300", "4", "1000", {}, "the deflection must be more than 0 and at most 90 degrees"},
        // What is no number of the kind asked for.
        {"", "4", "45", {}, "the count must be a whole number of discs"},
        {"3e2", "4", "45", {}, "the count must be a whole number of discs"},
        {"--5", "4", "45", {}, "the count must be a whole number of discs"},
        {"300", "4.5", "45", {}, "the radius must be a whole number of pixels"},
        {"300", "4", "45.001", {}, "the deflection is in degrees, with at most two decimals"},
        {"300", "4", "45,5", {}, "the deflection is in degrees, with at most two decimals"},
        {"300", "4", "", {}, "the deflection is in degrees, with at most two decimals"},
        {"100000000",
         "100000",
         "45",
         {},
         "the count and radius are too large for any launch circle"},
        {"300",
         "99999999999",
         "45",
         {},
         "the count and radius are too large for any launch circle"},
        {"100000000",
         "1",
         "0.01",
         {},
         "at this deflection the launch radius chosen for this count and radius would pass "
         "100000000 pixels; haftperlen-cli grows it with a launch radius of your own"},
    };
    for (const Case &c : cases) {
        const auto reading = GrowOtherDialog::read(c.count, c.radius, c.deflection);
        const std::string what = std::string(c.count) + " / " + c.radius + " / " + c.deflection;
        EXPECT_EQ(reading.geometry, c.grown) << what;
        EXPECT_EQ(reading.problem, c.problem) << what;
        if (!c.grown) {
            EXPECT_FALSE(reading.problem.isEmpty()) << what;
        }
    }

    // What single precision cannot carry grows in double; the note says so
    // in the window's terms, with none of the tool's options to pass.
    // Random lines use no deflection: their launch radius is the one at 45
    // degrees, as haftperlen-cli chooses it.
    for (const auto &[launch, launchRadius] :
         {std::pair{aggregation::LaunchRule::Aimed, 1700}, {aggregation::LaunchRule::Lines, 400}}) {
        const auto lines = GrowOtherDialog::read("5000", "1", "10", launch);
        ASSERT_TRUE(lines.geometry);
        EXPECT_EQ(lines.geometry->launchRadius, launchRadius);
    }

    const auto doubled = GrowOtherDialog::read("3000000", "5", "45");
    ASSERT_TRUE(doubled.geometry);
    EXPECT_EQ(doubled.geometry->precision, Precision::Double);
    EXPECT_TRUE(doubled.problem.isEmpty());
    EXPECT_TRUE(doubled.precisionNote.contains("the run grows in double precision"))
        << doubled.precisionNote.toStdString();
    EXPECT_TRUE(doubled.precisionNote.contains(
        QString::number(aggregation::largestLaunchRadius(Precision::Single))));
    EXPECT_FALSE(doubled.precisionNote.contains("--")) << doubled.precisionNote.toStdString();

    // The dialog shows the line, and OK neither closes it nor grows.
    GrowOtherDialog dialog(*aggregation::entryGeometry(1));
    EXPECT_EQ(dialog.countEdit()->text(), "5000");
    EXPECT_EQ(dialog.radiusEdit()->text(), "3");
    EXPECT_EQ(dialog.deflectionEdit()->text(), "45");
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.open();
    dialog.deflectionEdit()->setText("90.5");
    EXPECT_EQ(dialog.statusLabel()->text(), problemOf(withLaunch(5000, 3, 9050)));
    EXPECT_FALSE(dialog.geometry());
    dialog.accept();
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    // The note on precision, two lines at the dialog's width, shows whole
    // above the buttons.
    dialog.countEdit()->setText("3000000");
    dialog.radiusEdit()->setText("5");
    dialog.deflectionEdit()->setText("45");
    QTest::qWait(50);
    const QLabel *status = dialog.statusLabel();
    EXPECT_EQ(status->text(), doubled.precisionNote);
    const QFontMetrics metrics(status->font());
    ASSERT_GT(metrics.horizontalAdvance(status->text()), status->width()); // it wraps
    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
    EXPECT_TRUE(dialog.rect().contains(status->geometry()));
    const auto *ok = dialog.findChild<QDialogButtonBox *>();
    ASSERT_NE(ok, nullptr);
    EXPECT_LE(status->geometry().bottom(), ok->geometry().top());

    dialog.countEdit()->setText("5000");
    dialog.radiusEdit()->setText("3");
    dialog.deflectionEdit()->setText("30");
    EXPECT_EQ(dialog.geometry(), withLaunch(5000, 3, 3000));
    // The rules chosen go with the geometry, and are kept for the next opening.
    dialog.contactBox()->setCurrentIndex(dialog.contactBox()->findData("first"));
    dialog.launchBox()->setCurrentIndex(dialog.launchBox()->findData("lines"));
    aggregation::Geometry ruled = withLaunch(5000, 3, 3000);
    ruled.contact = aggregation::Contact::First;
    ruled.launch = aggregation::LaunchRule::Lines;
    // Random lines use no deflection: the launch radius is the one at 45 degrees.
    ruled.launchRadius = aggregation::defaultLaunchRadius(5000, 3, aggregation::kEntryDeflection);
    EXPECT_EQ(dialog.geometry(), ruled);
    EXPECT_EQ(GrowOtherDialog(dialog.texts()).geometry(), ruled);
    dialog.accept();
    EXPECT_EQ(accepted.count(), 1);
}

// A walk in Grow Other…: no deflection, contact or launch to choose, a
// sticking probability, and the tool's geometry for the same values.
TEST(GrowOtherDialog, AWalkTakesItsStickingProbability)
{
    GrowOtherDialog dialog(*aggregation::entryGeometry(0));
    EXPECT_FALSE(dialog.stickEdit()->isEnabled());
    dialog.motionBox()->setCurrentIndex(dialog.motionBox()->findData("brownian"));
    EXPECT_FALSE(dialog.deflectionEdit()->isEnabled());
    EXPECT_FALSE(dialog.contactBox()->isEnabled());
    EXPECT_FALSE(dialog.launchBox()->isEnabled());
    EXPECT_TRUE(dialog.stickEdit()->isEnabled());
    dialog.stickEdit()->setText("0.25");
    records::GeometryAsked asked;
    asked.count = 1000;
    asked.radius = 5;
    asked.motion = "brownian";
    asked.stick = 0.25;
    const auto tool = records::chooseGeometry(asked, records::kToolNames);
    ASSERT_TRUE(std::holds_alternative<aggregation::Geometry>(tool));
    EXPECT_EQ(dialog.geometry(), std::get<aggregation::Geometry>(tool));
    EXPECT_EQ(GrowOtherDialog(dialog.texts()).geometry(), dialog.geometry());
    for (const char *wrong : {"0", "1.5", "x", ""}) {
        dialog.stickEdit()->setText(wrong);
        EXPECT_FALSE(dialog.geometry()) << wrong;
        EXPECT_TRUE(dialog.statusLabel()->text().contains("sticking probability"))
            << wrong << ": " << dialog.statusLabel()->text().toStdString();
    }
}

TEST_F(WindowTest, GrowOtherReopensOnWhatWasTypedLast)
{
    auto openDialog = [&] {
        // The one closed before is deleted on the way back to the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        form->growOtherAction()->trigger();
        return form->findChild<GrowOtherDialog *>("growOther");
    };
    auto texts = [](const GrowOtherDialog *d) {
        return QStringList{d->countEdit()->text(), d->radiusEdit()->text(),
                           d->deflectionEdit()->text()};
    };
    // The first opens on the selected entry.
    form->AnzahlRadioGroup->setItemIndex(2);
    GrowOtherDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(texts(dialog), (QStringList{"20000", "2", "45"}));
    // Cancelled, even with a value it refuses: opened again as it was left.
    dialog->countEdit()->setText("-5");
    dialog->radiusEdit()->setText("7");
    dialog->deflectionEdit()->setText("12.5");
    dialog->reject();
    form->AnzahlRadioGroup->setItemIndex(0);
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(texts(dialog), (QStringList{"-5", "7", "12.5"}));
    // Accepted: the run grows, and it opens on that geometry.
    dialog->countEdit()->setText("300");
    dialog->radiusEdit()->setText("4");
    dialog->accept();
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(finishedDiscs, std::vector<int>{300});
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(texts(dialog), (QStringList{"300", "4", "12.5"}));
    dialog->reject();
}

TEST_F(WindowTest, GrowOtherGrowsItsGeometryAndAClickStillGrowsTheSelectedEntry)
{
    std::vector<QString> failures;
    QObject::connect(form.get(), &TForm1::runFailed,
                     [&](int, const QString &e) { failures.push_back(e); });
    // The dialog, as a user fills it: 2400 discs of radius 4 get the
    // entries' launch circle.
    ASSERT_EQ(aggregation::defaultLaunchRadius(2400, 4, 4500), 1000);
    form->growOtherAction()->trigger();
    auto *dialog = form->findChild<GrowOtherDialog *>("growOther");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    dialog->countEdit()->setText("2400");
    dialog->radiusEdit()->setText("4");
    dialog->deflectionEdit()->setText("45");
    dialog->accept();
    ASSERT_TRUE(waitForRuns(1));
    const aggregation::Geometry other{2400, 4, 1000, 4500, aggregation::Precision::Single};
    const std::vector<aggregation::TPERLE> expected = grownAlone(other, kSeed);
    ASSERT_EQ(expected.size(), 2401u);
    EXPECT_EQ(finishedDiscs, std::vector<int>{2400});
    // The window's store holds the run's seed and 2400 discs, as the run
    // grows them alone.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(aggregation::PERLEN[i].X == expected[i].X &&
                    aggregation::PERLEN[i].Y == expected[i].Y)
            << i;

    // A click afterwards grows the selected entry.
    form->AnzahlRadioGroup->setItemIndex(1);
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(2));
    // A geometry straight from the menu's handler, and a click queued behind it.
    form->growGeometry(kSmall);
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(4));
    EXPECT_EQ(finishedDiscs, (std::vector<int>{2400, 5000, 300, 5000}));
    // Neither geometry is an entry; the clicks grew the selected one.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"S-1", "F-1", "S1", "F1", "S-1", "F-1", "S1", "F1"}));
    EXPECT_TRUE(failures.empty());
}

// A launch circle the cluster reaches ends the run there, kept and told.
TEST_F(WindowTest, ARunThatReachesTheLaunchCircleEndsThereAndSaysSo)
{
    const aggregation::Geometry tight{400, 5, 30, 4500, aggregation::Precision::Single};
    form->growGeometry(tight);
    ASSERT_TRUE(waitForRuns(1));
    ASSERT_EQ(finishedDiscs.size(), 1u);
    EXPECT_LT(finishedDiscs[0], 400);
    auto *box = form->findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QString("The cluster reached the launch circle after %1 discs; the run "
                                   "ended there.")
                               .arg(finishedDiscs[0]));
    box->close();
    // An entry's run says nothing.
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(2));
    EXPECT_EQ(form->findChild<QMessageBox *>(), nullptr);
}

TEST_F(WindowTest, GrowOtherDrawsAsTheEntriesWhereTheClusterFitsAndSmallerWhereNot)
{
    // Fits: drawn as the entries are, disc for disc.
    form->growGeometry(kSmall);
    ASSERT_TRUE(waitForRuns(1));
    const std::vector<aggregation::TPERLE> discs(aggregation::PERLEN, aggregation::PERLEN + 301);
    ASSERT_EQ(fitLevel(reachOf(discs, 4), form->size()), 0);
    const QImage asEntries = picture::renderImage(discs, 4, form->size());
    EXPECT_TRUE(form->picture().image() == asEntries);
    EXPECT_TRUE(form->lastRunImage() == asEntries);

    // A window smaller than the cluster: the next run is drawn at a half,
    // a quarter, ..., the largest at which every disc lies inside.
    ASSERT_TRUE(resizeTo(QSize(150, 130)));
    form->growGeometry(kSmall);
    ASSERT_TRUE(waitForRuns(2));
    // It reaches past the window's edges, the centre (75, 65): at 1:2^level
    // it lies inside, as every disc box reaches at most its centre's
    // distance plus the radius, rounded up.
    float reachX = 0, reachY = 0;
    for (const aggregation::TPERLE &disc : std::span(aggregation::PERLEN, 301)) {
        reachX = std::max(reachX, std::abs(disc.X) + 4);
        reachY = std::max(reachY, std::abs(disc.Y) + 4);
    }
    int level = 0;
    while (std::ceil(reachX) > (75 << level) || std::ceil(reachY) > (65 << level))
        ++level;
    ASSERT_GE(level, 1);
    const QImage shown = form->picture().image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(150, 130));
    const QRect box = redBox(shown);
    ASSERT_FALSE(box.isEmpty());
    // Inside the frame, not cut at an edge...
    EXPECT_TRUE(QRect(1, 1, 148, 128).contains(box))
        << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    // ...and no smaller than it must be: at twice the scale a disc would
    // reach past the edge, more than half the way from the centre (75, 65).
    const int reach =
        std::max({75 - box.left(), box.right() - 75, 65 - box.top(), box.bottom() - 65});
    EXPECT_GE(reach, 30);
    // What the window shows during growth is what it saves and copies.
    EXPECT_TRUE(form->lastRunImage().convertToFormat(QImage::Format_RGB32) == shown);

    // Saved, the picture names the geometry and its scale.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    chooseFile(*form, dir.filePath("other.png"));
    form->savePictureAction()->trigger();
    QImageReader reader(dir.filePath("other.png"));
    const QString description = reader.text("Description"); // before the pixels are read
    const QImage saved = reader.read().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(saved == shown);
    EXPECT_EQ(description,
              QStringLiteral("300 discs of radius 4, launch radius 1000, deflection 45°, single "
                             "precision, run 2 from seed %1, drawn at 1:%2")
                  .arg(kSeed)
                  .arg(1 << level));
}

TEST_F(WindowTest, ARunTheModelDoesNotGrowIsReportedAndTheNextClickRuns)
{
    QString error;
    QObject::connect(form.get(), &TForm1::runFailed, [&](int, const QString &e) { error = e; });
    auto waitForEnd = [&](size_t finished) {
        QElapsedTimer clock;
        clock.start();
        while (error.isEmpty() && finishedDiscs.size() < finished && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    auto expectReported = [&](const QString &why) {
        EXPECT_EQ(error, why);
        auto *box = form->findChild<QMessageBox *>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "The run could not be finished: " + why);
        delete box;
        EXPECT_FALSE(form->savePictureAction()->isEnabled());
        EXPECT_FALSE(form->measuresAction()->isEnabled());
        error.clear();
    };

    // Past the dialog's checks: a deflection of 0, which no model grows,
    // is refused in the model's words.
    const aggregation::Geometry none{300, 4, 1000, 0, aggregation::Precision::Single};
    form->growGeometry(none);
    waitForEnd(1);
    expectReported(QString::fromStdString(aggregation::geometryProblem(none)));

    // A geometry the model answers with an empty run is a failure, not a
    // finished run of no discs; one it grows finishes.
    const aggregation::Geometry other{300, 4, aggregation::defaultLaunchRadius(300, 4, 4500), 4500,
                                      aggregation::Precision::Single};
    const bool grows = grownAlone(other, 1).size() > 1;
    form->growGeometry(other);
    waitForEnd(1);
    if (grows) {
        ASSERT_TRUE(waitForRuns(1));
        EXPECT_EQ(finishedDiscs, std::vector<int>{300});
    } else {
        expectReported("the model grew nothing for this geometry");
    }

    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(grows ? 2 : 1));
    EXPECT_EQ(finishedDiscs.back(), 1000);
}

TEST_F(WindowTest, MeasuresShowsTheLastFinishedRunAndFollowsTheNext)
{
    form->setPlotModule(HAFTPERLEN_PLOT_MODULE_FILE);
    EXPECT_FALSE(form->measuresAction()->isEnabled());
    form->growGeometry(kSmall);
    ASSERT_TRUE(waitForRuns(1));
    ASSERT_TRUE(form->measuresAction()->isEnabled());
    form->measuresAction()->trigger();
    MeasuresWindow *window = form->measuresWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());

    auto expectRun = [&](int32_t count, int32_t radius, const QString &entry) {
        const std::vector<aggregation::TPERLE> discs(aggregation::PERLEN,
                                                     aggregation::PERLEN + count + 1);
        const analysis::Analysis a = analysis::analyse(discs, radius);
        EXPECT_EQ(window->value("entry"), entry);
        EXPECT_EQ(window->value("count"), QString::number(count));
        EXPECT_EQ(window->value("radius"), QString::number(radius));
        EXPECT_EQ(window->value("launch_radius"), "1000");
        EXPECT_EQ(window->value("deflection"), "45");
        EXPECT_EQ(window->value("precision"), "single");
        EXPECT_EQ(window->value("max_distance"), shortest(analysis::maxDistance(discs)));
        EXPECT_EQ(window->value("rg"), shortest(a.measures.rg));
        ASSERT_TRUE(a.measures.dMassRadius && a.measures.dGrowth);
        EXPECT_EQ(window->value("d_mass_radius"), shortest(*a.measures.dMassRadius));
        EXPECT_EQ(window->value("d_mass_radius_fit_se"), shortest(*a.measures.dMassRadiusFitSe));
        EXPECT_EQ(window->value("d_growth"), shortest(*a.measures.dGrowth));
        EXPECT_EQ(window->value("d_growth_fit_se"), shortest(*a.measures.dGrowthFitSe));
        ASSERT_TRUE(waitForPlots(*window));
        EXPECT_FALSE(window->plot().isNull());
        EXPECT_TRUE(window->plotNote().isEmpty()) << window->plotNote().toStdString();
    };
    expectRun(300, 4, "null");
    // No ± beside a dimension: the fit's error is shown as what it is.
    const auto labels = window->findChildren<QLabel *>();
    for (const QLabel *label : labels)
        EXPECT_FALSE(label->text().contains(QStringLiteral("±"))) << label->text().toStdString();

    // The next run replaces them, the window open.
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitForRuns(2));
    expectRun(1000, 5, "0");
    const QImage plotOfEntry = window->plot().toImage();

    // Without the plotting module: the numbers, and a line saying so.
    form->setPlotModule("/nonexistent/libhaftperlen-plots.so");
    window->close();
    delete window;
    EXPECT_EQ(form->measuresWindow(), nullptr);
    form->measuresAction()->trigger();
    window = form->measuresWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->value("count"), "1000");
    ASSERT_TRUE(waitForPlots(*window));
    EXPECT_TRUE(window->plot().isNull());
    EXPECT_TRUE(window->plotNote().contains("plots are not installed"))
        << window->plotNote().toStdString();
    EXPECT_FALSE(plotOfEntry.isNull());
}

// Measures, opened on a finished run of kSmall with its plots drawn.
class MeasuresTest : public WindowTest {
protected:
    MeasuresWindow *openOnASmallRun()
    {
        form->setPlotModule(HAFTPERLEN_PLOT_MODULE_FILE);
        form->growGeometry(kSmall);
        EXPECT_TRUE(waitForRuns(1));
        form->measuresAction()->trigger();
        MeasuresWindow *window = form->measuresWindow();
        EXPECT_NE(window, nullptr);
        if (window) {
            EXPECT_TRUE(waitForPlots(*window));
        }
        return window;
    }
};

// Opened once, Measures used to draw the plots of every later run on the
// window's thread, closed or not, and the drawing dispatched the events that
// brought the next run, entering itself again: with many runs queued the
// window stalled. Now a closed window draws nothing, an open one draws the
// last run of a queue once, and the drawing is never entered within itself.
TEST_F(MeasuresTest, DrawsNothingWhileClosedAndOnceForTheLastRunOfAQueue)
{
    MeasuresWindow *window = openOnASmallRun();
    ASSERT_TRUE(window && !HasFailure());
    EXPECT_EQ(window->plotsDrawn(), 1);
    const auto *heading = window->findChild<QLabel *>("heading");
    ASSERT_NE(heading, nullptr);
    window->close();

    // Runs long enough that the window's thread turns between them.
    constexpr int kQueued = 12;
    const aggregation::Geometry queued = *aggregation::entryGeometry(1);
    size_t runs = 1;
    auto queueRuns = [&] {
        for (int i = 0; i < kQueued; ++i)
            form->growGeometry(queued);
        runs += kQueued;
        ASSERT_TRUE(waitForRuns(runs));
        settle();
    };
    // Closed: the runs' plots are not drawn, and its numbers wait too.
    queueRuns();
    EXPECT_EQ(window->plotsDrawn(), 1);
    EXPECT_FALSE(heading->text().contains(QString("run %1 from").arg(runs)));

    // Opened again: the last run, its plots drawn once.
    form->measuresAction()->trigger();
    EXPECT_TRUE(heading->text().contains(QString("run %1 from").arg(runs)))
        << heading->text().toStdString();
    ASSERT_TRUE(waitForPlots(*window));
    EXPECT_EQ(window->plotsDrawn(), 2);
    EXPECT_FALSE(window->plot().isNull());

    // Open while a queue runs: the numbers follow each run, the plots wait
    // for the last.
    queueRuns();
    ASSERT_TRUE(waitForPlots(*window));
    EXPECT_TRUE(heading->text().contains(QString("run %1 from").arg(runs)))
        << heading->text().toStdString();
    EXPECT_EQ(window->plotsDrawn(), 3);
    EXPECT_FALSE(window->plot().isNull());
    EXPECT_EQ(window->deepestPlotNesting(), 1);
}

// The panels fill the window in the grid that shows them largest, and grow
// with it; a run too small for a panel says so in words instead.
TEST_F(MeasuresTest, LaysItsPlotsOutToFillTheWindow)
{
    MeasuresWindow *window = openOnASmallRun();
    ASSERT_TRUE(window && !HasFailure());
    // Four panels, each a quarter of the module's strip.
    const QImage strip = window->plot().toImage();
    ASSERT_EQ(window->panels().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(window->panels()[i] == strip.copy(strip.width() / 4 * static_cast<int>(i), 0,
                                                      strip.width() / 4, strip.height()))
            << i;
    EXPECT_TRUE(window->plotNote().isEmpty()) << window->plotNote().toStdString();

    auto *area = window->findChild<QWidget *>("plot");
    ASSERT_NE(area, nullptr);
    // The white of the panels as shown, against the window's grey.
    auto drawnBox = [&] {
        const QImage shown = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRect box;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (at(shown, x, y) == kWhite)
                    box |= QRect(x, y, 1, 1);
        return std::pair(box, shown.size());
    };
    int lastHeight = 0;
    for (const QSize size : {QSize(1000, 800), QSize(1000, 1000), QSize(1600, 600)}) {
        window->resize(size);
        QTest::qWait(50);
        const auto [box, shown] = drawnBox();
        const std::string what = std::to_string(size.width()) + "x" + std::to_string(size.height());
        // Made taller, the window gives all of it to the plots...
        if (size == QSize(1000, 1000)) {
            EXPECT_EQ(area->height(), lastHeight + 200);
        }
        lastHeight = area->height();
        // ...and the panels fill their area across or down, not a strip
        // above empty space.
        EXPECT_TRUE(box.width() >= shown.width() * 95 / 100 ||
                    box.height() >= shown.height() * 95 / 100)
            << what << ": " << box.width() << "x" << box.height() << " of " << shown.width() << "x"
            << shown.height();
        EXPECT_GT(box.width() * box.height(), shown.width() * shown.height() / 2) << what;
    }

    // Too small for any plot: words, and nothing drawn.
    const int drawn = window->plotsDrawn();
    form->growGeometry(
        {2, 5, aggregation::defaultLaunchRadius(2, 5, 4500), 4500, aggregation::Precision::Single});
    ASSERT_TRUE(waitForRuns(2));
    ASSERT_TRUE(waitForPlots(*window));
    EXPECT_EQ(window->plotsDrawn(), drawn);
    EXPECT_TRUE(window->panels().empty());
    EXPECT_TRUE(window->plot().isNull());
    EXPECT_TRUE(window->plotNote().contains("No plot of N(r)")) << window->plotNote().toStdString();
    EXPECT_TRUE(window->plotNote().contains("No plot of Rg(n)"))
        << window->plotNote().toStdString();
    EXPECT_TRUE(window->plotNote().contains("3 discs with the seed"))
        << window->plotNote().toStdString();
}

// --help names every action of the window's menu.
TEST_F(WindowTest, HelpNamesEveryActionOfTheMenu)
{
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    headless.insert("QT_QPA_PLATFORM", "offscreen");
    const Finished help = runProgram(HAFTPERLEN, {"--help"}, headless);
    ASSERT_EQ(help.exitCode, 0);
    // The description wraps where it likes.
    const QString text = help.standardOutput.simplified();
    int named = 0;
    for (const QAction *action : form->actions()) {
        if (action->isSeparator())
            continue;
        ++named;
        EXPECT_TRUE(text.contains(action->text())) << action->text().toStdString();
    }
    EXPECT_GE(named, 8);
}

// The run's controls in the window's menu: Stop, Pause and Step, the pace,
// and clearing the queue. A stopped or stepped run is the tool's run of
// that many discs.

namespace {

// The last run's positions, as Export Positions writes them.
QByteArray exportedPositions(TForm1 &form, const QTemporaryDir &dir, const QString &name)
{
    chooseFile(form, dir.filePath(name));
    form.exportPositionsAction()->trigger();
    return readAll(dir.filePath(name));
}

QByteArray toolPositions(const QTemporaryDir &dir, const QStringList &arguments)
{
    const QString path = dir.filePath("tool.csv");
    const Finished tool = runProgram(HAFTPERLEN_CLI, arguments + QStringList{"--csv", path});
    return tool.exitCode == 0 ? readAll(path) : QByteArray();
}

} // namespace

TEST_F(WindowTest, StopKeepsWhatIsPlacedAsTheToolsRunOfThatCount)
{
    gate.arm(300, GateDrawing::Hold);
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(gate.waitReached(std::chrono::seconds(60)));
    EXPECT_TRUE(form->stopAction()->isEnabled());
    form->stopAction()->trigger();
    gate.open();
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(finishedDiscs, std::vector<int>{300});
    EXPECT_FALSE(form->stopAction()->isEnabled());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray stopped = exportedPositions(*form, dir, "stopped.csv");
    ASSERT_FALSE(stopped.isEmpty());
    EXPECT_EQ(stopped,
              toolPositions(dir, {"--count", "300", "--radius", "5", "--launch-radius", "1000",
                                  "--deflection", "45", "--seed", QString::number(kSeed)}));
}

TEST_F(WindowTest, PauseHoldsTheRunStepsPlaceOneOrTenAndResumeEndsTheSameRun)
{
    gate.arm(100, GateDrawing::Hold);
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(gate.waitReached(std::chrono::seconds(60)));
    form->pauseAction()->setChecked(true);
    EXPECT_EQ(form->windowTitle(), "Haftperlen (paused)");
    gate.open();
    // Held after its 100th disc: a step places one more, the other ten.
    auto waitDrawn = [&](int32_t discs) {
        return waitUntil([&] { return gate.drawn() >= discs; }) && gate.drawn() == discs;
    };
    EXPECT_TRUE(waitUntil([&] { return !form->picture().image().isNull(); }));
    form->stepAction()->trigger();
    EXPECT_TRUE(waitDrawn(101));
    form->stepTenAction()->trigger();
    EXPECT_TRUE(waitDrawn(111));
    EXPECT_TRUE(form->busy());
    EXPECT_TRUE(finishedDiscs.empty());
    form->pauseAction()->setChecked(false);
    EXPECT_EQ(form->windowTitle(), "Haftperlen");
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(finishedDiscs, std::vector<int>{1000});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(exportedPositions(*form, dir, "stepped.csv"),
              toolPositions(dir, {"--entry", "0", "--seed", QString::number(kSeed)}));
}

TEST_F(WindowTest, AStepWithNothingDueStartsTheSelectedEntryPaused)
{
    form->AnzahlRadioGroup->setItemIndex(1);
    form->stepTenAction()->trigger();
    EXPECT_TRUE(waitUntil([&] { return gate.drawn() == 10; }));
    EXPECT_TRUE(form->pauseAction()->isChecked());
    form->stopAction()->trigger();
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(journal, (std::vector<std::string>{"S1", "F1"}));
    EXPECT_EQ(finishedDiscs, std::vector<int>{10});
}

TEST_F(WindowTest, ThePaceHoldsTheRunToItsDiscsASecond)
{
    // 100 discs a second: the first 50 take half a second at least, however
    // busy the machine; the run is the same.
    QAction *hundred = form->paceActions()[2];
    ASSERT_EQ(hundred->text(), "100 Discs a Second");
    hundred->trigger();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(waitUntil([&] { return gate.drawn() >= 50; }, 60000));
    EXPECT_GE(clock.elapsed(), 450);
    form->paceActions().last()->trigger(); // as fast as it grows
    ASSERT_TRUE(waitForRuns(1));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(exportedPositions(*form, dir, "paced.csv"),
              toolPositions(dir, {"--entry", "0", "--seed", QString::number(kSeed)}));
}

TEST_F(WindowTest, ClearingTheQueueDropsTheRunsWaitingAndKeepsTheOneGoingOn)
{
    gate.arm(10, GateDrawing::Hold);
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(700, 600));
    ASSERT_TRUE(gate.waitReached(std::chrono::seconds(60)));
    EXPECT_TRUE(form->clearQueueAction()->isEnabled());
    form->clearQueueAction()->trigger();
    EXPECT_FALSE(form->clearQueueAction()->isEnabled());
    gate.open();
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(journal, (std::vector<std::string>{"S0", "F0"}));
    EXPECT_EQ(finishedDiscs, std::vector<int>{1000});
}

TEST_F(WindowTest, TheRunsControlsAreInTheMenu)
{
    for (QAction *action : {form->stopAction(), form->pauseAction(), form->stepAction(),
                            form->stepTenAction(), form->clearQueueAction()})
        EXPECT_TRUE(form->actions().contains(action)) << action->text().toStdString();
    EXPECT_EQ(form->paceActions().size(), 5);
    EXPECT_TRUE(form->paceActions().last()->isChecked());
    EXPECT_EQ(form->stopAction()->shortcut(), QKeySequence(Qt::Key_Escape));
}
