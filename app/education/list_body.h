#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace torvane {

// The body of an education dialog that loads a list: a spinner while it loads, then the
// failure, a hint that there is nothing, or the rows. Each call replaces what was shown
// (clearLayout), so it may come from a signal of one of the rows. Texts are plain text.
class EducationListBody : public QWidget {
public:
    explicit EducationListBody(QWidget* parent = nullptr);

    void showLoading();
    // The failure in red at the top; the label is the caller's to name.
    QLabel* showError(const QString& text);
    // The hint in grey at the top; the label is the caller's to name.
    QLabel* showEmpty(const QString& text);
    // What `addRows` adds to the column, kept at the top.
    void showRows(const std::function<void(QVBoxLayout* rows)>& addRows);

private:
    QLabel* showLine(const QString& text, const QColor& colour);

    QVBoxLayout* column_;
};

} // namespace torvane
