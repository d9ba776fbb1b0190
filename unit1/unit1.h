// The main window: a selector of the particle count and radius over the
// picture; a click on the window grows a new aggregate.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <memory>
#include <mutex>

#include "opening_size.h"
#include "picture.h"
#include "radio_group.h"
#include "random_source.h"
#include "run_worker.h"
#include "window_drawing.h"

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

    const picture::Picture &picture() const { return m_picture; }
    // True while a run is going on or queued.
    bool busy() const { return m_worker->busy(); }
    // True once closing has begun to stop the runs.
    bool stopping() const { return m_worker->stopping(); }

    // The window's outer position and client size as it opens.
    static constexpr QPoint kOpeningPosition{677, 0};
    static constexpr QSize kClientSize = picture::kOpeningSize;

signals:
    void runStarted(int entry);
    void runFinished(int entry, int discs);
    // A run that could not go on; the window has told the user.
    void runFailed(int entry, const QString &error);
    // A frame showing a changed picture, as of `generation`, has been painted.
    void frameShown(quint64 generation);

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

private:
    QColor background() const;
    // On the window's thread: what the runs' thread reported.
    void takeRunEvents();
    void runEvent(const RunWorker::Event &event);
    // The runs' thread has changed the picture.
    void frameReady();

    picture::Picture m_picture;
    QImage m_frame; // what the window shows, copied from the picture
    std::unique_ptr<WindowDrawing> m_drawing;
    std::unique_ptr<RunWorker> m_worker;
    std::mutex m_eventsMutex;
    std::deque<RunWorker::Event> m_events;
    // Spaces the frames of a run; runs only while a frame is due.
    QTimer m_frameTimer;
    QElapsedTimer m_sincePaint;
    uint64_t m_shownGeneration = 0;
    bool m_pressed = false;
};

// The program's one main window.
extern TForm1 *Form1;
