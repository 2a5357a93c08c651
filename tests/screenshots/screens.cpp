/*
 * Maps each screenshot name to the function that renders it, and dispatches by name. table()
 * builds the list once as a function-local static, one group per rendering module. screenNames()
 * and renderScreen() both read that list, so its order is the order that is printed and tested.
 * Each render function is handed the name again and picks its screen by it.
 */
#include "screens.h"

#include "education_shots.h"
#include "feedback_shots.h"
#include "intel_shots.h"
#include "login_shots.h"
#include "preview_shots.h"
#include "reception_shots.h"
#include "update_shots.h"
#include "workbench_shots.h"

#include <functional>
#include <utility>

namespace torvane::testing {

namespace {

using Render = std::function<int(const QString& name, const QString& out)>;

const QList<std::pair<QString, Render>>& table() {
    static const QList<std::pair<QString, Render>> screens = [] {
        QList<std::pair<QString, Render>> rows;
        // Pairs every name in a group with the same render function. A name listed twice would
        // show twice in screenNames(), and renderScreen() would use its first row.
        const auto add = [&rows](std::initializer_list<const char*> names, const Render& render) {
            for (const char* name : names)
                rows.append({QString::fromLatin1(name), render});
        };
        add({"login", "login-error", "login-long-error", "server-dialog"}, loginShot);
        add({"workbench", "reply", "reply-cut", "sidebar", "top-menu", "profile", "about",
             "password", "password-changed", "account-sheet", "local-command",
             "local-command-output", "question-sheet", "approvals", "tasks", "inbox",
             // The same with more data than the demo holds, and the rarer windows.
             "sidebar-long", "bubble-menu", "question-long", "approval-thread-long",
             "approval-thread-long-end", "task-cancel-long", "account-sheet-long"},
            workbenchShot);
        add({"edu-reply", "edu-exam", "edu-dashboard", "edu-history", "edu-diagnosis",
             "edu-wrong-book", "edu-bank", "edu-flag-review", "edu-sheet", "grade-popup",
             "edu-sheet-long"},
            educationShot);
        add({"preview-document", "preview-engine", "preview-image", "preview-unsupported",
             "preview-broken-pdf", "preview-broken-image", "preview-office-failed",
             "preview-office-no-pdf", "preview-engine-card", "preview-text", "preview-photo",
             "preview-protected"},
            previewShot);
        add({"intel", "intel-detail", "intel-end", "intel-failed", "analyst"}, intelShot);
        add({"login-update", "login-update-failed", "workbench-update"}, updateShot);
        add({"feedback"}, feedbackShot);
        add({"reception", "reception-long"}, receptionShot);
        return rows;
    }();
    return screens;
}

} // namespace

const QList<QString>& screenNames() {
    // The names are copied once into a static list of their own, so every caller gets the same
    // reference.
    static const QList<QString> names = [] {
        QList<QString> out;
        for (const auto& [name, render] : table())
            out << name;
        return out;
    }();
    return names;
}

// Searches the table linearly. An absent name returns 2 without calling any renderer.
int renderScreen(const QString& name, const QString& out) {
    for (const auto& [known, render] : table()) {
        if (known == name)
            return render(name, out);
    }
    return 2;
}

} // namespace torvane::testing
