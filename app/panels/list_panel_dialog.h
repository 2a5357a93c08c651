#pragma once

#include "panels/card_list.h"
#include "panels/panel_dialog.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace torvane {

// A panel that shows a list the server gives. Only the newest load counts: a slower reply of
// an earlier one (another tab, an older search) never replaces it. While loading it shows a
// spinner, after a failed load the failure in place of the empty text.
class ListPanelDialog : public PanelDialog {
    Q_OBJECT
public:
    using PanelDialog::PanelDialog;

    bool isLoading() const { return loading_; }

protected:
    // Starts a load: numbers it into `sequence`, shows the panel loading and gives the client.
    // Without one the load ends here, the no-session failure shown, and it gives null.
    std::shared_ptr<ApiClient> beginLoad(int& sequence);
    // After the reply of load `sequence` (the caller checked that the dialog still exists):
    // false when the dialog closed or a newer load started since; otherwise the panel stops
    // loading, takes `failure` (none when the list came) and it gives true.
    bool endLoad(int sequence, std::optional<QString> failure);
    const std::optional<QString>& failure() const { return failure_; }

    // Draws the panel from its state.
    virtual void redraw() = 0;
    // Shows the spinner while loading, or the failure of the last load, and says whether it did.
    bool showLoadState();
    // Shows `records` as the body: in `list` while it is still the body shown (cards whose
    // record did not change stay built), else in a new list named `name`.
    template <class Record>
    void showCards(CardList*& list, const QString& name, const QList<Record>& records,
                   std::function<QWidget*(const Record&)> card);

private:
    bool loading_ = true;
    std::optional<QString> failure_;
    int loadSequence_ = 0;
};

template <class Record>
void ListPanelDialog::showCards(CardList*& list, const QString& name, const QList<Record>& records,
                                std::function<QWidget*(const Record&)> card) {
    if (!list || body() != list) {
        list = new CardList;
        list->setObjectName(name);
    }
    list->setCards(
        records, [](const Record& record) { return record.id; },
        [records, card = std::move(card)](int index) { return card(records[index]); });
    showBody(list);
}

} // namespace torvane
