/*
 * Builds the rows of the sidebar's three panes from a SidebarSource and supplies the key and
 * keyboard helpers the row list uses. buildSidebarPane picks the main, colleagues or groups pane,
 * and each one filters by the lowercased search text. The main pane lists digital employees,
 * filtered by grade in education mode and by search. Under a search it adds member hits and
 * matching groups; otherwise it adds entry rows for colleagues, groups, reception and
 * intelligence, each behind its feature flag and flags in the source. The pane is then stably
 * sorted. A row's key is "<target>:<id>", with "#n" added to repeats. These keys let the row list
 * keep widgets per row and let the stored navigation key find its row again through
 * sidebarNavIndex.
 */
#include "workbench/sidebar/sidebar_rows.h"

#include "api/json_read.h"
#include "ui/avatar_initial.h"
#include "ui/de_style.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace torvane {

namespace {

const QStringList& highSchoolGrades() {
    static const QStringList grades{QStringLiteral("高一"), QStringLiteral("高二"),
                                    QStringLiteral("高三")};
    return grades;
}

bool absentOrEmpty(const std::optional<QString>& text) {
    return !text || text->isEmpty();
}

// These names start every key. sidebarNavIndex reads the id after the last ":", so
// "entry:groups:0" still parses to 0. sidebarKeyNamesConversation reads up to the first ":", so it
// sees "entry".
QString targetName(SidebarTarget target) {
    switch (target) {
    case SidebarTarget::de:
        return QStringLiteral("de");
    case SidebarTarget::peer:
        return QStringLiteral("peer");
    case SidebarTarget::group:
        return QStringLiteral("group");
    case SidebarTarget::member:
        return QStringLiteral("member");
    case SidebarTarget::colleaguesEntry:
        return QStringLiteral("entry:colleagues");
    case SidebarTarget::groupsEntry:
        return QStringLiteral("entry:groups");
    case SidebarTarget::receptionEntry:
        return QStringLiteral("entry:reception");
    case SidebarTarget::intelligenceEntry:
        return QStringLiteral("entry:intelligence");
    }
    return {};
}

// The owner suffix is left out in education mode. A missing last message falls back to the
// description, but a present empty one leaves the preview empty, and both cases are marked as
// placeholders.
SidebarRow deRow(const DigitalEmployee& de, const SidebarSource& source) {
    SidebarRow row;
    row.target = SidebarTarget::de;
    row.id = de.id;
    const DeStyle style = deAvatarFor(de);
    row.avatar = style.icon;
    row.avatarFill = QColor(style.background);
    row.title = de.name;
    if (!source.education)
        row.ownerSuffix = de.ownerUsername.value_or(QString());
    row.preview = de.lastContent.value_or(de.description);
    row.previewIsPlaceholder = absentOrEmpty(de.lastContent);
    row.time = de.lastAt.value_or(QString());
    row.selected = sidebarRowIsOpen(row, source.conv);
    // With no streaming callback set, the row is never busy.
    row.busy = source.isDeStreaming && source.isDeStreaming(de.id);
    row.digitalEmployeeId = de.id;
    return row;
}

// A member hit takes its id leniently (0 when missing), its title from display_name or else
// username, and a preview of the department, if any, joined with the role label by " · ".
SidebarRow hitRow(const Json& hit) {
    SidebarRow row;
    row.target = SidebarTarget::member;
    row.id = lenientInt(valueAt(hit, "id")).value_or(0);
    row.member = hit;
    row.title = textAt(hit, "display_name");
    if (row.title.isEmpty())
        row.title = textAt(hit, "username");
    row.avatar = avatarInitial(row.title);
    QStringList parts;
    if (const QString department = textAt(hit, "department"); !department.isEmpty())
        parts << department;
    parts << (textAt(hit, "role") == QLatin1String("admin") ? QStringLiteral("管理员")
                                                            : QStringLiteral("成员"));
    row.preview = parts.join(QStringLiteral(" · "));
    row.previewIsPlaceholder = true;
    return row;
}

SidebarRow groupRow(const Group& group, const OpenConversation& conv) {
    SidebarRow row;
    row.target = SidebarTarget::group;
    row.id = group.id;
    row.avatar = QStringLiteral("👥");
    row.title = group.name;
    row.previewIsPlaceholder = absentOrEmpty(group.lastContent);
    // Without a last message, the placeholder depends on the group type: "all" groups get one
    // text, and every other type gets the other.
    row.preview = !row.previewIsPlaceholder            ? *group.lastContent
                  : group.type == QLatin1String("all") ? QStringLiteral("同事 + 数字员工")
                                                       : QStringLiteral("仅同事");
    row.time = group.lastAt.value_or(QString());
    row.selected = sidebarRowIsOpen(row, conv);
    return row;
}

SidebarRow peerRow(const Peer& peer, const OpenConversation& conv) {
    SidebarRow row;
    row.target = SidebarTarget::peer;
    // The row id is the conversation id, which is what sidebarRowIsOpen compares for peers.
    row.id = peer.conversationId;
    row.avatar = avatarInitial(peer.name);
    row.title = peer.name;
    row.preview = peer.lastContent.value_or(QString());
    row.previewIsPlaceholder = absentOrEmpty(peer.lastContent);
    row.time = peer.lastAt.value_or(QString());
    row.count = peer.unread;
    row.selected = sidebarRowIsOpen(row, conv);
    return row;
}

// Entry rows keep id 0, so their keys are such as "entry:colleagues:0".
SidebarRow entryRow(SidebarTarget target, const QString& avatar, const QString& title) {
    SidebarRow row;
    row.target = target;
    row.avatar = avatar;
    row.title = title;
    row.entry = true;
    return row;
}

bool showsHits(const SidebarSource& source) {
    return sidebarFeatureEnabled(source.education, source.user, "colleagues_enabled");
}

void appendHits(QList<SidebarRow>& rows, const SidebarSource& source) {
    // Member hits follow the colleagues feature flag, in both the main and colleagues panes.
    if (!showsHits(source))
        return;
    for (const Json& hit : source.sidebar.searchHits)
        rows.append(hitRow(hit));
}

// The main pane's one ordering: replying employees first, then rows with a time, newest text
// first. The order of rows that compare equal is kept.
void sortMainRows(QList<SidebarRow>& rows, const SidebarSource& source) {
    const auto replying = [&](const SidebarRow& row) {
        return row.digitalEmployeeId && source.isDeStreaming &&
               source.isDeStreaming(*row.digitalEmployeeId);
    };
    // Replying rows sort first, then rows with a time, then by time compared as text, descending.
    // A replying row without a time still precedes an idle row that has one. Ties keep their build
    // order because the sort is stable.
    std::stable_sort(rows.begin(), rows.end(), [&](const SidebarRow& a, const SidebarRow& b) {
        const bool aReplying = replying(a);
        const bool bReplying = replying(b);
        if (aReplying != bReplying)
            return aReplying;
        if (a.time.isEmpty() != b.time.isEmpty())
            return !a.time.isEmpty();
        return a.time > b.time; // code units: the server's uniform form sorts newest first
    });
}

SidebarPane mainPane(const SidebarSource& source) {
    const WorkbenchLists& lists = source.lists;
    // Lowercased once here, then matched against each lowercased candidate with contains.
    const QString search = source.sidebar.searchText.toLower();
    QList<SidebarRow> rows;
    rows.reserve(lists.des.size() + 4);
    bool gradeHidesSome = false;
    for (const DigitalEmployee& de : lists.des) {
        // The grade filter runs before the search and records that it hid something, which picks
        // the empty-list text below.
        if (source.education && !deMatchesGrade(de, source.edu)) {
            gradeHidesSome = true;
            continue;
        }
        if (!search.isEmpty()) {
            // The fields are joined with spaces into one text, so a search containing a space can
            // match across the end of one field and the start of the next.
            const QString text = de.name + QLatin1Char(' ') + de.description + QLatin1Char(' ') +
                                 de.systemPrompt.value_or(QString()) + QLatin1Char(' ') + de.role;
            if (!text.toLower().contains(search))
                continue;
        }
        rows.append(deRow(de, source));
    }
    if (!search.isEmpty()) {
        appendHits(rows, source);
        if (sidebarFeatureEnabled(source.education, source.user, "groups_enabled")) {
            for (const Group& group : lists.groups) {
                if (group.name.toLower().contains(search))
                    rows.append(groupRow(group, source.conv));
            }
        }
    } else {
        if (sidebarFeatureEnabled(source.education, source.user, "colleagues_enabled")) {
            SidebarRow row = entryRow(SidebarTarget::colleaguesEntry, QStringLiteral("👥"),
                                      QStringLiteral("同事"));
            // The colleagues entry shows the first peer's last message and time, and its count is
            // the unread total over all peers.
            const Peer* first = lists.peers.isEmpty() ? nullptr : &lists.peers.first();
            row.previewIsPlaceholder = !first || absentOrEmpty(first->lastContent);
            row.preview =
                row.previewIsPlaceholder ? QStringLiteral("同事私聊对话") : *first->lastContent;
            row.time = first ? first->lastAt.value_or(QString()) : QString();
            for (const Peer& peer : lists.peers)
                row.count += peer.unread;
            rows.append(row);
        }
        if (sidebarFeatureEnabled(source.education, source.user, "groups_enabled")) {
            SidebarRow row = entryRow(SidebarTarget::groupsEntry, QStringLiteral("🗨️"),
                                      QStringLiteral("群"));
            const Group* first = lists.groups.isEmpty() ? nullptr : &lists.groups.first();
            row.previewIsPlaceholder = !first || absentOrEmpty(first->lastContent);
            row.preview =
                row.previewIsPlaceholder ? QStringLiteral("群聊对话") : *first->lastContent;
            row.time = first ? first->lastAt.value_or(QString()) : QString();
            rows.append(row);
        }
        if (source.sidebar.isReceptionist && source.receptionOpenable) {
            SidebarRow row = entryRow(SidebarTarget::receptionEntry, QStringLiteral("💬"),
                                      QStringLiteral("官网接待"));
            const qint64 waiting = source.sidebar.waitingVisitors;
            // With no visitors waiting, the preview is a placeholder and the count 0 leaves the
            // badge unshown. With 3 waiting, the preview starts with "3" and the badge shows 3.
            row.previewIsPlaceholder = waiting < 1;
            row.preview = waiting >= 1 ? QString::number(waiting) + QStringLiteral(" 个访客待接待")
                                       : QStringLiteral("官网访客转人工会话");
            row.time = source.sidebar.latestVisitAt;
            row.count = waiting;
            rows.append(row);
        }
        if (sidebarFeatureEnabled(source.education, source.user, "intel_enabled") &&
            source.intelligenceOpenable) {
            SidebarRow row = entryRow(SidebarTarget::intelligenceEntry, QStringLiteral("📡"),
                                      QStringLiteral("行业情报"));
            row.preview = QStringLiteral("舆情 · 竞品 · 行业");
            row.time = source.sidebar.latestIntelAt;
            // The intelligence entry shows a marker dot instead of a count.
            row.marker = source.sidebar.intelHasNew;
            rows.append(row);
        }
    }
    // Entry rows are sorted together with the employees, so they fall among them by their times.
    sortMainRows(rows, source);
    QString empty = QStringLiteral("暂无会话");
    if (!search.isEmpty())
        empty = source.education ? QStringLiteral("没有匹配的老师")
                                 : QStringLiteral("没有匹配的数字员工、同事或群");
    else if (gradeHidesSome) // else an empty list reads as a school without teachers
        empty = QStringLiteral("当前年级/方向下暂无老师");
    return {rows, empty};
}

// Peers are filtered by name. Member hits are added only under a search, after the peers, and they
// are not sorted.
SidebarPane colleaguesPane(const SidebarSource& source) {
    const QString search = source.sidebar.searchText.toLower();
    QList<SidebarRow> rows;
    for (const Peer& peer : source.lists.peers) {
        if (!search.isEmpty() && !peer.name.toLower().contains(search))
            continue;
        rows.append(peerRow(peer, source.conv));
    }
    if (!search.isEmpty())
        appendHits(rows, source);
    return {rows, QStringLiteral("暂无同事会话")};
}

SidebarPane groupsPane(const SidebarSource& source) {
    // The field's hint says "搜索群": a search text narrows the groups by name.
    const QString search = source.sidebar.searchText.toLower();
    QList<SidebarRow> rows;
    for (const Group& group : source.lists.groups) {
        // An empty search keeps every group.
        if (search.isEmpty() || group.name.toLower().contains(search))
            rows.append(groupRow(group, source.conv));
    }
    return {rows, QStringLiteral("暂无群")};
}

} // namespace

