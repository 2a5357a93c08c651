#pragma once

#include <QString>

#include <exception>

namespace torvane {

// What the login form shows for a failed sign-in.
QString loginErrorText(const std::exception& failure);

} // namespace torvane
