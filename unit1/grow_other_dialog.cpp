// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1/grow_other_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

#include "records/geometry_choice.h"
#include "records/geometry_text.h"

namespace {

// A whole number as typed, as the tool reads one: digits, a minus sign at
// most (a number below the range is refused by the range's words), no plus
// sign and no spaces. One beyond int64_t is as good as its end of the range:
// every check refuses it as too large or too small.
std::optional<int64_t> wholeNumber(const QString &text)
{
    // The pattern is tested before the conversion because toLongLong by itself would take
    // surrounding spaces and a plus sign.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (ok)
        return value;
    // Text that passed the pattern fails to convert only by overflow, so the sign alone tells
    // which end was passed: "99999999999999999999" gives the largest int64_t.
    return text.startsWith('-') ? std::numeric_limits<int64_t>::min()
                                : std::numeric_limits<int64_t>::max();
}

// Saturates where a plain cast would wrap: 4294967297 would narrow to 1 and pass as a valid count,
// while here it becomes 2147483647 and is still refused as too large.
int32_t clampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Degrees with at most two decimals and a minus sign at most, as hundredths
// (clamped as wholeNumber's); nothing otherwise, spaces and a plus sign too.
std::optional<int64_t> hundredths(const QString &text)
{
    // The groups are the sign, the whole degrees and one or two decimals. Digits are needed on
    // both sides of a point, so "45." and ".5" do not match.
    static const QRegularExpression degrees(QStringLiteral("^(-?)([0-9]+)(?:\\.([0-9]{1,2}))?$"));
    const QRegularExpressionMatch match = degrees.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Group 2 holds digits only, so wholeNumber has a value here and is dereferenced below without
    // a test.
    const std::optional<int64_t> whole = wholeNumber(match.captured(2));
    // Padding on the right makes one decimal count as tenths: "12.5" gives "50" and so 1250,
    // "12.05" gives 1205, and "12" with no decimals gets "00".
    const int64_t fraction = match.captured(3).leftJustified(2, '0').toLongLong();
    // The bound is tested before multiplying, since a saturated whole part times 100 would
    // overflow int64_t. Half the largest value is still far above int32_t, so clampToInt32 brings
    // it to the end of its range, and it can be negated.
    const int64_t value = *whole > std::numeric_limits<int32_t>::max()
                              ? std::numeric_limits<int64_t>::max() / 2
                              : *whole * 100 + fraction;
    // The sign is applied to the finished sum, so "-0.5" becomes -50; taken from the whole part it
    // would be lost, as -0 is 0.
    return match.captured(1) == "-" ? -value : value;
}

} // namespace

QString degreesText(int32_t hundredths)
{
    QString text = QString::number(hundredths / 100);
    // The remainder is padded on the left so that 1205 reads "12.05" and not "12.5". As it is not
    // zero, at most one trailing zero can follow: 1250 gives "12.50", then "12.5".
    if (const int rest = hundredths % 100; rest != 0) {
        text += '.' + QString::number(rest).rightJustified(2, '0');
        if (text.endsWith('0'))
            text.chop(1);
    }
    return text;
}

QString geometryText(const aggregation::Geometry &g)
{
    // A walk is described without deflection, contact or launch rule, since none of them is a
    // choice for it.
    if (g.motion == aggregation::Motion::Brownian)
        return QStringLiteral("%1 discs of radius %2, launch radius %3, %4 precision, brownian "
                              "motion, sticking probability %5")
            .arg(g.count)
            .arg(g.radius)
            .arg(g.launchRadius)
            .arg(QString::fromLatin1(aggregation::nameOf(g.precision)))
            .arg(QString::fromStdString(records::stickText(g.stick)));
    // Each arg() fills the lowest marker left, so the order of the calls must follow the
    // numbering. The contact and launch rules are named only when they are First and Lines.
    return QStringLiteral("%1 discs of radius %2, launch radius %3, deflection %4°, %5 precision")
               .arg(g.count)
               .arg(g.radius)
               .arg(g.launchRadius)
               .arg(degreesText(g.deflection))
               .arg(QString::fromLatin1(aggregation::nameOf(g.precision))) +
           (g.contact == aggregation::Contact::First ? QStringLiteral(", first contact")
                                                     : QString()) +
           (g.launch == aggregation::LaunchRule::Lines ? QStringLiteral(", random lines")
                                                       : QString());
}

