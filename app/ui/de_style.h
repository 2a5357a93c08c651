#pragma once

#include "api/chat_records.h"

#include <QList>
#include <QRgb>
#include <QString>

namespace torvane {

// How a digital employee is drawn: an icon (emoji) on a light background, with an accent.
struct DeStyle {
    QRgb background;
    QRgb accent;
    QString icon;

    friend bool operator==(const DeStyle&, const DeStyle&) = default;
};

// One row of the role-style table: any keyword (a lower-case substring) chooses the row.
struct DeRoleStyle {
    QList<QString> keywords;
    QString icon;
    QRgb accent;
    QRgb background;
};

// The role-style table in the order it is searched.
const QList<DeRoleStyle>& deRoleStyles();

// The style of the employee's role, guessed from keywords: first from its name, and only when
// the name says nothing, from its description and instructions. The robot on indigo otherwise.
DeStyle deStyleFor(const DigitalEmployee& employee);

// deStyleFor with the employee's own avatar emoji as icon, when it has one other than the robot.
DeStyle deAvatarFor(const DigitalEmployee& employee);

} // namespace torvane
