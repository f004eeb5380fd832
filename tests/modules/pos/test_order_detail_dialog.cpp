// The sale detail dialog through the real client against the local back end: found by order id,
// by order number and by a table settlement; the names it shows for the cashier, with a second
// store holding the same person; and the texts it reads from free descriptions.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/providers/container/provider_scope.h"
#include "modules/pos/repository/pos_repository.h"
#include "core/utils/server_time.h"
#include "modules/pos/screens/order_detail_dialog.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"

using namespace catalogtest;

// Runs one signed-in cashier's client against a real database and checks what the sale detail
// dialog shows. initTestCase seeds two stores with deliberately conflicting or blanked names and
// signs the device in, and the test functions rely on that state. A test writes its own rows
// through the small SQL helpers, calls open() and then reads the result through dialog() or
// snack(). The window, the table and the number counter are shared by the tests, so a test that
// narrows the window widens it again and sessions are closed after use.
class TestOrderDetailDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // Direct database access that bypasses the client, so tests can write rows in shapes the app
    // itself might not produce. The fixture below is built on it, and reverse destruction order
    // removes the fixture first.
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<PgFixture> m_fx;
    std::unique_ptr<AppDevice> m_device;
    PgFixture::Account m_owner, m_cashier, m_waiter, m_otherOwner;
    PgFixture::Store m_store, m_other;
    QString m_waiterMemberId, m_cook, m_table;
    QWidget m_window;
    int m_numbers = 0;

    // Returns the scalar of the result as text. Callers that need a new row's id end the statement
    // with RETURNING id::text, so the uuid arrives as plain text and can be bound again.
    QString sql(const QString &text, const QVariantList &params = {}) {
        return m_db->exec(text, params).scalar().toString();
    }
    // The counter is incremented before use, so the first number is MV-20261215-1. It runs on
    // through all tests, which keeps numbers distinct within the store and far below the fixed 777
    // and 999 used in notFound.
    QString nextNumber() { return QStringLiteral("MV-20261215-%1").arg(++m_numbers); }

    // An order of the store with the given extra columns (SQL expressions by column).
    QString order(const QString &number, const QVariantMap &columns = {}) {
        // The store and the number take $1 and $2, so the first extra column becomes $3. A map
        // iterates by key: {total, note} gives note $3 and total $4.
        QStringList names{"store_id", "order_number"};
        QStringList values{"$1::uuid", "$2"};
        QVariantList params{m_store.id, number};
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            names << it.key();
            params << it.value();
            // The placeholder number is read after the value was appended, so it points at that
            // value. Building it before the append would bind the previous parameter instead.
            values << QStringLiteral("$%1").arg(params.size());
        }
        // Column names are spliced into the statement while the values are bound, so a key must be
        // a real column name and a value is plain data, not SQL.
        return sql("INSERT INTO orders (" + names.join(',') + ") VALUES (" + values.join(',') + ") RETURNING id::text",
                   params);
    }
    // The three text arguments are spliced in as SQL, so a caller passes NULL or a quoted literal
    // such as 'Bia' with its quotes. The unit price is fixed at 1000 whatever the subtotal: 2 at
    // 70000 must show 70.000 đ, which proves the stored subtotal is shown and not 2 x 1000.
    void line(const QString &orderId, const QString &nameSql, const QString &qtySql, const QString &quantitySql,
              qint64 subtotal) {
        m_db->exec("INSERT INTO order_items (order_id, store_id, name, product_name, qty, quantity, unit_price, subtotal) "
                   "VALUES ($1, $2, " + nameSql + ", 'SP', " + qtySql + ", " + quantitySql + ", 1000, $3)",
                   {orderId, m_store.id, subtotal});
    }
    // The waiter is spliced in as SQL: pass NULL, or an id already wrapped in single quotes. The
    // session is opened at the one shared table.
    QString session(const QString &waiterSql, const QString &openedAt) {
        return sql("INSERT INTO ban_sessions (store_id, table_id, waiter_id, opened_at) VALUES ($1, $2, " + waiterSql +
                       ", $3::timestamptz) RETURNING id::text",
                   {m_store.id, m_table, openedAt});
    }
    // Tests call this before opening the next session, so the shared table does not collect open
    // sessions from one test to another.
    void closeSession(const QString &id) { m_db->exec("UPDATE ban_sessions SET status = 'closed' WHERE id = $1", {id}); }
    // Ties an order to a session. Several orders may hang on one session, which the settlement
    // test uses to get two numbers into one dialog.
    void link(const QString &sessionId, const QString &orderId) {
        m_db->exec("INSERT INTO ban_session_orders (session_id, order_id, store_id) VALUES ($1, $2, $3)",
                   {sessionId, orderId, m_store.id});
    }

    // Lets pending work settle first, then searches the window's open sheets for one whose content
    // is this dialog. Returns null when there is none, which tests use both as a failure and as
    // the expected outcome. Fetch the pointer again after each open(), because that call dismisses
    // the earlier sheet.
    OrderDetailDialog *dialog() {
        settle();
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window))
            if (auto *d = qobject_cast<OrderDetailDialog *>(h->content())) return d;
        return nullptr;
    }
    // Opens the dialog as a caller does; true once it finished (a dialog or a snack bar).
    bool open(const QString &number, const std::optional<QString> &id) {
        // A snack bar left from an earlier case would otherwise be read by snack() as the outcome
        // of this one. Deleting null is harmless when there is none.
        delete SnackBar::current(&m_window);
        // Sheets still open are dismissed and given time to go, so dialog() cannot return the
        // previous sale. Tests that open twice in a loop depend on this.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window)) h->dismiss();
        settle();
        auto done = startTask(showOrderDetailDialog(&m_window, number, id));
        // A sale that is not found still counts as true here, since the task ends without an
        // error; the caller must then check dialog() or snack() to tell the outcomes apart.
        return eventually([&] { return done->done; }) && !done->error;
    }
    // Gives an empty string when no snack bar is up. Most tests pass it as the failure message, so
    // a missing dialog reports the text the user would have seen.
    QString snack() {
        SnackBar *s = SnackBar::current(&m_window);
        return s ? s->text() : QString();
    }

