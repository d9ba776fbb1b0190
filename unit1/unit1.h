// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: a selector of the particle count and radius over the
// picture; a click on the window grows a new aggregate.
#pragma once

#include <QAction>
#include <QElapsedTimer>
#include <QMargins>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "aggregation/geometry.h"
#include "aggregation/random_source.h"
#include "picture/opening_size.h"
#include "picture/picture.h"
#include "unit1/grow_other_dialog.h"
#include "unit1/measures_window.h"
#include "unit1/radio_group.h"
#include "unit1/run_worker.h"
#include "unit1/window_drawing.h"

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Runs draw from `random`, which the program seeds once at start-up.
    // `follower`, if given, gets every drawing operation of the runs after
    // the picture, on the runs' thread.
    explicit TForm1(aggregation::RandomSource &random, aggregation::Drawing *follower = nullptr,
                    QWidget *parent = nullptr);
    ~TForm1() override;

    RadioGroup *AnzahlRadioGroup;

    // Despite its name, the handler of the window's click: one run of the
    // entry selected now, after any runs still going on or queued.
    void FormCreate(QObject *Sender);

    // Grow Other: one run of `geometry`, after any runs still going on or
    // queued, as a click grows the selected entry. Its picture is drawn
    // smaller, by halves, where the cluster would not fit the window.
    void growGeometry(const aggregation::Geometry &geometry);

    const picture::Picture &picture() const { return m_picture; }
    // True while a run is going on or queued.
    bool busy() const { return m_worker->busy(); }
    // True once closing has begun to stop the runs.
    bool stopping() const { return m_worker->stopping(); }

    // The window's outer position and client size as it opens.
    static constexpr QPoint kOpeningPosition{677, 0};
    static constexpr QSize kClientSize = picture::kOpeningSize;

    // Where the window opens on a screen whose free area is `available`,
    // with a frame of `frame` about the client area: as laid out where that
    // fits; otherwise moved in just enough, and shrunk only where even the
    // whole area is too small.
    struct Placement {
        QPoint position; // of the outer frame
        QSize clientSize;
        bool operator==(const Placement &) const = default;
    };
    static Placement openingPlacement(QRect available, QMargins frame);

    // The menu's actions, also on the right button and their shortcuts.
    QAction *savePictureAction() const { return m_saveAction; }
    QAction *exportPositionsAction() const { return m_exportAction; }
    QAction *copyPictureAction() const { return m_copyAction; }
    QAction *watchItGrowAction() const { return m_watchAction; }
    QAction *growAction() const { return m_growAction; }
    QAction *growOtherAction() const { return m_growOtherAction; }
    QAction *measuresAction() const { return m_measuresAction; }
    // The Measures window, once it has been opened.
    MeasuresWindow *measuresWindow() const { return m_measuresWindow; }
    // Where the plots for Measures come from; tests put their own.
    void setPlotModule(std::filesystem::path path) { m_plotModule = std::move(path); }
    QAction *aboutAction() const { return m_aboutAction; }
    // The run's controls: stop it keeping what is placed, pause and resume,
    // place one disc or ten (starting the selected entry's run, paused, when
    // none is due), the pace's choices, and dropping the runs queued.
    QAction *stopAction() const { return m_stopAction; }
    QAction *pauseAction() const { return m_pauseAction; }
    QAction *stepAction() const { return m_stepAction; }
    QAction *stepTenAction() const { return m_stepTenAction; }
    QList<QAction *> paceActions() const { return m_paceActions; }
    QAction *clearQueueAction() const { return m_clearQueueAction; }

    // Asks where to save; an empty name when the user declines. Tests put
    // their own in place of the file dialog.
    using FileChooser =
        std::function<QString(QWidget *parent, const QString &caption, const QString &suggestedPath,
                              const QStringList &filters, QString *chosenFilter)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // The file dialog itself, the chooser a window starts with.
    static QString chooseWithDialog(QWidget *parent, const QString &caption,
                                    const QString &suggestedPath, const QStringList &filters,
                                    QString *chosenFilter);

    // The seed the program started with, and whether the user gave it
    // (--seed) or it was drawn from the clock, for the About box and the
    // description a saved picture carries.
    enum SeedOrigin { SeedDrawn, SeedGiven };
    void setStartSeed(uint32_t seed, SeedOrigin origin)
    {
        m_startSeed = seed;
        m_seedOrigin = origin;
    }

    // The last finished run's picture at the window's client size and the
    // screen's pixels, as the headless tool draws it (--scale); a null image
    // before the first run.
    QImage lastRunImage() const;

