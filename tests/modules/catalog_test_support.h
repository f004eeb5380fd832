#pragma once

// The product sheets against the real local back end: one store with its owner and a waiter
// (no stock module), each with a client of their own token, the application's client carrying
// the owner's, a window to open sheets over, and the steps a person takes (typing, tapping).

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "core/repositories/core_product_repository.h"
#include "core/services/qt_http_client.h"
#include "core/providers/session_provider.h"
#include "core/theme/app_theme.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/session/app_device.h"
#include "tests/screens/screen_world.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/widgets/save_screen.h"

namespace catalogtest {

using ::AppDevice;

// Touch feedback as the sheets asked for it, while this recorder lives.
class RecordingHaptics {
public:
    RecordingHaptics() {
        Haptics::setListenerForTests([this](HapticFeedback kind) { kinds << kind; });
    }
    ~RecordingHaptics() { Haptics::setListenerForTests({}); }
    RecordingHaptics(const RecordingHaptics &) = delete;
    RecordingHaptics &operator=(const RecordingHaptics &) = delete;
    QList<HapticFeedback> kinds;
};

using screentest::settle;
using screentest::typeText;

inline void replaceText(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeText(edit, text);
}

// A tap where a person's finger lands: widgets added a moment ago are shown first, and a check
// box is tapped on its box (its label may be narrower than the row).
inline void tap(QAbstractButton *button) {
    QVERIFY2(button, "no such button");
    QPointer<QAbstractButton> alive(button);
    settle();
    QVERIFY2(alive, "the button was replaced before the tap");
    QVERIFY2(button->isVisible(), qPrintable("not shown: " + button->objectName() + " " + button->text()));
    const QPoint at = qobject_cast<QCheckBox *>(button) ? QPoint(8, button->height() / 2) : button->rect().center();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

// The shown widget named `name` inside `parent` (rows being replaced are hidden first), or nullptr.
template <typename T>
T *visibleChild(QWidget *parent, const QString &name) {
    T *found = nullptr;
    for (T *c : parent->findChildren<T *>(name))
        if (c->isVisible()) found = c;
    return found;
}

// Taps the shown button named `name` inside `parent`, looked up once pending redraws are done
// (lists rebuild their rows after every reload).
template <typename T = QAbstractButton>
void tapChild(QWidget *parent, const QString &name) {
    settle();
    tap(visibleChild<T>(parent, name));
}

// Waits for a condition that real network round trips make true (bounded).
inline bool eventually(const std::function<bool()> &condition, int timeoutMs = e2e::kTaskTimeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// The calendar of the open date picker over `window`, none while none is open.
inline QCalendarWidget *openCalendar(QWidget *window) {
    settlePendingEvents();
    for (BottomSheetHost *host : BottomSheetHost::openHosts(window))
        if (host->content()->objectName() == QLatin1String("datePicker"))
            return host->content()->findChild<QCalendarWidget *>("datePickerCalendar");
    return nullptr;
}

// The shown button of the open date picker that reads `text` ("Chọn", "Hủy"), or nullptr.
inline QPushButton *pickerButton(QWidget *window, const QString &text) {
    for (BottomSheetHost *host : BottomSheetHost::openHosts(window))
        if (host->content()->objectName() == QLatin1String("datePicker"))
            for (QPushButton *b : host->content()->findChildren<QPushButton *>())
                if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

struct Person {
    PgFixture::Account account;
    QString jwt;
    std::shared_ptr<SupabaseClient> client;
};

class CatalogWorld {
public:
    // Empty on success, else what failed.
    QString start();
    void stop();

    // A product straight into the table (the sheets' own reads then find it).
    QString insertProduct(const QString &name, const QString &columns = {}, const QString &values = {}) const;

    // From now on the application's client carries this member's token and the session names
    // them, so the screens' rights follow that member. Empty on success, else what failed.
    QString actAs(const PgFixture::Account &account, const QString &displayName, const QString &role);

    std::optional<ProductModel> product(const QString &id);

    // The gateway's own settings, given before start().
    BackendFixture::Options backendOptions;
    std::unique_ptr<BackendFixture> backend;
    std::unique_ptr<PgSession> db;
    std::unique_ptr<PgFixture> fixture;
    std::unique_ptr<AppDevice> device;
    PgFixture::Store store;
    Person owner;
    Person waiter;
    std::shared_ptr<CoreProductRepository> products;
    HttpClientPtr plainHttp = std::make_shared<QtHttpClient>();
    QWidget window;

private:
    QString signIn(Person &p);
};

// The shown full page of type T over the window (pages being closed are hidden first), or nullptr.
template <typename T>
T *shownPage(QWidget *window) {
    settle();
    for (T *p : window->findChildren<T *>())
        if (p->isVisible()) return p;
    return nullptr;
}

// The open sheet over the window whose object name is `name`, or nullptr.
template <typename T>
T *openSheet(QWidget *window, const QString &name) {
    for (BottomSheetHost *h : BottomSheetHost::openHosts(window))
        if (h->content()->objectName() == name) return qobject_cast<T *>(h->content());
    return nullptr;
}

// The frame of each sheet's test class: the world started once, every sheet closed after each
// test. `prepare` adds what a class needs on top (its products).
class CatalogTestCase : public QObject {
    Q_OBJECT

protected:
    virtual void prepare() {}
    CatalogWorld m_world;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
};

}  // namespace catalogtest

// main() of a widget test against the local back end: skipped without a test cluster.
#define MELVORA_CATALOG_TEST_MAIN(TestObject)           \
    int main(int argc, char **argv) {                   \
        BackendFixture::skipUnlessServerConfigured();   \
        QApplication app(argc, argv);                   \
        TestObject tc;                                  \
        QTEST_SET_MAIN_SOURCE_PATH                      \
        return QTest::qExec(&tc, argc, argv);           \
    }
