/*
 * Sets up a store with its owner on a running back end, a signed-in device and a window, and
 * offers helpers to type, wait and query. start() builds the parts in the order they depend on
 * each other, and stop() takes the device side down in reverse. Product rows and stock checks go
 * over a direct database session, while the device works through the proxy, so a check does not
 * depend on the connection under test. Call start() first and go on only if it returns an empty
 * string.
 */
#pragma once

// The professional stock pages against the real local back end: one store with its owner, the
// device's requests going through the answer-losing proxy, and a phone-sized window to open
// the pages in.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <memory>

#include "core/clock/clock.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"
#include "tests/screens/screen_world.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

namespace khoprotest {

// Keeps the event loop running while it polls, so replies and timers get through. The condition is
// evaluated many times and must stand repeating; false means the time ran out.
inline bool eventually(const std::function<bool()> &condition, int timeoutMs = e2e::kTaskTimeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Replaces the field's text instead of adding to it: everything is selected and deleted before the
// keys are sent, so a prefilled value does not mix with the new one.
inline void typeInto(QLineEdit *edit, const QString &text) {
    settlePendingEvents();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    screentest::typeText(edit, text);
    settlePendingEvents();
}

// Gives a null string when no message is showing, so a comparison fails with a readable difference
// instead of a crash.
inline QString snackText(QWidget *w) {
    SnackBar *bar = SnackBar::current(w);
    return bar ? bar->text() : QString();
}

// The person waits for the message to go before pressing what it covers.
inline void waitOutSnack(QWidget *w) {
    // deleteLater only posts the deletion. Sending the posted DeferredDelete events carries it out
    // now, so the next look for a message cannot find this one.
    if (SnackBar *bar = SnackBar::current(w)) {
        bar->hide();
        bar->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    settlePendingEvents();
}

// Owns everything a page needs. Pages opened in the window use the device's container, so they
// have to be gone or closed before stop() resets the device.
class World {
public:
    // `wholeThroughProxy`: the device's every connection (its realtime socket and its token
    // requests too) goes through the proxy, so a restarted gateway cuts them all.
    QString start(bool wholeThroughProxy = false) {
        // Each failure below returns its reason as text; an empty string means the world is ready.
        installTheme();
        backend = std::make_unique<BackendFixture>();
        if (!backend->isReady()) return backend->error();
        // Goes to the database itself and not through the proxy.
        db = std::make_unique<PgSession>(backend->conninfo());
        PgFixture fixture(*db);
        owner = fixture.account(QStringLiteral("Chủ quán"));
        store = fixture.store(owner, QStringLiteral("Quán Kho CN"));
        if (!store.ok()) return QStringLiteral("no store");
        proxy = std::make_unique<ReplyDroppingProxy>(backend->port());
        if (!proxy->start()) return QStringLiteral("no proxy");
        // Works on the proxy by reference, so it has to be released before the proxy, as stop()
        // does.
        lost = std::make_unique<e2e::LostAnswers>(*proxy);
        if (wholeThroughProxy) {
            device = std::make_unique<AppDevice>(proxy->baseUrl(), backend->anonKey());
            device->start();
        } else {
            // The device is built on the back end's own address here, and only what it sends
            // through the ViaProxy given to start() takes the detour.
            device = std::make_unique<AppDevice>(*backend);
            device->start(std::make_shared<e2e::ViaProxy>(*proxy));
        }
        device->prefs->setString(QStringLiteral("auth_store_id"), store.id);
        // The task runs on the event loop, so done is polled. A reply that arrives without a true
        // "success" counts as a failure just like an error or a timeout.
        auto answer = startTask(device->jwt().requestPosJwt(owner.phone, owner.password, store.id));
        if (!eventually([&] { return answer->done; }) || answer->error ||
            !answer->value->value(QStringLiteral("success")).toBool())
            return QStringLiteral("no token");
        window.resize(480, 900);
        window.show();
        return {};
    }
    // Sheets are dismissed and their events settled while the device is still there. Then the
    // device goes before the proxy it talks through, and the back end goes last.
    void stop() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&window)) h->dismiss();
        settlePendingEvents();
        device.reset();
        lost.reset();
        proxy.reset();
        backend.reset();
    }

    // Quantities are passed as text and cast to numeric in the SQL, so they arrive exactly. A rate
    // of "1000" with the sub-unit "g" on a product in "kg" means 1,000 g to the kilogram.
    QString product(const QString &name, const QString &unit, const QString &stock, const QString &type = "ingredient",
                    const QString &rate = "0", const QString &subUnit = "", const QString &minStock = "0") const {
        return db
            ->exec("INSERT INTO products (store_id, name, unit, stock_qty, product_type, conversion_rate, conversion_unit, "
                   "min_stock) VALUES ($1, $2, $3, $4::numeric, $5, $6::numeric, $7, $8::numeric) RETURNING id",
                   {store.id, name, unit, stock, type, rate, subUnit, minStock})
            .scalar()
            .toString();
    }
    // Cast to three decimals, so results compare as fixed text such as "2.500".
    QString stockOf(const QString &id) const {
        return db->exec("SELECT stock_qty::numeric(14,3)::text FROM products WHERE id = $1", {id}).scalar().toString();
    }
    int scalarInt(const QString &sql, const QStringList &params) const {
        QVariantList values;
        for (const QString &p : params) values << p;
        return db->exec(sql, values).scalar().toInt();
    }
    int movements(const QString &productId, const QString &reason) const {
        return scalarInt("SELECT count(*) FROM stock_movements WHERE product_id = $1 AND reason = $2", {productId, reason});
    }

    // The page as the header opens it: full size over the window.
    template <typename Page>
    QPointer<Page> open() {
        // The window owns the page. The QPointer handed back turns null when the page deletes
        // itself, which lets a test see that it has closed.
        auto *page = new Page(device->container(), &window);
        page->setGeometry(window.rect());
        page->show();
        settlePendingEvents();
        return page;
    }

    // Members are destroyed from the last to the first: the window and its pages go before the
    // device, and the device before the proxy and the back end.
    std::unique_ptr<BackendFixture> backend;
    std::unique_ptr<PgSession> db;
    std::unique_ptr<ReplyDroppingProxy> proxy;
    std::unique_ptr<e2e::LostAnswers> lost;
    std::unique_ptr<AppDevice> device;
    PgFixture::Account owner;
    PgFixture::Store store;
    QWidget window;
};

}  // namespace khoprotest
