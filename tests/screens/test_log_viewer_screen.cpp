/*
 * Runs the log viewer screen in a test window against a scripted backend and checks what it sends,
 * shows, copies and deletes. A Fixture ties together the session, a LogTable that answers for the
 * log endpoint, and the window. Switches on the LogTable and changed replies must be set before
 * the screen opens, because opening already reads the logs and the staff names. Afterwards a test
 * presses buttons and compares the recorded requests, the cards, the snack bar and the local log
 * files.
 */
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include "pages_test_support.h"
#include "screens/log_viewer_screen.h"
#include "screens/log_viewer_widgets.h"
#include "tests/support/session/session_test_support.h"
#include "tests/support/widgets/icon_names.h"

using namespace sessiontest;
using namespace pagestest;

namespace {

// Each endpoint string both registers the scripted answer and later picks out the requests made to
// it.
const QString kLogs = kRest + QStringLiteral("app_logs");
const QString kStaff = kRest + QStringLiteral("staff_members");
// Two failure texts are kept apart so that a test can tell which step had the last word, the clear
// or the fetch.
const QString kClearFailed = QStringLiteral("Xóa nhật ký thất bại. Hãy chụp lại báo chủ app.");
const QString kFetchFailed = QStringLiteral("Tải nhật ký thất bại. Hãy chụp lại báo chủ app.");
const QString kCleared = QStringLiteral("Đã xóa log kỹ thuật. Nhật ký nghiệp vụ được giữ lại.");
// Colour of a success snack bar. Failure cases check that theirs differs from it.
const QColor kGreen(0x2E, 0x7D, 0x32);

// The columns that may be null take a QJsonValue, and details are null unless given.
QJsonObject logRow(int id, const QString &createdAt, const QJsonValue &level, const QJsonValue &tag,
                   const QJsonValue &staff, const QJsonValue &message, const QJsonValue &details = QJsonValue::Null) {
    return QJsonObject{{"id", id},       {"store_id", "store-1"}, {"device_id", "dev"},   {"created_at", createdAt},
                       {"level", level}, {"tag", tag},            {"staff_name", staff}, {"message", message},
                       {"details", details}};
}

// Rows stand newest first, the order the screen asks for, since the scripted table does no
// sorting. Between them they cover a row with details, a row without a staff name, and three
// different levels and tags.
QJsonArray sampleRows() {
    return QJsonArray{
        logRow(3, "2026-01-05T02:58:10.123456+00:00", "ERROR", "printer", "Lan", "Máy in bếp không phản hồi",
               "SocketException: Connection refused\n#0 PrinterService.send"),
        logRow(2, "2026-01-05T02:40:00.5+00:00", "INFO", "action", QJsonValue::Null,
               "Thanh toán · Bàn 5 · 3 dòng · 150000đ · ok"),
        logRow(1, "2026-01-05T01:15:00.000+00:00", "WARNING", "auth", "Minh", "Token sắp hết hạn"),
    };
}

// The app_logs table as the screen sees it: what a read answers, what the clear's id pages hold,
// and which requests should fail.
struct LogTable {
    // Each successful full read returns these rows whatever filters it carries, so the filter
    // tests look at the query and not at the cards.
    QJsonArray rows = sampleRows();
    // Once the list is used up, further id reads return an empty page.
    QList<int> idPages;       // sizes of the successive id reads of a clear
    int failReadsFrom = -1;   // the n-th full read (0-based) and every later one fails
    int failDeleteAt = -1;    // the n-th delete (0-based) fails
    int reads = 0;
    int idReads = 0;
    int deletes = 0;
    // Runs on across pages, so no id is handed out twice: pages of 500, 500 and 203 get 1000 to
    // 1499, 1500 to 1999 and 2000 to 2202.
    int nextId = 1000;

