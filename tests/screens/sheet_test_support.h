/*
 * Plays the part of the page that opens a store sheet, with its own world, navigator and success
 * counter. A test signs in an account without a store, scripts the server, opens a sheet over the
 * navigator with onSuccess as its callback, and then reads successes, the snack bar or the open
 * hosts. The sheets are looked up by the object name of their content.
 */
#pragma once

// Shared steps of the store sheets' and card's tests.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/providers/session_provider.h"
#include "core/theme/app_theme.h"
#include "screen_world.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/snack_bar.h"
#include "tests/support/widgets/save_screen.h"

namespace screentest {

// A page standing for the caller of a sheet (the store picker, the settings screen).
struct SheetHost {
    // Declared before host, whose initialiser takes the container from it. Members are destroyed
    // in reverse order, so the navigator goes before the world.
    ScreenWorld world;
    NavHost host{world.providers.get()};
    // Turns null once the page is deleted, so a test can tell whether the caller's page is still
    // there.
    QPointer<QWidget> page = new QLabel(QStringLiteral("Trang gọi"));
    int successes = 0;

    SheetHost() { host.push(page, QStringLiteral("/store_picker")); }

    // The signed-in account without a store, as registration leaves it.
    void signInWithoutStore(bool withOnboardingToken) {
        world.saveAccount(QStringLiteral("user-1"), QStringLiteral("+84901234567"), QStringLiteral("Lan"));
        SessionData s;
        s.userId = QStringLiteral("user-1");
        s.phone = QStringLiteral("+84901234567");
        s.displayName = QStringLiteral("Lan");
        world.sessionNotifier().setSession(s);
        if (withOnboardingToken)
            world.putSecret(QStringLiteral("pos_supabase_onboarding_jwt"), onboardingJwt(QStringLiteral("user-1")));
    }
    // Answers 201 with an empty array for each of the three tables.
    void acceptSeeding() {
        for (const char *table : {"finance_categories", "app_settings", "store_roles"})
            world.server->onJson(QStringLiteral("/supabase/rest/v1/") + QLatin1String(table), 201, QJsonArray());
    }
    // The callback holds a pointer to this object, so the SheetHost has to outlive the sheet that
    // may call it.
    std::function<void()> onSuccess() {
        return [this] { ++successes; };
    }
    // Returns the first open host whose content has this object name, or null.
    BottomSheetHost *openHost(const QString &objectName) {
        for (auto *h : BottomSheetHost::openHosts(&host.nav))
            if (h->content()->objectName() == objectName) return h;
        return nullptr;
    }
    void answerPrompt(const QString &password, const QString &button) {
        BottomSheetHost *h = openHost(QStringLiteral("mvPasswordPrompt"));
        QVERIFY(h);
        typeText(h->content()->findChild<LabeledTextField *>()->lineEdit(), password);
        // The button is matched by its exact text. With no match nothing is clicked and nothing
        // fails here, so the caller must check the outcome.
        for (auto *b : h->content()->findChildren<QPushButton *>())
            if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
    }
    SnackBar *snack() { return SnackBar::current(&host.nav); }
};

// Hidden labels are included too, since the search goes by parentage and not by visibility.
inline QStringList labelsOf(QWidget *w) {
    QStringList out;
    for (auto *l : w->findChildren<QLabel *>()) out << l->text();
    return out;
}

}  // namespace screentest
