/*
 * Tests AccountStore, which keeps a list of accounts and an active id under preference keys, and
 * keeps each account's token in a credential store keyed by account id. Each test gets a fresh
 * temp preference file and a reset store, seeds raw keys, and calls start(), which runs init and
 * then migrateLegacy. It then drives upsert, remove and setActiveId, waiting on each coroutine.
 * Results are checked twice: in memory through AccountStore, and on disk through a separate
 * SettingsPreferenceStore and the fake credential map. restart() shows what survives a reload, and
 * Clock::setSource pins time so ids and default timestamps can be predicted.
 */
#include "platform/clock.h"
#include "platform/native_services.h"
#include "session/account_store.h"
#include "support/gated_credential_store.h"
#include "support/temp_preferences.h"

#include <QtTest>

using namespace torvane;
using torvane::testing::GatedCredentialStore;
using torvane::testing::TempPreferences;

namespace {

// Server texts inside raw string literals carry no "//": moc misreads it there as a comment
// and then finds no test class.
constexpr qint64 kNowUs = 1700000000123456; // "gqll7vdgzk" in base 36
// Loading and importing stamp a missing or unusable lastActiveAt with the clock in milliseconds.
// The tests therefore expect kNowUs with its last three digits dropped: 1700000000123.
constexpr qint64 kNowMs = kNowUs / 1000;

// Identity reads only the username of a snapshot, so the tests vary that field alone. Every user
// made here has id 1, yet "amy" and "bob" still stay two accounts.
Json userNamed(const char* username) {
    Json user = Json::object();
    user["id"] = 1;
    user["username"] = username;
    return user;
}

// Leaves id at its default. Tests that need a fixed id set it afterwards, and upsert otherwise
// gives the account an id of its own. The default lastActiveAt of 1000 keeps these accounts off
// the clock.
Account makeAccount(QString server, std::optional<Json> user, std::optional<QString> token,
                    qint64 lastActiveAt = 1000) {
    Account account;
    account.server = std::move(server);
    account.userJson = std::move(user);
    account.token = std::move(token);
    account.lastActiveAt = lastActiveAt;
    return account;
}

// In the tables, empty text stands for no snapshot at all. This is distinct from a JSON null or an
// object that lacks a username.
std::optional<Json> jsonOrNone(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    return parseJson(text);
}

// Compact JSON text, empty when there is no snapshot. The tables write their expected snapshots in
// the same compact form, with no spaces.
QString textOrEmpty(const std::optional<Json>& json) {
    return json ? QString::fromUtf8(dumpJson(*json)) : QString();
}

// Ids in list order, so a comparison also checks the order of the accounts.
QStringList idsOf(const QList<Account>& accounts) {
    QStringList ids;
    for (const Account& account : accounts)
        ids << account.id;
    return ids;
}

QString tokenOf(const Account& account) {
    return account.token.value_or(QStringLiteral("<none>"));
}

// For coroutines that return nothing. remove returns the remaining list, so the tests call
// QCoro::waitFor on it directly.
void waitFor(QCoro::Task<> task) {
    QCoro::waitFor(task);
}

} // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it. Every test
// therefore starts with no preference data, an empty credential map and an unpinned clock.
class TestAccountStore : public QObject {
    Q_OBJECT

private:
    // Holds the temp preference file together with the fake credential store. It lives for one
    // test, and cleanup destroys it only after AccountStore has been reset.
    std::unique_ptr<TempPreferences> env_;

