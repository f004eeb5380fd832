/*
 * Opens a password prompt, a join-success dialog or a password recovery sheet over a window of a
 * given size and measures what comes up. Each data row pairs a kind with a size, and the test body
 * runs once per row: it picks the opener by kind, lets the layout settle, then compares the
 * geometry of the one open host, its scroll area and its buttons. The theme goes in first, because
 * the sizes are judged under it.
 */
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "core/services/store_membership.h"
#include "screens/join_store_sheet.h"
#include "screens/password_recovery_tile.h"
#include "sheet_test_support.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/password_prompt.h"

using namespace screentest;

namespace {

// The scroll area a host shows its content in.
QScrollArea *scrollOf(BottomSheetHost *host) { return host->findChild<QScrollArea *>(); }

}  // namespace

// Dialogs and sheets over a laptop-sized window, with the application's theme: each takes the
// height its content needs, shows every button whole and needs no scroll bar.
class TestDialogFit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installTheme(); }

    void contentFitsItsHost_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("window");
        QTest::newRow("password prompt, 1366x768") << "prompt" << QSize(1366, 768);
        QTest::newRow("join success, 1366x768") << "join" << QSize(1366, 768);
        QTest::newRow("password recovery, 1366x768") << "recovery" << QSize(1366, 768);
        QTest::newRow("password prompt, phone") << "prompt" << QSize(420, 860);
        QTest::newRow("join success, phone") << "join" << QSize(420, 860);
        QTest::newRow("password recovery, phone") << "recovery" << QSize(420, 860);
    }
    void contentFitsItsHost() {
        QFETCH(QString, kind);
        QFETCH(QSize, window);
        SheetHost h;
        h.host.nav.resize(window);
        h.host.nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.host.nav));
        // The last branch takes every kind that is neither "prompt" nor "join", so a new kind in
        // the data rows needs a branch of its own here.
        if (kind == "prompt") {
            auto answer = promptPassword(h.page, QStringLiteral("Xác thực tạo Quán Gió Chiều Bên Sông"),
                                         QStringLiteral("Nhập mật khẩu để cấp POS JWT cho quán"), true);
        } else if (kind == "join") {
            showJoinSuccessDialog(h.page, StoreMembership{QStringLiteral("store-7"), QStringLiteral("Quán Mây"),
                                                          QStringLiteral("MV-AB12"), QStringLiteral("Phục vụ"), false});
        } else {
            showPasswordRecoverySheet(h.page);
        }
        settle();
        QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(&h.host.nav);
        QCOMPARE(hosts.size(), 1);
        BottomSheetHost *host = hosts.first();
        QScrollArea *scroll = scrollOf(host);
        QVERIFY(scroll);
        QWidget *content = host->content();
        QVERIFY2(!scroll->verticalScrollBar()->isVisible(),
                 qPrintable(QStringLiteral("content %1 high in %2").arg(content->height()).arg(scroll->viewport()->height())));
        QVERIFY(content->height() <= scroll->viewport()->height());
        // Every button whole, inside the window.
        const QRect shown(QPoint(), h.host.nav.size());
        for (QAbstractButton *b : content->findChildren<QAbstractButton *>()) {
            if (!b->isVisible()) continue;
            const QRect at(b->mapTo(&h.host.nav, QPoint()), b->size());
            QVERIFY2(shown.contains(at), qPrintable(b->text()));
            // The geometry alone does not show clipping by a parent. A button 40 px high of which
            // a scroll area shows 30 has a visible region 30 high, and the comparison fails.
            QCOMPARE(b->visibleRegion().boundingRect(), b->rect());
        }
        // Kind and width together keep the six pictures apart, for example dialog_fit_prompt_420.
        QVERIFY(!saveScreen(&h.host.nav, QStringLiteral("dialog_fit_%1_%2").arg(kind).arg(window.width())).isEmpty());
        host->dismiss();
        settle();
    }
};

QTEST_MAIN(TestDialogFit)
#include "test_dialog_fit.moc"
