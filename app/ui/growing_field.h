#pragma once

class QPlainTextEdit;

namespace torvane {

// The height of a text field that grows with its text: at least one line and at most
// `maxLines`, wrapped lines counted, each as tall as the field's tallest line (the fonts that
// the text needs: Chinese lines are taller than Latin ones), plus the document's margins and
// `frame`, what the field's border and padding take. Measures at the field's present width, and
// no further than `maxLines`.
int growingFieldHeight(const QPlainTextEdit& field, int maxLines, int frame);

// The lines the field's text takes, wrapped lines included.
int fieldLineCount(const QPlainTextEdit& field);

} // namespace torvane