// Checks run from form to range to launch radius to the model's own verdict, and the first failure
// is returned, so one problem is shown at a time. The launch rule serves only to choose the launch
// radius; it is not stored in the geometry, which update() completes.
GrowOtherDialog::Reading GrowOtherDialog::read(const QString &countText, const QString &radiusText,
                                               const QString &deflectionText,
                                               aggregation::LaunchRule launch)
{
    const std::optional<int64_t> count = wholeNumber(countText);
    if (!count)
        return {{}, tr("the count must be a whole number of discs"), {}};
    const std::optional<int64_t> radius = wholeNumber(radiusText);
    if (!radius)
        return {{}, tr("the radius must be a whole number of pixels"), {}};
    const std::optional<int64_t> deflection = hundredths(deflectionText);
    if (!deflection)
        return {{}, tr("the deflection is in degrees, with at most two decimals"), {}};
    // The launch radius stays 0 until the other numbers have passed their range checks. Clamping
    // keeps a number that is too large or too small out of range, so those checks still catch it.
    aggregation::Geometry g{clampToInt32(*count), clampToInt32(*radius), 0,
                            clampToInt32(*deflection), aggregation::Precision::Single};
    // A number out of range is refused in the model's words, which the tool
    // gives too ("the count must be at least 1 and at most 100000000").
    const auto problem = [](const aggregation::Geometry &geometry) -> Reading {
        return {{}, QString::fromStdString(aggregation::geometryProblem(geometry)), {}};
    };
    // This comes before defaultLaunchRadius, so that the rule is worked out only for a count,
    // radius and deflection of at least 1, with count and deflection within their upper limits.
    if (g.count < 1 || g.count > aggregation::kMostCount || g.radius < 1 || g.deflection < 1 ||
        g.deflection > aggregation::kMostDeflection)
        return problem(g);
    // The launch radius the tool would choose must be one a run can hold;
    // the rule grows with radius · √count, and as 1 / sin D below 45 degrees.
    if (*radius > std::numeric_limits<int32_t>::max())
        return {{}, tr("the count and radius are too large for any launch circle"), {}};
    g.launchRadius = aggregation::defaultLaunchRadius(g.count, g.radius, g.deflection, launch);
    if (g.launchRadius > aggregation::kMostLaunchRadius) {
        // Below 45 degrees the circle chosen grows as 1 / sin D, past what a
        // cluster of this count and radius needs: a circle of one's own, up
        // to the largest, can still grow it.
        if (aggregation::defaultLaunchRadius(g.count, g.radius, aggregation::kEntryDeflection) <=
            aggregation::kMostLaunchRadius)
            return {{},
                    tr("at this deflection the launch radius chosen for this count and radius "
                       "would pass %1 pixels; haftperlen-cli grows it with a launch radius of "
                       "your own")
                        .arg(aggregation::kMostLaunchRadius),
                    {}};
        return {{}, tr("the count and radius are too large for any launch circle"), {}};
    }
    // An empty text from geometryProblem means the geometry can be grown, here in single
    // precision.
    if (aggregation::geometryProblem(g).empty())
        return {g, {}, {}};
    // Double precision is tried only after single has been refused. The geometry returned is then
    // the one from doubleInstead, not g, and its note goes to the status line.
    if (const std::optional<records::DoubleInstead> d = records::doubleInstead(g))
        return {d->geometry, {}, QString::fromStdString(d->note)};
    // With no double geometry on offer, the reason shown is the one that holds for double
    // precision, so the user is not told of a limit that only single has.
    aggregation::Geometry d = g;
    d.precision = aggregation::Precision::Double;
    return problem(d);
}

