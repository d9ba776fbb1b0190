// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls over its runs: Stop, Pause, Step, the pace
// and clearing the queue, each handed to the runs' thread.
#include <QActionGroup>
#include <QMenu>

#include "unit1/unit1.h"

void TForm1::createRunActions()
{
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    auto add = [this](const QString &text, QList<QKeySequence> keys, auto slot) {
        return addMenuAction(text, std::move(keys), slot);
    };
    m_stopAction = add(tr("Stop"), {QKeySequence(Qt::Key_Escape)}, [this] { m_worker->stopRun(); });
    m_pauseAction = new QAction(tr("Pause"), this);
    m_pauseAction->setCheckable(true);
    m_pauseAction->setShortcut(QKeySequence(Qt::Key_P));
    connect(m_pauseAction, &QAction::toggled, this, [this](bool on) {
        m_worker->setPaused(on);
        setWindowTitle(on ? tr("Haftperlen (paused)") : QStringLiteral("Haftperlen"));
    });
    addAction(m_pauseAction);
    m_stepAction = add(tr("Step One Disc"), {QKeySequence(Qt::Key_Period)}, [this] { stepRun(1); });
    m_stepTenAction = add(tr("Step Ten Discs"), {}, [this] { stepRun(10); });
    // The pace: a few discs a second up to as fast as the run grows.
    auto *paceMenu = new QMenu(tr("Pace"), this);
    auto *paces = new QActionGroup(this);
    for (const double perSecond : {1.0, 10.0, 100.0, 1000.0, 0.0}) {
        const QString text = perSecond == 0 ? tr("As Fast As It Grows")
                             : perSecond == 1
                                 ? tr("1 Disc a Second")
                                 : tr("%1 Discs a Second").arg(static_cast<int>(perSecond));
        QAction *pace = paceMenu->addAction(text);
        pace->setCheckable(true);
        pace->setChecked(perSecond == 0);
        paces->addAction(pace);
        connect(pace, &QAction::triggered, this,
                [this, perSecond] { m_worker->setPace(perSecond); });
        m_paceActions << pace;
    }
    addAction(paceMenu->menuAction());
    m_clearQueueAction = add(tr("Clear the Queue"), {}, [this] {
        m_worker->clearQueue();
        updateActions();
    });
}

void TForm1::stepRun(int discs)
{
    // Paused first, so that a run started here waits for its steps.
    m_pauseAction->setChecked(true);
    if (!m_worker->busy())
        FormCreate(this);
    m_worker->step(discs);
    updateActions();
}
