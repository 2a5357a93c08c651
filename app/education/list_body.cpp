/*
 * Shows one state at a time in the column of an education dialog that loads a list. Each show call
 * first empties the column through clearLayout, then adds a spinner, a single coloured line, or
 * the caller's rows. Lines and rows are followed by a stretch that keeps them at the top, while
 * the spinner is centred.
 */
#include "education/list_body.h"

#include "education/education_widgets.h"
#include "ui/layout_clearing.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QVBoxLayout>

namespace torvane {

namespace {

constexpr int kSpinnerDiameter = 22;

} // namespace

EducationListBody::EducationListBody(QWidget* parent)
    : QWidget(parent)
    , column_(new QVBoxLayout(this)) {}

void EducationListBody::showLoading() {
    clearLayout(column_);
    // No stretch: the spinner sits in the middle of the body.
    column_->addWidget(new Spinner(kSpinnerDiameter), 0, Qt::AlignCenter);
}

QLabel* EducationListBody::showError(const QString& text) {
    return showLine(text, theme::education::red);
}

QLabel* EducationListBody::showEmpty(const QString& text) {
    return showLine(text, theme::education::hint);
}

// The stretch goes in after the caller's rows, so whatever addRows adds stays above it, at the
// top.
void EducationListBody::showRows(const std::function<void(QVBoxLayout* rows)>& addRows) {
    clearLayout(column_);
    addRows(column_);
    column_->addStretch();
}

// This is shared by showError and showEmpty, which differ only in the colour they pass.
QLabel* EducationListBody::showLine(const QString& text, const QColor& colour) {
    clearLayout(column_);
    QLabel* label = colouredLabel(text, colour);
    column_->addWidget(label);
    column_->addStretch();
    return label;
}

} // namespace torvane