signals:
    void runStarted(int entry);
    void runFinished(int entry, int discs);
    // A run that could not go on; the window has told the user.
    void runFailed(int entry, const QString &error);
    // A frame showing a changed picture, as of `generation`, has been painted.
    void frameShown(quint64 generation);
    // A save, export or copy has failed; the window has told the user.
    void outputFailed(const QString &error);

    // Emitted on the runs' thread. Their queued connections carry no data:
    // what they announce is handed over under m_eventsMutex or the
    // picture's lock, where ThreadSanitizer sees the order.
    void runEventsPending(QPrivateSignal);
    void framePending(QPrivateSignal);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    QColor background() const;
    // On the runs' thread: a run has started or ended.
    void runReported(const RunWorker::Event &event);
    // On the window's thread: what the runs' thread reported.
    void takeRunEvents();
    void runEvent(const RunWorker::Event &event);
    // The runs' thread has changed the picture.
    void frameReady();

    void createActions();
    // Save, export and copy only once a run has finished and none is due.
    void updateActions();
    void savePicture();
    void exportPositions();
    void copyPicture();
    void showAbout();
    void growOther();
    void showMeasures();
    // The last finished run's discs, seed first; read only while no run
    // goes on or is queued.
    std::span<const aggregation::TPERLE> lastRunDiscs() const;
    // "haftperlen-entry0-20261216-101500" for a file of the last run.
    QString suggestedName() const;
    void showMessage(QMessageBox::Icon icon, const QString &text);
    // The file a save or export of the last run goes to, from the dialog
    // (or what stands in for it), with the chosen filter's extension where
    // the name has none; empty when declined or nothing to write.
    QString chooseOutput(const QString &caption, QStandardPaths::StandardLocation folder,
                         const QStringList &filters, QString *filter);
    // Tells the user, unless `error` is empty.
    void outputError(const QString &error);
    void fitToScreen();

    qreal m_dpr; // the picture's device pixels per pixel
    picture::Picture m_picture;
    QImage m_frame; // what the window shows, copied from the picture
    std::unique_ptr<WindowDrawing> m_drawing;
    std::unique_ptr<RunWorker> m_worker;
    std::mutex m_eventsMutex;
    std::deque<RunWorker::Event> m_events;
    // Spaces the frames of a run; runs only while a frame is due.
    QTimer m_frameTimer{this};
    QElapsedTimer m_sincePaint;
    uint64_t m_shownGeneration = 0;
    bool m_pressed = false;

    struct FinishedRun {
        int entry; // -1 for a geometry that is none of the entries
        int32_t count;
        int32_t radius;
        int64_t number; // 1 for the first run since the start seed
        // Grow Other's runs: their geometry, and drawn smaller where they
        // would not fit; the selector's runs are drawn as they are.
        std::optional<aggregation::Geometry> geometry;
        bool precisionDouble = false;
        int32_t stoppedOf = 0; // stopped short: the discs it would have placed
    };
    // The halvings the last run's picture takes at `size` (0 for the entries).
    int lastRunLevel(QSize size) const;
    // Runs started so far: they draw one after the other from one source.
    int64_t m_runsStarted = 0;
    // "entry 0, seed 956" for the first run, which the tool grows with that
    // seed; "entry 0, run 3 from seed 956" for those after it; with
    // ", stopped after 300 of 1000 discs" for a run stopped short.
    QString lastRunName() const;
    std::optional<FinishedRun> m_lastRun; // what the store holds, when idle
    // The last finished run's measures, kept while later runs go on.
    std::optional<MeasuresWindow::Run> m_lastMeasures;
    QPointer<MeasuresWindow> m_measuresWindow; // a child: gone with the window
    // What was typed into Grow Other when it last closed.
    std::optional<GrowOtherDialog::Texts> m_growOtherTexts;
    std::filesystem::path m_plotModule;
    uint32_t m_startSeed = 0;
    SeedOrigin m_seedOrigin = SeedDrawn;
    // Where the last save or export went, this session; the dialogs start there.
    QString m_lastFolder;
    FileChooser m_chooseFile;
    QAction *m_saveAction = nullptr;
    QAction *m_exportAction = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_watchAction = nullptr;
    QAction *m_growAction = nullptr;
    QAction *m_growOtherAction = nullptr;
    QAction *m_measuresAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_stopAction = nullptr;
    QAction *m_pauseAction = nullptr;
    QAction *m_stepAction = nullptr;
    QAction *m_stepTenAction = nullptr;
    QList<QAction *> m_paceActions;
    QAction *m_clearQueueAction = nullptr;
    void createRunActions();
    // A menu action with its shortcuts, also on the right button.
    template <class Slot>
    QAction *addMenuAction(const QString &text, QList<QKeySequence> keys, Slot slot)
    {
        auto *action = new QAction(text, this);
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    }
    // Steps the run due, or starts the selected entry's run to step.
    void stepRun(int discs);
    bool m_fitted = false;
    // How often, and how far apart, the placement is checked while the
    // window system has not told the window's frame: up to 3 s.
    static constexpr int kFitChecks = 60;
    static constexpr int kFitInterval = 50;
    int m_fitChecks = 0;
};

// The program's one main window.
extern TForm1 *Form1;