private slots:
    // Qt Test runs this once before the test functions and skips them if a check here fails. The
    // order matters: accounts and stores first, then sign-in, and only then the edits that blank
    // or remove names.
    void initTestCase() {
        installTheme();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        m_fx = std::make_unique<PgFixture>(*m_db);
        m_owner = m_fx->account("Chủ quán Sen");
        m_cashier = m_fx->account("Thu ngân Mai");
        m_waiter = m_fx->account("Phục vụ Lan");
        m_otherOwner = m_fx->account("Chủ quán Cúc");
        m_store = m_fx->store(m_owner, "Quán Sen");
        m_other = m_fx->store(m_otherOwner, "Quán Cúc");
        QVERIFY(m_store.ok() && m_other.ok());
        QVERIFY(m_fx->addMember(m_store, m_cashier, "cashier"));
        QVERIFY(m_fx->addMember(m_store, m_waiter, "waiter"));

        m_device = std::make_unique<AppDevice>(*m_backend);
        m_device->start();
        // The store is chosen before signing in, and the check on the session's store id below
        // confirms that the client ended up there.
        m_device->prefs->setString("auth_store_id", m_store.id);
        auto in = startTask(m_device->signIn(m_cashier.phone, m_cashier.password));
        QVERIFY(eventually([&] { return in->done; }));
        QVERIFY2(!in->error && !*in->value, qPrintable(in->errorText()));
        // The second membership is added only after this check, so the cashier belonged to a
        // single store while signing in.
        QCOMPARE(m_device->container().read(sessionProvider)->storeId.value_or(""), m_store.id);
        // The same cashier works in a second store under another name there.
        QVERIFY(m_fx->addMember(m_other, m_cashier, "cashier"));

        // Names that only the member rows carry, so a row of the wrong store shows.
        m_db->exec("UPDATE user_accounts SET display_name = '' WHERE id = $1", {m_cashier.id});
        // The two member rows of the same person differ only in the store part of the name, so a
        // lookup by user id that forgets the store would show "Mai quầy Cúc" and fail.
        m_db->exec("UPDATE store_members SET display_name = 'Mai quầy Sen' WHERE store_id = $1 AND user_id = $2",
                   {m_store.id, m_cashier.id});
        m_db->exec("UPDATE store_members SET display_name = 'Mai quầy Cúc' WHERE store_id = $1 AND user_id = $2",
                   {m_other.id, m_cashier.id});
        // Blank, not deleted: a deleted staff row signs the device out of the store.
        m_db->exec("UPDATE staff_members SET name = NULL WHERE id = $1", {m_cashier.id});
        // This is the id of the member row, not of the user. Orders and sessions store it as their
        // waiter, so the dialog has to resolve a member id too.
        m_waiterMemberId = sql("SELECT id::text FROM store_members WHERE store_id = $1 AND user_id = $2",
                               {m_store.id, m_waiter.id});
        // With this name gone and the waiter's staff row deleted below, the expected "Phục vụ Lan"
        // is the name given to the account.
        m_db->exec("UPDATE store_members SET display_name = NULL WHERE id = $1", {m_waiterMemberId});
        // The owner is known only as the store's owner, not as a member row.
        m_db->exec("DELETE FROM store_members WHERE store_id = $1 AND user_id = $2", {m_store.id, m_owner.id});
        m_db->exec("DELETE FROM staff_members WHERE id = $1 OR id = $2", {m_owner.id, m_waiter.id});
        // A fresh id that belongs to no account or member row, so only the staff rows can name the
        // cook. The spaces around the name check that it is trimmed.
        m_cook = sql("SELECT gen_random_uuid()::text");
        m_db->exec("INSERT INTO staff_members (id, store_id, name) VALUES ($1, $2, '  Bếp Hùng ')", {m_cook, m_store.id});
        // The other store knows the cook under another name: never to be used here.
        m_db->exec("INSERT INTO staff_members (id, store_id, name) VALUES ($1, $2, 'Hùng bên Cúc')", {m_cook, m_other.id});
        m_table = sql("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Bàn 5') RETURNING id::text", {m_store.id});

        // Ties the window to the container of the signed-in device. It has to happen before the
        // first dialog is opened on that window.
        ProviderScope::attach(&m_window, m_device->container());
        m_window.resize(1100, 820);
        m_window.show();
    }
    // The window is a member and outlives the device, so open sheets are dismissed and settled
    // before the device they work with is destroyed.
    void cleanupTestCase() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window)) h->dismiss();
        settle();
        m_device.reset();
    }

    // Two rules are covered. A number with eight digits, a dash and more digits is found anywhere
    // in the text, and the first one wins. Failing that, a text that itself begins with MV- is
    // returned whole with its end trimmed, so "MV-ABC  " gives "MV-ABC" while "  MV-ABC" gives
    // nothing. Matching is case sensitive.
    void extractsOrderNumbers_data() {
        QTest::addColumn<QString>("text");
        // A separate flag marks an absent text, because a string column alone could not tell it
        // apart from an empty one.
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("expected");  // empty: none
        QTest::newRow("none") << QString() << true << QString();
        QTest::newRow("empty") << "" << false << QString();
        QTest::newRow("in the middle") << "Thu tiền đơn MV-20261215-12 bàn 3" << false << "MV-20261215-12";
        QTest::newRow("first of two") << "MV-20261215-3 + MV-20261215-4" << false << "MV-20261215-3";
        QTest::newRow("starts with MV- but no fit") << "MV-ABC  " << false << "MV-ABC";
        QTest::newRow("blank before MV-") << "  MV-ABC" << false << QString();
        QTest::newRow("starts with MV-, trimmed end") << "MV-2026 " << false << "MV-2026";
        QTest::newRow("lower case") << "đơn mv-20261215-12" << false << QString();
        QTest::newRow("seven digits") << "đơn MV-2026121-5" << false << QString();
        QTest::newRow("no number") << "Nạp ví khách" << false << QString();
    }
    void extractsOrderNumbers() {
        QFETCH(QString, text);
        QFETCH(bool, missing);
        QFETCH(QString, expected);
        const std::optional<QString> got = extractOrderNumber(missing ? std::nullopt : std::optional<QString>(text));
        // An empty expectation demands no value at all, not an empty string; the message then
        // shows what was found instead.
        if (expected.isEmpty()) QVERIFY2(!got, qPrintable(got.value_or("")));
        else QCOMPARE(got.value_or("<none>"), expected);
    }

    // Known methods match whatever their case, as CASH and Card show. Unknown ones come back
    // exactly as stored, and absent or empty ones share one label.
    void labelsPaymentMethods_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QString() << true << "Không rõ";
        QTest::newRow("empty") << "" << false << "Không rõ";
        QTest::newRow("CASH") << "CASH" << false << "Tiền mặt";
        QTest::newRow("transfer") << "transfer" << false << "Chuyển khoản";
        QTest::newRow("Card") << "Card" << false << "Thẻ POS";
        QTest::newRow("wallet") << "wallet" << false << "wallet";
        QTest::newRow("other kept as stored") << "MoMo" << false << "MoMo";
    }
    void labelsPaymentMethods() {
        QFETCH(QString, stored);
        QFETCH(bool, missing);
        QFETCH(QString, shown);
        QCOMPARE(formatPayMethod(missing ? std::nullopt : std::optional<QString>(stored)), shown);
    }

    void anOrderById() {
        const QString number = nextNumber();
        // The amounts agree with each other: lines of 70000, 30000 and 20000 make 120000, less
        // 20000 leaves 100000. The cashier is stored by user id but the waiter by member row id.
        const QString id = order(number, {{"subtotal", 120000}, {"discount", 20000}, {"total", 100000},
                                          {"total_amount", 100000}, {"payment_method", "CASH"},
                                          {"customer_name", "Chị Hoa"}, {"note", "Ít đá"},
                                          {"staff_id", m_cashier.id}, {"waiter_id", m_waiterMemberId},
                                          {"created_at", "2026-12-15T03:05:00Z"}});
        // The quantity is stored as 2.0 and must appear as x2, without decimals.
        line(id, "'Cà phê sữa đá'", "NULL", "2.0", 70000);
        line(id, "NULL", "3", "NULL", 30000);      // only `qty`; the name from `product_name`
        line(id, "'Bánh mì'", "NULL", "NULL", 20000);  // no quantity at all
        // The label holds no order number, so the order can be found only through its id, and the
        // dialog must show the stored number rather than this label.
        QVERIFY(open("nhãn bất kỳ", id));
        OrderDetailDialog *d = dialog();
        QVERIFY2(d, qPrintable(snack()));
        QCOMPARE(d->valueOf("Số đơn:").value_or(""), number);
        // The expected text goes through the same server time parser, so the check does not depend
        // on the time zone of the machine.
        QCOMPARE(d->valueOf("Thời gian:").value_or(""),
                 parseServerTime(QString("2026-12-15T03:05:00Z"))->toString("dd/MM/yyyy HH:mm"));
        QCOMPARE(d->valueOf("Thu ngân thanh toán:").value_or(""), QString("Mai quầy Sen"));
        QCOMPARE(d->valueOf("Nhân viên phục vụ:").value_or(""), QString("Phục vụ Lan"));
        QCOMPARE(d->valueOf("Khách hàng:").value_or(""), QString("Chị Hoa"));
        QCOMPARE(d->valueOf("Hình thức:").value_or(""), QString("Tiền mặt"));
        QCOMPARE(d->valueOf("Tạm tính:").value_or(""), QString("120.000 đ"));
        QCOMPARE(d->valueOf("Giảm giá:").value_or(""), QString("-20.000 đ"));
        QCOMPARE(d->valueOf("Tổng thanh toán:").value_or(""), QString("100.000 đ"));
        QCOMPARE(d->lineTexts(), QStringList({"Cà phê sữa đá | x2 | 70.000 đ", "SP | x3 | 30.000 đ",
                                               "Bánh mì | x1 | 20.000 đ"}));
        QCOMPARE(d->noteText(), QString("Ghi chú: Ít đá"));
        QVERIFY(!saveScreen(&m_window, "order_detail_wide").isEmpty());
        tap(d->closeButton());
        // dialog() settles before searching, so a sheet still on its way out is given time to
        // leave.
        QVERIFY(!dialog());
    }

    // A counter sale booked by the sale function with a voucher, opened as the bill history opens
    // it: the number found in the entry's description, the order id as the id.
    void aSaleWithAVoucherShowsItsDiscountAndItsCashier() {
        const QString product = sql("INSERT INTO products (store_id, name, sell_price, cost_price) VALUES ($1, "
                                    "'Cơm tấm', 50000, 20000) RETURNING id::text", {m_store.id});
        // A fixed 10000 off two portions at 50000: 100000 less 10000 is the 90000 passed to the
        // sale below.
        m_db->exec("INSERT INTO coupons (store_id, code, discount_type, value) VALUES ($1, 'TET10', 'fixed', 10000)",
                   {m_store.id});
        PosRepository repo(m_device->services());
        const QList<CartLine> lines{CartLine{"l1", product, "Cơm tấm", Decimal(2), 50000, 20000, std::nullopt, "nong"}};
        auto sale = startTask(repo.completeSale(QString("TET10"), std::nullopt, {}, lines, std::nullopt, 10000, 90000,
                                                Decimal(), "cash"));
        QVERIFY(eventually([&] { return sale->done; }));
        QVERIFY2(sale->value, qPrintable(sale->errorText()));
        auto ack = startTask(repo.acknowledgeSale(*sale->value));
        QVERIFY(eventually([&] { return ack->done; }));
        // The text does not begin with MV-, so only the full number pattern can match. This also
        // proves that the number issued by the sale has that form.
        const std::optional<QString> number = extractOrderNumber("Thu tiền đơn " + sale->value->orderNumber);
        QVERIFY(number);
        QVERIFY(open(*number, sale->value->orderId));
        OrderDetailDialog *d = dialog();
        QVERIFY2(d, qPrintable(snack()));
        QCOMPARE(d->valueOf("Số đơn:").value_or(""), sale->value->orderNumber);
        QCOMPARE(d->valueOf("Tạm tính:").value_or(""), QString("100.000 đ"));
        QCOMPARE(d->valueOf("Giảm giá:").value_or(""), QString("-10.000 đ"));
        QCOMPARE(d->valueOf("Tổng thanh toán:").value_or(""), QString("90.000 đ"));
        QCOMPARE(d->valueOf("Thu ngân thanh toán:").value_or(""), QString("Mai quầy Sen"));
        QCOMPARE(d->lineTexts(), QStringList({"Cơm tấm | x2 | 100.000 đ"}));
        QVERIFY(!saveScreen(&m_window, "order_detail_voucher_sale").isEmpty());
    }

    void anOrderByNumberOnNarrowWindow() {
        const QString number = nextNumber();
        // Only `total_amount`, no discount, a note of spaces, nobody named anywhere.
        const QString id = order(number, {{"subtotal", 45000}, {"total_amount", 45000}, {"note", "   "}});
        line(id, "'Trà đào cam sả size lớn thêm trân châu trắng'", "NULL", "1", 45000);
        m_window.resize(420, 820);
        // An absent id and an empty one must behave alike: both fall back to the order number.
        for (const std::optional<QString> &noId : {std::optional<QString>(), std::optional<QString>(QString())}) {
            QVERIFY(open(number, noId));
            OrderDetailDialog *d = dialog();
            QVERIFY2(d, qPrintable(snack()));
            QCOMPARE(d->valueOf("Số đơn:").value_or(""), number);
            // Rows without data are left out entirely, while the payment method, the cashier and
            // the note below keep their place with a default text. The note of spaces counts as no
            // note.
            QVERIFY(!d->valueOf("Giảm giá:"));
            QVERIFY(!d->valueOf("Khách hàng:"));
            QVERIFY(!d->valueOf("Nhân viên phục vụ:"));
            QCOMPARE(d->valueOf("Hình thức:").value_or(""), QString("Không rõ"));
            QCOMPARE(d->valueOf("Tổng thanh toán:").value_or(""), QString("45.000 đ"));
            QCOMPARE(d->valueOf("Thu ngân thanh toán:").value_or(""), QString("Thu ngân"));
            QCOMPARE(d->noteText(), QString("Ghi chú: Không có ghi chú"));
            QVERIFY(d->width() <= 400);
        }
        QVERIFY(!saveScreen(&m_window, "order_detail_narrow").isEmpty());
        // The window is shared, so later tests expect the wide size again.
        m_window.resize(1100, 820);
    }

    void aTableSettlement() {
        const QString s = session("NULL", "2026-12-15T02:00:00Z");
        const QString first = nextNumber(), second = nextNumber();
        // The orders say cash and carry no discount, whereas the settlement says transfer and
        // takes 10000 off 100000. The checks therefore show which record each value comes from.
        const QString a = order(first, {{"total", 60000}, {"total_amount", 60000}, {"payment_method", "cash"}});
        const QString b = order(second, {{"total", 40000}, {"total_amount", 40000}, {"payment_method", "cash"}});
        line(a, "'Lẩu thái'", "NULL", "1", 60000);
        line(b, "'Bia'", "NULL", "4", 40000);
        link(s, a);
        link(s, b);
        closeSession(s);
        const QString settlement =
            sql("INSERT INTO payment_settlements (store_id, session_id, subtotal, discount, total_amount, payment_method, "
                "cashier_staff_id, created_at) VALUES ($1, $2, 100000, 10000, 90000, 'transfer', $3, "
                "'2026-12-15T04:40:00Z') RETURNING id::text",
                {m_store.id, s, m_cashier.id});
        // The id is that of the settlement and the label has no order number, so the dialog must
        // go from the settlement through its session to both orders.
        QVERIFY(open("Bàn 5 #A1B2", settlement));
        OrderDetailDialog *d = dialog();
        QVERIFY2(d, qPrintable(snack()));
        QCOMPARE(d->valueOf("Số đơn:").value_or(""), first + " + " + second);
        QCOMPARE(d->lineTexts(), QStringList({"Lẩu thái | x1 | 60.000 đ", "Bia | x4 | 40.000 đ"}));
        QCOMPARE(d->valueOf("Tạm tính:").value_or(""), QString("100.000 đ"));
        QCOMPARE(d->valueOf("Giảm giá:").value_or(""), QString("-10.000 đ"));
        QCOMPARE(d->valueOf("Tổng thanh toán:").value_or(""), QString("90.000 đ"));
        QCOMPARE(d->valueOf("Hình thức:").value_or(""), QString("Chuyển khoản"));
        QCOMPARE(d->valueOf("Thời gian:").value_or(""),
                 parseServerTime(QString("2026-12-15T04:40:00Z"))->toString("dd/MM/yyyy HH:mm"));
        QCOMPARE(d->valueOf("Thu ngân thanh toán:").value_or(""), QString("Mai quầy Sen"));
        QVERIFY(!saveScreen(&m_window, "order_detail_settlement").isEmpty());
    }

    void notFound_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a settlement without orders") << "empty settlement";
        QTest::newRow("an unknown id") << "unknown";
        QTest::newRow("an id that is no uuid") << "text";
        QTest::newRow("an unknown number") << "number";
        QTest::newRow("another store's order") << "other store";
    }
    void notFound() {
        QFETCH(QString, kind);
        // Stays unset for the unknown number, the one case that searches by number alone.
        std::optional<QString> id;
        if (kind == "empty settlement") {
            const QString s = session("NULL", "2026-12-15T01:00:00Z");
            closeSession(s);
            id = sql("INSERT INTO payment_settlements (store_id, session_id, total_amount) VALUES ($1, $2, 0) "
                     "RETURNING id::text", {m_store.id, s});
        } else if (kind == "unknown") {
            id = sql("SELECT gen_random_uuid()::text");
        } else if (kind == "text") {
            // Not a uuid, so it must end as an ordinary "not found"; open() would return false if
            // the lookup ended in an error.
            id = QStringLiteral("topup-17");
        } else if (kind == "other store") {
            // The cashier is a member of that store as well, so membership alone must not make the
            // order visible while the device is signed in to the first store.
            id = sql("INSERT INTO orders (store_id, order_number, total) VALUES ($1, 'MV-20261215-999', 5) "
                     "RETURNING id::text", {m_other.id});
        }
        const QString argument = QStringLiteral("MV-20261215-777");
        QVERIFY(open(argument, id));
        QVERIFY(!dialog());
        // The message quotes the label the caller passed, not the id, so one text fits all rows.
        QCOMPARE(snack(), QString("Không tìm thấy đơn hàng \"MV-20261215-777\""));
        QCOMPARE(SnackBar::current(&m_window)->kind(), SnackBar::Kind::Error);
    }

    // Who took the payment when the order names nobody as its cashier (`staff_id` empty).
    void namesTheCashier_data() {
        // Each row leaves a different trace of the cashier on the order or its session, and the
        // name may have to come from the order, a member row, a staff row, an account or a session
        // line. The last row sets the staff id itself for comparison.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored name") << "stored" << "Lan ca sáng";
        QTest::newRow("member row by its id") << "member id" << "Phục vụ Lan";
        QTest::newRow("member row by user id, this store's") << "user id" << "Mai quầy Sen";
        QTest::newRow("staff row of this store") << "staff" << "Bếp Hùng";
        QTest::newRow("account of the owner") << "account" << "Chủ quán Sen";
        QTest::newRow("waiter of the sale's own session") << "session waiter" << "Phục vụ Lan";
        QTest::newRow("who added a line of that session") << "added by" << "Tuấn";
        QTest::newRow("nothing anywhere") << "nothing" << "Thu ngân";
        QTest::newRow("the cashier's own id") << "cashier" << "Mai quầy Sen";
    }
    void namesTheCashier() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        const QString number = nextNumber();
        // The order points at the table, and the later party below sits at that same table. A
        // lookup by table instead of by linked session would pick up the wrong name.
        QVariantMap columns{{"total", 1000}, {"total_amount", 1000}, {"source_id", m_table}};
        // Both name columns are filled in this case, so it fixes their precedence: the creator's
        // name wins over the cashier's name, and is trimmed.
        if (kind == "stored") columns.insert("created_by_name", "  Lan ca sáng ");
        if (kind == "stored") columns.insert("cashier_name", "Không dùng");
        if (kind == "member id") columns.insert("cashier_id", m_waiterMemberId);
        if (kind == "user id") columns.insert("user_id", m_cashier.id);
        if (kind == "staff") columns.insert("created_by", m_cook);
        if (kind == "account") columns.insert("cashier_id", m_owner.id);
        if (kind == "cashier") columns.insert("staff_id", m_cashier.id);
        const QString id = order(number, columns);
        if (kind == "session waiter" || kind == "added by") {
            const QString own = session(kind == "session waiter" ? "'" + m_waiterMemberId + "'" : "NULL",
                                        "2026-12-15T01:00:00Z");
            if (kind == "added by") {
                // The blank name must be passed over, and of the two real ones "Tuấn" is expected,
                // without its spaces.
                m_db->exec("INSERT INTO ban_session_items (store_id, session_id, product_name, added_by) VALUES "
                           "($1, $2, 'Bia', '   '), ($1, $2, 'Bia', ' Tuấn '), ($1, $2, 'Bia', 'Hà')",
                           {m_store.id, own});
            }
            link(own, id);
            closeSession(own);
        }
        // A later party at the same table, served by someone else: never this sale's name.
        const QString later = session("'" + m_cook + "'", "2026-12-15T09:00:00Z");
        m_db->exec("INSERT INTO ban_session_items (store_id, session_id, product_name, added_by) VALUES "
                   "($1, $2, 'Bia', 'Khách sau')", {m_store.id, later});
        closeSession(later);

        QVERIFY(open(number, id));
        OrderDetailDialog *d = dialog();
        QVERIFY2(d, qPrintable(snack()));
        QCOMPARE(d->valueOf("Thu ngân thanh toán:").value_or(""), expected);
    }

    // A name longer than two lines is cut, the rest of the dialog stays readable.
    void aLongCashierNameIsCut() {
        const QString number = nextNumber();
        // Six copies of a four-word name are far more than two lines can hold at the narrow width
        // set below.
        const QString name = QString("Nguyễn Thị Thanh Hương ").repeated(6).trimmed();
        const QString id = order(number, {{"total", 1000}, {"staff_name", name}});
        m_window.resize(420, 820);
        QVERIFY(open(number, id));
        OrderDetailDialog *d = dialog();
        QVERIFY(d);
        const QString shown = d->valueOf("Thu ngân thanh toán:").value_or("");
        // One line break means exactly two lines. Together with the closing ellipsis and the
        // shorter length, it shows that the text was really cut and not merely wrapped.
        QCOMPARE(shown.count('\n'), 1);
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(shown.size() < name.size());
        m_window.resize(1100, 820);
    }
};

// Supplies the main function that creates the application and runs the private slots. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestOrderDetailDialog)
#include "test_order_detail_dialog.moc"
