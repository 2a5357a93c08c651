#pragma once

#include <QList>
#include <QString>

namespace torvane::testing {

// Every screen the screenshot program renders, by name, in the order it lists them.
const QList<QString>& screenNames();

// Renders the screen `name` and hands it to the shot handler (shot_output.h): 0 when that went
// well, 1 when the screen could not be brought up, 2 for an unknown name.
int renderScreen(const QString& name, const QString& out);

} // namespace torvane::testing