    // What the file holds, read by a store that shares no cache with the one under test.
    std::optional<QString> onDisk(const QString& key) const {
        return SettingsPreferenceStore(env_->filePath()).getString(key);
    }
    QStringList idsOnDisk() const {
        QStringList ids;
        // A missing key or unparseable text gives an empty list, so a corrupt file fails any check
        // against expected ids.
        const auto list = parseJson(onDisk(QStringLiteral("torvane_accounts")).value_or(""));
        if (list && list->is_array()) {
            for (const Json& element : *list)
                ids << textAt(element, "id");
        }
        return ids;
    }
    QString secretOf(const QString& id) const {
        // Reads the fake credential map directly, past AccountStore, to see which items it really
        // wrote or deleted.
        const auto& secrets = env_->credentials().secrets;
        const auto it = secrets.find(id);
        return it == secrets.end() ? QStringLiteral("<none>") : it->second;
    }
    void seed(const char* key, const QString& value) {
        // Written before start(), so the store loads it as data stored earlier. QVERIFY makes a
        // failed write fail the test.
        QVERIFY(env_->preferences().setString(QString::fromLatin1(key), value));
    }
    void verifyNoTokenInFile(const QStringList& tokens) {
        // Searches the whole raw file, not only the account keys. A prefix such as "tok-amy"
        // matches both "tok-amy-1" and "tok-amy-2".
        const QString text = env_->fileText();
        for (const QString& token : tokens)
            QVERIFY2(!text.contains(token), qPrintable(token + QStringLiteral(" in:\n") + text));
    }
    void start() {
        // The tests show migrateLegacy importing the single-login keys "token", "server" and
        // "user" only when init found no stored account list.
        waitFor(AccountStore::init());
        waitFor(AccountStore::migrateLegacy());
    }
    void restart() {
        // Reopens the same file and clears the store's memory, so the next start sees only what
        // was persisted. The credential map in env_ is kept across the restart.
        env_->reopen();
        AccountStore::resetForTests();
        start();
    }

private slots:
    void init() {
        // The file is created first, and the store is reset while it exists. Unpinning the clock
        // undoes any source a test set.
        env_ = std::make_unique<TempPreferences>();
        AccountStore::resetForTests();
        Clock::setSource({});
    }
    void cleanup() {
        // The reverse of init's order: clock and store are cleared before the file goes.
        Clock::setSource({});
        AccountStore::resetForTests();
        env_.reset();
    }

    void recordWritesFixedKeysAndNoToken() {
        Account account = makeAccount(QStringLiteral("a.example"), userNamed("amy"),
                                      QStringLiteral("tok-secret"), 42);
        account.id = QStringLiteral("a_1");
        // toJson writes keys in a fixed order: id, server, userJson, lastActiveAt. It writes no
        // token, even though one is set.
        QCOMPARE(dumpJson(account.toJson()),
                 QByteArray(R"({"id":"a_1","server":"a.example",)"
                            R"("userJson":{"id":1,"username":"amy"},"lastActiveAt":42})"));
        // A missing snapshot is written as null rather than left out. copyWith keeps every other
        // field under the new id.
        account.userJson.reset();
        QCOMPARE(
            dumpJson(account.copyWith(QStringLiteral("a_2")).toJson()),
            QByteArray(R"({"id":"a_2","server":"a.example","userJson":null,"lastActiveAt":42})"));
    }

    // One stored record through loading: reading of each field, and the token from the
    // credential item of the record's id.
    void loadsStoredRecord_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("userJson");
        QTest::addColumn<qint64>("lastActiveAt");

