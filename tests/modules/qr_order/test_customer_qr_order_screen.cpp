// The guest ordering page driven as a guest would, against the local back end: the table prompt,
// a one-tap dish, the option sheet, the cart sheet, a send whose answer is lost and the resend
// that replays it, tracking; a counter page with its pickup code; the invalid-link page; the
// error view of a code nobody knows.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <tuple>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/qr_order/screens/customer_qr_invalid_link_screen.h"
#include "modules/qr_order/screens/customer_qr_order_screen.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clamped_label.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/snack_bar.h"
#include "tests/support/widgets/press.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/shared/widget_taps.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// Carries the "/supabase" prefix because the page's client is given the proxy's address with that
// prefix, and the proxy compares whole paths.
const QString kSubmitPath = QStringLiteral("/supabase/rest/v1/rpc/submit_qr_order_v4");

// Finds the open sheet whose content carries the given "sheet" property, or returns null, so it
// can be polled until a sheet appears. A host that is closed or has no content is passed over.
QWidget *openSheet(QWidget *page, const QString &name) {
    for (BottomSheetHost *host : BottomSheetHost::openHosts(page)) {
        if (host->isOpen() && host->content() && host->content()->property("sheet").toString() == name) return host->content();
    }
    return nullptr;
}

// Accepts a null root and then returns null, so it can be called straight on the result of
// openSheet.
template <typename W>
W *named(QWidget *root, const QString &name) {
    return root ? root->findChild<W *>(name) : nullptr;
}

// Finds a visible button by object name. With a property given, the button or one of its ancestors
// must carry that value: for "cardPlus" and "productId" the walk climbs from the button to the
// card that holds the product's id. Null if there is none.
QPushButton *buttonIn(QWidget *root, const QString &name, const QString &property = {}, const QString &value = {}) {
    if (!root) return nullptr;
    for (QPushButton *b : root->findChildren<QPushButton *>(name)) {
        // Hidden buttons are passed over, so one that is no longer shown but still in the tree is
        // not returned.
        if (!b->isVisible()) continue;
        if (property.isEmpty()) return b;
        // The walk starts at the button itself and ends at a null parent, which means no match.
        // `value` must not be empty: a property that is not set reads as an empty text and would
        // match at once.
        QObject *p = b;
        while (p && p->property(property.toUtf8().constData()).toString() != value) p = p->parent();
        if (p) return b;
    }
    return nullptr;
}

// A press on a control once the page has laid it out and shown it.
bool press(QWidget *w) {
    // A null control gives false, so callers can pass a lookup directly and fail in QVERIFY
    // instead of crashing.
    if (!w) return false;
    if (!QTest::qWaitFor([w] { return w->isVisible() && w->width() > 0; }, 5000)) return false;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    return true;
}


}  // namespace

// One back end and one store serve nearly all tests; the picture and the colour test make stores
// of their own, so that their menus hold just their own dishes. Each test starts from fresh
// preferences, so no table, cart or order carries over. Rows in the database do stay, which is why
// orders are counted against a number taken just before the step under test.
class TestCustomerQrOrderScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    // Stands between the page's client and the back end and can swallow answers. SQL through m_db
    // does not pass it, so the database can be checked while an answer is lost.
    std::unique_ptr<ReplyDroppingProxy> m_proxy;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<SupabaseClient> m_client;
    PgFixture::Account m_owner;
    PgFixture::Store m_store;
    // m_pho is the one dish with toppings linked to it, m_egg and m_herbs, so its plus button
    // opens the option sheet. m_tra has none and goes straight into the cart. The two codes are
    // what a guest's link would carry.
    QString m_tableCode, m_counterCode, m_pho, m_tra, m_egg, m_herbs, m_table;

    // Opens a channel of the given type as the store's signed-in owner and returns its code. If
    // the call fails, the missing keys read as empty objects and the result is an empty text,
    // which initTestCase checks for.
    QString channel(const QString &type) {
        return m_db->rpcAs("authenticated", PgClaims::store(m_owner.id, m_store.id), "manage_qr_channel_v4",
                           {{"p_store_id", m_store.id}, {"p_type", type}, {"p_is_active", true}, {"p_payment_mode", QJsonValue()}})
            .object().value("data").toObject().value("channel_code").toString();
    }
    // Counts the requests of all stores, so it is of use just as a difference between two
    // readings.
    int requests() const { return int(m_db->exec("SELECT count(*) FROM qr_requests").scalar().toInteger()); }
    // The page writes the guest's choices into the preferences it is handed. Tests therefore
    // declare `prefs` before the page, so that the page is destroyed first.
    std::unique_ptr<CustomerQrOrderScreen> page(const QString &code, InMemoryPreferences &prefs, int width) {
        auto screen = std::make_unique<CustomerQrOrderScreen>(code, *m_client, prefs);
        screen->resize(width, 800);
        screen->show();
        return screen;
    }