    // One handler serves three kinds of request on the same address: deletes, the id reads of a
    // clear, and full reads as the remainder. It captures this, so the table must stay where it is
    // for as long as the backend may call it.
    void install(ScriptedHttpClient &backend) {
        backend.on(kLogs, [this](const HttpRequest &r) {
            if (r.method == "DELETE") {
                // The old count is compared and then raised, so a failing delete is counted too.
                // With failDeleteAt = 1 the first delete passes, the second fails, and deletes
                // ends at 2. The default of -1 never matches.
                if (deletes++ == failDeleteAt) return jsonResponse(500, QJsonObject{{"message", "boom"}});
                return jsonResponse(204, QJsonValue::Null);
            }
            if (queryOf(r, "select") == QLatin1String("id")) {
                const int size = idReads < idPages.size() ? idPages[idReads] : 0;
                ++idReads;
                QJsonArray ids;
                for (int i = 0; i < size; ++i) ids.append(QJsonObject{{"id", nextId++}});
                return jsonResponse(200, ids);
            }
            // With failReadsFrom = 1 the opening read has number 0 and passes, and number 1
            // onwards gets 503. When the switch is off, the condition stops before its increment,
            // so the next line does the counting; either way a read is counted once.
            if (failReadsFrom >= 0 && reads++ >= failReadsFrom) return jsonResponse(503, QJsonObject{{"message", "down"}});
            if (failReadsFrom < 0) ++reads;
            return jsonResponse(200, rows);
        });
    }
};

// Leaves out the id reads of a clear, which go to the same address with select=id, so the size of
// the result is the number of times the list was loaded.
QList<HttpRequest> fullReads(const ScriptedHttpClient &backend) {
    QList<HttpRequest> out;
    for (const HttpRequest &r : backend.to(kLogs))
        if (r.method == "GET" && queryOf(r, "select") == QLatin1String("*")) out << r;
    return out;
}

// Returns the keys alone, so a test can tell a filter that was left out from one sent with an
// empty value.
QStringList queryKeys(const HttpRequest &r) {
    QStringList keys;
    for (const auto &item : QUrlQuery(r.url).queryItems()) keys << item.first;
    return keys;
}

// The content hardly matters, as the tests only ask whether the file still exists afterwards.
void writeFile(const QString &path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[2026-01-05 10:00:00.000] [INFO] x\n");
}

}  // namespace

class TestLogViewerScreen : public QObject {
    Q_OBJECT

    struct Fixture {
        // Stores the session and scripts the replies but does not create the screen, so a test can
        // still change the table or the staff list. Passing false leaves out the store, and the
        // size decides between the wide and the narrow layout.
        explicit Fixture(bool withStore = true, QSize size = {900, 820}) : window(size) {
            if (withStore) env.saveStoreSession(QStringLiteral("store-1"));
            table.install(*env.backend);
            env.backend->onJson(kStaff, 200, QJsonArray{});
        }
        // Kept apart from the constructor because creating and hosting the screen sets off the
        // first requests.
        LogViewerScreen *open() {
            screen = window.host(new LogViewerScreen(env.container.get()));
            return screen;
        }
        // Clicks through the whole clear. The dialog is looked up after the first press because
        // that press opens it, and a false result says that one of the two clicks could not be
        // made.
        bool confirmClear() {
            if (!press(screen->clearButton())) return false;
            return press(buttonWithText(topDialog(window.widget()), QStringLiteral("Xóa log kỹ thuật")));
        }
        // Members are destroyed in reverse order: the window that hosts the screen goes first,
        // then the table its requests are answered from, then the environment whose container the
        // screen was given.
        Env env;
        LogTable table;
        Window window;
        // Stays null until open() or the test itself sets it; confirmClear() relies on it.
        LogViewerScreen *screen = nullptr;
    };

private Q_SLOTS:
    void initTestCase() { installTheme(); }

