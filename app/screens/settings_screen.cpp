/*
 * Builds the settings tab once and then refreshes it from two watched values, the session and the
 * shop name: the view's callback settles m_shopName and hands over to apply(). The account and
 * store actions are coroutines that open a dialog or sheet, await its answer, call a service and
 * then update the session notifier or invalidate a provider, so their results come back to the
 * widgets through the same view. The screen can go away during such a wait, so code that needs it
 * afterwards checks a guard or a weak pointer first, and providers needed beyond that point are
 * taken from the screen beforehand.
 */
#include "screens/settings_screen.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/providers/container/provider_view.h"
#include "core/repositories/app_settings_repository.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/services/user_auth_service.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/app_navigator.h"
#include "screens/create_store_sheet.h"
#include "screens/bug_report_screen.h"
#include "screens/change_password_sheet.h"
#include "screens/password_recovery_tile.h"
#include "screens/quick_pin_sheet.h"
#include "screens/settings_cards.h"
#include "screens/settings_edit_shop_sheet.h"
#include "screens/settings_store_switcher.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace settings_ui;
using namespace std::chrono_literals;

namespace {

// Header heights in pixels: the full one at the top of the page and the pinned one, reached after
// 112 - 60 = 52 pixels of scrolling.
constexpr int kHeaderMax = 112;
constexpr int kHeaderMin = 60;
constexpr int kColumnMax = 720;
constexpr int kNameLimit = 50;
const QString kDefaultShopName = AppSettingsRepository::defaultShopName();

// The rename dialog: the trimmed text on "Lưu" (or Enter), nullopt otherwise.
QCoro::Task<std::optional<QString>> promptDisplayName(QWidget *context, QString current) {
    auto *panel = new DialogPanel(QStringLiteral("Tên hiển thị"));
    panel->setObjectName(QStringLiteral("mvDisplayNameDialog"));
    auto *edit = new QLineEdit(panel);
    edit->setObjectName(QStringLiteral("mvDisplayNameEdit"));
    edit->setMaxLength(kNameLimit);
    edit->setText(current);
    edit->setPlaceholderText(QStringLiteral("Ví dụ: Nguyễn Văn An"));
    edit->setMinimumHeight(48);
    QFont ef = edit->font();
    ef.setPixelSize(TextSize::bodyLarge);
    edit->setFont(ef);
    edit->setStyleSheet(QStringLiteral("QLineEdit#mvDisplayNameEdit { background: " THEME_FIELD_FILL_LIGHT "; color: " THEME_ON_SURFACE ";"
                                       " border: 1px solid " THEME_BORDER "; border-radius: 12px; padding: 0 12px; }"
                                       "QLineEdit#mvDisplayNameEdit:focus { border: 2px solid " THEME_ACCENT "; }"));
    panel->body()->addWidget(edit);
    auto *under = new QHBoxLayout;
    under->setSpacing(12);
    auto *help = label(QStringLiteral("Tên này hiện trên bill, ca làm và các màn hình của quán."), 12, false, Palette::textMutedSettings, panel);
    help->setMaximumHeight(2 * help->fontMetrics().lineSpacing() + 2);
    under->addWidget(help, 1);
    auto *counter = label(QString(), 12, false, Palette::textMutedSettings, panel, false);
    counter->setObjectName(QStringLiteral("mvDisplayNameCounter"));
    // Shows the used length against the limit, "13/50" for a name of 13 characters. The counter
    // label is the context of the connection below, so the link ends with it.
    auto count = [edit, counter] { counter->setText(QStringLiteral("%1/%2").arg(edit->text().size()).arg(kNameLimit)); };
    // Called once by hand: the text was set before textChanged was connected, so the first count
    // would otherwise stay blank.
    count();
    QObject::connect(edit, &QLineEdit::textChanged, counter, count);
    under->addWidget(counter, 0, Qt::AlignTop);
    panel->body()->addLayout(under);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *save = panel->addAction(QStringLiteral("Lưu"), DialogPanel::ActionStyle::Filled);
    save->setObjectName(QStringLiteral("mvDisplayNameSave"));

    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    // The handlers hold the host weakly and also use it as their context, so a click or Enter that
    // comes once it is deleted does nothing.
    QPointer<BottomSheetHost> host = BottomSheetHost::open(context, panel, options);
    auto saveNow = [host, edit] {
        if (host) host->finish(edit->text().trimmed());
    };
    QObject::connect(cancel, &QPushButton::clicked, host, [host] {
        if (host) host->dismiss();
    });
    QObject::connect(save, &QPushButton::clicked, host, saveNow);
    QObject::connect(edit, &QLineEdit::returnPressed, host, saveNow);
    edit->setFocus();
    edit->selectAll();

    const QVariant result = co_await host->result();
    // An invalid variant means that no name was handed in. An empty QString is still a valid
    // variant, so "Lưu" on a blank field returns "" and not nullopt; editDisplayName() drops that
    // case itself.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}

// True only when the confirm button finished the dialog with true. Closing it without a result
// leaves an invalid variant, which counts as staying signed in.
QCoro::Task<bool> askSignOut(QWidget *context) {
    auto *panel = new DialogPanel(QStringLiteral("Đăng xuất?"));
    panel->setObjectName(QStringLiteral("mvSignOutDialog"));
    panel->addParagraph(QStringLiteral("Bạn sẽ cần đăng nhập lại để vào app."));
    QPushButton *cancel = panel->addAction(QStringLiteral("Huỷ"));
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: " THEME_PRINTER_LABEL_TEXT "; border: none;"
                                         " min-height: 40px; padding: 0 14px; font-weight: bold; }"));
    QPushButton *confirm = panel->addAction(QStringLiteral("Đăng xuất"), DialogPanel::ActionStyle::Filled);
    confirm->setObjectName(QStringLiteral("mvSignOutConfirm"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none;"
                                          " border-radius: 20px; min-height: 40px; padding: 0 20px; }")
                               .arg(Palette::errorBright.name()));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(context, panel, options);
    QObject::connect(cancel, &QPushButton::clicked, host, [host] {
        if (host) host->dismiss();
    });
    QObject::connect(confirm, &QPushButton::clicked, host, [host] {
        if (host) host->finish(true);
    });
    const QVariant result = co_await host->result();
    co_return result.isValid() && result.toBool();
}

