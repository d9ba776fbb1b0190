#include "unit1.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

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

} // namespace

TForm1::TForm1(aggregation::RandomSource &random, QWidget *parent)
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

    m_worker = std::make_unique<RunWorker>(
        aggregation::PERLEN, m_picture, random,
        [this](int entry, const aggregation::RunStats *stats) {
            // On the worker thread: hand the news to the window's thread.
            if (stats) {
                const int discs = stats->count;
                QMetaObject::invokeMethod(
                    this, [this, entry, discs] { emit runFinished(entry, discs); },
                    Qt::QueuedConnection);
            } else {
                QMetaObject::invokeMethod(
                    this, [this, entry] { emit runStarted(entry); }, Qt::QueuedConnection);
            }
        });

    // Show the growing picture at display rate; the run never waits for it.
    m_frameTimer.setInterval(15);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        if (m_picture.generation() != m_shownGeneration)
            update();
    });
    m_frameTimer.start();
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

void TForm1::paintEvent(QPaintEvent *)
{
    const uint64_t generation = m_picture.generation();
    m_picture.copyTo(m_frame);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_frame);
    if (generation != m_shownGeneration) {
        m_shownGeneration = generation;
        emit frameShown(generation);
    }
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The picture is not kept across a change of size: plain background,
    // and a run going on draws about the new centre.
    m_picture.reset(size(), background());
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
