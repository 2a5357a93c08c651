// The account dialogs of the workbench's "更多" menu: the password change against the fake
// server, the profile, the about box and the account sheet's rows and names.

#include "account/account_sheet.h"
#include "account/account_texts.h"
#include "account/password_dialog.h"
#include "account/profile_dialog.h"
#include "platform/native_services.h"
#include "support/fake_workbench_session.h"
#include "ui/theme.h"
#include "workbench/top_bar_view.h"
#include "workbench/workbench_screen.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

using namespace torvane;
using namespace torvane::testing;

namespace {

// The dialog of that object name shown over the screen, or null.
template <typename T = QDialog> T* shownDialog(QWidget* screen, const char* name) {
    // findChildren searches the whole tree under the screen; a hidden dialog of the same name,
    // such as one closed but not yet deleted, is passed over.
    for (auto* dialog : screen->findChildren<T*>(QLatin1String(name))) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Menu entries are matched by their action data rather than their shown text; when none matches,
// the test is marked failed.
void triggerMenu(WorkbenchScreen& screen, const QString& value) {
    for (QAction* action : screen.topBar()->moreMenu()->actions()) {
        if (action->data().toString() == value) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no menu entry ") + value));
}

QString labelText(QWidget* dialog, const char* name) {
    auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Every account gets the id "a1"; each test builds at most one.
Account account(const QString& server, std::optional<Json> user) {
    Account a;
    a.id = QStringLiteral("a1");
    a.server = server;
    a.userJson = std::move(user);
    return a;
}

} // namespace

class AccountDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void passwordDialog_data();
    void passwordDialog();
    void passwordChangeSucceeds();
    void profileShowsTheUser_data();
    void profileShowsTheUser();
    void aboutNamesEditionAndVersion();
    void accountNames_data();
    void accountNames();
    void sheetWithOneAccount();

private:
    bool startScreen();

    std::unique_ptr<WorkbenchSession> s_;
    std::unique_ptr<WorkbenchScreen> screen_;
};

void AccountDialogsTest::init() {
    s_ = std::make_unique<WorkbenchSession>();
}

void AccountDialogsTest::cleanup() {
    // The screen goes before the session it uses, and the account store is reset so no stored
    // account reaches the next test.
    screen_.reset();
    s_.reset();
    AccountStore::resetForTests();
}

bool AccountDialogsTest::startScreen() {
    screen_ = std::make_unique<WorkbenchScreen>();
    screen_->resize(1100, 760);
    screen_->show();
    // The screen is ready once its lists have loaded from the fake server; after 10 s this returns
    // false and the caller's QVERIFY stops the test.
    return QTest::qWaitFor([&] { return !screen_->state().lists().listsLoading; }, 10000);
}

void AccountDialogsTest::passwordDialog_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("sent");
    // Every row with sent false is stopped by the dialog's own checks before any request; only the
    // last row reaches the fake server, which refuses it.
    QTest::newRow("blank current") << "   "
                                   << "abcdef"
                                   << "abcdef"
                                   << "原密码与新密码均为必填" << false;
    QTest::newRow("empty new") << "demo1234"
                               << ""
                               << ""
                               << "原密码与新密码均为必填" << false;
    // Five characters are one short of the six-character minimum.
    QTest::newRow("five characters") << "demo1234"
                                     << "abcde"
                                     << "abcde"
                                     << "新密码至少 6 位" << false;
    // Characters count, not UTF-16 units: three emoji are six units.
    QTest::newRow("three emoji are three characters") << "demo1234"
                                                      << "🔑🔑🔑"
                                                      << "🔑🔑🔑"
                                                      << "新密码至少 6 位" << false;
    QTest::newRow("mismatch") << "demo1234"
                              << "abcdef"
                              << "abcdeg"
                              << "两次输入的新密码不一致" << false;
    // The new password is compared untrimmed, so a leading blank on one side makes a mismatch.
    QTest::newRow("blanks around the new one must be typed alike")
        << "demo1234"
        << " abcdef"
        << "abcdef"
        << "两次输入的新密码不一致" << false;
    QTest::newRow("the server refuses") << "wrong-one"
                                        << "abcdef"
                                        << "abcdef"
                                        << "修改失败：当前密码不正确" << true;
}

void AccountDialogsTest::passwordDialog() {
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, confirmation);
    QFETCH(QString, error);
    QFETCH(bool, sent);
    QVERIFY(startScreen());
    triggerMenu(*screen_, QStringLiteral("pwd"));
    auto* dialog = shownDialog<PasswordDialog>(screen_.get(), "passwordDialog");
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("修改密码"));
    // (insert types any text; keyClicks knows only Latin-1 keys)
    dialog->currentField()->insert(current);
    dialog->newField()->insert(next);
    dialog->confirmField()->insert(confirmation);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // QTRY_COMPARE waits, because a refusal from the server arrives after the click has returned.
    QTRY_COMPARE(dialog->errorLabel()->text(), error);
    QVERIFY(dialog->errorLabel()->isVisible());
    // Plain text keeps a message from the server from being read as markup.
    QCOMPARE(dialog->errorLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(s_->requestCount("POST", "/api/auth/change-password"), sent ? 1 : 0);
    // The fields keep what was typed, the dialog stays, and nobody is signed out.
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->currentField()->text(), current);
    QCOMPARE(dialog->newField()->text(), next);
    QCOMPARE(dialog->confirmField()->text(), confirmation);
    // After a failure the dialog is no longer submitting and its button text is back to the idle
    // one.
    QVERIFY(!dialog->submitting());
    QCOMPARE(dialog->saveButton()->text(), QStringLiteral("保存"));
    QCOMPARE(s_->app->token, std::optional<QString>(s_->token));
    QVERIFY(screen_->state().mounted());
}

