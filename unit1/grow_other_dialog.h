// SPDX-License-Identifier: GPL-3.0-or-later
// Grow Other: asks for a geometry beyond the selector's four entries, its
// count, radius and deflection, and the model's contact and launch rules,
// or a random walk's (motion brownian) count, radius and sticking
// probability; the launch radius and the precision are chosen as the
// headless tool chooses them.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

#include "aggregation/geometry.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

class GrowOtherDialog final : public QDialog {
    Q_OBJECT
public:
    // Opens with `initial`'s count, radius, deflection and rules in its fields.
    GrowOtherDialog(const aggregation::Geometry &initial, QWidget *parent = nullptr);
    // The fields' texts, as typed.
    struct Texts {
        QString count;
        QString radius;
        QString deflection;
        aggregation::Contact contact = aggregation::Contact::Nearest;
        aggregation::LaunchRule launch = aggregation::LaunchRule::Aimed;
        aggregation::Motion motion = aggregation::Motion::Ballistic;
        QString stick = QStringLiteral("1");
    };
    // Opens with the texts typed into an earlier one.
    GrowOtherDialog(const Texts &initial, QWidget *parent = nullptr);
    Texts texts() const;

    // What the fields' texts ask for: the geometry, or the line saying why
    // it cannot be grown; and, when single precision cannot carry it, the
    // line saying that it grows in double.
    struct Reading {
        std::optional<aggregation::Geometry> geometry;
        QString problem;
        QString precisionNote;
    };
    static Reading read(const QString &count, const QString &radius, const QString &deflection,
                        aggregation::LaunchRule launch = aggregation::LaunchRule::Aimed);
    // The same for a walk: no deflection, a sticking probability.
    static Reading readWalk(const QString &count, const QString &radius, const QString &stick);

    // The geometry the fields ask for now; nothing while they are not valid.
    std::optional<aggregation::Geometry> geometry() const { return m_reading.geometry; }

    QLineEdit *countEdit() const { return m_count; }
    QLineEdit *radiusEdit() const { return m_radius; }
    QLineEdit *deflectionEdit() const { return m_deflection; }
    QComboBox *contactBox() const { return m_contact; }
    QComboBox *launchBox() const { return m_launchRule; }
    QComboBox *motionBox() const { return m_motion; }
    QLineEdit *stickEdit() const { return m_stick; }
    // The line below the fields: the problem, or the launch radius and precision.
    QLabel *statusLabel() const { return m_status; }

    // Only a valid geometry is accepted: OK and Return do nothing otherwise.
    void accept() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void update();
    void fitStatus();

    QLineEdit *m_count;
    QLineEdit *m_radius;
    QLineEdit *m_deflection;
    QComboBox *m_contact;
    QComboBox *m_launchRule;
    QComboBox *m_motion;
    QLineEdit *m_stick;
    QLabel *m_launch;
    QLabel *m_precision;
    QLabel *m_status;
    QDialogButtonBox *m_buttons;
    Reading m_reading;
};

// "300 discs of radius 4, launch radius 1000, deflection 45°, single precision",
// then ", first contact, random lines" for a model other than the entries';
// a walk: "..., launch radius 2000, single precision, brownian motion,
// sticking probability 0.5".
QString geometryText(const aggregation::Geometry &geometry);
// "45", "0.5", "12.25": hundredths of a degree as degrees, without trailing zeros.
QString degreesText(int32_t hundredths);