// A bordered white card around rows that draw no border of their own.
QFrame *borderedCard(const QString &name, QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 14px; }")
                            .arg(name, Palette::counterDivider.name()));
    auto *column = new QVBoxLayout(card);
    // One pixel on each side keeps the rows from painting over the border, which is one pixel
    // wide.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    return card;
}

// Without a store the repository writes nothing; that must not read as saved.
QCoro::Task<> saveShopName(ProviderContainer *container, QString name) {
    const std::optional<SessionData> session = container->read(sessionProvider);
    if (!session || !session->storeId) {
        throw AppException(QStringLiteral("chưa có quán. Hãy tạo hoặc kết nối quán trước."));
    }
    // The shared pointer is held across the await, so the repository lives until the write is done
    // even if its provider is rebuilt meanwhile.
    const std::shared_ptr<AppSettingsRepository> repository = container->read(settingsRepositoryProvider);
    const QString key = QStringLiteral("shop_name");
    co_await repository->set(key, name);
    // Only after the write: the name is then read again from the store, and the screen's view
    // picks it up. Invalidating earlier could bring back the old name.
    container->invalidate(shopNameProvider);
}

}  // namespace

// The widgets are made first, then the signals are connected, and the view comes last, because its
// callback goes through apply(), which writes to the cards and tiles without checking for null.
SettingsScreen::SettingsScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_shopName(kDefaultShopName) {
    ProviderScope::attach(this, container);
    setObjectName(QStringLiteral("mvSettingsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#mvSettingsScreen { background: %1; }").arg(Palette::fillWarm.name()));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The header shrinks to a pinned bar as the page scrolls.
    m_header = new QFrame(this);
    m_header->setObjectName(QStringLiteral("mvSettingsHeader"));
    m_header->setStyleSheet(QStringLiteral("QFrame#mvSettingsHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                           " stop:0 " THEME_INK_BAND_END ", stop:1 " THEME_PRIMARY "); }"));
    m_header->setFixedHeight(kHeaderMax);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(20, 0, 20, 12);
    m_headerTitle = label(QStringLiteral("Cài đặt hệ thống"), 26, true, Qt::white, m_header, false);
    m_headerTitle->setObjectName(QStringLiteral("mvSettingsTitle"));
    headerRow->addWidget(m_headerTitle, 1, Qt::AlignBottom | Qt::AlignLeft);
    outer->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setObjectName(QStringLiteral("mvSettingsViewport"));
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"
                                           "QWidget#mvSettingsViewport { background: %1; }")
                                .arg(Palette::fillWarm.name()));
    auto *page = new QWidget;
    // The page joins the screen only at the end; the tiles made on it look for their scope now.
    ProviderScope::attach(page, container);
    page->setObjectName(QStringLiteral("mvSettingsPage"));
    page->setStyleSheet(QStringLiteral("QWidget#mvSettingsPage { background: %1; }").arg(Palette::fillWarm.name()));
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 24);
    auto *columnBox = new QWidget(page);
    columnBox->setMaximumWidth(kColumnMax);
    // The stretches of 1 : 100 : 1 give the column nearly the full width until it meets its
    // maximum, and from there on the sides share the rest. With 968 pixels inside the margins the
    // column takes 720 and each side 124.
    centre->addStretch(1);
    centre->addWidget(columnBox, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(columnBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_cards = new QVBoxLayout;
    m_cards->setSpacing(12);
    m_shopCard = new ShopInfoCard(columnBox);
    m_cards->addWidget(m_shopCard);
    m_noStore = new NoStoreCard(columnBox);
    m_cards->addWidget(m_noStore);
    column->addLayout(m_cards);
    column->addSpacing(12);

    column->addWidget(new SectionHeader(QStringLiteral("shield"), QStringLiteral("Bảo mật tài khoản"), Palette::primary, columnBox));
    // Made without a subtitle: apply() fills in the name or "Chưa đặt tên". The account row below
    // gets its texts the same way.
    m_displayName = new SettingsTile(QStringLiteral("badge"), QStringLiteral("Tên hiển thị"), QString(), Palette::accent, columnBox);
    m_displayName->setObjectName(QStringLiteral("mvDisplayNameTile"));
    m_displayName->setTrailingIcon(QStringLiteral("edit"));
    column->addWidget(m_displayName);
    m_quickPin = new QuickPinTile(columnBox);
    column->addWidget(m_quickPin);
    m_changePassword = new ChangePasswordTile(columnBox);
    column->addWidget(m_changePassword);
    QFrame *recoveryCard = borderedCard(QStringLiteral("mvRecoveryCardFrame"), columnBox);
    m_recovery = new PasswordRecoveryTile(recoveryCard);
    recoveryCard->layout()->addWidget(m_recovery);
    column->addWidget(recoveryCard);
    column->addSpacing(12);

    column->addWidget(new SectionHeader(QStringLiteral("support_agent"), QStringLiteral("Hỗ trợ kỹ thuật & Tài khoản"), Palette::primary,
                                        columnBox));
    m_feedback = new SettingsTile(QStringLiteral("report"), QStringLiteral("Gửi phản hồi"),
                                  QStringLiteral("Báo lỗi & tự động đính kèm nhật ký kỹ thuật"), Palette::infoBlue, columnBox);
    m_feedback->setObjectName(QStringLiteral("mvFeedbackTile"));
    column->addWidget(m_feedback);

    QFrame *accountCard = borderedCard(QStringLiteral("mvAccountCard"), columnBox);
    m_account = new SettingsTile(QStringLiteral("person"), QStringLiteral("Người dùng"), QString(), Palette::primary, accountCard);
    m_account->setObjectName(QStringLiteral("mvAccountRow"));
    m_account->setBordered(false);
    m_account->hideTrailingIcon();
    // The account row only shows who is signed in: no click is connected to it, so it drops the
    // arrow icon and the clickable look.
    m_account->setCursor(Qt::ArrowCursor);
    accountCard->layout()->addWidget(m_account);
    auto *divider = new QFrame(accountCard);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Palette::counterDivider.name()));
    accountCard->layout()->addWidget(divider);
    m_logout = new SettingsTile(QStringLiteral("logout"), QStringLiteral("Đăng xuất"),
                                QStringLiteral("Quay về màn hình đăng nhập"), Palette::errorBright, accountCard);
    m_logout->setObjectName(QStringLiteral("mvLogoutRow"));
    m_logout->setTitle(QStringLiteral("Đăng xuất"), Palette::errorBright);
    m_logout->setBordered(false);
    accountCard->layout()->addWidget(m_logout);
    column->addWidget(accountCard);
    column->addSpacing(16);
    column->addWidget(buildFooter());
    column->addStretch(1);

    m_scroll->setWidget(page);
    outer->addWidget(m_scroll, 1);

    // Follows the scroll position: at 0 the header is 112 high, at 26 it is 86, and from 52 on it
    // stays at 60. The title size moves with it between displaySmall and headlineSmall, half way
    // at 86. The multiplication comes before the division because (height - 60) / 52 in integers
    // would be 0 until the header is fully open.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const int height = qMax(kHeaderMin, kHeaderMax - value);
        m_header->setFixedHeight(height);
        QFont f = m_headerTitle->font();
        f.setPixelSize(TextSize::headlineSmall + (TextSize::displaySmall - TextSize::headlineSmall) * (height - kHeaderMin) / (kHeaderMax - kHeaderMin));
        m_headerTitle->setFont(f);
    });
    // The coroutines are called from lambdas that drop the returned task; a QCoro task runs from
    // the call on and needs no one to hold it.
    connect(m_shopCard, &ShopInfoCard::switchRequested, this, [this] { showStorePicker(); });
    connect(m_shopCard, &ShopInfoCard::editRequested, this, [this] { openEditShop(m_shopName); });
    connect(m_displayName, &QAbstractButton::clicked, this, [this] {
        // The session is read at the click and not kept from the construction, so the dialog
        // starts from the name in use now.
        const auto &session = m_container.read(sessionProvider);
        editDisplayName(session ? session->displayName : QString());
    });
    connect(m_feedback, &QAbstractButton::clicked, this, &SettingsScreen::openBugReport);
    connect(m_logout, &QAbstractButton::clicked, this, [this] { confirmLogout(); });

    m_view = std::make_unique<ProviderView>([this](Ref &ref) {
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        const std::optional<QString> store = session ? session->storeId : std::nullopt;
        // On a change of store the old name is dropped at once and the default stands in until a
        // name has been read. The first run without a store changes nothing, since both sides are
        // nullopt and m_shopName already holds the default.
        if (store != m_shopNameStore) {
            m_shopNameStore = store;
            m_shopName = kDefaultShopName;
        }
        // While the name is read again (or the read failed) the earlier one of this store stays.
        const AsyncValue<QString> &shop = ref.watch(shopNameProvider);
        if (shop.hasValue()) m_shopName = shop.value();
        apply(session);
    }, m_container);
}

