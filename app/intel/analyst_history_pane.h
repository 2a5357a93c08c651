#pragma once

#include "api/panel_records.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace torvane {

class AnalystChatModel;

// The details line of a consultation row: its relative time and "N 条对话", each only when
// there is one, joined by " · ".
QString consultationDetails(const IntelConsultation& consultation);

// The history pane of the analyst chat: "代阅读记录" with "+ 新建提问", then a spinner, the
// empty text or one row per earlier consultation; a row opens its consultation.
class AnalystHistoryPane : public QWidget {
    Q_OBJECT
public:
    explicit AnalystHistoryPane(AnalystChatModel& model, QWidget* parent = nullptr);

    // Re-reads the rows and the spinner from the model.
    void refresh();
    // The row buttons, in order (tests).
    QList<QPushButton*> rows() const;

private:
    AnalystChatModel& model_;
    QStackedWidget* body_ = nullptr;
    QWidget* spinnerPage_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QWidget* rowsPage_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
};

} // namespace torvane