void AccountDialogsTest::passwordChangeSucceeds() {
    QVERIFY(startScreen());
    triggerMenu(*screen_, QStringLiteral("pwd"));
    QPointer<PasswordDialog> dialog = shownDialog<PasswordDialog>(screen_.get(), "passwordDialog");
    QVERIFY(dialog);
    // Blanks around the current password are not sent.
    QTest::keyClicks(dialog->currentField(), QStringLiteral("  demo1234 "));
    QTest::keyClicks(dialog->newField(), QStringLiteral("123456"));
    QTest::keyClicks(dialog->confirmField(), QStringLiteral("123456"));
    // The reply is held for 200 ms so the dialog can be inspected while the request is still
    // pending.
    s_->server.onPrefix("POST", "/api/auth/change-password", [](const RecordedRequest&) {
        FakeResponse reply = FakeResponse::json(200, Json{{"ok", true}});
        reply.delayMs = 200;
        return reply;
    });
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // While the call runs both actions are off and "保存" says so.
    QCOMPARE(dialog->saveButton()->text(), QStringLiteral("提交中…"));
    QVERIFY(!dialog->saveButton()->isEnabled());
    QVERIFY(!dialog->findChild<QPushButton*>("cancel")->isEnabled());
    // The QPointer turns null once the dialog is deleted after success, which QTRY_VERIFY waits
    // for.
    QTRY_VERIFY(!dialog);
    QTRY_VERIFY(shownDialog(screen_.get(), "passwordChanged"));
    QDialog* done = shownDialog(screen_.get(), "passwordChanged");
    QCOMPARE(done->windowTitle(), QStringLiteral("修改成功"));
    QCOMPARE(labelText(done, "dialogText"), QStringLiteral("密码已更新，下次登录请使用新密码。"));
    // The body of the first recorded request shows what was sent: the current password trimmed,
    // and the new one as typed.
    const Json body = *s_->server.requestsTo("POST", "/api/auth/change-password").first().json();
    QCOMPARE(textAt(body, "currentPassword"), QStringLiteral("demo1234"));
    QCOMPARE(textAt(body, "newPassword"), QStringLiteral("123456"));
    QCOMPARE(s_->app->token, std::optional<QString>(s_->token)); // the session stays
    done->findChild<QPushButton*>("close")->click();
    QTRY_VERIFY(!shownDialog(screen_.get(), "passwordChanged"));
}

void AccountDialogsTest::profileShowsTheUser_data() {
    QTest::addColumn<QString>("user"); // JSON, "" for none
    QTest::addColumn<QStringList>("values");
    QTest::newRow("admin with a department")
        << R"({"id":1,"username":"admin","display_name":"王管理","role":"admin","department":"总经办"})"
        << QStringList{"王管理", "admin", "管理员", "总经办"};
    QTest::newRow("finance reads as written, no department")
        << R"({"id":2,"username":"acc","display_name":"<b>陈</b>","role":"finance","department":""})"
        << QStringList{"<b>陈</b>", "acc", "finance", "<none>"};
    // Without display_name the name falls back to the username.
    QTest::newRow("platform admin") << R"({"id":3,"username":"root","role":"platform_admin"})"
                                    << QStringList{"root", "root", "平台管理员", "<none>"};
    // With no user every field shows a dash and the department label is absent.
    QTest::newRow("no user") << "" << QStringList{"—", "—", "—", "<none>"};
}

