/*
 * Sets up signed-in accounts, scripted answers and input steps for widget tests that open sheets
 * over a plain window. A test builds a ScreenWorld first, puts an account into it with signIn,
 * scripts the server's answers, and then opens its sheet over a Window, which borrows the world's
 * provider container. The input helpers act on widgets the test already holds, while the lookup
 * helpers take a widget and find the snack bar or the open sheets from it.
 */
#pragma once

// What the settings tab's widget tests share: the screens' world (scripted server, in-memory
// preferences and secrets, test clock), a window to open sheets over, and the paths of the
// account functions.

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "core/providers/container/provider_scope.h"
#include "core/services/session_data.h"
#include "core/providers/session_provider.h"
#include "core/services/store_membership.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/snack_bar.h"
#include "tests/screens/screen_world.h"
#include "tests/support/widgets/save_screen.h"

namespace settingstest {

using namespace screentest;

// Must stay above the paths built from it, because these constants are initialised in the order
// they are written.
inline const QString kRpc = QStringLiteral("/supabase/rest/v1/rpc/");
inline const QString kHasPin = kRpc + QStringLiteral("has_user_quick_pin_v4");
inline const QString kSetPin = kRpc + QStringLiteral("set_user_quick_pin_v4");
inline const QString kChangePassword = kRpc + QStringLiteral("change_user_password_v4");
inline const QString kRename = kRpc + QStringLiteral("update_my_display_name_v4");
inline const QString kAppSettings = QStringLiteral("/supabase/rest/v1/app_settings");

inline StoreMembership membership(const QString &id, const QString &name, const QString &code, const QString &role,
                                  bool owner = false) {
    return StoreMembership{id, name, code, role, owner};
}

// A signed-in account, saved in the preferences and put into the session.
inline SessionData signIn(ScreenWorld &world, const std::optional<StoreMembership> &store,
                          const QString &name = QStringLiteral("Lan Anh"),
                          const QString &phone = QStringLiteral("+84901234567")) {
    // The preferences and the session get the same id, phone and name, so code reading either
    // source sees one account.
    world.saveAccount(QStringLiteral("user-1"), phone, name);
    SessionData s;
    s.userId = QStringLiteral("user-1");
    s.phone = phone;
    s.displayName = name;
    if (store) {
        world.saveStore(*store);
        // withStore returns the extended session, so its result has to be assigned back. Without a
        // store the session stays store-less and no store is saved.
        s = s.withStore(*store);
    }
    world.sessionNotifier().setSession(s);
    return s;
}

// Both cases answer 200 with success true. An account without a PIN is told apart by has_quick_pin
// alone.
inline void answerPinStatus(ScreenWorld &world, bool has) {
    world.server->onJson(kHasPin, 200, QJsonObject{{"success", true}, {"has_quick_pin", has}});
}

// A phone-sized window in the world's provider scope that sheets and snack bars open over.
struct Window {
    // The window uses the world's container without owning it, so declare the world before the
    // window.
    explicit Window(ScreenWorld &world) {
        ProviderScope::attach(&widget, world.providers.get());
        loadTestFonts();
        widget.resize(420, 860);
        widget.setStyleSheet(QStringLiteral("background: #F5F1EB;"));
        widget.show();
    }
    QWidget widget;
};

inline void type(LabeledTextField *field, const QString &text) {
    field->lineEdit()->setFocus();
    typeText(field->lineEdit(), text);
}

// A failed check returns from this helper alone. The test is marked as failed, but its next lines
// may still run. A hidden button is reported by its object name.
inline void press(QAbstractButton *button) {
    QVERIFY(button);
    QVERIFY2(button->isVisible(), qPrintable(button->objectName()));
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

inline void pressEnter(LabeledTextField *field) { QTest::keyClick(field->lineEdit(), Qt::Key_Return); }

// Gives an empty string when no bar is shown, so a test that cares about the difference has to
// look for the bar itself.
inline QString snackText(QWidget *anyWidget) {
    SnackBar *bar = SnackBar::current(anyWidget);
    return bar ? bar->text() : QString();
}

inline int openSheets(QWidget *anyWidget) { return int(BottomSheetHost::openHosts(anyWidget).size()); }

// Takes the last open host as the top one. The result is null when no sheet is open and also when
// the top sheet is of another type.
template <class Sheet>
Sheet *topSheet(QWidget *anyWidget) {
    const auto hosts = BottomSheetHost::openHosts(anyWidget);
    return hosts.isEmpty() ? nullptr : qobject_cast<Sheet *>(hosts.last()->content());
}

}  // namespace settingstest
