// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1/unit1.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include "aggregation/store.h"
#include "plots/module_loader.h"
#include "unit1/grow_other_dialog.h"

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
    : QWidget(parent), m_dpr(devicePixelRatioF()), m_picture(kClientSize, background(), m_dpr)
{
    setWindowTitle("Haftperlen");
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent); // the picture covers the whole area

    AnzahlRadioGroup = new RadioGroup("Anzahl / Radius", entryLabels(), this);
    AnzahlRadioGroup->setObjectName("AnzahlRadioGroup");
    AnzahlRadioGroup->setGeometry(15, 18, 97, 94);
    // The group has its own background; the picture does not show through.
    AnzahlRadioGroup->setBackgroundRole(QPalette::Button);
    AnzahlRadioGroup->setAutoFillBackground(true);
    AnzahlRadioGroup->setItemIndex(0);

    m_drawing = std::make_unique<WindowDrawing>(
        m_picture, m_dpr, background(), [this] { emit framePending(QPrivateSignal()); }, follower);
    m_worker =
        std::make_unique<RunWorker>(aggregation::PERLEN, *m_drawing, random,
                                    [this](const RunWorker::Event &event) { runReported(event); });
    connect(this, &TForm1::runEventsPending, this, &TForm1::takeRunEvents, Qt::QueuedConnection);
    connect(this, &TForm1::framePending, this, &TForm1::frameReady, Qt::QueuedConnection);

    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));

    m_chooseFile = &TForm1::chooseWithDialog;
    m_plotModule = plots::defaultModulePath();
    createActions();
    updateActions();

    // Before the window is shown the frame is not known; the style's title
    // bar and frame stand in for it. fitToScreen() corrects this once shown.
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QMargins frame(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border,
                         border);
    const Placement placement = openingPlacement(screen()->availableGeometry(), frame);
    resize(placement.clientSize);
    move(placement.position);
}

bool TForm1::event(QEvent *event)
{
    // On a screen of another scale the picture is drawn anew at its pixels,
    // as after a resize.
    if (event->type() == QEvent::ScreenChangeInternal && devicePixelRatioF() != m_dpr) {
        m_dpr = devicePixelRatioF();
        m_drawing->resize(size(), m_dpr);
    }
    return QWidget::event(event);
}

