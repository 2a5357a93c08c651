#pragma once

#include "session/user.h"

#include <QDialog>

#include <optional>

namespace torvane {

// "个人资料": the signed-in user's name, account, role and (when set) department, read only;
// "—" for every value without a user.
class ProfileDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProfileDialog(const std::optional<User>& user, QWidget* parent = nullptr);
};

} // namespace torvane
