// SPDX-License-Identifier: GPL-3.0-or-later
// A captioned group of radio buttons with one selected entry, the buttons
// sharing the group's area evenly.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString &caption, const QStringList &items, QWidget *parent = nullptr);

    // Index of the selected entry, -1 if none.
    int ItemIndex() const { return m_buttons.checkedId(); }
    void setItemIndex(int index);
    QAbstractButton *button(int index) const { return m_buttons.button(index); }
    int count() const { return static_cast<int>(m_buttons.buttons().size()); }

protected:
    // A press anywhere on the group, frame, caption and empty space included,
    // is the group's own: it must not reach the window beneath.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QButtonGroup m_buttons;
};
