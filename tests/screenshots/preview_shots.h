#pragma once

#include <QString>

namespace torvane::testing {

// "preview-document", "preview-engine", "preview-image", and the cards: "preview-unsupported",
// "preview-broken-pdf", "preview-broken-image", "preview-office-failed", "preview-office-no-pdf",
// "preview-engine-card".
bool isPreviewShot(const QString& name);
// Renders one of them to `out`; 0 on success.
int previewShot(const QString& name, const QString& out);

} // namespace torvane::testing
