// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1/radio_group.h"

#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

RadioGroup::RadioGroup(const QString &caption, const QStringList &items, QWidget *parent)
    : QGroupBox(caption, parent)
{
    auto *layout = new QVBoxLayout(this);
    // Six pixels between the group's inner edges and the buttons, which share
    // the height evenly and grow or shrink alike with the group.
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setMinimumSize(0, 0);
        m_buttons.addButton(button, i);
        layout->addWidget(button, 1);
    }
}

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton *b = m_buttons.button(index))
        b->setChecked(true);
}

void RadioGroup::mousePressEvent(QMouseEvent *event)
{
    QGroupBox::mousePressEvent(event);
    event->accept();
}

void RadioGroup::mouseReleaseEvent(QMouseEvent *event)
{
    QGroupBox::mouseReleaseEvent(event);
    event->accept();
}