// Defined here because unique_ptr needs the complete ProviderView to delete it. m_view is the last
// member and so is destroyed first, before m_shopName and before QWidget deletes the child widgets
// its callback writes to.
SettingsScreen::~SettingsScreen() = default;

// Version "2.1" with the property buildNumber "45" gives "Phiên bản 2.1 • Build 45"; without a
// build number the part from the dot on is left out. A missing application object leaves the
// version empty, so the early return also keeps app->property() from a null pointer.
QString SettingsScreen::versionString() {
    const QCoreApplication *app = QCoreApplication::instance();
    const QString version = app ? QCoreApplication::applicationVersion().trimmed() : QString();
    if (version.isEmpty()) return QStringLiteral("Phiên bản 1.0.0");
    const QString build = app->property("buildNumber").toString().trimmed();
    return QStringLiteral("Phiên bản ") + version + (build.isEmpty() ? QString() : QStringLiteral(" • Build ") + build);
}

QString SettingsScreen::footerText() const { return m_footer->text(); }

QWidget *SettingsScreen::buildFooter() {
    // Created without a parent; adding it to the column's layout gives it one.
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("mvSettingsFooter"));
    card->setStyleSheet(QStringLiteral("QFrame#mvSettingsFooter { background: %1; border: none; border-radius: 14px; }")
                            .arg(cssRgba(Palette::primary, 0.05)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    m_footer = label(versionString(), 12, false, Palette::textMutedSettings, card);
    m_footer->setObjectName(QStringLiteral("mvSettingsVersion"));
    m_footer->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_footer);
    return card;
}

