#pragma once

#include <QScrollArea>
#include <QString>

#include <functional>

class QVBoxLayout;

namespace torvane {

// A scrolling column of cards built as they come into reach: the first ones at once, the
// next batch whenever the view nears the end of what is built. A list of thousands opens as
// fast as a short one, and scrolling builds a few cards at a time.
class CardList : public QScrollArea {
    Q_OBJECT
public:
    // Builds card `index` (0-based); the list owns it.
    using Make = std::function<QWidget*(int index)>;

    explicit CardList(QWidget* parent = nullptr);

    // Replaces the cards with `count` new ones made by `make`.
    void setCards(int count, Make make);
    int count() const { return count_; }
    int builtCount() const { return built_; }
    // Builds every card up to `index` and gives it (null past the end).
    QWidget* card(int index);

    // Cards built at once, and per batch after.
    static constexpr int kFirstBatch = 24;
    static constexpr int kBatch = 12;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUpTo(int count);
    // Builds another batch while the end of what is built is within two viewports.
    void fillReach();

    QWidget* column_;
    QVBoxLayout* layout_;
    Make make_;
    int count_ = 0;
    int built_ = 0;
};

} // namespace torvane