void TForm1::createActions()
{
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto add = [this](const QString &text, QList<QKeySequence> keys, auto slot) {
        return addMenuAction(text, std::move(keys), slot);
    };
    m_saveAction = add(tr("Save Picture…"), {QKeySequence::Save}, &TForm1::savePicture);
    m_exportAction = add(tr("Export Positions…"), {QKeySequence(Qt::CTRL | Qt::Key_E)},
                         &TForm1::exportPositions);
    m_copyAction = add(tr("Copy Picture"), {QKeySequence::Copy}, &TForm1::copyPicture);
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    m_watchAction = new QAction(tr("Watch It Grow"), this);
    m_watchAction->setCheckable(true);
    connect(m_watchAction, &QAction::toggled, this, [this](bool on) { m_worker->setPaced(on); });
    addAction(m_watchAction);
    // As a click outside the selector; the selector keeps its own keys.
    m_growAction = add(tr("Grow"), {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
                       [this] { FormCreate(this); });
    m_growOtherAction = add(tr("Grow Other…"), {}, &TForm1::growOther);
    m_measuresAction = add(tr("Measures…"), {}, &TForm1::showMeasures);
    createRunActions();
    auto *separator2 = new QAction(this);
    separator2->setSeparator(true);
    addAction(separator2);
    m_aboutAction = add(tr("About Haftperlen"), {}, &TForm1::showAbout);
}

void TForm1::updateActions()
{
    const bool ready = m_lastRun && !m_worker->busy();
    m_saveAction->setEnabled(ready);
    m_exportAction->setEnabled(ready);
    m_copyAction->setEnabled(ready);
    // The measures are taken as a run ends and kept: shown during later runs too.
    m_measuresAction->setEnabled(m_lastMeasures.has_value());
    m_stopAction->setEnabled(m_worker->busy());
    m_clearQueueAction->setEnabled(m_worker->queued() > 0);
}

std::span<const aggregation::TPERLE> TForm1::lastRunDiscs() const
{
    if (!m_lastRun || m_worker->busy())
        return {};
    // busy() took the worker's lock, after the run that filled the store had
    // ended under it: its writes are visible here, and no run writes until
    // the next FormCreate on this thread.
    return m_worker->discs();
}

int TForm1::lastRunLevel(QSize size) const
{
    if (!m_lastRun || !m_lastRun->geometry)
        return 0;
    return fitLevel(reachOf(lastRunDiscs(), m_lastRun->radius), size);
}

QImage TForm1::lastRunImage() const
{
    const std::span<const aggregation::TPERLE> discs = lastRunDiscs();
    if (discs.empty())
        return {};
    const int level = lastRunLevel(size());
    return picture::renderImage(discs, m_lastRun->radius, levelSize(size(), level),
                                levelRatio(devicePixelRatioF(), level));
}

QString TForm1::lastRunName() const
{
    if (!m_lastRun)
        return {};
    const QString stopped =
        m_lastRun->stoppedOf > 0
            ? tr(", stopped after %1 of %2 discs").arg(m_lastRun->count).arg(m_lastRun->stoppedOf)
            : QString();
    if (m_lastRun->geometry) {
        QString name = geometryText(*m_lastRun->geometry);
        name +=
            m_lastRun->number == 1
                ? QStringLiteral(", seed %1").arg(m_startSeed)
                : QStringLiteral(", run %1 from seed %2").arg(m_lastRun->number).arg(m_startSeed);
        return name + stopped;
    }
    if (m_lastRun->number == 1)
        return QStringLiteral("entry %1, seed %2").arg(m_lastRun->entry).arg(m_startSeed) + stopped;
    return QStringLiteral("entry %1, run %2 from seed %3")
               .arg(m_lastRun->entry)
               .arg(m_lastRun->number)
               .arg(m_startSeed) +
           stopped;
}

void TForm1::showMessage(QMessageBox::Icon icon, const QString &text)
{
    auto *box = new QMessageBox(icon, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open(); // the window stays usable meanwhile
}

void TForm1::showAbout()
{
    const QString seed = m_seedOrigin == SeedGiven ? tr("Seed given with --seed: %1")
                                                   : tr("Seed drawn at start: %1");
    auto *box = new QMessageBox(
        QMessageBox::Information, tr("About Haftperlen"),
        tr("Haftperlen %1\n\nGrows an aggregate of equal discs by ballistic aggregation.\n\n")
                .arg(QStringLiteral(HAFTPERLEN_VERSION)) +
            seed.arg(m_startSeed),
        QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

TForm1::~TForm1()
{
    // The worker draws into m_picture: stop it first.
    m_worker->shutdown();
}

void TForm1::FormCreate(QObject *Sender)
{
    Q_UNUSED(Sender);
    m_lastRun.reset(); // the store is the next run's from now on
    m_worker->enqueue(AnzahlRadioGroup->ItemIndex());
    updateActions();
}

void TForm1::growGeometry(const aggregation::Geometry &geometry)
{
    m_lastRun.reset();
    m_worker->enqueue(RunWorker::Job{AnzahlRadioGroup->ItemIndex(), geometry});
    updateActions();
}

void TForm1::growOther()
{
    // Opens on the selected entry's count and radius.
    // It opens on what was typed into it last, in this program run.
    auto *dialog =
        m_growOtherTexts
            ? new GrowOtherDialog(*m_growOtherTexts, this)
            : new GrowOtherDialog(aggregation::entryGeometry(AnzahlRadioGroup->ItemIndex())
                                      .value_or(aggregation::Geometry{}),
                                  this);
    dialog->setObjectName("growOther");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (const std::optional<aggregation::Geometry> g = dialog->geometry())
            growGeometry(*g);
    });
    connect(dialog, &QDialog::finished, this,
            [this, dialog] { m_growOtherTexts = dialog->texts(); });
    dialog->open();
}

void TForm1::showMeasures()
{
    if (!m_lastMeasures)
        return;
    if (!m_measuresWindow) {
        m_measuresWindow = new MeasuresWindow(m_plotModule, this);
        m_measuresWindow->setObjectName("measures");
        m_measuresWindow->showRun(*m_lastMeasures);
    }
    m_measuresWindow->setRunsDue(m_worker->busy());
    m_measuresWindow->show();
    m_measuresWindow->raise();
    m_measuresWindow->activateWindow();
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

void TForm1::runReported(const RunWorker::Event &event)
{
    // Before the run draws: Grow Other's runs are drawn to fit the window.
    if (event.kind == RunWorker::Event::Started)
        m_drawing->setFitToWindow(event.geometry.has_value());
    // Finish the picture first: a run's end is announced with it whole.
    if (event.kind != RunWorker::Event::Started)
        m_drawing->runEnded(!event.stats.cancelled);
    {
        std::lock_guard lock(m_eventsMutex);
        m_events.push_back(event);
    }
    emit runEventsPending(QPrivateSignal());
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
    // Its plots wait for the last run due.
    if (m_measuresWindow)
        m_measuresWindow->setRunsDue(m_worker->busy());
}

void TForm1::runEvent(const RunWorker::Event &event)
{
    switch (event.kind) {
    case RunWorker::Event::Started:
        ++m_runsStarted;
        updateActions(); // the queue is one shorter
        emit runStarted(event.entry);
        break;
    case RunWorker::Event::Finished:
        if (!event.stats.cancelled) {
            m_lastRun =
                FinishedRun{event.entry,
                            event.stats.count,
                            event.stats.radius,
                            m_runsStarted,
                            event.geometry,
                            event.stats.geometry.precision == aggregation::Precision::Double,
                            event.stopped ? event.target : 0};
            if (event.analysis) {
                m_lastMeasures = MeasuresWindow::Run{lastRunName(), event.entry, event.stats,
                                                     event.maxDistance, event.analysis};
                if (m_measuresWindow)
                    m_measuresWindow->showRun(*m_lastMeasures);
            }
            // The run stopped short: launches would have started among the
            // discs. It is kept, and the user is told why it is smaller.
            if (event.stats.reachedLaunchCircle)
                showMessage(QMessageBox::Information,
                            tr("The cluster reached the launch circle after %1 discs; the run "
                               "ended there.")
                                .arg(event.stats.count));
        }
        updateActions();
        emit runFinished(event.entry, event.stats.count);
        break;
    case RunWorker::Event::Failed: {
        m_lastRun.reset();
        updateActions();
        const QString error = QString::fromStdString(event.error);
        showMessage(QMessageBox::Warning, tr("The run could not be finished: %1").arg(error));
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
    // Pixel for pixel: a picture drawn smaller holds the window's pixels
    // with a smaller ratio of its own.
    const QRectF shown(QPointF(0, 0), QSizeF(m_frame.size()) / devicePixelRatioF());
    painter.drawImage(shown, m_frame, QRectF(m_frame.rect()));
    // Until a run going on redraws at the new size, the rest is background.
    const QRegion rest = QRegion(rect()) - QRegion(shown.toAlignedRect());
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
    m_dpr = devicePixelRatioF();
    m_drawing->resize(size(), m_dpr);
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