QString SidebarRow::key() const {
    // e.g. a group with id 7 gives "group:7".
    return targetName(target) + QLatin1Char(':') + QString::number(id);
}

bool SidebarRow::operator==(const SidebarRow& other) const {
    // Every field takes part, so SidebarRowView::setRow skips work only when nothing shown or kept
    // on the row changed.
    return target == other.target && id == other.id && member == other.member &&
           avatar == other.avatar && avatarFill == other.avatarFill && title == other.title &&
           ownerSuffix == other.ownerSuffix && preview == other.preview &&
           previewIsPlaceholder == other.previewIsPlaceholder && time == other.time &&
           count == other.count && marker == other.marker && selected == other.selected &&
           busy == other.busy && digitalEmployeeId == other.digitalEmployeeId &&
           entry == other.entry;
}

SidebarPane buildSidebarPane(const SidebarSource& source) {
    SidebarPane pane;
    switch (source.lists.pane) {
    case PaneMode::colleagues:
        pane = colleaguesPane(source);
        break;
    case PaneMode::groups:
        pane = groupsPane(source);
        break;
    case PaneMode::main:
        pane = mainPane(source);
        break;
    }
    // navIndex is worked out against the finished, sorted rows, since it is an index into them.
    pane.navIndex = sidebarNavIndex(pane.rows, source.sidebar.navRowKey, source.conv);
    return pane;
}