// Follows the same order as read(), with the sticking probability in place of the deflection. A
// walk's contact and launch rules are fixed here and not taken from the boxes.
GrowOtherDialog::Reading GrowOtherDialog::readWalk(const QString &countText,
                                                   const QString &radiusText,
                                                   const QString &stickText)
{
    const std::optional<int64_t> count = wholeNumber(countText);
    if (!count)
        return {{}, tr("the count must be a whole number of discs"), {}};
    const std::optional<int64_t> radius = wholeNumber(radiusText);
    if (!radius)
        return {{}, tr("the radius must be a whole number of pixels"), {}};
    bool ok = false;
    // The C locale keeps the decimal point a point whatever the system's language, matching the
    // text the dialog is opened with. Unlike the whole numbers, this field may have spaces around
    // it.
    const double stick = QLocale::c().toDouble(stickText.trimmed(), &ok);
    if (!ok)
        return {{}, tr("the sticking probability must be a number, more than 0 and at most 1"), {}};
    aggregation::Geometry g{clampToInt32(*count),
                            clampToInt32(*radius),
                            0,
                            0,
                            aggregation::Precision::Single,
                            aggregation::Contact::First,
                            aggregation::LaunchRule::Aimed,
                            aggregation::Motion::Brownian,
                            stick};
    const auto problem = [](const aggregation::Geometry &geometry) -> Reading {
        return {{}, QString::fromStdString(aggregation::geometryProblem(geometry)), {}};
    };
    // The probability is tested as a negated range so that a NaN, for which every comparison is
    // false, is refused too. The radius is tested as typed because the clamped one would hide an
    // overflow.
    if (g.count < 1 || g.count > aggregation::kMostCount || g.radius < 1 ||
        *radius > std::numeric_limits<int32_t>::max() || !(stick > 0.0 && stick <= 1.0)) {
        // No launch radius has been worked out yet. The largest allowed one stands in for the 0,
        // so that the geometry put to geometryProblem carries a launch radius within its upper
        // limit.
        g.launchRadius = aggregation::kMostLaunchRadius;
        return problem(g);
    }
    g.launchRadius = aggregation::defaultWalkLaunchRadius(g.count, g.radius);
    // With no deflection in play, only count and radius can make the circle too large, so one
    // message is enough.
    if (g.launchRadius > aggregation::kMostLaunchRadius)
        return {{}, tr("the count and radius are too large for any launch circle"), {}};
    if (aggregation::geometryProblem(g).empty())
        return {g, {}, {}};
    if (const std::optional<records::DoubleInstead> d = records::doubleInstead(g))
        return {d->geometry, {}, QString::fromStdString(d->note)};
    aggregation::Geometry d = g;
    d.precision = aggregation::Precision::Double;
    return problem(d);
}

// Turns the geometry into field texts and delegates, so both ways of opening the dialog share one
// setup. A walk gets the entries' deflection in its disabled field, which gives a usable value if
// the motion is switched to ballistic; the 0 a walk carries would be refused.
GrowOtherDialog::GrowOtherDialog(const aggregation::Geometry &initial, QWidget *parent)
    : GrowOtherDialog(Texts{QString::number(initial.count), QString::number(initial.radius),
                            degreesText(initial.motion == aggregation::Motion::Brownian
                                            ? aggregation::kEntryDeflection
                                            : initial.deflection),
                            initial.contact, initial.launch, initial.motion,
                            QString::fromStdString(records::stickText(initial.stick))},
                      parent)
{
}

GrowOtherDialog::GrowOtherDialog(const Texts &initial, QWidget *parent)
    : QDialog(parent), m_count(new QLineEdit(initial.count, this)),
      m_radius(new QLineEdit(initial.radius, this)),
      m_deflection(new QLineEdit(initial.deflection, this)), m_contact(new QComboBox(this)),
      m_launchRule(new QComboBox(this)), m_motion(new QComboBox(this)),
      m_stick(new QLineEdit(initial.stick, this)), m_launch(new QLabel(this)),
      m_precision(new QLabel(this)), m_status(new QLabel(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("Grow Other"));
    m_count->setObjectName("count");
    m_radius->setObjectName("radius");
    m_deflection->setObjectName("deflection");
    m_status->setObjectName("status");
    m_contact->setObjectName("contact");
    m_launchRule->setObjectName("launch");
    m_motion->setObjectName("motion");
    m_stick->setObjectName("stick");
    // Item data: the rules' names, as the tool takes them.
    const auto name = [](auto rule) { return QString::fromLatin1(aggregation::nameOf(rule)); };
    m_contact->addItem(tr("nearest to the launch point (the entries')"),
                       name(aggregation::Contact::Nearest));
    m_contact->addItem(tr("first in flight, hard discs"), name(aggregation::Contact::First));
    m_launchRule->addItem(tr("aimed from the launch circle (the entries')"),
                          name(aggregation::LaunchRule::Aimed));
    m_launchRule->addItem(tr("random lines over the cluster"),
                          name(aggregation::LaunchRule::Lines));
    // findData returns -1 for an unknown name, which would leave the box without a selection. The
    // items and the lookup use the same name function, so a rule added to the model needs an item
    // here as well.
    m_contact->setCurrentIndex(m_contact->findData(name(initial.contact)));
    m_launchRule->setCurrentIndex(m_launchRule->findData(name(initial.launch)));
    m_motion->addItem(tr("ballistic: straight flights (the entries')"),
                      name(aggregation::Motion::Ballistic));
    m_motion->addItem(tr("brownian: random walks, first contact"),
                      name(aggregation::Motion::Brownian));
    m_motion->setCurrentIndex(m_motion->findData(name(initial.motion)));
    m_status->setWordWrap(true);
    auto *form = new QFormLayout(this);
    // Keeps the dialog from being smaller than its layout's minimum, which is how it grows when
    // fitStatus() raises the height of the status line.
    form->setSizeConstraint(QLayout::SetMinimumSize);
    form->addRow(tr("Count (discs after the seed):"), m_count);
    form->addRow(tr("Radius (pixels):"), m_radius);
    form->addRow(tr("Motion:"), m_motion);
    form->addRow(tr("Sticking probability (brownian, above 0, at most 1):"), m_stick);
    form->addRow(tr("Deflection (degrees, above 0, at most 90):"), m_deflection);
    form->addRow(tr("Contact:"), m_contact);
    form->addRow(tr("Launch:"), m_launchRule);
    form->addRow(tr("Launch radius (pixels):"), m_launch);
    form->addRow(tr("Precision:"), m_precision);
    form->addRow(m_status);
    form->addRow(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &GrowOtherDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &GrowOtherDialog::reject);
    // Connected only after the fields have their first values, so filling them does not run
    // update() on a half-built dialog.
    for (QLineEdit *edit : {m_count, m_radius, m_deflection, m_stick})
        connect(edit, &QLineEdit::textChanged, this, &GrowOtherDialog::update);
    for (QComboBox *box : {m_contact, m_launchRule, m_motion})
        connect(box, &QComboBox::currentIndexChanged, this, &GrowOtherDialog::update);
    // No signal has reported the initial values, so this first call reads them and sets the labels
    // and the OK button.
    update();
}

