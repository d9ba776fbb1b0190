// SPDX-License-Identifier: GPL-3.0-or-later
// Where the main window opens, and the correction once the window system
// has framed it.
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "unit1/unit1.h"

TForm1::Placement TForm1::openingPlacement(QRect available, QMargins frame)
{
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const QSize client(std::min(kClientSize.width(), available.width() - frameWidth),
                       std::min(kClientSize.height(), available.height() - frameHeight));
    const QSize outer = client.grownBy(frame);
    // Moved in where the laid-out place would cut the window off; never
    // before the area's top-left corner.
    auto place = [](int laidOut, int first, int pastLast, int length) {
        return std::max(first, std::min(laidOut, pastLast - length));
    };
    const QPoint position(
        place(kOpeningPosition.x(), available.left(), available.right() + 1, outer.width()),
        place(kOpeningPosition.y(), available.top(), available.bottom() + 1, outer.height()));
    return {position, client.expandedTo(QSize(1, 1))};
}

void TForm1::fitToScreen()
{
    // Once the window system has framed the window: correct the placement
    // if the real frame does not fit where the estimated one did. Some
    // window managers (xfwm4) frame the window only after it is shown, and
    // until then the frame reads as none: ask again a little later.
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    if (frame.isNull() && ++m_fitChecks < kFitChecks) {
        QTimer::singleShot(kFitInterval, this, &TForm1::fitToScreen);
        return;
    }
    const QRect available = screen()->availableGeometry();
    if (available.contains(frameGeometry()))
        return;
    const Placement placement = openingPlacement(available, frame);
    resize(placement.clientSize);
    move(placement.position);
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_fitted) {
        m_fitted = true;
        QTimer::singleShot(0, this, &TForm1::fitToScreen);
    }
}