bool sidebarFeatureEnabled(bool education, const User* user, const char* key) {
    // In education mode, the colleagues, groups and intelligence features are off whatever the
    // user's settings say. Other keys fall through to the user.
    if (education) {
        const QLatin1String name(key);
        if (name == QLatin1String("colleagues_enabled") ||
            name == QLatin1String("groups_enabled") || name == QLatin1String("intel_enabled"))
            return false;
    }
    // With no user, a feature counts as enabled.
    return !user || user->featureEnabled(key);
}

bool isHighSchoolGrade(const QString& grade) {
    return highSchoolGrades().contains(grade);
}

bool deMatchesGrade(const DigitalEmployee& employee, const EduSettings& edu) {
    // An employee without a grade shows only if it is the platform assistant.
    if (absentOrEmpty(employee.grade))
        return employee.isPlatformAssistant;
    if (*employee.grade != edu.grade)
        return false;
    // A grade outside the three high-school grades needs only to be equal.
    if (!isHighSchoolGrade(*employee.grade))
        return true;
    // A high-school employee with a track must match the settings' track. One without a track
    // shows only when the settings' track is "理科".
    if (!absentOrEmpty(employee.track))
        return *employee.track == edu.track;
    return edu.track == QStringLiteral("理科");
}

QString sidebarSearchHint(PaneMode pane, bool education) {
    if (pane == PaneMode::groups)
        return QStringLiteral("搜索群");
    return education ? QStringLiteral("搜索老师 / 知识点 / 资料")
                     : QStringLiteral("搜索数字员工 / 同事 / 群");
}

