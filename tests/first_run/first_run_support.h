#pragma once

// One installation of the application, started as main() starts it, against a real local back
// end: the root window on the system clock (the gateway issues tokens on it), in-memory
// preferences and protected storage, and helpers that press and type as a person does.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>
#include <functional>
#include <memory>

#include "shared/widgets/app_navigator.h"
#include "melvora_pos_app.h"
#include "screens/auth_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/labeled_text_field.h"
#include "tests/e2e/e2e_support.h"
#include "tests/screens/screen_world.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/widgets/save_screen.h"

namespace firstrun {

// Real network on loopback and real animations: generous, but bounded.
constexpr int kStepTimeoutMs = 20000;

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kStepTimeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

inline void press(QAbstractButton *button) {
    QVERIFY(button);
    QVERIFY2(button->isVisible(), qPrintable(button->objectName() + " " + button->text()));
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

inline void fill(LabeledTextField *field, const QString &text) {
    QVERIFY(field);
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    screentest::typeText(field->lineEdit(), text);
    QCOMPARE(field->text(), text);
}

struct Installation {
    std::unique_ptr<BackendFixture> backend;
    std::unique_ptr<PgSession> db;
    std::unique_ptr<AppDevice> device;
    std::unique_ptr<e2e::ScopedLogger> logger;
    std::unique_ptr<MelvoraPOSApp> root;

    QString init() {
        loadTestFonts();
        backend = std::make_unique<BackendFixture>();
        if (!backend->isReady()) return backend->error();
        db = std::make_unique<PgSession>(backend->conninfo());
        if (!db->isOpen()) return QStringLiteral("no database session");
        logger = std::make_unique<e2e::ScopedLogger>();
        device = std::make_unique<AppDevice>(*backend);
        device->start();
        root = std::make_unique<MelvoraPOSApp>(device->container());
        root->resize(1366, 728);
        root->show();
        return {};
    }
    void end() {
        root.reset();
        device.reset();
        logger.reset();
        db.reset();
        backend.reset();
    }

    AppNavigator *nav() const { return root->navigator(); }
    template <class Page>
    Page *page() const {
        return qobject_cast<Page *>(nav()->currentPage());
    }
    template <class Page>
    Page *waitForPage() const {
        waitUntil([this] { return page<Page>() != nullptr; });
        return page<Page>();
    }
    // The content of the topmost open sheet or dialog, when it is a `Content`.
    template <class Content>
    Content *topSheet() const {
        const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(root.get());
        return hosts.isEmpty() ? nullptr : qobject_cast<Content *>(hosts.last()->content());
    }
    QWidget *topSheetNamed(const QString &name) const {
        const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(root.get());
        return hosts.isEmpty() || hosts.last()->content()->objectName() != name ? nullptr : hosts.last()->content();
    }

    int accounts() const { return db->exec(QStringLiteral("SELECT count(*) FROM user_accounts")).scalar().toInt(); }
};

}  // namespace firstrun
