#pragma once

#include "session/user.h"
#include "workbench/model/workbench_types.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace torvane {

// What choosing a sidebar row does.
enum class SidebarTarget {
    de,               // opens the digital employee
    peer,             // opens the colleague chat
    group,            // opens the group
    member,           // opens (or starts) a chat with a directory hit
    colleaguesEntry,  // shows the colleague pane
    groupsEntry,      // shows the group pane
    receptionEntry,   // opens the visitor reception panel
    intelligenceEntry // opens the intelligence panel
};

// One row of a sidebar pane, built afresh from the workbench state at every build.
struct SidebarRow {
    SidebarTarget target = SidebarTarget::de;
    qint64 id = 0; // the employee, chat (conversation id), group or directory user id
    Json member;   // a directory hit as the server sent it
    QString avatar;
    std::optional<QColor> avatarFill; // digital employees: their style's background
    QString title;
    QString ownerSuffix; // shown after the title, in grey
    QString preview;
    bool previewIsPlaceholder = false;
    QString time; // the raw time text, "" when none
    qint64 count = 0;
    bool marker = false;
    bool selected = false;
    bool busy = false;
    std::optional<qint64> digitalEmployeeId;
    bool entry = false;

    // Names the row across builds ("de:3", "entry:reception"), so views keep its widget.
    QString key() const;
    bool operator==(const SidebarRow& other) const;
};

// A pane as built: its rows, or the text shown when it has none.
struct SidebarPane {
    QList<SidebarRow> rows;
    QString emptyText;
    // The keyboard row among `rows` (sidebarNavIndex), -1 for none.
    int navIndex = -1;
};

// Everything a pane is built from. The lists and the open conversation are the workbench's.
struct SidebarSource {
    const WorkbenchLists& lists;
    const OpenConversation& conv;
    const SidebarState& sidebar;
    const EduSettings& edu;
    std::function<bool(qint64)> isDeStreaming;
    bool education = false;
    const User* user = nullptr;
    // The panels the screen can open; an entry row without its panel is not listed.
    bool receptionOpenable = false;
    bool intelligenceOpenable = false;
};

// The pane that `source.lists.pane` names.
SidebarPane buildSidebarPane(const SidebarSource& source);

// The governance switch: off for the three collaboration keys in the education edition,
// otherwise on unless the user's map holds the boolean false.
bool sidebarFeatureEnabled(bool education, const User* user, const char* key);
// The education edition's teacher filter for the selected grade and track.
bool deMatchesGrade(const DigitalEmployee& employee, const EduSettings& edu);
bool isHighSchoolGrade(const QString& grade);
// The search field's hint in a pane.
QString sidebarSearchHint(PaneMode pane, bool education);
// The badge's text: the count, or "99+" above 99.
QString sidebarBadgeText(qint64 count);

// Keys that tell the rows apart, in order: SidebarRow::key(), and for a key listed again (a
// directory hit twice) "#" and its occurrence.
QStringList sidebarRowKeys(const QList<SidebarRow>& rows);
// The key of `rows[index]` as sidebarRowKeys gives it.
QString sidebarRowKeyAt(const QList<SidebarRow>& rows, int index);
// Whether choosing the row opens the conversation that is open now.
bool sidebarRowIsOpen(const SidebarRow& row, const OpenConversation& conv);
// The keyboard row is held by its key, so that it stays on its row when the rows are built
// again in another order (a reply moves its employee to the top; another grade lists other
// teachers). Its index among `rows`, or -1: no key, no such row, or a conversation row that is
// no longer the open conversation (another was opened elsewhere), so the highlight follows
// the open conversation.
int sidebarNavIndex(const QList<SidebarRow>& rows, const QString& navRowKey,
                    const OpenConversation& conv);

// Whether a keyboard row's key names a conversation row (an employee, a colleague chat, a
// group), which holds only while its conversation is open; other rows lead elsewhere.
bool sidebarKeyNamesConversation(const QString& navRowKey);

// Where an arrow key moves the keyboard row (Qt::Key_Down or Qt::Key_Up); nothing for other
// keys or without rows. The current row is the keyboard row, else the first selected row.
std::optional<int> nextSidebarIndex(const QList<SidebarRow>& rows, int navIndex, int key);
// The keyboard row, else the first selected row, else -1.
int currentSidebarIndex(const QList<SidebarRow>& rows, int navIndex);

} // namespace torvane
