#include "unit1.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "store.h"

TForm1 *Form1 = nullptr;

namespace {

// "count / radius" for each entry of the size table. A blank is about half
// as wide as a digit, so two blanks per missing digit line the counts up.
QStringList entryLabels()
{
    QStringList labels;
    const int widest = QString::number(aggregation::MAX).size();
    for (int entry = 0; entry < aggregation::kEntryCount; ++entry) {
        const aggregation::Settings s = *aggregation::settingsForEntry(entry);
        const QString count = QString::number(s.ANZ);
        labels << QString(2 * (widest - count.size()), ' ') + count + " / " +
                      QString::number(s.RADIUS);
    }
    return labels;
}

// The shortest time between two frames of a run: about the display's rate.
constexpr int kFrameInterval = 15;

} // namespace

TForm1::TForm1(aggregation::RandomSource &random, aggregation::Drawing *follower, QWidget *parent)
    : QWidget(parent), m_picture(kClientSize, background())
{
    setWindowTitle("Haftperlen");
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent); // the picture covers the whole area
    resize(kClientSize);
    move(kOpeningPosition);

    AnzahlRadioGroup = new RadioGroup("Anzahl / Radius", entryLabels(), this);
    AnzahlRadioGroup->setObjectName("AnzahlRadioGroup");
    AnzahlRadioGroup->setGeometry(15, 18, 97, 94);
    // The group has its own background; the picture does not show through.
    AnzahlRadioGroup->setBackgroundRole(QPalette::Button);
    AnzahlRadioGroup->setAutoFillBackground(true);
    AnzahlRadioGroup->setItemIndex(0);

    m_drawing = std::make_unique<WindowDrawing>(
        aggregation::PERLEN, m_picture, background(),
        [this] { emit framePending(QPrivateSignal()); }, follower);
    m_worker = std::make_unique<RunWorker>(aggregation::PERLEN, *m_drawing, random,
                                           [this](const RunWorker::Event &e) {
                                               // On the runs' thread: finish the picture, then hand
                                               // the news over.
                                               if (e.kind != RunWorker::Event::Started)
                                                   m_drawing->runEnded(!e.stats.cancelled);
                                               {
                                                   std::lock_guard lock(m_eventsMutex);
                                                   m_events.push_back(e);
                                               }
                                               emit runEventsPending(QPrivateSignal());
                                           });
    connect(this, &TForm1::runEventsPending, this, &TForm1::takeRunEvents, Qt::QueuedConnection);
    connect(this, &TForm1::framePending, this, &TForm1::frameReady, Qt::QueuedConnection);

    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

TForm1::~TForm1()
{
    // The worker draws into m_picture: stop it first.
    m_worker->shutdown();
}

void TForm1::FormCreate(QObject *Sender)
{
    Q_UNUSED(Sender);
    m_worker->enqueue(AnzahlRadioGroup->ItemIndex());
}

void TForm1::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    event->accept();
}

void TForm1::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool inside = rect().contains(event->position().toPoint());
    const bool wasPressed = m_pressed;
    m_pressed = false;
    // A click is a press and a release of the primary button, both inside.
    if (wasPressed && inside)
        FormCreate(this);
}

void TForm1::takeRunEvents()
{
    std::deque<RunWorker::Event> events;
    {
        std::lock_guard lock(m_eventsMutex);
        events.swap(m_events);
    }
    for (const RunWorker::Event &event : events)
        runEvent(event);
}

void TForm1::runEvent(const RunWorker::Event &event)
{
    switch (event.kind) {
    case RunWorker::Event::Started:
        emit runStarted(event.entry);
        break;
    case RunWorker::Event::Finished:
        emit runFinished(event.entry, event.stats.count);
        break;
    case RunWorker::Event::Failed: {
        const QString error = QString::fromStdString(event.error);
        auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                    tr("The run could not be finished: %1").arg(error),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open(); // the window stays usable for the next click
        emit runFailed(event.entry, error);
        break;
    }
    }
}

void TForm1::frameReady()
{
    m_drawing->frameTaken();
    if (m_frameTimer.isActive())
        return; // the frame due shows this change too
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : kFrameInterval;
    m_frameTimer.start(static_cast<int>(std::max<qint64>(0, kFrameInterval - since)));
}

void TForm1::paintEvent(QPaintEvent *)
{
    m_sincePaint.start();
    const uint64_t generation = m_picture.generation();
    m_picture.copyTo(m_frame);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_frame);
    // Until a run going on redraws at the new size, the rest is background.
    const QRegion rest = QRegion(rect()) - QRegion(m_frame.rect());
    for (const QRect &r : rest)
        painter.fillRect(r, background());
    if (generation != m_shownGeneration) {
        m_shownGeneration = generation;
        emit frameShown(generation);
    }
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Idle, the picture is not kept across a change of size; a run going on
    // redraws itself at the new size about the new centre.
    m_drawing->resize(size());
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Close at once, even during a run: the picture is not kept anyway.
    m_worker->shutdown();
    m_frameTimer.stop();
    event->accept();
}

QColor TForm1::background() const
{
    return palette().color(QPalette::Button);
}
