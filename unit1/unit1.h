// The main window: a selector of the particle count and radius over the
// picture; a click on the window grows a new aggregate.
#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>

#include "opening_size.h"
#include "picture.h"
#include "radio_group.h"
#include "random_source.h"
#include "run_worker.h"

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Runs draw from `random`, which the program seeds once at start-up.
    explicit TForm1(aggregation::RandomSource &random, QWidget *parent = nullptr);
    ~TForm1() override;

    RadioGroup *AnzahlRadioGroup;

    // Despite its name, the handler of the window's click: one run of the
    // entry selected now, after any runs still going on or queued.
    void FormCreate(QObject *Sender);

    const picture::Picture &picture() const { return m_picture; }
    // True while a run is going on or queued.
    bool busy() const { return m_worker->busy(); }

    // The window's outer position and client size as it opens.
    static constexpr QPoint kOpeningPosition{677, 0};
    static constexpr QSize kClientSize = picture::kOpeningSize;

signals:
    void runStarted(int entry);
    void runFinished(int entry, int discs);
    // A frame showing a changed picture, as of `generation`, has been painted.
    void frameShown(quint64 generation);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QColor background() const;

    picture::Picture m_picture;
    QImage m_frame; // what the window shows, copied from the picture
    std::unique_ptr<RunWorker> m_worker;
    QTimer m_frameTimer;
    uint64_t m_shownGeneration = 0;
    bool m_pressed = false;
};

// The program's one main window.
extern TForm1 *Form1;