// Brings the widgets in line with the session and m_shopName, which the caller must have settled
// before. It may run any number of times: the code card is kept while its code is unchanged, and
// of that card and the no-store card just one is visible. Without a session the no-store card and
// the placeholder texts appear.
void SettingsScreen::apply(const std::optional<SessionData> &session) {
    m_shopCard->setContent(session, m_shopName);

    const QString code = session ? session->storeCode.value_or(QString()) : QString();
    // A replaced card goes later: this may run from inside one of its own events.
    auto dropCodeCard = [this] {
        if (!m_codeCard) return;
        m_codeCard->hide();
        m_codeCard->deleteLater();
        m_codeCard = nullptr;
    };
    if (code.isEmpty()) {
        dropCodeCard();
        m_noStore->show();
    } else {
        // A StoreCodeCard gets its code in the constructor, so another code needs another card.
        if (!m_codeCard || m_codeCard->storeCode() != code) {
            dropCodeCard();
            m_codeCard = new StoreCodeCard(code, m_shopCard->parentWidget());
            // Index 1 is the place right under the shop card. A dropped card may still sit in the
            // layout until its deferred deletion, but it is hidden and merely moves one place
            // down.
            m_cards->insertWidget(1, m_codeCard);
        }
        m_noStore->hide();
    }

    const QString name = session ? session->displayName : QString();
    m_displayName->setSubtitle(name.isEmpty() ? QStringLiteral("Chưa đặt tên") : name);
    m_account->setTitle(session ? session->displayName : QStringLiteral("Người dùng"));
    m_account->setSubtitle(session ? session->phone : QString());
}