QString sidebarBadgeText(qint64 count) {
    // 150 gives "99+", and 0 gives "0".
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

QStringList sidebarRowKeys(const QList<SidebarRow>& rows) {
    QStringList keys;
    keys.reserve(rows.size());
    QHash<QString, int> seen;
    for (const SidebarRow& row : rows) {
        QString key = row.key();
        // Repeats are numbered by how many came before: two rows keyed "group:7" become "group:7"
        // and "group:7#1".
        const int n = seen[key]++;
        keys.append(n == 0 ? std::move(key) : key + QLatin1Char('#') + QString::number(n));
    }
    return keys;
}

bool sidebarRowIsOpen(const SidebarRow& row, const OpenConversation& conv) {
    switch (row.target) {
    case SidebarTarget::de:
        return conv.kind == ConvKind::de && conv.de && conv.de->id == row.id;
    case SidebarTarget::peer:
        return conv.kind == ConvKind::dm && conv.peer && conv.peer->conversationId == row.id;
    case SidebarTarget::group:
        return conv.kind == ConvKind::group && conv.group && conv.group->id == row.id;
    // Choosing a member opens a chat with no row of its own, so a member row is never marked as
    // open.
    case SidebarTarget::member: // opens a chat that has no row of its own
    case SidebarTarget::colleaguesEntry:
    case SidebarTarget::groupsEntry:
    case SidebarTarget::receptionEntry:
    case SidebarTarget::intelligenceEntry:
        return false;
    }
    return false;
}

// Gives the same key sidebarRowKeys would give at this index, by counting earlier rows with the
// same target and id. The index must be valid.
QString sidebarRowKeyAt(const QList<SidebarRow>& rows, int index) {
    const SidebarRow& row = rows.at(index);
    int earlier = 0;
    for (int i = 0; i < index; ++i) {
        if (rows.at(i).id == row.id && rows.at(i).target == row.target)
            ++earlier;
    }
    return earlier == 0 ? row.key() : row.key() + QLatin1Char('#') + QString::number(earlier);
}

int sidebarNavIndex(const QList<SidebarRow>& rows, const QString& navRowKey,
                    const OpenConversation& conv) {
    if (navRowKey.isEmpty())
        return -1;
    // Read as "<target>:<id>" and its occurrence, so that a build of many rows compares ids,
    // not texts.
    const qsizetype hash = navRowKey.indexOf(QLatin1Char('#'));
    const QString key = hash < 0 ? navRowKey : navRowKey.left(hash);
    // "group:7#1" gives key "group:7", occurrence 1 and id 7. A missing "#" means the first
    // occurrence.
    int occurrence = hash < 0 ? 0 : navRowKey.mid(hash + 1).toInt();
    bool numeric = false;
    const qint64 id = key.mid(key.lastIndexOf(QLatin1Char(':')) + 1).toLongLong(&numeric);
    if (!numeric)
        return -1;
    for (int i = 0; i < rows.size(); ++i) {
        const SidebarRow& row = rows.at(i);
        // The cheap id comparison runs before the key text is built. occurrence-- skips matching
        // rows until the wanted occurrence is reached.
        if (row.id != id || row.key() != key || occurrence-- > 0)
            continue;
        const bool conversation = row.target == SidebarTarget::de ||
                                  row.target == SidebarTarget::peer ||
                                  row.target == SidebarTarget::group;
        // A conversation row counts only while its conversation is open. Otherwise the result is
        // -1, and highlighting falls back to the rows' selected flags.
        return conversation && !sidebarRowIsOpen(row, conv) ? -1 : i;
    }
    return -1;
}

bool sidebarKeyNamesConversation(const QString& navRowKey) {
    // Takes the text before the first ":", so "peer:12" is a conversation key and "entry:groups:0"
    // is not.
    const QStringView kind = QStringView(navRowKey).left(navRowKey.indexOf(QLatin1Char(':')));
    return kind == u"de" || kind == u"peer" || kind == u"group";
}

int currentSidebarIndex(const QList<SidebarRow>& rows, int navIndex) {
    if (navIndex >= 0)
        return navIndex;
    const auto selected =
        std::find_if(rows.begin(), rows.end(), [](const SidebarRow& row) { return row.selected; });
    // With no keyboard row, the first selected row is the current one, or -1 if none is.
    return selected == rows.end() ? -1 : int(selected - rows.begin());
}

std::optional<int> nextSidebarIndex(const QList<SidebarRow>& rows, int navIndex, int key) {
    if (rows.isEmpty() || (key != Qt::Key_Down && key != Qt::Key_Up))
        return std::nullopt;
    const int last = int(rows.size()) - 1;
    const int current = currentSidebarIndex(rows, navIndex);
    if (key == Qt::Key_Down)
        return current < 0 ? 0 : std::min(current + 1, last);
    // Up with no current row goes to the last row. Return and any other key give nothing.
    return current < 0 ? last : std::max(current - 1, 0);
}

} // namespace torvane
