#pragma once

#include "api/panel_records.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QAction;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace torvane {

class AnalystChatLayer;
class ApiClient;
class CardList;
class IntelCardItem;
class IntelligencePanelModel;

// The full-screen intelligence panel: the category chips and the search over the card list,
// and the detail view of one card. `onBack` returns to the workbench. The panel's model polls
// while the panel exists.
class IntelligencePanel : public QWidget {
    Q_OBJECT
public:
    IntelligencePanel(std::shared_ptr<ApiClient> api, std::function<void()> onBack,
                      QWidget* parent = nullptr);
    ~IntelligencePanel() override;

    IntelligencePanelModel& model() { return *model_; }
    // The card items built, in order (tests, benchmarks); a long list builds those near the
    // viewport.
    QList<IntelCardItem*> items() const;
    // How many card items were built so far (benchmarks: a poll that changes nothing builds none).
    int itemsBuilt() const { return itemsBuilt_; }
    // The analyst chat over the list view.
    AnalystChatLayer& analystChat() const { return *analystChat_; }

private:
    QWidget* buildListPage();
    QWidget* buildDetailPage();
    QWidget* topBar(bool detail);
    void refresh();
    void refreshChips();
    void refreshList();
    IntelCardItem* buildItem(const IntelCard& card);
    void refreshDetail();

    IntelligencePanelModel* model_;
    std::function<void()> onBack_;
    QStackedWidget* pages_ = nullptr;
    QWidget* listPage_ = nullptr;
    QWidget* detailPage_ = nullptr;
    QLabel* unreadDot_ = nullptr;
    QList<QPushButton*> chips_;
    QLineEdit* search_ = nullptr;
    QAction* clear_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* spinnerPage_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QLabel* failureLine_ = nullptr; // a failed reload above the cards it keeps
    CardList* list_ = nullptr;
    QScrollArea* detailScroll_ = nullptr;
    QWidget* detailContent_ = nullptr;
    std::optional<IntelCard> shownDetail_;
    int itemsBuilt_ = 0;
    AnalystChatLayer* analystChat_ = nullptr;
};

} // namespace torvane