void SettingsScreen::openEditShop(const QString &currentName) {
    ProviderContainer *container = &m_container;
    // Captures the container and not the screen, as the sheet keeps this action and may run it at
    // a later time. The new name returns by way of shopNameProvider, not from here.
    showEditShopSheet(this, currentName, [container](QString name) { return saveShopName(container, std::move(name)); });
}

// Loads the user's stores behind a progress card, then opens the switcher and leaves the answer to
// runSwitcher(). Without a session nothing opens.
QCoro::Task<> SettingsScreen::showStorePicker() {
    const AwaitGuard guard(this);
    // A copy, because the user and store ids are needed after the await, when the provider may
    // hold another session.
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    if (!session) co_return;
    UserAuthService &auth = appServices(m_container).userAuth();

    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    // Neither a click beside the card nor Escape closes it, so the user can't open a second picker
    // while the list loads.
    options.dismissOnBackdrop = false;
    options.dismissOnEscape = false;
    options.dialogWidth = 96;
    QPointer<BottomSheetHost> progress = BottomSheetHost::open(this, new ProgressCard, options);

    QList<StoreMembership> stores;
    // The failure is kept instead of handled in the catch block, so that success and failure both
    // pass the closing of the progress card.
    std::exception_ptr failure;
    try {
        stores = co_await auth.getUserStores(session->userId);
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed in any case: left open it would block the whole window.
    if (progress) progress->dismiss();
    if (!guard) co_return;
    if (failure) {
        showSnack(this, errorText(failure, ErrorForm::Message, QString()), SnackTone::Error);
        co_return;
    }
    if (stores.isEmpty()) {
        showSnack(this, QStringLiteral("Không tìm thấy danh sách quán nào."), SnackTone::Normal, 4s);
        co_return;
    }
    const QString currentId = session->storeId.value_or(QString());
    BottomSheetHost *host = BottomSheetHost::open(this, new StoreSwitcherSheet(stores, currentId));
    // The same list goes to the sheet and to runSwitcher(), because the sheet answers with a
    // position in it.
    runSwitcher(host, stores, currentId);
}

// Waits for the switcher's answer, which is either the create marker as a string or the index of a
// store as an int; other answers end it. A switch then needs the password, the service's consent
// and the update of the session, in this order, so a refused password leaves the session as it
// was.
QCoro::Task<> SettingsScreen::runSwitcher(BottomSheetHost *host, QList<StoreMembership> stores, QString currentStoreId) {
    // For the callback of the create sheet, which can run after this coroutine and its guard have
    // ended.
    QPointer<SettingsScreen> self(this);
    const AwaitGuard guard(this);
    // Taken while the screen is known to exist: the last steps use the container even when the
    // screen has gone.
    ProviderContainer &providers = m_container;
    UserAuthService &auth = appServices(providers).userAuth();
    const QVariant choice = co_await host->result();
    if (!guard || !choice.isValid()) co_return;

    if (choice.typeId() == QMetaType::QString && choice.toString() == StoreSwitcherSheet::kCreateResult) {
        ProviderContainer *container = &providers;
        showCreateStoreSheet(this, [self, container] {
            container->invalidate(userActionPermsProvider);
            if (self) {
                showSnack(self, QStringLiteral("Đã tạo cửa hàng mới và chuyển sang quán đó."), SnackTone::Success, 4s);
            }
        });
        co_return;
    }
    const int index = choice.toInt();
    // The type is tested besides the range because toInt() gives 0 for a text that is no number,
    // which would pick the first store. With three stores the indexes 0 to 2 pass.
    if (choice.typeId() != QMetaType::Int || index < 0 || index >= stores.size()) co_return;
    const StoreMembership membership = stores.at(index);
    // Choosing the store already in use asks for no password and changes nothing.
    if (membership.storeId == currentStoreId) co_return;

    const QString title = QStringLiteral("Xác thực chuyển sang ") + membership.storeName;
    const QString fieldLabel = QStringLiteral("Nhập mật khẩu tài khoản");
    const std::optional<QString> password =
        co_await askPassword(this, title,
                             fieldLabel);
    // A cancelled prompt and an empty password both end the switch without a call to the service.
    if (!password || password->isEmpty()) co_return;
    // The phone number comes from the session the service has saved, read at this moment; without
    // one, selectStore() gets nullopt.
    const std::optional<SessionData> saved = co_await auth.getCurrentSession();
    const std::optional<QString> phone = saved ? std::optional<QString>(saved->phone) : std::nullopt;
    const bool switched = co_await auth.selectStore(membership, *password, phone);
    if (!switched) {
        if (guard) {
            showSnack(this, QStringLiteral("Xác thực đổi quán thất bại. Vui lòng kiểm tra mật khẩu."), SnackTone::Error,
                      4s);
        }
        co_return;
    }
    // The session follows the switch even when the screen has gone meanwhile.
    co_await providers.notifier(sessionProvider).updateStore(membership);
    // The permissions were read for the former store, so they are read again, and only after the
    // session names the new one.
    providers.invalidate(userActionPermsProvider);
    if (!guard) co_return;
    showSnack(this,
              QStringLiteral("Đã chuyển sang làm việc tại \"") + membership.storeName + QStringLiteral("\" (") +
                  membership.storeCode + QStringLiteral(")"),
              SnackTone::Success, 4s, QStringLiteral("swap_horiz"));
}

// Asks for a new name and sends it only if it is neither empty nor equal to the current one. The
// dialog trims its text, so "An " typed over "An" sends nothing.
QCoro::Task<> SettingsScreen::editDisplayName(QString currentName) {
    // Reported where the screen was, even if it has gone by then.
    QPointer<QWidget> snackHost = window();
    ProviderContainer &providers = m_container;
    UserAuthService &auth = appServices(providers).userAuth();
    const std::optional<QString> typed = co_await promptDisplayName(this, currentName);
    if (!typed || typed->isEmpty() || *typed == currentName) co_return;
    const QJsonObject answer = co_await auth.updateDisplayName(*typed);
    // Only a JSON true counts. A missing field or the text "true" is taken as a failure, and the
    // session keeps its name.
    const bool renamed = answer.value(QStringLiteral("success")) == QJsonValue(true);
    if (renamed) {
        // The session takes the name from the answer and not the typed one, so the screen shows
        // what the service reports.
        providers.notifier(sessionProvider).updateDisplayName(
            answer.value(QStringLiteral("display_name")).toString());
    }
    if (snackHost) {
        showSnack(snackHost, answer.value(QStringLiteral("message")).toString(),
                  renamed ? SnackTone::Normal : SnackTone::Error);
    }
}

// Asks first, then clears the session, and leaves for the sign-in page only if that succeeded.
// After a failure the screen stays and shows the reason.
QCoro::Task<> SettingsScreen::confirmLogout() {
    const AwaitGuard guard(this);
    const bool confirmed = co_await askSignOut(this);
    if (!guard || !confirmed) co_return;
    std::exception_ptr failure;
    try {
        co_await m_container.notifier(sessionProvider).clear();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard) co_return;
    if (failure) {
        showSnack(this, errorText(failure, ErrorForm::Message, QString()) + QStringLiteral(" Hãy chụp lại báo chủ app."), SnackTone::Error);
        co_return;
    }
    if (AppNavigator *nav = AppNavigator::of(this)) {
        // The predicate says no to every route, so none is kept beneath the sign-in page and going
        // back can't lead into the former session's screens.
        nav->pushNamedAndRemoveUntil(QStringLiteral("/auth"), [](const QString &) { return false; });
    }
}

void SettingsScreen::openBugReport() {
    AppNavigator *nav = AppNavigator::of(this);
    // Tested before the page is created, since a page without a navigator to take it would be left
    // with no owner.
    if (!nav) return;
    nav->pushPage(new BugReportScreen(m_container), QStringLiteral("/bug_report"));
}