void AccountDialogsTest::profileShowsTheUser() {
    QFETCH(QString, user);
    QFETCH(QStringList, values);
    const std::optional<User> shown =
        user.isEmpty() ? std::nullopt : std::optional(User::fromJson(*parseJson(user)));
    ProfileDialog dialog(shown);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("个人资料"));
    QStringList got;
    for (const char* name : {"profileName", "profileUsername", "profileRole", "profileDepartment"})
        got << labelText(&dialog, name);
    QCOMPARE(got, values);
    // Every label in the dialog must be plain text, not just the four checked above.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void AccountDialogsTest::aboutNamesEditionAndVersion() {
    // The version service is replaced here and cleared at the end so it does not reach other
    // tests.
    NativeServices::setVersion(std::make_unique<FixedVersionInfo>("1.4.2", "88"));
    s_->app->edition = QStringLiteral("education");
    QVERIFY(startScreen());
    triggerMenu(*screen_, QStringLiteral("about"));
    QTRY_VERIFY(shownDialog(screen_.get(), "aboutDialog"));
    const QStringList lines =
        labelText(shownDialog(screen_.get(), "aboutDialog"), "dialogText").split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("澜序 · AI 学习辅导"));
    QCOMPARE(lines.value(1), QStringLiteral("PC 桌面客户端"));
    // The third line of the text is not checked.
    QCOMPARE(lines.value(3), QStringLiteral("版本 v1.4.2 (88)"));
    QCOMPARE(lines.value(4), QUrl(ApiClient::defaultServer()).host());
    // With an empty version and build, the version line keeps only its prefix.
    NativeServices::setVersion(std::make_unique<FixedVersionInfo>("", ""));
    QCOMPARE(aboutText(false, runningVersionText(), "x").split('\n').value(3),
             QStringLiteral("版本 v"));
    // With the first argument false the title line differs from the education one above, even with
    // no version given.
    QCOMPARE(aboutText(false, {}, "x").split('\n').value(0), QStringLiteral("澜序 · 企业数字员工"));
    NativeServices::setVersion(nullptr);
}

void AccountDialogsTest::accountNames_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user"); // JSON, "" for no snapshot
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("display name") << "https://a.example.com"
                                  << R"({"display_name":"李娜","username":"lina"})"
                                  << "李娜"
                                  << "lina";
    // A present but empty display_name still keeps the nickname from being used; the name then
    // falls back to the server without its scheme, which also serves as the subtitle.
    QTest::newRow("an empty display name wins over the nickname")
        << "https://a.example.com/torvane"
        << R"({"display_name":"","nickname":"娜娜"})"
        << "a.example.com/torvane"
        << "a.example.com/torvane";
    // A numeric username appears as its digits in the subtitle.
    QTest::newRow("nickname") << "http://b.local"
                              << R"({"nickname":"娜娜","username":7})"
                              << "娜娜"
                              << "7";
    // With neither server nor user, the name is the generic text and the subtitle is empty.
    QTest::newRow("no name, no server") << ""
                                        << ""
                                        << "账号"
                                        << "";
}

void AccountDialogsTest::accountNames() {
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, name);
    QFETCH(QString, subtitle);
    const Account a = account(server, user.isEmpty() ? std::nullopt : parseJson(user));
    QCOMPARE(accountName(a), name);
    QCOMPARE(accountSubtitle(a), subtitle);
}

void AccountDialogsTest::sheetWithOneAccount() {
    Account only = account("https://a.example.com", Json{{"display_name", "王管理"}});
    // The only account is also the active one, so there are no others to switch to.
    AccountSheet sheet({only}, only.id);
    QSignalSpy chosen(&sheet, &AccountSheet::accountChosen);
    QSignalSpy add(&sheet, &AccountSheet::addAccountRequested);
    sheet.show();
    QCOMPARE(labelText(&sheet, "dialogTitle"), QStringLiteral("切换账号"));
    QVERIFY(sheet.findChild<QLabel*>("noOtherAccounts"));
    auto* row = sheet.findChild<QPushButton*>("accountRow");
    QWidget* check = row ? row->findChild<QWidget*>("activeCheck") : nullptr;
    QVERIFY(check);
    // Drawn green, though its row is disabled (a disabled row greys the pictures it holds).
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    // In the row's own pixels: the picture of a grab is at the screen's device pixel ratio.
    QImage drawn = row->grab().toImage();
    // Scaling back to the row's logical size lets the check's geometry address the right pixels.
    drawn = drawn.scaled(row->size());
    int green = 0;
    const QRect at = check->geometry();
    for (int y = at.top(); y <= at.bottom(); ++y) {
        for (int x = at.left(); x <= at.right(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // A pixel counts as green when each channel is within 8 of the theme's success colour,
            // allowing for small differences in drawing.
            if (std::abs(c.red() - theme::success.red()) < 8 &&
                std::abs(c.green() - theme::success.green()) < 8 &&
                std::abs(c.blue() - theme::success.blue()) < 8)
                ++green;
        }
    }
    // At least 12 such pixels show the check was drawn in colour; the count is printed on failure.
    QVERIFY2(green >= 12, qPrintable(QString::number(green)));
    QTest::mouseClick(row, Qt::LeftButton); // the active account cannot be chosen
    QCOMPARE(chosen.size(), 0);
    QVERIFY(sheet.isVisible());
    QTest::mouseClick(sheet.findChild<QPushButton*>("addAccount"), Qt::LeftButton);
    QCOMPARE(add.size(), 1);
    // Asking to add an account emits the signal once and closes the sheet.
    QVERIFY(!sheet.isVisible());
}

QTEST_MAIN(AccountDialogsTest)
#include "tst_account_dialogs.moc"