// Hides QWidget::update(), so a call by this name within the class reads the fields again rather
// than asking for a repaint. It rebuilds m_reading from scratch on each change, and the labels, OK
// and geometry() all follow from that.
void GrowOtherDialog::update()
{
    const Texts t = texts();
    // A walk has no deflection, contact or launch to choose; only it sticks
    // by chance.
    const bool walk = t.motion == aggregation::Motion::Brownian;
    // The list's type is spelled out because line edits and combo boxes have no common type to
    // deduce.
    for (QWidget *field : std::initializer_list<QWidget *>{m_deflection, m_contact, m_launchRule})
        field->setEnabled(!walk);
    m_stick->setEnabled(walk);
    m_reading = walk ? readWalk(t.count, t.radius, t.stick)
                     : read(m_count->text(), m_radius->text(), m_deflection->text(), t.launch);
    // read() leaves these two rules out, so they are filled in before anything uses the geometry.
    // A walk keeps the ones readWalk() set, whatever the disabled boxes show.
    if (m_reading.geometry && !walk) {
        m_reading.geometry->contact = t.contact;
        m_reading.geometry->launch = t.launch;
    }
    const std::optional<aggregation::Geometry> &g = m_reading.geometry;
    m_launch->setText(g ? tr("%1, as haftperlen-cli chooses it").arg(g->launchRadius)
                        : QStringLiteral("–"));
    m_precision->setText(g ? QString::fromLatin1(aggregation::nameOf(g->precision))
                           : QStringLiteral("–"));
    // With a geometry the note is empty unless double precision had to step in, so for a plain
    // valid input the line is blank.
    m_status->setText(g ? m_reading.precisionNote : m_reading.problem);
    fitStatus();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(g.has_value());
}

void GrowOtherDialog::fitStatus()
{
    // A wrapped label asks for no more height than one line: it is given
    // the height of its lines at the width it has, and the dialog grows to
    // hold it whole.
    const int lines = m_status->text().isEmpty() ? 0 : m_status->heightForWidth(m_status->width());
    // Setting the height can resize the dialog and lead back here through resizeEvent(); leaving
    // an equal height alone lets that settle.
    if (lines != m_status->minimumHeight())
        m_status->setMinimumHeight(lines);
}

void GrowOtherDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    fitStatus();
}

void GrowOtherDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The constructor measured the status line before the dialog was laid out, so its height is
    // taken again at the width it is shown with.
    fitStatus();
}

GrowOtherDialog::Texts GrowOtherDialog::texts() const
{
    const auto contact = aggregation::fromName<aggregation::Contact>(
        m_contact->currentData().toString().toStdString());
    const auto launch = aggregation::fromName<aggregation::LaunchRule>(
        m_launchRule->currentData().toString().toStdString());
    const auto motion = aggregation::fromName<aggregation::Motion>(
        m_motion->currentData().toString().toStdString());
    // The values are given by position and must keep the order of the members of Texts. The
    // fallbacks, used when a box has no valid selection, equal the defaults declared there.
    return {m_count->text(),
            m_radius->text(),
            m_deflection->text(),
            contact.value_or(aggregation::Contact::Nearest),
            launch.value_or(aggregation::LaunchRule::Aimed),
            motion.value_or(aggregation::Motion::Ballistic),
            m_stick->text()};
}

void GrowOtherDialog::accept()
{
    // Disabling OK covers only the button; this test also covers accept() being called directly.
    if (m_reading.geometry)
        QDialog::accept();
}