private Q_SLOTS:
    void initTestCase() {
        loadTestFonts();
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        // Needs the port of the running back end, so it comes after the isReady() check.
        m_proxy = std::make_unique<ReplyDroppingProxy>(m_backend->port());
        QVERIFY(m_proxy->start());
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        PgFixture fixture(*m_db);
        m_owner = fixture.account(QStringLiteral("Chủ Lan"));
        m_store = fixture.store(m_owner, QStringLiteral("Bún Chả Cô Lan"));
        QVERIFY(m_store.ok());
        // Adds a dish or topping to the main store and returns its id as text.
        const auto product = [this](const QString &name, int price, const QString &category, bool topping) {
            return m_db->exec("INSERT INTO products (store_id, name, sell_price, category, is_topping) VALUES ($1, $2, $3, $4, $5) "
                              "RETURNING id::text", {m_store.id, name, price, category, topping ? "true" : "false"})
                .scalar().toString();
        };
        m_pho = product(QStringLiteral("Bún chả Hà Nội"), 45000, QStringLiteral("Món ăn"), false);
        m_tra = product(QStringLiteral("Trà đá"), 5000, QStringLiteral("Đồ uống"), false);
        // Its id is not kept; the cart sheet test looks it up by this name.
        product(QStringLiteral("Nem rán"), 30000, QStringLiteral("Món ăn"), false);
        m_egg = product(QStringLiteral("Chả thêm"), 15000, QString(), true);
        // A topping that costs nothing: it must still appear as a choice on the order line without
        // changing its price.
        m_herbs = product(QStringLiteral("Rau sống"), 0, QString(), true);
        // Values go in by position, the dish first and the topping second.
        for (const QString &t : {m_egg, m_herbs}) QVERIFY(m_db->exec("INSERT INTO product_topping_links VALUES ($1, $2)", {m_pho, t}).ok);
        const QString zone = m_db->exec("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Tầng 1') RETURNING id::text", {m_store.id}).scalar().toString();
        m_table = m_db->exec("INSERT INTO ban_dining_tables (store_id, zone_id, name) VALUES ($1, $2, 'Bàn 3') RETURNING id::text",
                             {m_store.id, zone}).scalar().toString();
        // A second table, so that typing "3" into the table search has something to leave out.
        m_db->exec("INSERT INTO ban_dining_tables (store_id, zone_id, name) VALUES ($1, $2, 'Bàn 4')", {m_store.id, zone});
        m_tableCode = channel("TABLE_SHARED");
        m_counterCode = channel("COUNTER_TAKEAWAY");
        QVERIFY(!m_tableCode.isEmpty() && !m_counterCode.isEmpty());
        // The page's requests go through the proxy, which lets a test drop the answer to a submit
        // that the back end has already carried out.
        m_client = std::make_unique<SupabaseClient>(m_proxy->baseUrl() + QStringLiteral("/supabase"), m_backend->anonKey(),
                                                    std::make_shared<e2e::ViaProxy>(*m_proxy));
    }
    // Taken down against the order of setup: the client sends through the proxy, and both the
    // proxy and the session lean on the back end.
    void cleanupTestCase() {
        m_client.reset();
        m_db.reset();
        m_proxy.reset();
        m_backend.reset();
    }

    // Pictures come only from https or this machine, within their size, and only when they are
    // pictures; a card keeps its gradient otherwise, and a redrawn card shows its picture again
    // without fetching it twice.
    void cardsShowOnlySafePictures() {
        // Serves the pictures from this machine, which the page accepts, and records each request,
        // so fetches can be counted.
        LoopbackHttpServer images;
        QVERIFY(images.start());
        QImage photo(96, 64, QImage::Format_RGB32);
        photo.fill(QColor(0xC6, 0x28, 0x28));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(photo.save(&buffer, "PNG"));
        // Three kinds of answer with status 200: a real picture, a text that is no picture, and
        // the same picture followed by 3 MiB of padding, which begins like a valid file and
        // differs by its size. The handler keeps its own copy of the bytes.
        images.setHandler([png](const RecordedRequest &r) {
            ScriptedResponse answer;
            if (r.path == "/com.png") answer.body = png;
            else if (r.path == "/banh.png") answer.body = "không phải ảnh";
            else if (r.path == "/che.png") answer.body = png + QByteArray(3 * 1024 * 1024, 'x');
            else answer.status = 404;
            return answer;
        });
        PgFixture fixture(*m_db);
        const PgFixture::Store store = fixture.store(m_owner, QStringLiteral("Cơm Tấm Ảnh"));
        QVERIFY(store.ok());
        const auto dish = [&](const QString &name, const QString &picture) {
            // An empty picture is bound as a null variant, so the column holds NULL and not an
            // empty address.
            return m_db->exec("INSERT INTO products (store_id, name, sell_price, category, image_url) VALUES ($1, $2, 30000, "
                              "'Món ăn', $3) RETURNING id::text", {store.id, name, picture.isEmpty() ? QVariant() : QVariant(picture)})
                .scalar().toString();
        };
        const QString com = dish(QStringLiteral("Cơm tấm"), images.baseUrl() + "/com.png");
        const QString banh = dish(QStringLiteral("Bánh mì"), images.baseUrl() + "/banh.png");
        const QString che = dish(QStringLiteral("Chè"), images.baseUrl() + "/che.png");
        // Plain http on another host, the kind of address the page must not ask for.
        const QString xoi = dish(QStringLiteral("Xôi"), QStringLiteral("http://anh.quan-an.vn/xoi.png"));
        const QString pho = dish(QStringLiteral("Phở"), QString());
        const QString code = m_db->rpcAs("authenticated", PgClaims::store(m_owner.id, store.id), "manage_qr_channel_v4",
                                         {{"p_store_id", store.id}, {"p_type", "COUNTER_TAKEAWAY"}, {"p_is_active", true},
                                          {"p_payment_mode", QJsonValue()}})
                                 .object().value("data").toObject().value("channel_code").toString();
        QVERIFY(!code.isEmpty());
        // Goes to the back end without the proxy, since no answer is to be lost here.
        SupabaseClient direct(m_backend->baseUrl() + QStringLiteral("/supabase"), m_backend->anonKey(),
                              std::make_shared<QtHttpClient>());
        InMemoryPreferences prefs;
        auto screen = std::make_unique<CustomerQrOrderScreen>(code, direct, prefs);
        screen->resize(620, 800);
        screen->show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 15000);
        // Looks the card up afresh at each call, because a redraw may replace it and an earlier
        // pointer would then be stale.
        const auto card = [&screen](const QString &id) -> QFrame * {
            for (QFrame *f : screen->findChildren<QFrame *>("productCard"))
                if (f->isVisible() && f->property("productId").toString() == id) return f;
            return nullptr;
        };
        // Waits for the good picture first and then for all three requests. Without these waits
        // the checks that the other cards show none could pass merely because nothing had arrived
        // yet.
        QTRY_VERIFY_WITH_TIMEOUT(card(com) && card(com)->property("pictureShown").toBool(), 10000);
        QTRY_VERIFY(images.waitForRequests(3));
        QCoreApplication::processEvents();
        for (const QString &id : {banh, che, xoi, pho}) {
            QVERIFY(card(id));
            QVERIFY2(!card(id)->property("pictureShown").toBool(), qPrintable(id));
        }
        // An address that is neither https nor this machine is never asked for.
        QVERIFY(card(xoi)->property("pictureUrl").toString().isEmpty());
        // The price's colour follows the picture: the card that shows one has this colour in its
        // style, the card without one does not.
        QCOMPARE(card(com)->findChild<QLabel *>("cardPrice")->styleSheet().contains("#FFC107"), true);
        QCOMPARE(card(pho)->findChild<QLabel *>("cardPrice")->styleSheet().contains("#FFC107"), false);
        QVERIFY(!saveScreen(screen.get(), "qr_guest_cards_pictures_620").isEmpty());

        // A tap redraws every card: the picture is there at once, from what was fetched before.
        QVERIFY(press(buttonIn(screen.get(), "cardPlus", "productId", com)));
        // The changed count and the minus button show that the cards have been drawn again, so the
        // picture check below looks at the new card.
        QTRY_COMPARE(screen->cartItemCount(), qint64(1));
        QTRY_VERIFY(buttonIn(screen.get(), "cardMinus", "productId", com));
        // The steppers draw the remove and add icons, with no glyph in their text.
        QCOMPARE(buttonIn(screen.get(), "cardMinus", "productId", com)->property("iconName").toString(), QString("remove"));
        QVERIFY(buttonIn(screen.get(), "cardMinus", "productId", com)->text().isEmpty());
        QCOMPARE(buttonIn(screen.get(), "cardPlus", "productId", com)->property("iconName").toString(), QString("add"));
        // Checked without a wait on purpose: a picture that had to be fetched again would not be
        // there yet.
        QVERIFY(card(com)->property("pictureShown").toBool());
        int comFetches = 0;
        for (const RecordedRequest &r : images.requests()) comFetches += r.path == "/com.png";
        QCOMPARE(comFetches, 1);
        // One each for com, banh and che: the redraw asked again neither for the good picture nor
        // for the two that were turned down, and the foreign address does not appear.
        QCOMPARE(images.requests().size(), 3);
    }

    // Each card takes its category's colour and icon: the gradient, the plus button, and once in
    // the cart its border, count badge and minus button.
    void cardsTakeTheirCategorysColour() {
        PgFixture fixture(*m_db);
        const PgFixture::Store store = fixture.store(m_owner, QStringLiteral("Quán Bốn Màu"));
        QVERIFY(store.ok());
        const auto dish = [&](const QString &name, const QString &category) {
            // nullif turns the empty category into NULL, so the towel stands for a dish without
            // any category.
            return m_db->exec("INSERT INTO products (store_id, name, sell_price, category) VALUES ($1, $2, 25000, nullif($3, '')) "
                              "RETURNING id::text", {store.id, name, category})
                .scalar().toString();
        };
        const QString coffee = dish(QStringLiteral("Cà phê sữa đá"), QStringLiteral("Đồ uống"));
        const QString rice = dish(QStringLiteral("Cơm gà xối mỡ"), QStringLiteral("Món ăn"));
        const QString flan = dish(QStringLiteral("Bánh flan"), QStringLiteral("Bánh ngọt"));
        const QString juice = dish(QStringLiteral("Nước cam"), QStringLiteral("Nước ép"));
        const QString towel = dish(QStringLiteral("Khăn lạnh"), QString());
        // Long enough to need more than two lines on a card, which the clamping checks below
        // depend on.
        const QString longName = QStringLiteral("Trà sữa trân châu đường đen kem phô mai size lớn ít đá thêm thạch dừa và pudding trứng nướng");
        const QString tea = dish(longName, QStringLiteral("Trà sữa"));
        const QString code = m_db->rpcAs("authenticated", PgClaims::store(m_owner.id, store.id), "manage_qr_channel_v4",
                                         {{"p_store_id", store.id}, {"p_type", "COUNTER_TAKEAWAY"}, {"p_is_active", true},
                                          {"p_payment_mode", QJsonValue()}})
                                 .object().value("data").toObject().value("channel_code").toString();
        QVERIFY(!code.isEmpty());
        InMemoryPreferences prefs;
        auto screen = page(code, prefs, 900);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 15000);
        const auto card = [&screen](const QString &id) -> QFrame * {
            for (QFrame *f : screen->findChildren<QFrame *>("productCard"))
                if (f->isVisible() && f->property("productId").toString() == id) return f;
            return nullptr;
        };
        // Id, colour and icon. Colours are in lower case because they are compared as text. The
        // towel's row is the fallback for a dish without a category.
        const QList<std::tuple<QString, QString, QString>> expected{{coffee, "#1e88e5", "local_cafe"},
                                                                     {rice, "#f4511e", "restaurant"},
                                                                     {flan, "#d81b60", "cake"},
                                                                     {juice, "#00897b", "local_drink"},
                                                                     {towel, "#3f51b5", "fastfood"}};
        for (const auto &[id, colour, icon] : expected) {
            QTRY_VERIFY2(card(id), qPrintable(id));
            QFrame *c = card(id);
            QCOMPARE(c->property("categoryColor").toString(), colour);
            QCOMPARE(c->property("categoryIcon").toString(), icon);
            // The gradient ends in the category's colour. The next check makes sure the card has
            // no border in it yet, since nothing has been added to the cart.
            QVERIFY2(c->styleSheet().contains("stop:1 " + colour), qPrintable(c->styleSheet()));
            QVERIFY(!c->styleSheet().contains("solid " + colour));
            QPushButton *plus = buttonIn(screen.get(), "cardPlus", "productId", id);
            QVERIFY(plus && plus->styleSheet().contains("border:2px solid " + colour));
            QCOMPARE(plus->size(), QSize(38, 38));
        }
        // Three columns at 900: each card 1.05 as wide as it is high; the long name keeps to two
        // lines and ends in "…".
        settlePendingEvents();
        for (const QString &id : {coffee, tea}) {
            const QSize size = card(id)->size();
            // Allows one pixel for rounding: a card 210 wide must be 199 to 201 high, as 210 /
            // 1.05 = 200.
            QVERIFY2(std::abs(size.width() / 1.05 - size.height()) <= 1.0, qPrintable(QString("%1x%2").arg(size.width()).arg(size.height())));
        }
        auto *teaName = card(tea)->findChild<ClampedLabel *>("cardName");
        QVERIFY(teaName);
        QCOMPARE(teaName->fullText(), longName);
        QVERIFY(teaName->isClamped());
        QCOMPARE(teaName->shownLines().size(), 2);
        QVERIFY(teaName->shownLines().last().endsWith(QChar(0x2026)));
        // The drink's card has its colour around the gradient: its middle is blue, not indigo.
        {
            // A point a quarter of the way across and half way down. The expected #1e88e5 is 30,
            // 136, 229. The fallback #3f51b5 is 63, 81, 181 and would pass the red and blue
            // limits, so it is the green one that tells the two apart.
            const QImage shot = card(coffee)->grab().toImage();
            const QColor middle = shot.pixelColor(shot.width() / 4, shot.height() / 2);
            QVERIFY2(middle.blue() > 180 && middle.red() < 90 && middle.green() > 100, qPrintable(middle.name()));
        }
        // Two dishes of different categories, so a colour shared by mistake between cards in the
        // cart would show.
        for (const QString &id : {coffee, flan}) {
            QVERIFY(press(buttonIn(screen.get(), "cardPlus", "productId", id)));
            QTRY_VERIFY(buttonIn(screen.get(), "cardMinus", "productId", id));
            // Its frame eases from the thin one to its colour over 150 ms (a card built again past
            // them stands in its look; the ease itself is pinned in test_look_fade).
            QTRY_VERIFY(card(id));
            QTRY_COMPARE(oldLookLeft(card(id)), 0.0);
        }
        QTRY_COMPARE(screen->cartItemCount(), qint64(2));
        for (const auto &[id, colour] : {std::pair{coffee, QString("#1e88e5")}, std::pair{flan, QString("#d81b60")}}) {
            // The wait looks the card up again each time, and the card is fetched once more below,
            // as adding the second dish draws the cards anew.
            QTRY_VERIFY(card(id) && card(id)->styleSheet().contains("2px solid " + colour));
            QFrame *c = card(id);
            QLabel *badge = c->findChild<QLabel *>("cardBadge");
            QVERIFY(badge && badge->text() == "x1" && badge->styleSheet().contains("background:" + colour));
            QVERIFY(buttonIn(screen.get(), "cardMinus", "productId", id)->styleSheet().contains("solid " + colour));
        }
        QVERIFY(!saveScreen(screen.get(), "qr_guest_cards_categories_900").isEmpty());

        // Each group's heading: the name, then its number of dishes and " món".
        QStringList headings;
        // Hidden titles are left out, so just the headings a guest can see are gathered.
        for (QLabel *title : screen->findChildren<QLabel *>("groupTitle"))
            if (title->isVisible()) headings << title->text();
        QVERIFY2(headings.contains("Đồ uống"), qPrintable(headings.join('|')));
        // Every dish of this store is in a category of its own, so each visible group counts one.
        // A second dish in one of them would break this check.
        for (QLabel *count : screen->findChildren<QLabel *>("groupCount"))
            if (count->isVisible()) QCOMPARE(count->text(), QString("1 món"));
        // The header: the store's name on one line, a take-away icon in the pill, the search icon.
        auto *name = screen->findChild<ElidedLabel *>("storeName");
        QVERIFY(name);
        QCOMPARE(name->fullText(), QString("Quán Bốn Màu"));
        QCOMPARE(screen->findChild<QLabel *>("channelPill")->text(), QString("Mang đi"));
        QVERIFY(!screen->findChild<QLabel *>("channelPillIcon")->pixmap().isNull());
        auto *search = screen->findChild<QLineEdit *>("menuSearch");
        QVERIFY(search);
        // The search icon is an action inside the line edit, so having one stands for the icon
        // being there.
        QVERIFY(!search->actions().isEmpty());
        search->setText("không có món này");
        QTRY_VERIFY(screen->findChild<QWidget *>("menuNoMatchIcon") && screen->findChild<QWidget *>("menuNoMatchIcon")->isVisible());
        QVERIFY(!saveScreen(screen.get(), "qr_guest_no_match_900").isEmpty());
        // Brings the whole menu back, so the category step starts from an unfiltered page.
        search->clear();
        // A category chosen: its chip and the one left ease into their new looks over 180 ms.
        const auto chip = [&screen](const QString &text) -> QPushButton * {
            // The chips are looked up by their text at each call, since a choice may draw them
            // again.
            for (QPushButton *b : screen->findChildren<QPushButton *>("categoryChip"))
                if (b->isVisible() && b->text() == text) return b;
            return nullptr;
        };
        QTRY_VERIFY(chip(QStringLiteral("Đồ uống")));
        QVERIFY(press(chip(QStringLiteral("Đồ uống"))));
        QCOMPARE(CustomerQrOrderScreen::kCategoryLookChange, std::chrono::milliseconds(180));
        QCOMPARE(CustomerQrOrderScreen::kCardFrameChange, std::chrono::milliseconds(150));
        QTRY_VERIFY(chip(QStringLiteral("Đồ uống")) && chip(QStringLiteral("Đồ uống"))->styleSheet().contains("qlineargradient"));
        // A chip whose state did not change must not fade: "Món ăn" was neither chosen nor left.
        QVERIFY(!lastLookFade(chip(QStringLiteral("Món ăn"))));
        // Reaches 0 when nothing of the old look is left. The chosen chip and "Tất cả", the one it
        // replaces, must both get there before the page is saved.
        QTRY_COMPARE(oldLookLeft(chip(QStringLiteral("Đồ uống"))), 0.0);
        QTRY_VERIFY(!chip(QStringLiteral("Tất cả"))->styleSheet().contains("qlineargradient"));
        QTRY_COMPARE(oldLookLeft(chip(QStringLiteral("Tất cả"))), 0.0);
        QVERIFY(!saveScreen(screen.get(), "qr_guest_category_chosen_900").isEmpty());
    }

    // In a 1366x768 window the cart sheet opens with its send button whole on screen, and the
    // button shows its "&" as typed (a lone "&" is a shortcut mark Qt hides and underlines).
    void theCartSheetsSendButtonIsInViewAndReadsAsTyped() {
        InMemoryPreferences prefs;
        auto screen = page(m_counterCode, prefs, 1366);
        // page() opens at a height of 800, so the window is brought to 768 before the page has
        // loaded and laid out its menu.
        screen->resize(1366, 768);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 15000);
        const QString nem = m_db->exec("SELECT id::text FROM products WHERE store_id = $1 AND name = 'Nem rán'", {m_store.id})
                                .scalar().toString();
        // Tea, rolls and tea again: three items on two dishes. Each round waits for the count to
        // rise, because the cards are redrawn after a tap and the next button must be looked up on
        // the new ones.
        for (const QString &id : {m_tra, nem, m_tra}) {
            const qint64 before = screen->cartItemCount();
            QTRY_VERIFY(buttonIn(screen.get(), "cardPlus", "productId", id));
            QVERIFY(press(buttonIn(screen.get(), "cardPlus", "productId", id)));
            QTRY_COMPARE(screen->cartItemCount(), before + 1);
        }
        QVERIFY(press(named<QPushButton>(screen.get(), "cartBar")));
        QTRY_VERIFY(openSheet(screen.get(), "cart"));
        QTRY_VERIFY(buttonIn(openSheet(screen.get(), "cart"), "sendOrder"));
        // Lets the sheet reach its final place; measured earlier, the button's position would
        // still be on the move.
        settlePendingEvents();
        QPushButton *send = buttonIn(openSheet(screen.get(), "cart"), "sendOrder");
        // Mapped into the page's coordinates, so it can be compared with the page's own rectangle.
        // Wholly inside means no scrolling is needed to send.
        const QRect at(send->mapTo(screen.get(), QPoint()), send->size());
        QVERIFY2(screen->rect().contains(at), qPrintable(QStringLiteral("send at %1,%2 %3x%4 in a %5 px high page")
                                                             .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                                                             .arg(screen->height())));
        // Nothing over it clips it: the whole button is drawn.
        QCOMPARE(send->visibleRegion().boundingRect(), send->rect());
        QCOMPARE(send->text(), QString("XÁC NHẬN && GỬI ĐƠN HÀNG"));
        QVERIFY(!saveScreen(screen.get(), "qr_guest_cart_sheet_1366").isEmpty());
    }

    void aGuestOrdersAtATableOnceDespiteALostAnswer() {
        InMemoryPreferences prefs;
        auto screen = page(m_tableCode, prefs, 390);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 15000);
        QVERIFY2(screen->error().isEmpty(), qPrintable(screen->error()));
        // The table prompt opens by itself.
        QTRY_VERIFY_WITH_TIMEOUT(openSheet(screen.get(), "table"), 5000);
        QWidget *tableSheet = openSheet(screen.get(), "table");
        QVERIFY(!saveScreen(screen.get(), "qr_guest_table_prompt_390").isEmpty());
        QLineEdit *search = named<QLineEdit>(tableSheet, "tableSearch");
        // Narrows the tables to those that match, here "Bàn 3", whose chip must still be there.
        QTest::keyClicks(search, "3");
        QPushButton *chip = buttonIn(tableSheet, "tableChip", "tableId", m_table);
        QVERIFY(chip);
        QVERIFY(press(chip));
        QTRY_COMPARE(screen->tableId(), std::optional<QString>(m_table));
        // The table is kept under the channel's code. aDoublePressSendsOnce fills in the same key
        // beforehand and then gets no prompt.
        QCOMPARE(prefs.getString("qr_cust_table_" + m_tableCode), std::optional<QString>(m_table));
        QCOMPARE(named<QLabel>(screen.get(), "tableBarTitle")->text(), QString("Bàn 3"));
        QCOMPARE(named<MaterialIconView>(screen.get(), "tableBarIcon")->name(), QString("table_restaurant"));

        // One tap adds a dish without toppings.
        QTRY_VERIFY(buttonIn(screen.get(), "cardPlus", "productId", m_tra));
        QPushButton *plusTra = buttonIn(screen.get(), "cardPlus", "productId", m_tra);
        QVERIFY(press(plusTra));
        QTRY_COMPARE(screen->cartItemCount(), qint64(1));

        // A dish with toppings opens its option sheet: two toppings, a note, quantity 3.
        QTRY_VERIFY(buttonIn(screen.get(), "cardPlus", "productId", m_pho));
        QVERIFY(press(buttonIn(screen.get(), "cardPlus", "productId", m_pho)));
        QTRY_VERIFY(openSheet(screen.get(), "options"));
        QWidget *options = openSheet(screen.get(), "options");
        // The base price stands over a divider.
        QVERIFY(options->findChild<QFrame *>("optionsDivider"));
        QTRY_VERIFY(buttonIn(options, "toppingPlus", "toppingId", m_egg));
        QVERIFY(press(buttonIn(options, "toppingPlus", "toppingId", m_egg)));
        // The minus button appears once the topping is counted. Waiting for it keeps the next
        // lookup from finding a button that is about to be replaced.
        QTRY_VERIFY(buttonIn(options, "toppingMinus", "toppingId", m_egg));
        QTRY_VERIFY(buttonIn(options, "toppingPlus", "toppingId", m_herbs));
        QVERIFY(press(buttonIn(options, "toppingPlus", "toppingId", m_herbs)));
        QTRY_VERIFY(buttonIn(options, "toppingMinus", "toppingId", m_herbs));
        // Typed with blanks around it; the cart line must hold the note without them.
        typeText(named<QPlainTextEdit>(options, "lineNote"), QStringLiteral("  ít nước chấm "));
        QTRY_VERIFY(buttonIn(options, "qtyPlus"));
        QVERIFY(press(buttonIn(options, "qtyPlus")));
        // The quantity starts at 1, so two presses make 3.
        QVERIFY(press(buttonIn(options, "qtyPlus")));
        QCOMPARE(named<QLabel>(options, "qtyLabel")->text(), QString("3"));
        // Toppings count for each portion: 3 x (45000 + 15000 + 0) = 180000. A non-breaking space
        // keeps the currency sign with the number.
        QCOMPARE(buttonIn(options, "addToCart")->text(), QString("Thêm vào giỏ • 180.000\u00A0đ"));
        QVERIFY(!saveScreen(screen.get(), "qr_guest_options_390").isEmpty());
        QVERIFY(press(buttonIn(options, "addToCart")));
        // Counts portions, not lines: 1 tea and 3 noodle dishes make 4, on the two lines checked
        // below.
        QTRY_COMPARE(screen->cartItemCount(), qint64(4));
        const QList<CustomerQrOrderScreen::CartLine> lines = screen->cartLines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1].note, std::optional<QString>("ít nước chấm"));
        // Both toppings are kept, the free one too, although it adds nothing to the price.
        QCOMPARE(lines[1].modifiers.size(), 2);
        // 5000 for the tea and 180000 for the noodles.
        QCOMPARE(screen->cartTotal(), Decimal(185000));
        QVERIFY(!saveScreen(screen.get(), "qr_guest_menu_cart_390").isEmpty());

        // The cart sheet sends; the answer is lost after the server stored the order.
        const int before = requests();
        const qsizetype droppedBefore = m_proxy->dropped().size();
        // Two answers are dropped because the client may try a second time by itself; with just
        // one dropped, that retry could bring the answer and the page would not become uncertain.
        m_proxy->dropNextReply(kSubmitPath, 2);
        QVERIFY(press(named<QPushButton>(screen.get(), "cartBar")));
        QTRY_VERIFY(openSheet(screen.get(), "cart"));
        QVERIFY(!saveScreen(screen.get(), "qr_guest_cart_sheet_390").isEmpty());
        QTRY_VERIFY(buttonIn(openSheet(screen.get(), "cart"), "sendOrder"));
        QPushButton *send = buttonIn(openSheet(screen.get(), "cart"), "sendOrder");
        QCOMPARE(send->text().replace("&&", "&"), QString("XÁC NHẬN & GỬI ĐƠN HÀNG"));
        QVERIFY(press(send));
        // The long limit leaves room for a retry and its timeout before the page gives up.
        QTRY_VERIFY_WITH_TIMEOUT(screen->sendUncertain(), 20000);
        QVERIFY(!screen->isSubmitting());
        // One row although no answer arrived: the order was stored, and a retry by the client did
        // not store it again.
        QCOMPARE(requests(), before + 1);
        QTRY_VERIFY(named<QWidget>(screen.get(), "uncertainBanner"));
        QCOMPARE(named<MaterialIconView>(named<QWidget>(screen.get(), "uncertainBanner"), "uncertainIcon")->name(), QString("wifi_off"));
        QCOMPARE(named<QLabel>(named<QWidget>(screen.get(), "uncertainBanner"), "uncertainText")->text(),
                 QString("Chưa rõ đơn đã được gửi hay chưa do mất kết nối. Bạn có thể bấm gửi lại — hệ thống sẽ không tạo đơn trùng."));
        QVERIFY(SnackBar::current(screen.get()));
        // The key must outlive the failed send. It is compared further down with the one stored in
        // the database.
        const std::optional<QString> key = screen->idempotencyKey();
        QVERIFY(key.has_value());
        QVERIFY(!saveScreen(screen.get(), "qr_guest_uncertain_390").isEmpty());
        // If the client sent just once, one drop is still waiting and would swallow the answer to
        // the resend. This bare post uses it up; the row counts below show that it stores no
        // order.
        if (m_proxy->dropped().size() - droppedBefore < 2) TestHttpClient(m_proxy->baseUrl()).postJson(kSubmitPath, {});

        // The resend carries the same key: the stored order answers, nothing new is written.
        QVERIFY(press(named<QPushButton>(screen.get(), "cartBar")));
        QTRY_VERIFY(openSheet(screen.get(), "cart"));
        QTRY_VERIFY(buttonIn(openSheet(screen.get(), "cart"), "sendOrder"));
        // Looked up again, since the sheet has been opened anew and the old pointer belongs to the
        // earlier one.
        send = buttonIn(openSheet(screen.get(), "cart"), "sendOrder");
        QCOMPARE(send->text(), QString("GỬI LẠI ĐƠN HÀNG"));
        QVERIFY(press(send));
        QTRY_VERIFY_WITH_TIMEOUT(screen->trackingToken().has_value(), 20000);
        // Still one row more than before the first send: the resend was answered from the stored
        // order.
        QCOMPARE(requests(), before + 1);
        // Finds the order by the token the guest received and compares its key, which ties the
        // tracking page to the first send.
        QCOMPARE(m_db->exec("SELECT idempotency_key FROM qr_requests WHERE tracking_token = $1", {*screen->trackingToken()})
                     .scalar().toString(), *key);
        // The token is kept under the channel's code, like the table, so it is there after the
        // page itself is gone.
        QCOMPARE(prefs.getString("qr_cust_token_" + m_tableCode), screen->trackingToken());
        QTRY_COMPARE(named<QLabel>(screen.get(), "phaseTitle")->text(), QString("Đã gửi, chờ quán xác nhận"));
        QCOMPARE(named<QLabel>(screen.get(), "orderTotal")->text(), QString("185.000\u00A0đ"));
        QVERIFY(screen->cartLines().isEmpty());
        QVERIFY(!saveScreen(screen.get(), "qr_guest_tracking_390").isEmpty());
        screen->resize(1024, 768);
        QVERIFY(!saveScreen(screen.get(), "qr_guest_tracking_1024").isEmpty());
    }

    void aDoublePressSendsOnce() {
        InMemoryPreferences prefs;
        // Stands for a guest who chose this table on an earlier visit.
        prefs.setString("qr_cust_table_" + m_tableCode, m_table);
        auto screen = page(m_tableCode, prefs, 1024);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 15000);
        QCOMPARE(screen->tableId(), std::optional<QString>(m_table));
        QVERIFY(!openSheet(screen.get(), "table"));  // the saved table needs no prompt
        QTRY_VERIFY(buttonIn(screen.get(), "cardPlus", "productId", m_tra));
        QVERIFY(press(buttonIn(screen.get(), "cardPlus", "productId", m_tra)));
        QTRY_COMPARE(screen->cartItemCount(), qint64(1));
        QVERIFY(!saveScreen(screen.get(), "qr_guest_menu_1024").isEmpty());
        QVERIFY(press(named<QPushButton>(screen.get(), "cartBar")));
        QTRY_VERIFY(openSheet(screen.get(), "cart"));
        QTRY_VERIFY(buttonIn(openSheet(screen.get(), "cart"), "sendOrder"));
        // The first click may delete the button. A QPointer then turns null, where a plain pointer
        // would be left dangling.
        QPointer<QPushButton> send = buttonIn(openSheet(screen.get(), "cart"), "sendOrder");
        QVERIFY(send);
        const int before = requests();
        // Clicked directly and not through press(), whose wait would handle events between the two
        // clicks and give the page time to change.
        QTest::mouseClick(send, Qt::LeftButton);
        if (send) QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(screen->trackingToken().has_value(), 20000);
        // Read after the token has arrived, when a second submit sent along with the first would
        // normally have left its row.
        QCOMPARE(requests(), before + 1);
    }

    void aCounterOrderShowsItsPickupCode() {
        InMemoryPreferences prefs;
        auto screen = page(m_counterCode, prefs, 390);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 15000);
        // A counter channel has no tables, so neither the table bar nor the prompt may appear.
        QVERIFY(!named<QWidget>(screen.get(), "tableBar"));
        QVERIFY(!openSheet(screen.get(), "table"));
        QTRY_VERIFY(buttonIn(screen.get(), "cardPlus", "productId", m_tra));
        QVERIFY(press(buttonIn(screen.get(), "cardPlus", "productId", m_tra)));
        QTRY_COMPARE(screen->cartItemCount(), qint64(1));
        // The card is drawn again after the first tap, so the plus button is awaited and looked up
        // a second time.
        QTRY_VERIFY(buttonIn(screen.get(), "cardPlus", "productId", m_tra));
        QVERIFY(press(buttonIn(screen.get(), "cardPlus", "productId", m_tra)));
        QTRY_COMPARE(screen->cartItemCount(), qint64(2));
        QCOMPARE(named<QLabel>(screen.get(), "cartBarLabel")->text(), QString("Xem giỏ hàng"));
        QVERIFY(press(named<QPushButton>(screen.get(), "cartBar")));
        QTRY_VERIFY(openSheet(screen.get(), "cart"));
        QTRY_VERIFY(buttonIn(openSheet(screen.get(), "cart"), "sendOrder"));
        QVERIFY(press(buttonIn(openSheet(screen.get(), "cart"), "sendOrder")));
        QTRY_VERIFY_WITH_TIMEOUT(screen->trackingToken().has_value(), 20000);
        QTRY_VERIFY(named<QLabel>(screen.get(), "pickupCode"));
        // Just the leading letter is checked, as the rest differs from order to order.
        QVERIFY(named<QLabel>(screen.get(), "pickupCode")->text().startsWith("Q"));
        // An order without a table must leave no table behind in the preferences.
        QVERIFY(prefs.getString("qr_cust_table_" + m_counterCode) == std::nullopt);
        QVERIFY(!saveScreen(screen.get(), "qr_guest_counter_pickup_390").isEmpty());
    }

    void anUnknownCodeShowsTheErrorView() {
        InMemoryPreferences prefs;
        // A code that belongs to no channel. Loading must still come to an end, with an error text
        // in place of a menu.
        auto screen = page(QStringLiteral("khongcomanay"), prefs, 390);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 15000);
        QCOMPARE(screen->error(), QString("Mã QR không hợp lệ hoặc đã bị vô hiệu hóa."));
        // The way out of the error view: the guest can try again without opening the link anew.
        QVERIFY(named<QPushButton>(screen.get(), "retryMenu"));
        QCOMPARE(named<MaterialIconView>(screen.get(), "errorIcon")->name(), QString("wifi_off"));
        QVERIFY(!saveScreen(screen.get(), "qr_guest_error_390").isEmpty());
    }

    void theInvalidLinkPage() {
        // Needs neither code, client nor preferences, so it is built on the stack without page(),
        // and the back end plays no part in it.
        CustomerQrInvalidLinkScreen screen;
        screen.resize(390, 700);
        QCOMPARE(named<QLabel>(&screen, "invalidTitle")->text(), QString("Liên kết gọi món không hợp lệ"));
        QCOMPARE(named<MaterialIconView>(&screen, "invalidIcon")->name(), QString("qr_code_2"));
        QVERIFY(!saveScreen(&screen, "qr_guest_invalid_link_390").isEmpty());
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestCustomerQrOrderScreen)
#include "test_customer_qr_order_screen.moc"
