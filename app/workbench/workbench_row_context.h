#pragma once

#include "workbench/chat_list/row_context.h"

#include <QPointer>

namespace torvane {

class WorkbenchScreenState;

// The rows' context over the workbench state: reads go to the state's conversation, lists and
// session; the menu and approval decisions go to its operations. Holds the state weakly. The
// rows' education dialogs open over `dialogHost`, a widget of the workbench, and go with it.
class WorkbenchRowContext final : public RowContext {
public:
    WorkbenchRowContext(WorkbenchScreenState& state, QWidget* dialogHost);

    bool withDigitalEmployee() const override;
    bool isMine(const Message& message) const override;
    std::optional<QString> senderLabel(const Message& message) const override;
    std::shared_ptr<ApiClient> client() const override;
    bool isResolvingApproval(qint64 approvalId) const override;
    void showMessageMenu(const Message& message, QWidget* anchor, QPoint globalPos) override;
    void decideApproval(ChatEntryPtr entry, const QString& decision,
                        std::optional<QString> reason) override;
    EducationContext education() const override;

private:
    QPointer<WorkbenchScreenState> state_;
    QPointer<QWidget> dialogHost_;
};

} // namespace torvane
