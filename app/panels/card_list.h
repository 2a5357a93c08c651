#pragma once

#include "workbench/chat_list/chat_list_view.h"

#include <QHash>
#include <QList>

#include <any>
#include <functional>

namespace torvane {

// A scrolling column of cards that keeps only the cards in and near the viewport built: a list
// of thousands opens and scrolls as fast as a short one. Heights of cards built once are kept,
// the others estimated from them, so the scroll bar stays steady and a jump lands on its card.
//
// Each card has a key (the record's id) and is built again only when its record changed: a
// reload that changes nothing rebuilds no card and keeps the place. A card's widget may be
// dropped once it is out of reach; what it must remember lives with the panel.
class CardList : public ChatListView, private ChatListSource {
    Q_OBJECT
public:
    // Builds the card of entry `index` (0-based); the list owns it.
    using Make = std::function<QWidget*(int index)>;

    explicit CardList(QWidget* parent = nullptr);
    ~CardList() override;

    // Replaces the entries with one card per record, keyed by `keyOf(record)` (a qint64). A
    // card whose key was shown before with an equal record stays as it is; the others are
    // built by `make` when they come into view. A list that keeps none of the keys shown
    // opens at its top; otherwise the place is kept.
    template <class Record, class KeyOf>
    void setCards(const QList<Record>& records, KeyOf keyOf, Make make);

    int count() const { return static_cast<int>(entries_.size()); }
    // Cards built now, and cards built to be shown since the list was made (a reload that
    // changes nothing adds none).
    int builtCount() const { return liveCount(); }
    int cardsMade() const { return made_; }
    // The card of entry `index`, scrolled into view (built if it was not); null past the end
    // or while the list is not shown.
    QWidget* card(int index);
    // The built card of entry `index`, or null; nothing moves.
    QWidget* builtCard(int index) const { return itemWidget(index); }
    // The cards built now, from the top down.
    QList<QWidget*> builtCards() const;

    static constexpr int kSpacing = 8;
    // Cards of the margin built per idle pass.
    static constexpr int kPrebuildPerPass = 4;
    // The guess while no card can be measured.
    static constexpr int kFallbackHeight = 80;

private:
    struct Entry {
        ListItemKey key;
        quint64 version = 0;
    };
    template <class Record> struct Shown {
        Record record;
        quint64 version = 0;
    };

    // `keepsAny`: some card keeps its key (a reload of the same list keeps its place).
    void apply(QList<Entry> entries, Make make, bool keepsAny);
    bool handleKey(QKeyEvent* event);

    int itemCount() const override { return static_cast<int>(entries_.size()); }
    ListItemKey itemKey(int index) const override { return entries_[index].key; }
    quint64 itemVersion(int index) const override { return entries_[index].version; }
    int estimateHeight(int index, int width) const override;
    QWidget* createItem(int index) override;
    bool updateItem(QWidget*, int) override { return false; }

    // The height cards not built yet are guessed to have: that of the first card, built once
    // per width and thrown away.
    int sampleHeight(int width) const;

    QList<Entry> entries_;
    Make make_;
    std::any shown_; // QHash<ListItemKey, Shown<Record>> of the records last set
    quint64 nextVersion_ = 0;
    int made_ = 0;
    mutable int sampledWidth_ = -1;
    mutable int sampled_ = 0;
    bool sourceSet_ = false;
};

template <class Record, class KeyOf>
void CardList::setCards(const QList<Record>& records, KeyOf keyOf, Make make) {
    using ShownRecords = QHash<ListItemKey, Shown<Record>>;
    const ShownRecords* before = std::any_cast<ShownRecords>(&shown_);
    ShownRecords now;
    now.reserve(records.size());
    QList<Entry> entries;
    entries.reserve(records.size());
    QHash<qint64, int> seen;
    bool keepsAny = false;
    for (const Record& record : records) {
        // A key the server repeats still names one card each.
        const qint64 id = keyOf(record);
        ListItemKey key{.id = id, .count = seen[id]++};
        quint64 version = 0;
        const auto found =
            before ? before->constFind(key) : typename ShownRecords::const_iterator();
        const bool known = before && found != before->constEnd();
        keepsAny = keepsAny || known;
        version = known && found->record == record ? found->version : ++nextVersion_;
        now.insert(key, Shown<Record>{record, version});
        entries.append(Entry{key, version});
    }
    shown_ = std::move(now);
    apply(std::move(entries), std::move(make), keepsAny);
}

} // namespace torvane