    void opensWithTodaysRowsAndDefaultFilters() {
        Fixture f;
        // Created by hand instead of through open(), because the loading state can only be seen
        // between construction and hosting.
        auto *screen = new LogViewerScreen(f.env.container.get());
        QVERIFY(screen->isLoading());
        QVERIFY(screen->spinnerShown());
        f.window.host(screen);
        f.screen = screen;
        // The scripted replies have been handled by the time host() returns, so the tests can look
        // at the rows straight away.
        QVERIFY(!screen->isLoading());

        const auto reads = fullReads(*f.env.backend);
        QCOMPARE(reads.size(), 1);
        const HttpRequest &r = reads[0];
        // The store travels twice, as a header and as a filter on the rows.
        QCOMPARE(r.headers.value("x-store-id"), QString("store-1"));
        QCOMPARE(queryOf(r, "store_id"), QString("eq.store-1"));
        // Local midnight and 23:59 of 5 January in Asia/Ho_Chi_Minh (UTC+7).
        const QStringList created = QUrlQuery(r.url).allQueryItemValues("created_at", QUrl::FullyDecoded);
        // Both bounds use the same key, created_at, so the values are fetched as a list, lower
        // bound first.
        QCOMPARE(created, QStringList({"gte.2026-01-04T17:00:00.000Z", "lte.2026-01-05T16:59:00.000Z"}));
        QCOMPARE(queryOf(r, "order"), QString("created_at.desc"));
        QCOMPARE(queryOf(r, "limit"), QString("1000"));
        // A box left on "Tất cả" adds no parameter at all to the query.
        QVERIFY(!queryKeys(r).contains("level"));
        QVERIFY(!queryKeys(r).contains("tag"));
        QVERIFY(!queryKeys(r).contains("staff_name"));

        QCOMPARE(screen->dateRangeField()->text(), QString("05/01/2026 - 05/01/2026"));
        QCOMPARE(screen->startTimeField()->text(), QString("00:00"));
        QCOMPARE(screen->endTimeField()->text(), QString("23:59"));
        for (QComboBox *box : {screen->staffBox(), screen->tagBox(), screen->levelBox()})
            QCOMPARE(box->currentText(), QString("Tất cả"));

        const auto cards = screen->cards();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards[0]->staffText(), QString("Lan"));
        QCOMPARE(cards[0]->levelText(), QString("Lỗi hệ thống"));
        QCOMPARE(cards[0]->messageText(), QString("Máy in bếp không phản hồi"));
        QCOMPARE(cards[0]->timeText(), QString("09:58:10 - 05/01/2026"));
        QCOMPARE(cards[1]->staffText(), QString("Hệ thống"));  // no staff name on the row
        QCOMPARE(cards[1]->levelText(), QString("Thông tin"));
        QCOMPARE(cards[2]->levelText(), QString("Cảnh báo"));
        QVERIFY(!saveScreen(f.window.widget(), "log_viewer_list").isEmpty());
    }

    // Compares icon names rather than pixels, so a wrong icon shows up as a readable difference.
    void barFieldsAndCardsShowTheirNamedIcons() {
        Fixture f;
        auto *screen = new LogViewerScreen(f.env.container.get());
        f.window.host(screen);
        f.screen = screen;
        QCOMPARE(screen->copyButton()->property("iconName").toString(), QString("content_copy"));
        QCOMPARE(screen->reloadButton()->property("iconName").toString(), QString("refresh"));
        QCOMPARE(screen->clearButton()->property("iconName").toString(), QString("delete"));
        QCOMPARE(screen->fetchButton()->property("iconName").toString(), QString("search"));
        QCOMPARE(screen->dateRangeField()->iconName(), QString("calendar_today"));
        QCOMPARE(screen->startTimeField()->iconName(), QString("access_time"));
        QCOMPARE(screen->endTimeField()->iconName(), QString("access_time"));
        // Each card's badge: the printer's tag, any other tag, the sign-in tag.
        const auto cards = screen->cards();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(shownIconNames(cards[0]), QStringList{"print"});
        QCOMPARE(shownIconNames(cards[1]), QStringList{"info_outline"});
        QCOMPARE(shownIconNames(cards[2]), QStringList{"lock_outline"});
    }

    // downPresses is the distance from "Tất cả". That is the first entry of the level and tag
    // boxes, so 4 steps reach DEBUG and 8 reach printer.
    void filtersAreSentOnlyWhenAsked_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("downPresses");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("level INFO") << "level" << 1 << "level" << "eq.INFO";
        QTest::newRow("level DEBUG") << "level" << 4 << "level" << "eq.DEBUG";
        QTest::newRow("tag printer") << "tag" << 8 << "tag" << "eq.printer";
        QTest::newRow("tag action") << "tag" << 1 << "tag" << "eq.action";
        // Staff options ["An", "Tất cả", "Zed"]: one step down from "Tất cả" is "Zed".
        QTest::newRow("staff") << "staff" << 1 << "staff_name" << "eq.Zed";
    }
    void filtersAreSentOnlyWhenAsked() {
        QFETCH(QString, box);
        QFETCH(int, downPresses);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        Fixture f;
        // Replaces the fixture's empty staff list. It has to come before open(), which is when the
        // names are read.
        f.env.backend->onJson(kStaff, 200, QJsonArray{QJsonObject{{"name", "An"}}, QJsonObject{{"name", "Zed"}}});
        LogViewerScreen *screen = f.open();
        QComboBox *combo = box == "level" ? screen->levelBox() : box == "tag" ? screen->tagBox() : screen->staffBox();
        combo->setFocus();
        // Arrow keys go through the real list, so a changed order of options fails here as well.
        for (int i = 0; i < downPresses; ++i) QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(fullReads(*f.env.backend).size(), 1);  // a filter change alone fetches nothing

        QVERIFY(press(screen->fetchButton()));
        const auto reads = fullReads(*f.env.backend);
        QCOMPARE(reads.size(), 2);
        QCOMPARE(queryOf(reads[1], key), expected);
        // The two boxes that were not touched must not leak into the query.
        for (const QString &other : {QString("level"), QString("tag"), QString("staff_name")})
            if (other != key) QVERIFY(!queryKeys(reads[1]).contains(other));
    }

    void pickedRangeAndTimesBoundTheQuery() {
        Fixture f;
        LogViewerScreen *screen = f.open();
        // Every press on a field opens a dialog of its own, so the dialog is looked up again after
        // each one.
        QVERIFY(press(screen->dateRangeField()));
        QWidget *dialog = topDialog(f.window.widget());
        QVERIFY(dialog);
        auto *from = dialog->findChild<QDateEdit *>("mvRangeStart");
        auto *to = dialog->findChild<QDateEdit *>("mvRangeEnd");
        // The earliest day that can be picked is fixed, while the latest one moves with the clock.
        QCOMPARE(from->minimumDate(), QDate(2025, 1, 1));
        QCOMPARE(to->maximumDate(), QDate(2026, 1, 6));  // now plus 24 hours
        from->setDate(QDate(2026, 1, 2));
        to->setDate(QDate(2026, 1, 3));
        QVERIFY(!saveScreen(f.window.widget(), "log_viewer_date_range_picker").isEmpty());
        QVERIFY(press(buttonWithText(dialog, "Chọn")));
        QCOMPARE(screen->dateRangeField()->text(), QString("02/01/2026 - 03/01/2026"));

        QVERIFY(press(screen->startTimeField()));
        dialog = topDialog(f.window.widget());
        dialog->findChild<QTimeEdit *>("mvTimeEdit")->setTime(QTime(8, 30));
        QVERIFY(press(buttonWithText(dialog, "Chọn")));
        QVERIFY(press(screen->endTimeField()));
        dialog = topDialog(f.window.widget());
        dialog->findChild<QTimeEdit *>("mvTimeEdit")->setTime(QTime(6, 0));
        QVERIFY(press(buttonWithText(dialog, "Hủy")));  // a cancel keeps 23:59
        QCOMPARE(screen->startTimeField()->text(), QString("08:30"));
        QCOMPARE(screen->endTimeField()->text(), QString("23:59"));

        // The other filter test uses the search button; the reload button has to apply the new
        // range too.
        QVERIFY(press(screen->reloadButton()));
        const auto reads = fullReads(*f.env.backend);
        QCOMPARE(reads.size(), 2);
        const QStringList created = QUrlQuery(reads[1].url).allQueryItemValues("created_at", QUrl::FullyDecoded);
        // The start time belongs to the first day and the end time to the last, not to each day in
        // between. 08:30 on 2 January is 01:30 UTC, and 23:59 on 3 January is 16:59 UTC.
        QCOMPARE(created, QStringList({"gte.2026-01-02T01:30:00.000Z", "lte.2026-01-03T16:59:00.000Z"}));
    }

    // The backend returns all three rows, so the screen itself has to drop the polling ones. The
    // marker counts at the start of a message, as in row 5, and in the middle of it, as in row 3.
    void pollingRowsAreNeverListedNorCopied() {
        Fixture f;
        f.table.rows = QJsonArray{
            logRow(5, "2026-01-05T02:00:00Z", "INFO", "system", "Lan", "[Polling Tickets] 3 vé"),
            logRow(4, "2026-01-05T02:00:00Z", "INFO", "system", "Lan", "Mở ca"),
            logRow(3, "2026-01-05T02:00:00Z", "INFO", "system", "Lan", "x [Polling Orders] y"),
        };
        LogViewerScreen *screen = f.open();
        QCOMPARE(screen->cards().size(), 1);
        QCOMPARE(screen->cards()[0]->messageText(), QString("Mở ca"));
        QVERIFY(press(screen->copyButton()));
        QVERIFY(!QGuiApplication::clipboard()->text().contains("Polling"));
    }

    // The copy has the raw level and tag, not their translations, and writes null where the card
    // shows "Hệ thống". A Details line appears only for the first row, the one that has details.
    void copyWritesEveryShownRow() {
        Fixture f;
        LogViewerScreen *screen = f.open();
        QVERIFY(press(screen->copyButton()));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString("[2026-01-05 09:58:10.123456] [ERROR] [Lan] [printer] Máy in bếp không phản hồi\n"
                         "Details: SocketException: Connection refused\n#0 PrinterService.send\n"
                         "[2026-01-05 09:40:00.500] [INFO] [null] [action] Thanh toán · Bàn 5 · 3 dòng · 150000đ · ok\n"
                         "[2026-01-05 08:15:00.000] [WARNING] [Minh] [auth] Token sắp hết hạn\n"));
        QCOMPARE(snackText(f.window.widget()), QString("Đã sao chép toàn bộ nhật ký vào Clipboard!"));
        QCOMPARE(snackColour(f.window.widget()), kGreen);
    }

    void copyWithoutRowsLeavesTheClipboard() {
        Fixture f;
        f.table.rows = {};
        // A known text is put in first, so that an untouched clipboard can be told from an emptied
        // one.
        QGuiApplication::clipboard()->setText("before");
        LogViewerScreen *screen = f.open();
        QCOMPARE(screen->emptyText(), QString("Không tìm thấy bản ghi nhật ký nào."));
        QVERIFY(press(screen->copyButton()));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
        QCOMPARE(snackText(f.window.widget()), QString("Không có nhật ký để sao chép!"));
        QVERIFY(!saveScreen(f.window.widget(), "log_viewer_empty").isEmpty());
    }

    void cardOpensItsDetails() {
        Fixture f;
        LogViewerScreen *screen = f.open();
        LogViewerCard *withDetails = screen->cards()[0];
        LogViewerCard *without = screen->cards()[1];
        QTest::mouseClick(withDetails, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(without, Qt::LeftButton, {}, QPoint(20, 20));
        Window::settle();
        // The second card was clicked after this one, so opening a card does not close another
        // that is already open.
        QVERIFY(withDetails->isExpanded());
        QVERIFY(withDetails->detailsView()->isVisible());
        QCOMPARE(withDetails->detailsView()->toPlainText(),
                 QString("SocketException: Connection refused\n#0 PrinterService.send"));
        QVERIFY(without->noDetailsLabel()->isVisible());
        QCOMPARE(without->noDetailsLabel()->text(), QString("Không có thông tin kỹ thuật bổ sung."));
        QVERIFY(!saveScreen(f.window.widget(), "log_viewer_expanded").isEmpty());
        // The same click on an open card closes it again.
        QTest::mouseClick(withDetails, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!withDetails->isExpanded());
    }

    // Of the seven replies the empty name, the null and the second "An" are dropped. "Tất cả" is
    // sorted in among the names instead of leading them, so the box must select it by its text and
    // not by position 0.
    void staffNamesAreSortedOnce() {
        Fixture f;
        f.env.backend->onJson(kStaff, 200,
                              QJsonArray{QJsonObject{{"name", "Bình"}}, QJsonObject{{"name", "An"}},
                                         QJsonObject{{"name", ""}}, QJsonObject{{"name", QJsonValue::Null}},
                                         QJsonObject{{"name", "An"}}, QJsonObject{{"name", "Zed"}},
                                         QJsonObject{{"name", "Tâm"}}});
        LogViewerScreen *screen = f.open();
        QCOMPARE(screen->staffNames(), QStringList({"An", "Bình", "Tâm", "Tất cả", "Zed"}));
        QCOMPARE(screen->staffBox()->currentText(), QString("Tất cả"));
        const auto staffReads = f.env.backend->to(kStaff);
        QCOMPARE(staffReads.size(), 1);
        QCOMPARE(queryOf(staffReads[0], "select"), QString("name"));
        QCOMPARE(queryOf(staffReads[0], "store_id"), QString("eq.store-1"));
    }

    void failedFetchKeepsTheRows() {
        Fixture f;
        // The opening read succeeds and the reload fails, so there are rows on the screen that
        // could be lost.
        f.table.failReadsFrom = 1;
        LogViewerScreen *screen = f.open();
        QCOMPARE(screen->cards().size(), 3);
        QVERIFY(press(screen->reloadButton()));
        QCOMPARE(snackText(f.window.widget()), kFetchFailed);
        QCOMPARE(screen->cards().size(), 3);
        // A failure has to end the loading state as well, or the screen would seem to load for
        // ever.
        QVERIFY(!screen->isLoading());
    }

    // Without a store neither the logs nor the staff names are requested. The user sees the same
    // message as after a failed fetch, and the staff box keeps its one default entry.
    void withoutStoreNothingLoads() {
        Fixture f(false);
        LogViewerScreen *screen = f.open();
        QCOMPARE(snackText(f.window.widget()), kFetchFailed);
        QCOMPARE(screen->staffNames(), QStringList({"Tất cả"}));
        QCOMPARE(f.env.backend->requests.size(), 0);
        QVERIFY(!saveScreen(f.window.widget(), "log_viewer_no_store").isEmpty());
    }

    void clearDeletesTechnicalRowsInBatches() {
        Fixture f;
        const QString docs = AppLogger::documentsDir();
        writeFile(docs + "/app_logs.txt");
        writeFile(docs + "/app_logs_old.txt");
        writeFile(docs + "/app_logs_pending.jsonl");
        // 1203 rows to clear: two full pages and a shorter one that ends the loop.
        f.table.idPages = {500, 500, 203};
        LogViewerScreen *screen = f.open();

        QVERIFY(press(screen->clearButton()));
        QWidget *dialog = topDialog(f.window.widget());
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<QLabel *>() != nullptr);
        QVERIFY(!saveScreen(f.window.widget(), "log_viewer_clear_dialog").isEmpty());
        QVERIFY(press(buttonWithText(dialog, "Xóa log kỹ thuật")));

        QCOMPARE(f.table.idReads, 3);  // stops after a page of fewer than 500
        // Id reads and deletes share one address with the full reads, so they are sorted out by
        // method and by select.
        QList<HttpRequest> idReads, deletes;
        for (const HttpRequest &r : f.env.backend->to(kLogs)) {
            if (r.method == "DELETE") deletes << r;
            else if (queryOf(r, "select") == "id") idReads << r;
        }
        QCOMPARE(deletes.size(), 3);
        QCOMPARE(queryOf(idReads[0], "store_id"), QString("eq.store-1"));
        QCOMPARE(queryOf(idReads[0], "limit"), QString("500"));
        // Technical rows are defined by exclusion: whatever does not carry one of these business
        // tags is deleted. Two of the tags are listed in lower and in upper case, so a tag missing
        // from this list would lose its rows.
        QCOMPARE(queryOf(idReads[0], "tag"),
                 QString("not.in.(\"action\",\"checkout\",\"order\",\"auth\",\"ban_items\",\"finance\",\"payroll\","
                         "\"staff\",\"staff_shift_audit\",\"payroll_staff_confirm\",\"kho\",\"settings\",\"inventory\","
                         "\"STAFF_SHIFT_AUDIT\",\"PAYROLL_STAFF_CONFIRM\")"));
        QCOMPARE(idReads[0].headers.value("x-store-id"), QString("store-1"));
        // The delete names the very ids that the read before it returned, rather than repeating
        // the tag filter.
        QVERIFY(queryOf(deletes[0], "id").startsWith("in.(1000,1001,"));
        // 202 commas separate the 203 ids of the last page.
        QCOMPARE(queryOf(deletes[2], "id").count(','), 202);

        QVERIFY(!QFile::exists(docs + "/app_logs.txt"));
        QVERIFY(!QFile::exists(docs + "/app_logs_old.txt"));
        QVERIFY(QFile::exists(docs + "/app_logs_pending.jsonl"));  // the unsent queue stays
        QCOMPARE(fullReads(*f.env.backend).size(), 2);            // refetched
        QCOMPARE(snackText(f.window.widget()), kCleared);
        QCOMPARE(snackColour(f.window.widget()), kGreen);
        QVERIFY(!screen->isLoading());
    }

    // Pressing the button only opens the dialog; until it is confirmed neither the server nor the
    // local files are touched.
    void cancelledClearTouchesNothing() {
        Fixture f;
        const QString docs = AppLogger::documentsDir();
        writeFile(docs + "/app_logs.txt");
        LogViewerScreen *screen = f.open();
        QVERIFY(press(screen->clearButton()));
        QVERIFY(press(buttonWithText(topDialog(f.window.widget()), "Hủy")));
        QCOMPARE(f.env.backend->requests.size(), 2);  // the first read and the staff names
        QVERIFY(QFile::exists(docs + "/app_logs.txt"));
        QVERIFY(!screen->isLoading());
    }

    // Without a store the cloud log cannot be cleared: the local files go, and the screen says
    // the clear failed instead of reporting a success.
    void clearWithoutStoreDeletesLocalFilesAndReportsFailure() {
        Fixture f(false);
        const QString docs = AppLogger::documentsDir();
        writeFile(docs + "/app_logs.txt");
        writeFile(docs + "/app_logs_old.txt");
        LogViewerScreen *screen = f.open();
        QVERIFY(f.confirmClear());
        QVERIFY(!QFile::exists(docs + "/app_logs.txt"));
        QVERIFY(!QFile::exists(docs + "/app_logs_old.txt"));
        // The refusal is decided from the missing store alone, without asking the server.
        QCOMPARE(f.env.backend->requests.size(), 0);
        QCOMPARE(snackText(f.window.widget()), kClearFailed);
        QVERIFY(snackColour(f.window.widget()) != kGreen);
        QVERIFY(!screen->isLoading());
    }

    // The rows were deleted but the list could not be read again: its failure stays the last word.
    void failedRefetchAfterClearShowsNoSuccess() {
        Fixture f;
        // One short page means one id read and one delete, after which the screen reads the list
        // again.
        f.table.idPages = {2};
        // The opening read is number 0, so the first to fail is the one that follows the clear.
        f.table.failReadsFrom = 1;
        LogViewerScreen *screen = f.open();
        QVERIFY(f.confirmClear());
        QCOMPARE(f.table.deletes, 1);
        QCOMPARE(fullReads(*f.env.backend).size(), 2);
        QCOMPARE(snackText(f.window.widget()), kFetchFailed);
        QVERIFY(snackColour(f.window.widget()) != kGreen);
        // The old rows stay on display although they were deleted, because a failed read does not
        // empty the list.
        QCOMPARE(screen->cards().size(), 3);
        QVERIFY(!screen->isLoading());
    }

    void failedDeleteStopsTheClear() {
        Fixture f;
        const QString docs = AppLogger::documentsDir();
        writeFile(docs + "/app_logs.txt");
        // The second of three pages fails to delete, so the third page must never be asked for.
        f.table.idPages = {500, 500, 10};
        f.table.failDeleteAt = 1;
        LogViewerScreen *screen = f.open();
        QVERIFY(f.confirmClear());
        QCOMPARE(f.table.deletes, 2);
        QCOMPARE(f.table.idReads, 2);
        // The local files are removed after the server rows, so a failed delete leaves them in
        // place. A clear without a store differs: there they go even though the clear is reported
        // as failed.
        QVERIFY(QFile::exists(docs + "/app_logs.txt"));
        // Still just the opening read: a clear that broke off does not load the list again.
        QCOMPARE(fullReads(*f.env.backend).size(), 1);
        QCOMPARE(snackText(f.window.widget()), kClearFailed);
        QVERIFY(!screen->isLoading());
    }

    // The filters go back to two columns when the open window widens from 420 to 900, so the
    // layout has to follow a resize and not just the width at opening.
    void narrowScreenStacksTheFilters() {
        Fixture f(true, {420, 860});
        LogViewerScreen *screen = f.open();
        QVERIFY(!screen->filtersInTwoColumns());
        QVERIFY(!saveScreen(f.window.widget(), "log_viewer_narrow").isEmpty());
        f.window.resize({900, 820});
        QVERIFY(screen->filtersInTwoColumns());
    }
};

// The widgets and the clipboard need a full QApplication, which this macro creates before it runs
// the slots.
QTEST_MAIN(TestLogViewerScreen)
#include "test_log_viewer_screen.moc"
