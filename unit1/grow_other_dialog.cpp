// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1/grow_other_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// A whole number as typed: digits only, no sign, within int32_t.
std::optional<int32_t> wholeNumber(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(text.trimmed()).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Degrees with at most two decimals, as hundredths; nothing otherwise.
std::optional<int32_t> hundredths(const QString &text)
{
    static const QRegularExpression degrees(QStringLiteral("^([0-9]{1,3})(?:\\.([0-9]{1,2}))?$"));
    const QRegularExpressionMatch match = degrees.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString fraction = match.captured(2).leftJustified(2, '0');
    return match.captured(1).toInt() * 100 + fraction.toInt();
}

} // namespace

QString degreesText(int32_t hundredths)
{
    QString text = QString::number(hundredths / 100);
    if (const int rest = hundredths % 100; rest != 0) {
        text += '.' + QString::number(rest).rightJustified(2, '0');
        if (text.endsWith('0'))
            text.chop(1);
    }
    return text;
}

QString geometryText(const aggregation::Geometry &g)
{
    return QStringLiteral("%1 discs of radius %2, launch radius %3, deflection %4°, %5 precision")
        .arg(g.count)
        .arg(g.radius)
        .arg(g.launchRadius)
        .arg(degreesText(g.deflection))
        .arg(QString::fromLatin1(aggregation::precisionName(g.precision)));
}

GrowOtherDialog::Reading GrowOtherDialog::read(const QString &countText, const QString &radiusText,
                                               const QString &deflectionText)
{
    const std::optional<int32_t> count = wholeNumber(countText);
    if (!count)
        return {{}, tr("the count must be a whole number of discs"), {}};
    const std::optional<int32_t> radius = wholeNumber(radiusText);
    if (!radius)
        return {{}, tr("the radius must be a whole number of pixels"), {}};
    const std::optional<int32_t> deflection = hundredths(deflectionText);
    if (!deflection)
        return {{}, tr("the deflection is in degrees, with at most two decimals"), {}};
    aggregation::Geometry g{*count, *radius, 0, *deflection, aggregation::Precision::Single};
    // The launch radius the tool would choose must be one a run can hold;
    // the rule grows with radius · √count.
    if (*count >= 1 && *radius >= 1)
        g.launchRadius = aggregation::defaultLaunchRadius(*count, *radius);
    if (g.launchRadius > aggregation::kMostLaunchRadius)
        return {{}, tr("the count and radius are too large for any launch circle"), {}};
    const std::string single = aggregation::geometryProblem(g);
    if (single.empty())
        return {g, {}, {}};
    aggregation::Geometry d = g;
    d.precision = aggregation::Precision::Double;
    const std::string twice = aggregation::geometryProblem(d);
    if (!twice.empty())
        return {{}, QString::fromStdString(twice), {}};
    return {d,
            {},
            tr("single precision cannot carry it (%1): grown in double precision")
                .arg(QString::fromStdString(single))};
}

GrowOtherDialog::GrowOtherDialog(const aggregation::Geometry &initial, QWidget *parent)
    : QDialog(parent), m_count(new QLineEdit(QString::number(initial.count), this)),
      m_radius(new QLineEdit(QString::number(initial.radius), this)),
      m_deflection(new QLineEdit(degreesText(initial.deflection), this)),
      m_launch(new QLabel(this)), m_precision(new QLabel(this)), m_status(new QLabel(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("Grow Other"));
    m_count->setObjectName("count");
    m_radius->setObjectName("radius");
    m_deflection->setObjectName("deflection");
    m_status->setObjectName("status");
    m_status->setWordWrap(true);
    auto *form = new QFormLayout(this);
    form->addRow(tr("Count (discs after the seed):"), m_count);
    form->addRow(tr("Radius (pixels):"), m_radius);
    form->addRow(tr("Deflection (degrees, above 0, at most 90):"), m_deflection);
    form->addRow(tr("Launch radius (pixels):"), m_launch);
    form->addRow(tr("Precision:"), m_precision);
    form->addRow(m_status);
    form->addRow(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &GrowOtherDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &GrowOtherDialog::reject);
    for (QLineEdit *edit : {m_count, m_radius, m_deflection})
        connect(edit, &QLineEdit::textChanged, this, &GrowOtherDialog::update);
    update();
}

void GrowOtherDialog::update()
{
    m_reading = read(m_count->text(), m_radius->text(), m_deflection->text());
    const std::optional<aggregation::Geometry> &g = m_reading.geometry;
    m_launch->setText(g ? tr("%1, as haftperlen-cli chooses it").arg(g->launchRadius)
                        : QStringLiteral("–"));
    m_precision->setText(g ? QString::fromLatin1(aggregation::precisionName(g->precision))
                           : QStringLiteral("–"));
    m_status->setText(g ? m_reading.precisionNote : m_reading.problem);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(g.has_value());
}

void GrowOtherDialog::accept()
{
    if (m_reading.geometry)
        QDialog::accept();
}