        const QString none = QStringLiteral("<none>");
        QTest::newRow("complete")
            << R"({"id":"a_1","server":"a.example","userJson":{"username":"amy"},"lastActiveAt":42})"
            << "a_1"
            << "a.example"
            << "tok-1"
            << R"({"username":"amy"})" << qint64(42);
        // A missing lastActiveAt, a text one ("42") and a fractional one (42.5) are all replaced
        // by the pinned clock, kNowMs.
        QTest::newRow("lastActiveAt missing") << R"({"id":"a_1","server":"a.example"})"
                                              << "a_1"
                                              << "a.example"
                                              << "tok-1"
                                              << "" << kNowMs;
        QTest::newRow("lastActiveAt text") << R"({"id":"a_1","server":"s","lastActiveAt":"42"})"
                                           << "a_1"
                                           << "s"
                                           << "tok-1"
                                           << "" << kNowMs;
        QTest::newRow("lastActiveAt fraction") << R"({"id":"a_1","server":"s","lastActiveAt":42.5})"
                                               << "a_1"
                                               << "s"
                                               << "tok-1"
                                               << "" << kNowMs;
        // A null id or server loads as empty text, and no credential item matches an empty id.
        QTest::newRow("id and server null") << R"({"id":null,"server":null,"lastActiveAt":1})"
                                            << ""
                                            << "" << none << "" << qint64(1);
        QTest::newRow("id and server not text") << R"({"id":7,"server":true,"lastActiveAt":1})"
                                                << "7"
                                                << "true" << none << "" << qint64(1);
        // A snapshot that is not an object is dropped while the rest of the record loads. A
        // missing server loads as empty.
        QTest::newRow("userJson text") << R"({"id":"a_1","userJson":"amy","lastActiveAt":1})"
                                       << "a_1"
                                       << ""
                                       << "tok-1"
                                       << "" << qint64(1);
        QTest::newRow("userJson list") << R"({"id":"a_1","userJson":[1],"lastActiveAt":1})"
                                       << "a_1"
                                       << ""
                                       << "tok-1"
                                       << "" << qint64(1);
    }
    void loadsStoredRecord() {
        QFETCH(QString, record);
        // Pinned so that rows which fall back to the clock expect kNowMs.
        Clock::setSource([] { return kNowUs; });
        // Set before start, because loading looks up each token by the record's id.
        env_->credentials().secrets[QStringLiteral("a_1")] = QStringLiteral("tok-1");
        // Each row holds one record, so it is wrapped into a one-element list.
        seed("torvane_accounts", QLatin1Char('[') + record + QLatin1Char(']'));

        start();

        const QList<Account> accounts = AccountStore::getAccounts();
        QCOMPARE(accounts.size(), 1);
        QTEST(accounts[0].id, "id");
        QTEST(accounts[0].server, "server");
        QTEST(tokenOf(accounts[0]), "token");
        QTEST(textOrEmpty(accounts[0].userJson), "userJson");
        QTEST(accounts[0].lastActiveAt, "lastActiveAt");
        QVERIFY(AccountStore::isLoaded());
    }

    void identity_data() {
        QTest::addColumn<QString>("server1");
        QTest::addColumn<QString>("user1");
        QTest::addColumn<QString>("server2");
        QTest::addColumn<QString>("user2");
        QTest::addColumn<QString>("identity1");
        QTest::addColumn<bool>("same");

        // Identity is the server text and the username joined by "|", both compared exactly. Other
        // snapshot fields, such as display_name, play no part.
        QTest::newRow("same server and user") << "https://a"
                                              << R"({"username":"amy"})"
                                              << "https://a"
                                              << R"({"username":"amy","display_name":"Amy"})"
                                              << "https://a|amy" << true;
        QTest::newRow("same user, two servers") << "https://a"
                                                << R"({"username":"amy"})"
                                                << "https://b"
                                                << R"({"username":"amy"})"
                                                << "https://a|amy" << false;
        QTest::newRow("user name case differs") << "https://a"
                                                << R"({"username":"Amy"})"
                                                << "https://a"
                                                << R"({"username":"amy"})"
                                                << "https://a|Amy" << false;
        QTest::newRow("server text differs") << "https://a"
                                             << R"({"username":"amy"})"
                                             << "https://a/"
                                             << R"({"username":"amy"})"
                                             << "https://a|amy" << false;
        // A snapshot without a username and no snapshot at all both give "null" for the user part,
        // so they match.
        QTest::newRow("snapshot without username, no snapshot") << "https://a"
                                                                << R"({"display_name":"x"})"
                                                                << "https://a"
                                                                << ""
                                                                << "https://a|null" << true;
        QTest::newRow("username null") << "https://a"
                                       << R"({"username":null})"
                                       << "https://a"
                                       << R"({"role":"admin"})"
                                       << "https://a|null" << true;
        // Number 7 and text "7" both render as 7, which makes them one account.
        QTest::newRow("username number and text") << "https://a"
                                                  << R"({"username":7})"
                                                  << "https://a"
                                                  << R"({"username":"7"})"
                                                  << "https://a|7" << true;
    }
    void identity() {
        QFETCH(QString, server1);
        QFETCH(QString, user1);
        QFETCH(QString, server2);
        QFETCH(QString, user2);
        QFETCH(bool, same);
        start();
        const Account first = makeAccount(server1, jsonOrNone(user1), QStringLiteral("tok-1"));
        QTEST(first.identity(), "identity1");

        // The second upsert either replaces the first, when identities match, or appends. Either
        // way it ends up last and active, as the checks below show.
        waitFor(AccountStore::upsert(first));
        waitFor(AccountStore::upsert(makeAccount(server2, jsonOrNone(user2), "tok-2")));

        const QList<Account> accounts = AccountStore::getAccounts();
        QCOMPARE(accounts.size(), same ? 1 : 2);
        QCOMPARE(AccountStore::activeId(), accounts.last().id);
        QCOMPARE(accounts.last().server, server2);
        QCOMPARE(tokenOf(accounts.last()), QStringLiteral("tok-2"));
        // One item per account: a replaced account keeps its id, so its credential item is
        // overwritten and no stale item is left.
        QCOMPARE(env_->credentials().secrets.size(), size_t(accounts.size()));
    }

    void replacementKeepsIdAndPosition() {
        start();
        waitFor(AccountStore::upsert(makeAccount("https://a", userNamed("amy"), "tok-amy-1", 100)));
        waitFor(AccountStore::upsert(makeAccount("https://a", userNamed("bob"), "tok-bob", 200)));
        const QStringList idsBefore = idsOf(AccountStore::getAccounts());
        // Each upsert makes its account active, so bob, the second, is active here.
        QCOMPARE(AccountStore::activeId(), idsBefore[1]);

        Json newer = userNamed("amy");
        newer["role"] = "admin";
        // Same server and username as amy's record, so it replaces record 0 in place even though
        // role was added and the token changed.
        waitFor(AccountStore::upsert(makeAccount("https://a", newer, "tok-amy-2", 300)));

        const QList<Account> accounts = AccountStore::getAccounts();
        QCOMPARE(idsOf(accounts), idsBefore);
        QCOMPARE(tokenOf(accounts[0]), QStringLiteral("tok-amy-2"));
        QCOMPARE(textOrEmpty(accounts[0].userJson), textOrEmpty(newer));
        QCOMPARE(accounts[0].lastActiveAt, qint64(300));
        // Replacing an account also makes it active, although it stays first in the list.
        QCOMPARE(AccountStore::activeId(), idsBefore[0]);
        QCOMPARE(secretOf(idsBefore[0]), QStringLiteral("tok-amy-2"));
        QCOMPARE(idsOnDisk(), idsBefore);
        QCOMPARE(onDisk("torvane_active").value_or("<missing>"), idsBefore[0]);
        // "tok-amy" covers both the replaced token and the current one.
        verifyNoTokenInFile({"tok-amy", "tok-bob"});
    }

    void idsComeFromTheClockAndNeverRepeat() {
        Clock::setSource([] { return kNowUs; });
        start();
        waitFor(AccountStore::upsert(makeAccount("https://a", userNamed("amy"), "t1")));
        waitFor(AccountStore::upsert(makeAccount("https://a", userNamed("bob"), "t2")));
        waitFor(AccountStore::upsert(makeAccount("https://b", userNamed("bob"), "t3")));
        // An id is "a_" plus the clock in base 36. With the clock fixed, each later id steps one
        // up (…zk, …zl, …zm) instead of colliding.
        QCOMPARE(idsOf(AccountStore::getAccounts()),
                 QStringList({"a_gqll7vdgzk", "a_gqll7vdgzl", "a_gqll7vdgzm"}));
        // Nor does an id come back after its account was removed.
        QCoro::waitFor(AccountStore::remove(QStringLiteral("a_gqll7vdgzm")));
        // After …zm was removed, the next id is …zn, not the freed …zm.
        waitFor(AccountStore::upsert(makeAccount("https://c", userNamed("cat"), "t4")));
        QCOMPARE(AccountStore::getAccounts().last().id, QStringLiteral("a_gqll7vdgzn"));

        // After a restart with the clock set back, a new id still avoids the loaded ones.
        Clock::setSource([] { return kNowUs + 1; });
        // kNowUs + 1 alone would give a_gqll7vdgzl, which an account loaded from disk already
        // holds.
        restart();
        waitFor(AccountStore::upsert(makeAccount("https://d", userNamed("dan"), "t5")));
        const QStringList ids = idsOf(AccountStore::getAccounts());
        QCOMPARE(ids.size(), 4);
        // Four distinct ids: the new one differs from all three loaded ones.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 4);
    }

    void survivesRestart() {
        start();
        waitFor(AccountStore::upsert(makeAccount("https://a", userNamed("amy"), "tok-a", 100)));
        // An account with no snapshot must still round-trip, as null.
        waitFor(AccountStore::upsert(makeAccount("https://b", std::nullopt, "tok-b", 200)));
        const QList<Account> before = AccountStore::getAccounts();
        // The first account, not the last upserted, is made active, so the check after the restart
        // proves this choice was persisted.
        waitFor(AccountStore::setActiveId(before[0].id));

        restart();

        const QList<Account> after = AccountStore::getAccounts();
        QCOMPARE(idsOf(after), idsOf(before));
        for (qsizetype i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i].server, before[i].server);
            QCOMPARE(tokenOf(after[i]), tokenOf(before[i]));
            QCOMPARE(textOrEmpty(after[i].userJson), textOrEmpty(before[i].userJson));
            QCOMPARE(after[i].lastActiveAt, before[i].lastActiveAt);
        }
        QCOMPARE(AccountStore::activeId(), before[0].id);
        verifyNoTokenInFile({"tok-a", "tok-b"});
    }

    void remove_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("removed"); // -1: an id no account has
        QTest::addColumn<QList<int>>("remaining");
        QTest::addColumn<int>("newActive"); // -1: none

        // Numbers index the accounts in creation order. Removing a non-active account leaves the
        // active one in place.
        QTest::newRow("not active") << 3 << 1 << 2 << QList<int>{0, 1} << 1;
        // Removing the active account hands activity to the first remaining one: index 0 here, and
        // the old second in the next row.
        QTest::newRow("active in the middle") << 3 << 1 << 1 << QList<int>{0, 2} << 0;
        QTest::newRow("active first") << 3 << 0 << 0 << QList<int>{1, 2} << 1;
        QTest::newRow("unknown id") << 2 << 1 << -1 << QList<int>{0, 1} << 1;
        // Removing the only account leaves no active id, and the list is written as "[]".
        QTest::newRow("the last one") << 1 << 0 << 0 << QList<int>{} << -1;
    }
    void remove() {
        QFETCH(int, count);
        QFETCH(int, active);
        QFETCH(int, removed);
        QFETCH(QList<int>, remaining);
        QFETCH(int, newActive);
        start();
        for (int i = 0; i < count; ++i) {
            const QByteArray name = "user" + QByteArray::number(i);
            // One server with different usernames, so each upsert appends a new account.
            waitFor(AccountStore::upsert(makeAccount("https://a", userNamed(name.constData()),
                                                     "tok-" + QString::number(i))));
        }
        const QStringList ids = idsOf(AccountStore::getAccounts());
        waitFor(AccountStore::setActiveId(ids[active]));

        const QString removedId = removed < 0 ? QStringLiteral("a_unknown") : ids[removed];
        const QList<Account> result = QCoro::waitFor(AccountStore::remove(removedId));

        QStringList expectedIds;
        for (int i : remaining)
            expectedIds << ids[i];
        const QString expectedActive = newActive < 0 ? QString() : ids[newActive];
        QCOMPARE(idsOf(result), expectedIds);
        QCOMPARE(idsOf(AccountStore::getAccounts()), expectedIds);
        QCOMPARE(AccountStore::activeId(), expectedActive);
        QCOMPARE(idsOnDisk(), expectedIds);
        // The active key is written as empty text rather than deleted; QCOMPARE treats null and
        // empty QString as equal.
        QCOMPARE(onDisk("torvane_active").value_or("<missing>"), expectedActive);
        if (expectedIds.isEmpty())
            QCOMPARE(onDisk("torvane_accounts").value_or("<missing>"), QStringLiteral("[]"));
        // The removed account's credential item is gone. For an unknown id the size check shows
        // that nothing else was deleted.
        QCOMPARE(env_->credentials().secrets.count(removedId), size_t(0));
        QCOMPARE(env_->credentials().secrets.size(), size_t(expectedIds.size()));
    }

    // A stored list, readable or not, means accounts were stored before: an older login is
    // never imported over it, and unreadable text is left for the next write to replace.
    void storedListBlocksImport_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("active");

        // A single bad element rejects the whole list, not only that element.
        QTest::newRow("second element not an object")
            << R"([{"id":"a_1","server":"s","userJson":null,"lastActiveAt":1},3])" << 0 << "";
        QTest::newRow("not JSON") << R"([{"id":"a_1")" << 0 << "";
        QTest::newRow("an object, not a list") << R"({"id":"a_1"})" << 0 << "";
        // A readable list keeps the stored active id even when no account has it: "a_1" stays with
        // an empty list. Unreadable text leaves no active id.
        QTest::newRow("empty list") << "[]" << 0 << "a_1";
        QTest::newRow("readable list")
            << R"([{"id":"a_1","server":"s","lastActiveAt":1}])" << 1 << "a_1";
    }
    void storedListBlocksImport() {
        QFETCH(QString, stored);
        QFETCH(int, count);
        seed("torvane_accounts", stored);
        seed("torvane_active", "a_1");
        // Legacy keys are present to show that they are not imported over a stored list.
        seed("token", "legacy-tok");
        seed("server", "https://old");

        start();

        QCOMPARE(AccountStore::getAccounts().size(), count);
        QTEST(AccountStore::activeId(), "active");
        QVERIFY(AccountStore::isLoaded());
        // No token was imported, so no credential item exists.
        QCOMPARE(env_->credentials().secrets.size(), size_t(0));
        // The stored text stays untouched until the first write.
        QCOMPARE(onDisk("torvane_accounts").value_or("<missing>"), stored);
        // The legacy token key is still removed, even though nothing was imported from it.
        QVERIFY(!onDisk("token"));
        verifyNoTokenInFile({"legacy-tok"});

        // The next write replaces the stored text with the state in memory.
        waitFor(AccountStore::upsert(makeAccount("https://new", userNamed("amy"), "tok-new")));
        QCOMPARE(idsOnDisk(), idsOf(AccountStore::getAccounts()));
        // Unreadable text counted as no accounts, so the file now holds the kept accounts plus the
        // new one: count + 1.
        QCOMPARE(idsOnDisk().size(), count + 1);
    }

    void legacyImport_data() {
        QTest::addColumn<QString>("server"); // null: no key
        QTest::addColumn<QString>("user");   // null: no key
        QTest::addColumn<QString>("userJson");

        // A user object is stored as the snapshot unchanged, its id included.
        QTest::newRow("server and user") << "https://old"
                                         << R"({"id":3,"username":"amy"})"
                                         << R"({"id":3,"username":"amy"})";
        // A token alone is enough to import; the server then loads as empty text.
        QTest::newRow("token but no server") << QString() << QString() << "";
        // A user value that is not a JSON object is dropped, but the account is still imported.
        QTest::newRow("user not JSON") << "https://old"
                                       << "{oops"
                                       << "";
        QTest::newRow("user a list") << "https://old"
                                     << "[1,2]"
                                     << "";
        QTest::newRow("user a string") << "https://old"
                                       << R"("amy")"
                                       << "";
    }
    void legacyImport() {
        QFETCH(QString, server);
        QFETCH(QString, user);
        Clock::setSource([] { return kNowUs; });
        seed("token", "legacy-tok");
        if (!server.isNull())
            seed("server", server);
        if (!user.isNull())
            seed("user", user);

        start();

        const QList<Account> accounts = AccountStore::getAccounts();
        QCOMPARE(accounts.size(), 1);
        const Account& account = accounts[0];
        // The imported account takes its id from the pinned clock like any new account, here the
        // first one issued.
        QCOMPARE(account.id, QStringLiteral("a_gqll7vdgzk"));
        QCOMPARE(account.server, server.isNull() ? QString() : server);
        QCOMPARE(tokenOf(account), QStringLiteral("legacy-tok"));
        QTEST(textOrEmpty(account.userJson), "userJson");
        // Imported with the current time as lastActiveAt.
        QCOMPARE(account.lastActiveAt, kNowMs);
        QCOMPARE(AccountStore::activeId(), account.id);
        QCOMPARE(secretOf(account.id), QStringLiteral("legacy-tok"));
        // The token key goes only once its token is in the credential store; the next test covers
        // the opposite case.
        QVERIFY(!onDisk("token"));
        QCOMPARE(idsOnDisk(), QStringList{account.id});
        QCOMPARE(onDisk("torvane_active").value_or("<missing>"), account.id);
        verifyNoTokenInFile({"legacy-tok"});

        // Imported once: the next start loads it and imports nothing more.
        restart();
        QCOMPARE(idsOf(AccountStore::getAccounts()), QStringList{account.id});
        QCOMPARE(tokenOf(AccountStore::getAccounts()[0]), QStringLiteral("legacy-tok"));
    }

    void legacyTokenStaysUntilItIsInTheCredentialStore() {
        // Every credential operation fails, so the legacy token cannot be moved.
        env_->credentials().unavailable = true;
        seed("token", "legacy-tok");
        seed("server", "https://old");

        start();

        // Usable for this run; the only copy on disk stays where the older version put it.
        QCOMPARE(AccountStore::getAccounts().size(), 1);
        QCOMPARE(tokenOf(AccountStore::getAccounts()[0]), QStringLiteral("legacy-tok"));
        QCOMPARE(onDisk("token").value_or("<missing>"), QStringLiteral("legacy-tok"));
        // The account list itself is written without the token, if it is written at all.
        QVERIFY(!onDisk("torvane_accounts").value_or("").contains("legacy-tok"));
    }

    void tokensInStoredListAreMoved() {
        // Tokens sit inside the records for a_1 and a_2; a_3 has none inline.
        seed("torvane_accounts",
             R"([{"id":"a_1","server":"a.example","token":"tok-1","userJson":{"username":"amy"},)"
             R"("lastActiveAt":1},{"id":"a_2","server":"b.example","token":"tok-2",)"
             R"("lastActiveAt":2},{"id":"a_3","server":"c.example","lastActiveAt":3}])");
        seed("torvane_active", "a_2");
        auto& secrets = env_->credentials().secrets;
        // A stale item for a_1: the token from the list overwrites it.
        secrets[QStringLiteral("a_1")] = QStringLiteral("tok-old");
        // a_3's token exists only in the credential store and is loaded from there.
        secrets[QStringLiteral("a_3")] = QStringLiteral("tok-3");

        start();

        const QList<Account> accounts = AccountStore::getAccounts();
        QCOMPARE(idsOf(accounts), QStringList({"a_1", "a_2", "a_3"}));
        QCOMPARE(tokenOf(accounts[0]), QStringLiteral("tok-1"));
        QCOMPARE(tokenOf(accounts[1]), QStringLiteral("tok-2"));
        QCOMPARE(tokenOf(accounts[2]), QStringLiteral("tok-3"));
        QCOMPARE(secretOf(QStringLiteral("a_1")), QStringLiteral("tok-1"));
        QCOMPARE(secretOf(QStringLiteral("a_2")), QStringLiteral("tok-2"));
        QCOMPARE(secrets.size(), size_t(3));

        // The list is rewritten without token keys while every other field is kept.
        const auto list = parseJson(onDisk("torvane_accounts").value_or(""));
        QVERIFY(list && list->is_array() && list->size() == 3);
        for (const Json& element : *list)
            QVERIFY(!element.contains("token"));
        QCOMPARE(textOf((*list)[0]["userJson"]), QStringLiteral(R"({"username":"amy"})"));
        QCOMPARE((*list)[1]["lastActiveAt"].get<qint64>(), qint64(2));
        QCOMPARE(onDisk("torvane_active").value_or("<missing>"), QStringLiteral("a_2"));
        verifyNoTokenInFile({"tok-1", "tok-2", "tok-3"});

        // After the restart the tokens come from the credential store alone.
        restart();
        QCOMPARE(tokenOf(AccountStore::getAccounts()[0]), QStringLiteral("tok-1"));
        QCOMPARE(tokenOf(AccountStore::getAccounts()[1]), QStringLiteral("tok-2"));
    }

    void tokensInStoredListStayUntilMoved() {
        const QString stored = QStringLiteral(
            R"([{"id":"a_1","server":"a.example","token":"tok-1","lastActiveAt":1}])");
        seed("torvane_accounts", stored);
        // With credentials unavailable, the inline token has nowhere to go.
        env_->credentials().unavailable = true;

        start();

        QCOMPARE(tokenOf(AccountStore::getAccounts()[0]), QStringLiteral("tok-1"));
        // The file is left as it was, so the only copy of the token survives.
        QCOMPARE(onDisk("torvane_accounts").value_or("<missing>"), stored);

        // A later write never carries the token into the file.
        waitFor(AccountStore::setActiveId(QStringLiteral("a_1")));
        QCOMPARE(idsOnDisk(), QStringList{"a_1"});
        verifyNoTokenInFile({"tok-1"});
    }

    void activeAccount_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // empty: none

        // A stored id that matches an account is used as stored.
        QTest::newRow("known id") << 2 << "a_2"
                                  << "a_2";
        // An unknown or empty stored id falls back to the first account.
        QTest::newRow("unknown id") << 2 << "a_nope"
                                    << "a_1";
        QTest::newRow("empty id") << 2 << ""
                                  << "a_1";
        // With no accounts there is no active account, yet activeId keeps the stored text.
        QTest::newRow("no accounts") << 0 << "a_nope"
                                     << "";
    }
    void activeAccount() {
        QFETCH(int, count);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        Json list = Json::array();
        for (int i = 1; i <= count; ++i) {
            // Records are built with toJson, with ids a_1 to a_count and no token or snapshot.
            Account account = makeAccount("https://a", std::nullopt, std::nullopt);
            account.id = QStringLiteral("a_%1").arg(i);
            list.push_back(account.toJson());
        }
        seed("torvane_accounts", QString::fromUtf8(dumpJson(list)));
        seed("torvane_active", stored);
        start();

        const std::optional<Account> active = AccountStore::getActiveAccount();
        QCOMPARE(active ? active->id : QString(), expected);
        // The fallback is applied to activeId in memory; with no accounts the stored text stays.
        QCOMPARE(AccountStore::activeId(), expected.isEmpty() ? stored : expected);
        // Made active in memory only.
        QCOMPARE(onDisk("torvane_active").value_or("<missing>"), stored);
    }

    void unavailableCredentialStore() {
        env_->credentials().unavailable = true;
        start();
        // Each upsert keeps its token in memory although the credential write fails.
        waitFor(AccountStore::upsert(makeAccount("https://a", userNamed("amy"), "tok-a")));
        waitFor(AccountStore::upsert(makeAccount("https://b", userNamed("bob"), "tok-b")));
        waitFor(AccountStore::upsert(makeAccount("https://c", userNamed("cat"), "tok-c")));
        const QStringList ids = idsOf(AccountStore::getAccounts());
        waitFor(AccountStore::setActiveId(ids[0]));
        // Removal still works when the credential store fails.
        QCoro::waitFor(AccountStore::remove(ids[1]));

        // This run keeps its tokens; the file never gets one.
        QCOMPARE(tokenOf(AccountStore::getAccounts()[0]), QStringLiteral("tok-a"));
        QCOMPARE(idsOnDisk(), QStringList({ids[0], ids[2]}));
        verifyNoTokenInFile({"tok-a", "tok-b", "tok-c"});

        restart();
        const QList<Account> accounts = AccountStore::getAccounts();
        QCOMPARE(idsOf(accounts), QStringList({ids[0], ids[2]}));
        // After the restart no token is left: none reached the file or the credential store.
        QVERIFY(!accounts[0].token && !accounts[1].token);
        // The active id was persisted even without credentials.
        QCOMPARE(AccountStore::activeId(), ids[0]);
        verifyNoTokenInFile({"tok-a", "tok-b", "tok-c"});
    }

    // An item is deleted when its account lost the token in this run, never merely because
    // the token could not be read at start (a keychain locked then must not lose it later).
    void credentialItemDeletedOnlyWhenTokenDropped() {
        seed(
            "torvane_accounts",
            R"([{"id":"a_1","server":"a.example","userJson":{"username":"amy"},"lastActiveAt":1}])");
        auto& credentials = env_->credentials();
        // The item exists, but reading it fails at start, like a locked keychain.
        credentials.secrets[QStringLiteral("a_1")] = QStringLiteral("tok-1");
        credentials.unavailable = true;
        start();
        // The account loads without a token.
        QVERIFY(!AccountStore::getAccounts()[0].token);

        credentials.unavailable = false;
        waitFor(AccountStore::upsert(makeAccount("https://b", userNamed("bob"), "tok-b")));
        // A later write with credentials back leaves a_1's item alone, even though a_1 holds no
        // token in memory.
        QCOMPARE(secretOf(QStringLiteral("a_1")), QStringLiteral("tok-1"));

        const QString bobId = AccountStore::getAccounts()[1].id;
        // Same identity as bob but no token: the id is kept and its item is deleted.
        waitFor(AccountStore::upsert(makeAccount("https://b", userNamed("bob"), std::nullopt)));
        QCOMPARE(AccountStore::getAccounts()[1].id, bobId);
        QCOMPARE(credentials.secrets.count(bobId), size_t(0));

        restart();
        // Once the item is readable again, the restart brings a_1's token back.
        QCOMPARE(tokenOf(AccountStore::getAccounts()[0]), QStringLiteral("tok-1"));
        QVERIFY(!AccountStore::getAccounts()[1].token);
    }

    // Writes in flight while the list changes: every change is visible at once, and an
    // account removed while an earlier write still runs keeps no credential item.
    void changesWhileWritesAreInFlight() {
        // Credential calls go through GatedCredentialStore over the same map, so upserts do not
        // complete at once, as the check on second shows.
        NativeServices::setCredentials(std::make_unique<GatedCredentialStore>(env_->credentials()));
        start();
        // Neither task is awaited yet, but both accounts are already in the list.
        QCoro::Task<> first =
            AccountStore::upsert(makeAccount("https://b", userNamed("bob"), "tok-b"));
        QCoro::Task<> second =
            AccountStore::upsert(makeAccount("https://a", userNamed("amy"), "tok-a"));
        const QList<Account> both = AccountStore::getAccounts();
        QCOMPARE(both.size(), 2);
        QCOMPARE(AccountStore::activeId(), both[1].id);
        QVERIFY(!second.isReady());

        // Removes amy, whose credential write is still pending.
        QCoro::Task<QList<Account>> removal = AccountStore::remove(both[1].id);
        // The removal is visible before any task completes.
        QCOMPARE(idsOf(AccountStore::getAccounts()), QStringList{both[0].id});

        waitFor(std::move(first));
        waitFor(std::move(second));
        // Awaited only after both upserts have finished.
        const QList<Account> remaining = QCoro::waitFor(removal);
        QCOMPARE(idsOf(remaining), QStringList{both[0].id});
        // Only bob's item remains: amy's write started before the removal, yet it leaves nothing
        // behind.
        QCOMPARE(env_->credentials().secrets.size(), size_t(1));
        QCOMPARE(secretOf(both[0].id), QStringLiteral("tok-b"));
        QCOMPARE(idsOnDisk(), QStringList{both[0].id});
        // With amy gone, bob becomes the active account on disk too.
        QCOMPARE(onDisk("torvane_active").value_or("<missing>"), both[0].id);
    }
};

// Runs under a QCoreApplication without a GUI. The moc include supplies the Q_OBJECT code for a
// class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAccountStore)
#include "tst_account_store.moc"
