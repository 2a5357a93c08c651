#pragma once

#include "session/account_store.h"

#include <QDialog>

namespace torvane {

// "切换账号": the remembered accounts in stored order (the active one checked and not
// selectable) and "添加账号", as a sheet along the bottom of its window, at most 70 % of its
// height. Choosing closes the sheet first, then reports.
class AccountSheet : public QDialog {
    Q_OBJECT
public:
    AccountSheet(const QList<Account>& accounts, const QString& activeId,
                 QWidget* parent = nullptr);

    // Shows the sheet along the bottom of its window, over the window dimmed.
    void open() override;

signals:
    void accountChosen(const QString& accountId);
    void addAccountRequested();
};

} // namespace torvane
