/*
 * Turns reception sessions and messages into the texts and colours that the queue and chat panes
 * draw: scope descriptions, lead status badges, bubble looks, times, row texts and the chat
 * header. Each function reads only its arguments and the static scope table, so callers can
 * rebuild labels on every refresh. Row texts branch on the scope key. "leads" builds a name, a
 * badge and a line of details. Any other key builds a numbered session row.
 */
#include "reception/reception_labels.h"

#include "ui/avatar_initial.h"
#include "ui/theme.h"
#include "util/text_helpers.h"
#include "util/time_helpers.h"

#include <QDateTime>
#include <QStringList>

namespace torvane {

namespace {

// Absent and empty text both count as missing, so an empty name falls through to the next choice
// instead of showing a blank.
bool present(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

} // namespace

const QList<ReceptionScope>& receptionScopes() {
    // Built once, on the first call. The order here is the order of the toggle buttons. The panel
    // indexes this list in step with its buttons, and the fallback below takes the front entry.
    static const QList<ReceptionScope> scopes{
        {QStringLiteral("pending"), QStringLiteral("待接待"), QStringLiteral("待接待会话"),
         QStringLiteral("🎉 暂无待接待会话\n官网访客点「转人工」后会出现在这里")},
        {QStringLiteral("all"), QStringLiteral("全部会话"), QStringLiteral("全部会话"),
         QStringLiteral("暂无接待会话")},
        {QStringLiteral("leads"), QStringLiteral("客户线索"), QStringLiteral("客户线索"),
         QStringLiteral("暂无官网访客线索")},
    };
    return scopes;
}

const ReceptionScope& receptionScope(const QString& key) {
    for (const ReceptionScope& scope : receptionScopes()) {
        if (scope.key == key)
            return scope;
    }
    // Any unknown key falls back to the first entry, "pending", so callers always get a reference
    // into the static table.
    return receptionScopes().front();
}

LeadBadge leadStatusBadge(const std::optional<QString>& status) {
    // An absent status becomes empty text. That matches no key, so it gets the grey fallback with
    // an empty label.
    const QString key = status.value_or(QString());
    if (key == QLatin1String("new"))
        return {QStringLiteral("新进线"), theme::reception::leadNew};
    if (key == QLatin1String("engaged"))
        return {QStringLiteral("沟通中"), theme::reception::leadEngaged};
    if (key == QLatin1String("qualified"))
        return {QStringLiteral("已留资"), theme::reception::leadQualified};
    if (key == QLatin1String("hot"))
        return {QStringLiteral("高意向"), theme::reception::leadHot};
    if (key == QLatin1String("transferred"))
        return {QStringLiteral("已转人工"), theme::reception::leadTransferred};
    if (key == QLatin1String("resolved"))
        return {QStringLiteral("已解决"), theme::reception::leadResolved};
    return {QString(), theme::reception::leadOther};
}

ReceptionBubbleLook receptionBubbleLook(const ReceptionMessage& message) {
    using Side = ReceptionBubbleLook::Side;
    if (message.role == QLatin1String("user"))
        return {QStringLiteral("官网访客"), Side::left, theme::reception::visitorFill,
                theme::reception::visitorText};
    // Any sender user id marks a colleague. A message whose role is not "user" and that has no
    // sender is drawn as the AI's.
    if (message.senderUserId)
        return {QStringLiteral("人工同事"), Side::right, theme::reception::colleagueFill,
                theme::reception::colleagueText};
    return {QStringLiteral("AI 接待"), Side::right, theme::reception::aiFill,
            theme::reception::aiText};
}

QString fmtReceptionTime(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return {};
    const std::optional<QDateTime> time = parseTimeAsItStands(*text);
    // Unparseable text is shown unchanged rather than dropped.
    if (!time)
        return *text;
    return time->toString(QStringLiteral("MM-dd HH:mm"));
}

QString receptionLeadName(const ReceptionSession& session) {
    if (present(session.visitorName))
        return isolatedName(*session.visitorName);
    if (present(session.company))
        return isolatedName(*session.company);
    // With neither name nor company, the lead is named by its session id, e.g. "访客 #" followed by
    // that id.
    return QStringLiteral("访客 #") + session.sessionId;
}

ReceptionRowTexts receptionRowTexts(const ReceptionSession& session, const QString& scope) {
    ReceptionRowTexts row;
    row.time = fmtReceptionTime(session.updatedAt);
    if (scope == QLatin1String("leads")) {
        row.title = receptionLeadName(session);
        row.avatar = avatarInitial(row.title, QStringLiteral("访"));
        row.badge = leadStatusBadge(session.status);
        QStringList parts;
        // The company is repeated only when it is not already the title. A lead with no visitor
        // name is titled by its company, so it gets no 🏢 part.
        if (present(session.company) && isolatedName(*session.company) != row.title)
            parts.append(QStringLiteral("🏢") + isolatedName(*session.company));
        if (present(session.intent))
            parts.append(QStringLiteral("🎯") + *session.intent);
        QStringList contact;
        // Phone and email share one 📞 and are joined by " · ". The part is skipped when both are
        // missing.
        for (const std::optional<QString>* field : {&session.phone, &session.email}) {
            if (present(*field))
                contact.append(**field);
        }
        if (!contact.isEmpty())
            parts.append(QStringLiteral("📞") + contact.join(QStringLiteral(" · ")));
        // Parts are separated by an ideographic space (U+3000). With no parts, the second line is
        // empty, which the row reads as having no second line.
        row.second = parts.join(QChar(0x3000));
        row.third =
            present(session.lastContent) ? *session.lastContent : QStringLiteral("（暂无消息）");
        return row;
    }
    // Every scope other than "leads" gets the session layout: a fixed icon, the session number and
    // title, and the message count.
    row.avatar = QStringLiteral("💬");
    row.title = QStringLiteral("会话 #") + session.sessionId + QStringLiteral(" · ") +
                (present(session.title) ? *session.title : QStringLiteral("官网访客"));
    // With no last message, the second line is empty.
    row.second = session.lastContent.value_or(QString());
    row.third = QString::number(session.msgCount) + QStringLiteral(" 条消息 · 接手：") +
                (present(session.handoffToName) ? isolatedName(*session.handoffToName)
                                                : QStringLiteral("-"));
    return row;
}

QString receptionChatHeader(const std::optional<ReceptionSession>& selected) {
    if (!selected)
        return QStringLiteral("← 请在左侧选择一个待接待会话");
    // Uses `id`, while queue rows number the same session by `sessionId`.
    QString header = QStringLiteral("会话 #") + selected->id;
    if (present(selected->title))
        header += QStringLiteral(" · ") + *selected->title;
    return header;
}

} // namespace torvane
