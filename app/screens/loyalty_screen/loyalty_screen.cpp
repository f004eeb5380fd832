/*
 * Builds the loyalty screen: a header with figures, a tab bar over a stack of pages, a side panel
 * on wide windows and floating add buttons. Four provider views push figures, customers, rewards
 * and packages into the `show...` and `apply...` methods, which rebuild rows and remember the list
 * shown so that an equal one changes nothing. The customers list feeds both the customers and the
 * wallets tab. Writes run in free coroutines that hold the repository or container and a guarded
 * pointer to their sheet, so they can finish after the sheet has closed. Tab numbers tie the
 * stack, `addButton` and `followTab` together and must stay in step.
 */
#include "screens/loyalty_screen/loyalty_screen.h"

#include <QFrame>
#include <cmath>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/repositories/core_customer_repository.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/phone_mask.h"
#include "core/utils/stagger.h"
#include "modules/loyalty/repository/loyalty_repository.h"
#include "modules/loyalty/repository/loyalty_rules.h"
#include "screens/loyalty_screen/loyalty_providers.h"
#include "screens/loyalty_screen/loyalty_sheets.h"
#include "screens/loyalty_screen/loyalty_style.h"
#include "modules/pos/screens/discount_management_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_animation.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/responsive.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace loyaltystyle;
using namespace std::chrono_literals;

namespace {

const QString kTag = QStringLiteral("loyalty_screen");

void greenSnack(QWidget *anchor, const QString &text) {
    SnackBar::Appearance look;
    look.background = Palette::success;
    SnackBar::show(anchor, text, look, 4s);
}

// Brings a new list entry in over 200 ms after its place's delay: a fade, and a slide from
// `slide` of its width when given.
void fadeIn(QWidget *w, int index, int stepMs, double slide = 0.0) {
    playEntry(w, EntryMotion{.duration = 200ms, .delay = staggerDelay(index, stepMs), .rise = 0, .fromLeft = slide});
}

// Full opacity takes the effect off again, so a button at rest is painted directly and not through
// an off-screen pass. Below that, an effect already on the widget is reused, because the fade
// calls this on every animation step. `setGraphicsEffect` deletes the effect it replaces, so
// nothing is left to free here.
void setOpacity(QWidget *w, double opacity) {
    if (opacity >= 1.0) {
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// The one colour gives the text, the border and, at 10 % alpha, the background. `%2` stands twice
// in the style and a single `arg` fills both places.
QLabel *chip(const QString &text, const QColor &color) {
    QColor tint = color;
    tint.setAlphaF(0.1);
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %2; border-radius: 9px; padding: 1px 8px;"
                                    " " THEME_FONT_WEIGHTED(SMALL, STRONG))
                         .arg(css(tint), css(color)));
    return l;
}

// A wallet row's chip: an icon and a text in one colour, on a light tint of it with a thin border.
QFrame *walletChip(const QString &iconName, const QString &text, const QColor &color) {
    QColor tint = color;
    tint.setAlphaF(0.1);
    auto *f = new QFrame;
    // The style is bound to this name because QLabel is itself a QFrame: a plain `QFrame` rule
    // would also draw the border round the icon or text inside.
    f->setObjectName(QStringLiteral("walletChip"));
    f->setStyleSheet(QStringLiteral("QFrame#walletChip { background: %1; border: 1px solid %2; border-radius: 9px; }").arg(css(tint), css(color)));
    auto *h = new QHBoxLayout(f);
    h->setContentsMargins(6, 1, 8, 1);
    h->setSpacing(4);
    auto *icon = new MaterialIconView(iconName, color, 13);
    icon->setObjectName(QStringLiteral("walletChipIcon"));
    h->addWidget(icon);
    auto *l = new QLabel(text);
    l->setObjectName(QStringLiteral("walletChipText"));
    l->setStyleSheet(QStringLiteral("background: transparent; border: none; color: %1; " THEME_FONT_WEIGHTED(SMALL, STRONG)).arg(css(color)));
    h->addWidget(l);
    return f;
}

// A reward's 52 px tile: a gift icon on a light purple gradient.
QLabel *rewardTile() {
    auto *l = new QLabel;
    l->setObjectName(QStringLiteral("rewardTile"));
    l->setFixedSize(52, 52);
    l->setAlignment(Qt::AlignCenter);
    l->setPixmap(MaterialIconView::pixmap(QStringLiteral("card_giftcard"), Palette::loyaltyAccent, 28, l->devicePixelRatioF()));
    QColor from = Palette::loyaltyAccent;
    from.setAlphaF(0.22);
    QColor to = Palette::loyaltyAccent;
    to.setAlphaF(0.06);
    l->setStyleSheet(QStringLiteral("QLabel#rewardTile { border-radius: 13px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                    " stop:0 %1, stop:1 %2); }")
                         .arg(css(from), css(to)));
    return l;
}

// The named selector keeps the border off labels placed inside, which are QFrames too. A caller
// that wants another look must use the same `QFrame#loyaltyCard` selector, as the wallet totals
// do, since setting a style sheet replaces the whole of this one.
QFrame *card() {
    auto *f = new QFrame;
    f->setObjectName(QStringLiteral("loyaltyCard"));
    f->setStyleSheet(QStringLiteral("QFrame#loyaltyCard { background: white; border: 1px solid " THEME_LOYALTY_CARD_BORDER "; border-radius: 14px; }"));
    return f;
}

// The add-customer sheet's save: the shared repository, once per save.
QCoro::Task<> addCustomer(ProviderContainer *container, QPointer<CustomerFormSheet> sheet, CustomerFormInput input) {
    // The arguments are copies held in the coroutine frame, so the save goes on if the form or the
    // screen goes away while it waits. The container is a bare pointer and has to outlive this
    // first read.
    const std::shared_ptr<CoreCustomerRepository> repo = container->read(customerRepositoryProvider);
    // A field left empty is passed on as no value, not as an empty string.
    const auto opt = [](const QString &t) { return t.isEmpty() ? std::nullopt : std::optional<QString>(t); };
    try {
        auto opt2 = opt(input.phone);
        auto opt3 = opt(input.email);
        auto opt4 = opt(input.note);
        co_await repo->create(input.name, std::move(opt2), std::move(opt3), std::move(opt4));
    } catch (...) {
        // The error text may repeat the phone number that was sent, so it is masked before it
        // reaches the log. `std::current_exception` has a value only inside the handler, which is
        // why the text is made here.
        AppLogger::error(kTag, QStringLiteral("Thêm khách hàng thất bại: ") + withPhoneMasked(errorText(std::current_exception()), input.phone));
        // The guarded pointer turns null when the sheet is deleted, and `stillShown` covers a
        // sheet that exists but has been closed. In both cases the failure is logged without a
        // message on screen; otherwise the form stays open with what was typed.
        if (sheet && sheet->stillShown())
            SnackBar::show(sheet, QStringLiteral("Thêm khách hàng thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error, 4s);
        co_return;
    }
    if (sheet && sheet->stillShown()) sheet->closeSheet(true);
}

// The name and phone are part of each update, and an emptied phone becomes JSON null so that the
// stored number is cleared instead of being replaced by an empty string.
QJsonObject customerChanges(const CustomerFormInput &input) {
    QJsonObject changes{{QStringLiteral("name"), input.name},
                        {QStringLiteral("phone"), input.phone.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(input.phone)}};
    if (!input.email.isEmpty()) changes.insert(QStringLiteral("email"), input.email);
    if (!input.note.isEmpty()) changes.insert(QStringLiteral("note"), input.note);
    return changes;
}

// Runs one edit: the changed fields are built before the wait, a failure is logged with the phone
// masked and leaves the form open, and success closes it. The sheet pointer is tested again after
// the wait, because the user may have closed the form in between.
QCoro::Task<> editCustomer(ProviderContainer *container, QPointer<CustomerFormSheet> sheet, QString id, CustomerFormInput input) {
    const std::shared_ptr<CoreCustomerRepository> repo = container->read(customerRepositoryProvider);
    const QJsonObject changes = customerChanges(input);
    try {
        co_await repo->update(id, changes);
    } catch (...) {
        AppLogger::error(kTag, QStringLiteral("Cập nhật khách hàng thất bại: ") +
                                   withPhoneMasked(errorText(std::current_exception()), input.phone));
        if (sheet && sheet->stillShown())
            SnackBar::show(sheet, QStringLiteral("Cập nhật khách hàng thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error, 4s);
        co_return;
    }
    if (!sheet || !sheet->stillShown()) co_return;
    // The window is fetched before the sheet closes, since the sheet may not be usable afterwards.
    // The message hangs on the window and so outlasts the form.
    QWidget *anchor = sheet->window();
    sheet->closeSheet(true);
    SnackBar::show(anchor, QStringLiteral("✅ Đã cập nhật thông tin khách"), SnackBar::Kind::Normal, 4s);
}

// Marks the customer as deleted by setting a flag on its row; the row itself stays in the table,
// which is how the transaction history promised in the dialog is kept. The `eq` filter on the id
// limits the update to this one row.
QCoro::Task<> hideCustomer(ProviderContainer *container, QPointer<QWidget> editSheet, QString id) {
    SupabaseClient *client = appServices(*container).client();
    try {
        if (client) {
            const QJsonObject hide{{QStringLiteral("is_deleted"), true}};
            // A named local lives in the coroutine frame, so the query still exists while
            // `execute` is waiting for the reply.
            PostgrestQuery q = client->from(QStringLiteral("customers"));
            q.update(hide).eq(QStringLiteral("id"), id);
            co_await q.execute();
        }
    } catch (...) {
        // Not reported: the customer stays in the list.
    }
    // The edit form opened the confirmation and may already be gone, so it is tested for being
    // alive, being a sheet and still being shown before it is closed.
    if (editSheet)
        if (auto *s = qobject_cast<SheetPanel *>(editSheet.data()); s && s->stillShown()) s->closeSheet();
}

// Saves a reward and then closes the sheet. The list is not invalidated here, unlike after a
// package change, because rewards arrive through a stream and packages through a future that is
// read once.
QCoro::Task<> addReward(std::shared_ptr<LoyaltyRepository> repo, QPointer<AddRewardSheet> sheet, QString name, Decimal points) {
    try {
        co_await repo->createReward(name, points);
    } catch (...) {
        AppLogger::error(kTag, QStringLiteral("Thêm phần thưởng thất bại: ") + errorText(std::current_exception()));
        if (sheet && sheet->stillShown())
            SnackBar::show(sheet, QStringLiteral("Thêm phần thưởng thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error, 4s);
        co_return;
    }
    if (!sheet || !sheet->stillShown()) co_return;
    // Taken while the sheet still exists; the green message is then shown on the window after the
    // sheet has closed.
    QWidget *anchor = sheet->window();
    sheet->closeSheet(true);
    greenSnack(anchor, QStringLiteral("✅ Đã thêm phần thưởng \"") + name + QLatin1Char('"'));
}

// There is no handler here: a failed save leaves by exception to whoever awaits the task, and
// neither the refresh nor the closing below takes place. On success the provider is invalidated
// before the sheet is tested, so the list is refreshed even if the sheet was closed during the
// wait.
QCoro::Task<> savePackage(std::shared_ptr<LoyaltyRepository> repo, ProviderContainer *container, QPointer<PackageEditSheet> sheet,
                          TopupPackageModel package) {
    co_await repo->upsertPackage(package);
    container->invalidate(loyaltyPackagesProvider);
    if (sheet && sheet->stillShown()) sheet->closeSheet(true);
}

QCoro::Task<> deletePackage(std::shared_ptr<LoyaltyRepository> repo, ProviderContainer *container, QPointer<DialogPanel> dialog,
                            QString id) {
    try {
        co_await repo->deletePackage(id);
    } catch (...) {
        co_return;  // the dialog stays open
    }
    // Reached after a successful delete alone. The refresh does not depend on the dialog, which
    // may have been dismissed while the request was running.
    container->invalidate(loyaltyPackagesProvider);
    // The host is looked up from the dialog and tested for being open, so a dialog already on its
    // way out is not finished a second time.
    if (dialog)
        if (BottomSheetHost *h = BottomSheetHost::of(dialog); h && h->isOpen()) h->finish(true);
}

// Sends one top-up and answers the sheet: no value means done, a text is the message for the user.
// Three outcomes are kept apart: a recorded top-up, a refusal with a code, and a failure where
// nobody knows whether the money was booked. The key travels with the request so that a repeat can
// be recognised, which is what makes pressing the button again acceptable after a lost connection.
QCoro::Task<std::optional<QString>> topUp(std::shared_ptr<LoyaltyRepository> repo, QPointer<TopUpSheet> sheet,
                                          LoyaltyCustomerModel customer, Decimal amount, Decimal bonus, std::optional<int> months,
                                          QString fund, QString key) {
    try {
        const WalletTopUpResult r = co_await repo->topUpWallet(customer.id, amount, bonus, fund, key, months);
        // The log entry and the message use the amounts in the reply, not those typed, because a
        // replayed request reports what was booked earlier. The entry is written before the sheet
        // is looked at, so a top-up is logged even when the sheet has gone.
        AppLogger::ActionFields fields;
        fields.total = r.amount;
        fields.result = r.isReplay ? QStringLiteral("đã nạp trước đó (không nạp lại)") : QStringLiteral("ok");
        fields.extra = QJsonObject{{QStringLiteral("customer"), customer.name},
                                   {QStringLiteral("bonus"), r.bonusAmount.toJson()},
                                   {QStringLiteral("fund"), fund}};
        fields.critical = true;
        AppLogger::action(QStringLiteral("wallet_topup"), QStringLiteral("Nạp ví"), fields);
        if (sheet && sheet->stillShown()) {
            QWidget *anchor = sheet->window();
            sheet->closeSheet(true);
            const QString amountText = loyalty::fmtMoney(r.amount.toDouble());
            // A replay gets its own wording, so the cashier does not believe a second amount was
            // added. The bonus part appears for a new top-up with a bonus above zero.
            greenSnack(anchor, r.isReplay ? QStringLiteral("✅ Lần nạp ") + amountText + QStringLiteral(" cho ") + customer.name +
                                                QStringLiteral(" đã được ghi trước đó (không nạp trùng)")
                                          : QStringLiteral("✅ Đã nạp ") + amountText +
                                                (r.bonusAmount > 0 ? QStringLiteral(" (+") + loyalty::fmtMoney(r.bonusAmount.toDouble()) +
                                                                         QStringLiteral(" bonus)")
                                                                   : QString()) +
                                                QStringLiteral(" cho ") + customer.name);
        }
        co_return std::nullopt;
    } catch (const WalletTopUpException &e) {
        AppLogger::warning(kTag, QStringLiteral("Nạp ví bị từ chối: ") + e.errorCode() + u' ' + e.message());
        // This code means the key was already used with a different amount or fund. Pressing again
        // on this sheet would meet the same conflict, so the text sends the user to check the
        // balance instead of showing the plain message.
        if (e.errorCode() == QLatin1String("IDEMPOTENCY_CONFLICT"))
            co_return QStringLiteral("Lần bấm trước (lúc mất mạng) ĐÃ nạp với số tiền/quỹ cũ. Đóng bảng, kiểm tra số dư ví của "
                                     "khách trước khi nạp thêm.");
        co_return e.message();
    } catch (...) {
        AppLogger::error(kTag, QStringLiteral("Nạp ví lỗi kết nối: ") +
                                   withPhoneMasked(errorText(std::current_exception()), customer.phone.value_or(QString())));
    }
    // Reached from the catch-all handler alone, as the other paths return earlier. The text asks
    // for another press on this same sheet because the key belongs to the sheet; closing it and
    // opening a new one would make a new key.
    co_return QStringLiteral("Chưa rõ đã nạp hay chưa do mất kết nối. Bấm \"Xác nhận nạp\" lại ngay trên bảng này — hệ thống "
                             "không nạp trùng.");
}

// A centred "Huỷ"/"Xoá" confirmation; "Huỷ" only closes it, what "Xoá" does is the caller's.
std::pair<BottomSheetHost *, QPushButton *> openDeleteDialog(QWidget *anchor, const QString &name, const QString &title,
                                                             const QString &text) {
    // Builds and opens the dialog and hands back the host with the delete button still
    // unconnected. The two callers differ in when they close it: hiding a customer finishes the
    // host at once, deleting a package waits for the back end.
    auto *dialog = new DialogPanel(title);
    dialog->setObjectName(name);
    dialog->addParagraph(text);
    QPushButton *cancel = dialog->addAction(QStringLiteral("Huỷ"));
    QPushButton *remove = dialog->addAction(QStringLiteral("Xoá"), DialogPanel::ActionStyle::Filled);
    remove->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_ERROR "; color: white; border-radius: 8px; padding: 8px 18px; }"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(anchor, dialog, options);
    QObject::connect(cancel, &QPushButton::clicked, host, &BottomSheetHost::dismiss);
    return {host, remove};
}

// The button is a direct child of the screen and in no layout, so it floats over the pages and
// `placeAddButton` must position it. The 24 px radius is half the 48 px minimum height, which
// gives round ends.
QPushButton *fab(const QString &text, const QString &key, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(48);
    b->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_LOYALTY_ACCENT "; color: white; border: none; border-radius: 24px;"
                                    " padding: 0 20px; " THEME_FONT_WEIGHTED(BODY, STRONG) " }"));
    return b;
}

}  // namespace

// --- the customer card -------------------------------------------------------------------------

LoyaltyCustomerCard::LoyaltyCustomerCard(LoyaltyCustomerModel customer, QWidget *parent)
    : QPushButton(parent), m_customer(std::move(customer)) {
    setObjectName(QStringLiteral("customerCard"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(78);
    setStyleSheet(QStringLiteral("LoyaltyCustomerCard { background: white; border: 1px solid " THEME_LOYALTY_CARD_BORDER "; border-radius: 14px;"
                                 " padding: 0; min-height: 78px; max-height: 78px; }"));
    // The tier follows from the points balance and colours both the avatar's gradient and the chip
    // below.
    const loyalty::TierInfo tier = loyalty::tier(m_customer.loyaltyPts);
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(12, 10, 12, 10);
    auto *avatarBox = new QWidget;
    // The box leaves room for the badge to overlap the avatar. The 46 px avatar at (0, 6) covers x
    // 0 to 46 and y 6 to 52; the 18 px badge at (34, 0) covers x 34 to 52 and y 0 to 18, so it
    // sits on the upper right edge and both end exactly at the box's border.
    avatarBox->setFixedSize(52, 52);
    QColor from = tier.color;
    from.setAlphaF(0.7);
    m_avatar = loyaltystyle::avatar(m_customer.name, 46, from, tier.color);
    m_avatar->setParent(avatarBox);
    m_avatar->move(0, 6);
    // Created after the avatar, so it is stacked above it. It has no text until `setPlace` is
    // called.
    m_badge = new QLabel(avatarBox);
    m_badge->setFixedSize(18, 18);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->move(34, 0);
    h->addWidget(avatarBox);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(boldText(m_customer.name, TextSize::bodyLarge));
    auto *sub = new QHBoxLayout;
    sub->setSpacing(6);
    // Without a phone the tier chip moves to the start of the line.
    if (m_customer.phone) sub->addWidget(secondaryText(QStringLiteral("📞 ") + *m_customer.phone, TextSize::small));
    m_tier = chip(tier.label, tier.color);
    m_tier->setObjectName(QStringLiteral("tierChip"));
    sub->addWidget(m_tier);
    sub->addStretch();
    texts->addLayout(sub);
    h->addLayout(texts, 1);
    auto *trail = new QVBoxLayout;
    trail->setSpacing(2);
    QLabel *pts = coloredText(QStringLiteral("⭐ ") + loyalty::fmtWholePts(m_customer.loyaltyPts) + QStringLiteral(" điểm"), Palette::reward, TextSize::body, true);
    pts->setAlignment(Qt::AlignRight);
    QLabel *spent = secondaryText(QStringLiteral("Chi: ") + loyalty::fmtShort(m_customer.totalSpent.toDouble()), TextSize::small);
    spent->setAlignment(Qt::AlignRight);
    trail->addWidget(pts);
    trail->addWidget(spent);
    h->addLayout(trail);
}

// Shows the badge for places 1 to 3 and hides it for others. Places count from 1, so the colour is
// taken at `place - 1`: place 3 reads index 2, the last of the three. The early return keeps other
// places from reading outside the array.
void LoyaltyCustomerCard::setPlace(int place) {
    const QColor colors[] = {Palette::reward, Palette::disabledText, Palette::loyaltyBronze};
    m_badge->setVisible(place >= 1 && place <= 3);
    if (place < 1 || place > 3) return;
    m_badge->setText(QString::number(place));
    m_badge->setStyleSheet(QStringLiteral("background: %1; color: white; border: 2px solid white; border-radius: 9px;"
                                          " " THEME_FONT_WEIGHTED(TINY, HEAVY))
                               .arg(css(colors[place - 1])));
}

// --- the screen --------------------------------------------------------------------------------

LoyaltyScreen::LoyaltyScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container), m_repository(container.read(loyaltyRepoProvider)) {
    // The order of this constructor matters: the widgets come first, then the animations, then the
    // signal handlers that use both, and last the provider views, whose callbacks write into rows
    // and labels made above.
    setObjectName(QStringLiteral("loyaltyScreen"));
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#loyaltyScreen { background: " THEME_LOYALTY_BACKGROUND "; }"));
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    root->addLayout(left, 3);
    left->addWidget(buildHeader());

    auto *band = new QWidget;
    band->setObjectName(QStringLiteral("tabBand"));
    band->setStyleSheet(QStringLiteral("#tabBand { background: " THEME_PRIMARY "; }"));
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(8, 0, 8, 0);
    m_tabs = new QTabBar;
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setDrawBase(false);
    // The labels stand in the order in which pages are added to the stack below: 0 customers, 1
    // wallets, 2 rewards, 3 packages, 4 vouchers. The tab index is used directly as the page
    // index, so a new tab also needs its place in the stack, in `addButton` and in `followTab`.
    for (const char *label : {"Khách", "Ví", "Thưởng", "Gói nạp", "Khuyến mãi"}) m_tabs->addTab(QString::fromUtf8(label));
    m_tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: transparent; color: " THEME_ALPHA(THEME_ON_PRIMARY, 150) "; " THEME_FONT_WEIGHTED(LABEL, STRONG) ""
        " padding: 12px 14px; border: none; border-bottom: 3px solid transparent; }"
        " QTabBar::tab:selected { color: white; border-bottom: 3px solid " THEME_REWARD "; }"));
    bandRow->addWidget(m_tabs);
    bandRow->addStretch();
    left->addWidget(band);

    m_search = formField(QStringLiteral("Tìm khách hàng..."));
    m_search->setObjectName(QStringLiteral("customerSearch"));
    m_search->setClearButtonEnabled(true);
    auto *searchBox = new QWidget;
    m_searchBox = searchBox;
    searchBox->setObjectName(QStringLiteral("customerSearchBox"));
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 10, 12, 4);
    searchRow->addWidget(secondaryText(QStringLiteral("🔍"), TextSize::bodyLarge));
    searchRow->addWidget(m_search, 1);
    left->addWidget(searchBox);

    m_stack = new QStackedWidget;
    left->addWidget(m_stack, 1);

    // Customers.
    m_customerScroll = static_cast<QScrollArea *>(scrollPage(m_customerRows));
    m_stack->addWidget(m_customerScroll);
    // The cards past the first ones are built as the list nears its end, or while it does not
    // reach below the page.
    const auto nearEnd = [this] {
        // Asks for more cards from 400 px before the end. With the bar at 0 and a maximum of 300,
        // 0 >= -100 holds and another batch is built; once the maximum is 1000, 0 >= 600 fails and
        // building stops until the user scrolls. With no matches left the call adds nothing, which
        // ends the chain.
        const QScrollBar *bar = m_customerScroll->verticalScrollBar();
        if (bar->value() >= bar->maximum() - 400) appendCustomerCards(true);
    };
    connect(m_customerScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, nearEnd);
    // Added cards change the range and not necessarily the position, so this signal is what keeps
    // filling a tall page that cannot be scrolled yet.
    connect(m_customerScroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, nearEnd);
    // Made once and put back after the rows are cleared; `clearRows` spares it. Its place in the
    // layout also serves as the mark from which `applySearch` and `appendCustomerCards` count.
    m_customerMessage = secondaryText(QString(), TextSize::body);
    m_customerMessage->setAlignment(Qt::AlignCenter);
    m_customerMessage->setWordWrap(true);

    // Wallets.
    QVBoxLayout *walletPage = nullptr;
    m_stack->addWidget(scrollPage(walletPage));
    QFrame *totals = card();
    // Replaces the white look set by `card()`; the selector matches because the object name is
    // unchanged.
    totals->setStyleSheet(QStringLiteral("QFrame#loyaltyCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                         " stop:0 " THEME_PRIMARY ", stop:1 " THEME_LOYALTY_DEEP "); border-radius: 16px; }"));
    auto *totalsRow = new QHBoxLayout(totals);
    m_walletTotals = new QLabel;
    // `showWallets` writes an HTML table into this label, so the format is set explicitly instead
    // of being guessed from the text.
    m_walletTotals->setTextFormat(Qt::RichText);
    m_walletTotals->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    totalsRow->addWidget(m_walletTotals);
    walletPage->addWidget(totals);
    m_walletTotalsCard = totals;
    m_topUpAny = filledButton(QStringLiteral("👛  Nạp ví cho khách"), Palette::loyaltyAccent);
    walletPage->addWidget(m_topUpAny);
    // The wallet rows have a container of their own inside the page. Clearing them therefore
    // leaves the totals card and the top-up button alone; those are hidden and shown separately.
    auto *walletList = new QWidget;
    m_walletRows = new QVBoxLayout(walletList);
    m_walletRows->setContentsMargins(0, 0, 0, 0);
    m_walletRows->setSpacing(8);
    walletPage->addWidget(walletList);
    walletPage->addStretch();
    connect(m_topUpAny, &QPushButton::clicked, this, &LoyaltyScreen::pickCustomerForTopUp);

    // Rewards, packages, vouchers.
    m_stack->addWidget(scrollPage(m_rewardRows));
    m_stack->addWidget(scrollPage(m_packageRows));
    m_vouchers = new DiscountManagementScreen(container);
    m_stack->addWidget(m_vouchers);

    m_panel = buildPanel();
    root->addWidget(m_panel);

    // The three buttons are children of the screen itself; `placeAddButton` decides which are
    // visible, where they stand and that they lie above the pages.
    m_fabCustomer = fab(QStringLiteral("+ Thêm khách"), QStringLiteral("fab_cust"), this);
    m_fabReward = fab(QStringLiteral("+ Thêm phần thưởng"), QStringLiteral("fab_reward"), this);
    m_fabPackage = fab(QStringLiteral("+ Thêm gói"), QStringLiteral("fab_pkg"), this);
    connect(m_fabCustomer, &QPushButton::clicked, this, &LoyaltyScreen::openAddCustomer);
    connect(m_fabReward, &QPushButton::clicked, this, &LoyaltyScreen::openAddReward);
    connect(m_fabPackage, &QPushButton::clicked, this, [this] { openEditPackage(std::nullopt); });

    // Both start at 1.0, matching the first tab: the search row fully open and the add button
    // opaque.
    m_searchSize = std::make_unique<ClockAnimation>(200ms, QEasingCurve::InOutCubic, [this] { stepSearchSize(); }, 1.0);
    m_fabFade = std::make_unique<ClockAnimation>(250ms, QEasingCurve::Linear, [this] { stepFabFade(); }, 1.0);
    // Connected after the tabs were added, because QTabBar emits this signal for the first tab it
    // receives, at a time when the stack did not exist.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index == m_tabIndex) return;
        // Kept before the index changes: `followTab` finds the old button from this number and the
        // new one through `addButton`, which reads `m_tabIndex`.
        const int previous = m_tabIndex;
        m_tabIndex = index;
        m_stack->setCurrentIndex(index);
        followTab(previous);
    });
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        // The matches must be worked out first, since the cards are built from them. `false`
        // leaves out the entry motion, so cards do not fade in again with each letter typed.
        applySearch();
        buildCustomerCards(false);
    });

    m_statsView = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            // Value and loading state are passed separately because a reload can still carry the
            // earlier figures.
            const AsyncValue<LoyaltyStats> &stats = ref.watch(loyaltyStatsProvider);
            applyStats(stats.valueOrNull() ? std::optional<LoyaltyStats>(*stats.valueOrNull()) : std::nullopt, stats.isLoading());
        },
        container);
    m_customersView = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<QList<LoyaltyCustomerModel>> &list = ref.watch(loyaltyAllCustomersProvider);
            if (const auto *customers = list.valueOrNull()) {
                // An equal list leaves the cards, the scroll position and the wallet rows
                // untouched and does not replay the entry motion. After an error `m_customers` is
                // empty, so even an identical list is drawn again.
                if (m_customers == *customers) return;
                showCustomers(*customers);
                showWallets(*customers);
                return;
            }
            // An empty text stands for loading here, and `showListMessage` reads it that way.
            const QString text = list.hasError() ? QStringLiteral("Lỗi: ") + errorText(list.error(), ErrorForm::Message) : QString();
            // Emptied before the rows are cleared: `applySearch` and `appendCustomerCards` return
            // at once without a list, so a scroll signal or a typed letter builds no cards while
            // the spinner or the error is showing.
            m_customers.reset();
            m_customerCards.clear();
            showListMessage(m_customerRows, text);
            // Until the customers are there the wallet tab is the spinner or the failure alone.
            m_walletTotalsCard->hide();
            m_topUpAny->hide();
            clearRows(m_walletRows);
            // These lists point at or describe rows that have just been deleted, so they are
            // emptied together with the rows.
            m_walletButtons.clear();
            m_walletNames.clear();
            m_walletRows->addWidget(text.isEmpty() ? centredSpinner() : centred(text, TextSize::body));
        },
        container);
    m_rewardsView = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<QList<LoyaltyRewardModel>> &list = ref.watch(loyaltyRewardsProvider);
            if (const auto *rewards = list.valueOrNull()) return showRewards(*rewards);
            // Forgetting the old list makes the next one, even an equal one, pass the comparison
            // in `showRewards` and replace the spinner or message.
            m_rewards.reset();
            m_rewardTexts.clear();
            showListMessage(m_rewardRows, list.hasError() ? QStringLiteral("Lỗi: ") + errorText(list.error(), ErrorForm::Message)
                                                          : QString());
        },
        container);
    m_packagesView = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<QList<TopupPackageModel>> &list = ref.watch(loyaltyPackagesProvider);
            if (const auto *packages = list.valueOrNull()) return showPackages(*packages);
            // A refresh after a save or a seeding keeps the cards until the new list is there.
            if (list.isLoading() && m_packages) return;
            m_packages.reset();
            m_packageTexts.clear();
            m_packageEdits.clear();
            m_packageDeletes.clear();
            // The button lived among the rows cleared on the next line, so the pointer must not
            // outlast it.
            m_loadDefaults = nullptr;
            clearRows(m_packageRows);
            if (!list.hasError()) {
                m_packageRows->addWidget(centredSpinner());
                return;
            }
            m_packageRows->addWidget(centred(QStringLiteral("☁️"), TextSize::hero));
            m_packageRows->addWidget(centred(QStringLiteral("Lỗi tải gói: ") + errorText(list.error(), ErrorForm::Message), TextSize::body));
            QPushButton *retry = outlinedButton(QStringLiteral("Thử lại"), Palette::loyaltyAccent);
            // Invalidating the provider starts the read again; the view watching it then shows the
            // spinner or the new result.
            connect(retry, &QPushButton::clicked, this, [this] { m_container.invalidate(loyaltyPackagesProvider); });
            m_packageRows->addWidget(retry);
            m_packageRows->addStretch();
        },
        container);

    placeAddButton();
    // After the screen is set up, without waiting: a store without any package gets the defaults.
    std::weak_ptr<bool> alive = m_alive;
    // The zero delay runs this once control is back in the event loop. Giving the screen as
    // context cancels the timer if the screen is deleted first.
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.lock()) detach(seedDefaultPackages(), kTag);
    });
}

LoyaltyScreen::~LoyaltyScreen() {
    *m_alive = false;
    // The views go before the other members, because their callbacks write into the labels, rows
    // and lists of this screen and must not run while those are being taken down.
    m_statsView.reset();
    m_customersView.reset();
    m_rewardsView.reset();
    m_packagesView.reset();
}

// Builds the title line and, below it, a spinner and a row of four figures, of which `applyStats`
// shows what fits the state. The value labels are collected in `m_statValues` in the order of the
// table below.
QWidget *LoyaltyScreen::buildHeader() {
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("loyaltyHeader"));
    header->setStyleSheet(QStringLiteral("#loyaltyHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_PRIMARY ","
                                         " stop:1 " THEME_LOYALTY_BAND_END "); }"));
    auto *v = new QVBoxLayout(header);
    v->setContentsMargins(16, 14, 16, 12);
    v->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->addWidget(iconLabel(QStringLiteral("💜"), TextSize::display));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(coloredText(QStringLiteral("Khách hàng thân thiết"), Qt::white, TextSize::heading, true));
    titles->addWidget(coloredText(QStringLiteral("Tích điểm & Ví điện tử"), Palette::translucent(Palette::onDark, 180), TextSize::small));
    top->addLayout(titles, 1);
    m_gift = new QPushButton(QStringLiteral("🎁"));
    m_gift->setObjectName(QStringLiteral("giftButton"));
    m_gift->setToolTip(QStringLiteral("Thêm phần thưởng"));
    m_gift->setAccessibleName(QStringLiteral("Thêm phần thưởng"));
    m_gift->setFixedSize(40, 40);
    m_gift->setCursor(Qt::PointingHandCursor);
    m_gift->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_ALPHA(THEME_ON_PRIMARY, 40) "; border-radius: 20px; " THEME_FONT(TITLE_LARGE) " }"));
    connect(m_gift, &QPushButton::clicked, this, &LoyaltyScreen::openAddReward);
    top->addWidget(m_gift);
    v->addLayout(top);

    m_statsSpinner = new QWidget;
    m_statsSpinner->setFixedHeight(66);
    auto *spin = new QHBoxLayout(m_statsSpinner);
    auto *bar = new QProgressBar;
    // Equal limits of 0 put a QProgressBar into its busy mode, which shows movement without a
    // percentage.
    bar->setRange(0, 0);
    bar->setFixedSize(120, 6);
    bar->setTextVisible(false);
    spin->addStretch();
    spin->addWidget(bar);
    spin->addStretch();
    v->addWidget(m_statsSpinner);

    m_statsRow = new QWidget;
    auto *pills = new QHBoxLayout(m_statsRow);
    pills->setContentsMargins(0, 0, 0, 0);
    pills->setSpacing(8);
    // The order is a contract with `applyStats`, which fills the values by index: 0 customers, 1
    // customers with points, 2 points outstanding, 3 points used.
    const struct {
        const char *icon;
        const char *label;
        bool highlight;
    } kPills[] = {{"👥", "Khách", false}, {"⭐", "Có điểm", true}, {"💎", "Điểm đang có", false}, {"🎁", "Đã đổi", false}};
    for (const auto &p : kPills) {
        auto *pill = new QFrame;
        pill->setObjectName(QStringLiteral("statPill"));
        const QColor accent = p.highlight ? Palette::reward : QColor(Qt::white);
        QColor tint = accent;
        tint.setAlphaF(p.highlight ? 0.18 : 0.1);
        pill->setStyleSheet(QStringLiteral("#statPill { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                .arg(css(tint), css(p.highlight ? Palette::reward : Palette::translucent(Palette::onDark, 50))));
        auto *pv = new QVBoxLayout(pill);
        pv->setContentsMargins(6, 6, 6, 6);
        pv->setSpacing(1);
        pv->addWidget(centred(QString::fromUtf8(p.icon), TextSize::body, accent));
        QLabel *value = centred(QStringLiteral("0"), TextSize::bodyLarge, accent, true);
        // Appended at the end because a later declaration wins over the earlier one for the same
        // property, so the value becomes heavier than `centred` makes it.
        value->setStyleSheet(value->styleSheet() + QStringLiteral(" font-weight: 900;"));
        pv->addWidget(value);
        QLabel *label = centred(QString::fromUtf8(p.label), TextSize::caption, p.highlight ? Palette::reward : Palette::translucent(Palette::onDark, 190));
        // The caption's text width is left out of the layout's calculation. Otherwise a long
        // caption would widen its pill and push against the equal shares given by the stretch
        // factor of 1.
        label->setMinimumWidth(0);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        pv->addWidget(label);
        pills->addWidget(pill, 1);
        m_statValues << value;
    }
    // Hidden until there are figures, so the zeros set above are not shown as if they were
    // results.
    m_statsRow->hide();
    v->addWidget(m_statsRow);
    return header;
}

// Builds the overview panel with the same four figures as the header. The value labels start empty
// and are filled by index in `applyStats`, so the rows here must keep that order. The fixed width
// is also what `placeAddButton` subtracts to keep the add button clear of the panel.
QFrame *LoyaltyScreen::buildPanel() {
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("loyaltyRightPanel"));
    panel->setFixedWidth(kPanelWidth);
    panel->setStyleSheet(QStringLiteral("#loyaltyRightPanel { background: " THEME_LOYALTY_PANEL_FILL "; border-left: 1px solid " THEME_LOYALTY_PANEL_RULE "; }"));
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(14, 16, 14, 16);
    QFrame *c = card();
    auto *cv = new QVBoxLayout(c);
    cv->setContentsMargins(14, 12, 14, 12);
    cv->addWidget(boldText(QStringLiteral("📊  Tổng quan"), TextSize::bodyLarge));
    const struct {
        const char *label;
        QColor color;
    } kRows[] = {{"Tổng khách", Palette::primary},
                 {"Có điểm", Palette::loyaltyAccent},
                 {"Điểm đang có", Palette::reward},
                 {"Đã đổi", Palette::success}};
    bool first = true;
    for (const auto &r : kRows) {
        // Skipped for the first row, so lines stand between rows and not above them.
        if (!first) {
            auto *rule = new QFrame;
            rule->setFrameShape(QFrame::HLine);
            rule->setStyleSheet(QStringLiteral("color: #EEE;"));
            cv->addWidget(rule);
        }
        first = false;
        auto *row = new QHBoxLayout;
        row->addWidget(secondaryText(QString::fromUtf8(r.label), TextSize::label), 1);
        QLabel *value = coloredText(QString(), r.color, TextSize::body, true);
        row->addWidget(value);
        cv->addLayout(row);
        m_panelValues << value;
    }
    v->addWidget(c);
    v->addStretch();
    return panel;
}

// Creates a scrolling page and hands its layout back through `rows`, which the caller then fills;
// the return value is the widget for the stack. The scroll area takes ownership of the content, so
// deleting the page also deletes the rows. The object returned is in fact a QScrollArea, on which
// the cast for the customers page relies.
QWidget *LoyaltyScreen::scrollPage(QVBoxLayout *&rows) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("loyaltyPage"));
    content->setStyleSheet(QStringLiteral("#loyaltyPage { background: transparent; }"));
    rows = new QVBoxLayout(content);
    rows->setContentsMargins(12, 10, 12, 90);  // room for the floating button
    rows->setSpacing(8);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    // Leaves the viewport unpainted so that the screen's own background shows between the cards.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QWidget *LoyaltyScreen::page(int index) const { return m_stack->widget(index); }

// Goes through the tab bar, so the same handler runs as for a click and the page, search row and
// add button follow. Choosing the tab already open changes nothing.
void LoyaltyScreen::selectTab(int index) { m_tabs->setCurrentIndex(index); }

// The add button that belongs to the current tab. The vouchers tab has none and gives a null
// pointer, so callers have to test the result.
QPushButton *LoyaltyScreen::addButton() const {
    switch (m_tabIndex) {
    case 0:
    case 1: return m_fabCustomer;
    case 2: return m_fabReward;
    case 3: return m_fabPackage;
    default: return nullptr;
    }
}

bool LoyaltyScreen::isAnimating() const { return m_searchSize->isRunning() || m_fabFade->isRunning(); }

// The search row grows in on the customers tab and shrinks away from it; the old tab's add
// button fades out as the new one fades in (tabs 0 and 1 share one).
void LoyaltyScreen::followTab(int previous) {
    const double searchTo = m_tabIndex == 0 ? 1.0 : 0.0;
    // Starts nothing when the row already rests at its goal, for instance between rewards and
    // packages, where both are 0. A running animation is redirected even if its present value
    // happens to equal the new goal.
    if (m_searchSize->rawValue() != searchTo || m_searchSize->isRunning()) m_searchSize->animateTo(searchTo);
    // The old tab's button, found with the same numbering as in `addButton`. It stays null when
    // coming from the vouchers tab, and then the new button fades in with nothing fading out.
    QPushButton *before = nullptr;
    switch (previous) {
    case 0:
    case 1: before = m_fabCustomer; break;
    case 2: before = m_fabReward; break;
    case 3: before = m_fabPackage; break;
    default: break;
    }
    if (before != addButton()) {
        // A third tab was chosen before the last fade had ended. The button still leaving would be
        // forgotten half transparent, so it is made opaque for its next use and hidden at once.
        // Going from customers to rewards and quickly back does this to the customer button, which
        // is then shown again as the new one.
        if (m_fabLeaving && m_fabLeaving != before) {
            setOpacity(m_fabLeaving, 1.0);
            m_fabLeaving->hide();
        }
        m_fabLeaving = before;
        m_fabFade->animate(0.0, 1.0);
    }
    // Comes after `m_fabLeaving` is set, because visibility and position depend on it.
    placeAddButton();
    // Applies the opening opacities now instead of leaving the buttons at their old ones until the
    // first tick.
    stepFabFade();
}

// Turns the animation value into a height: at 0 the row is hidden, in between it is cut to that
// share of its natural height, so 0.5 of 60 px gives 30. At 1 the limit is lifted altogether,
// which lets the row follow its content again.
void LoyaltyScreen::stepSearchSize() {
    const double v = m_searchSize->value();
    m_searchBox->setVisible(v > 0.0);
    m_searchBox->setMaximumHeight(v >= 1.0 ? QWIDGETSIZE_MAX : int(std::lround(v * m_searchBox->sizeHint().height())));
}

void LoyaltyScreen::stepFabFade() {
    // A fade that is not running counts as finished, so a call outside a fade leaves the current
    // button fully opaque.
    const double v = m_fabFade->isRunning() ? m_fabFade->value() : 1.0;
    if (QPushButton *b = addButton()) setOpacity(b, v);
    // The two opacities add up to 1: at 0.25 the new button has 0.25 and the old one 0.75. At the
    // end the old button is given back its full opacity before being hidden, ready for the next
    // time its tab is opened, and is then forgotten.
    if (m_fabLeaving && m_fabLeaving != addButton()) {
        setOpacity(m_fabLeaving, 1.0 - v);
        if (v >= 1.0) {
            setOpacity(m_fabLeaving, 1.0);
            m_fabLeaving->hide();
            m_fabLeaving = nullptr;
        }
    }
}

// Shows the current add button, and the leaving one while it fades, in the lower right corner of
// the content. It needs `m_tabIndex`, `m_fabLeaving` and the panel's visibility to be up to date,
// so callers set those first.
void LoyaltyScreen::placeAddButton() {
    for (QPushButton *b : {m_fabCustomer, m_fabReward, m_fabPackage}) b->setVisible(b == addButton() || b == m_fabLeaving);
    // `isHidden` tells whether the panel itself was hidden, while `isVisible` would also be false
    // as long as the screen has not been shown.
    const int right = m_panel->isHidden() ? 0 : kPanelWidth;
    const int lift = width() < 600 ? 40 : 0;
    // The leaving button comes first, so the current one is raised last and lies on top during the
    // fade. Either pointer can be null.
    for (QPushButton *b : {m_fabLeaving, addButton()}) {
        if (!b) continue;
        b->adjustSize();
        // The size has to be settled before this line, as both coordinates use it. On a 1000 by
        // 700 screen without the panel, a button of 160 by 48 lands at x = 1000 - 0 - 160 - 16 =
        // 824 and y = 700 - 48 - 16 - 0 = 636. Below a width of 600 it stands 40 px higher.
        b->move(width() - right - b->width() - 16, height() - b->height() - 16 - lift);
        b->raise();
    }
}

void LoyaltyScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Set before the button is placed, because the button's right edge depends on whether the
    // panel takes up its width.
    m_panel->setVisible(width() >= kPanelFrom);
    placeAddButton();
}

// Writes the figures to the header and the side panel. The header's row is hidden when there are
// no figures, while the panel goes on showing the last ones received, so a failed or restarted
// read does not blank it. The indexes follow the label order in `buildHeader` and `buildPanel`.
void LoyaltyScreen::applyStats(const std::optional<LoyaltyStats> &stats, bool loading) {
    if (stats) m_lastStats = *stats;
    m_statsSpinner->setVisible(loading);
    m_statsRow->setVisible(stats.has_value());
    if (stats) {
        m_statValues.at(0)->setText(QString::number(stats->totalCustomers));
        m_statValues.at(1)->setText(QString::number(stats->customersWithPoints));
        m_statValues.at(2)->setText(loyalty::fmtPts(stats->pointsOutstanding.toDouble()));
        m_statValues.at(3)->setText(loyalty::fmtPts(stats->ptsUsedTotal.toDouble()));
    }
    m_panelValues.at(0)->setText(QString::number(m_lastStats.totalCustomers));
    m_panelValues.at(1)->setText(QString::number(m_lastStats.customersWithPoints));
    m_panelValues.at(2)->setText(loyalty::fmtPlainDecimal(m_lastStats.pointsOutstanding));
    m_panelValues.at(3)->setText(loyalty::fmtPlainDecimal(m_lastStats.ptsUsedTotal));
}

// Empties a list and deletes its widgets immediately, except for the message label, which is
// reused. Since the widgets are gone on return, callers must also empty the lists of buttons and
// cards that pointed at them.
void LoyaltyScreen::clearRows(QVBoxLayout *rows) {
    clearLayout(rows, ClearedWidgets::deletedNow, [this](QWidget *w) { return w == m_customerMessage; });
}

// Replaces a list with one centred state: a spinner for an empty text, otherwise the text itself.
// The customers page uses its lasting label for this, the other pages a new one.
void LoyaltyScreen::showListMessage(QVBoxLayout *rows, const QString &text) {
    clearRows(rows);
    // No text: still loading.
    if (text.isEmpty()) {
        // The label survives the clearing, so an earlier message has to be hidden by hand.
        if (rows == m_customerRows) m_customerMessage->hide();
        rows->addWidget(centredSpinner());
    } else if (rows == m_customerRows) {
        m_customerMessage->setText(text);
        rows->addWidget(m_customerMessage);
        m_customerMessage->show();
    } else {
        rows->addWidget(centred(text, TextSize::body));
    }
    rows->addStretch();
}

// Takes over a new list and rebuilds the page from it. The search text stays in force: the new
// list is filtered by it before cards are built.
void LoyaltyScreen::showCustomers(const QList<LoyaltyCustomerModel> &customers) {
    m_customers = customers;
    clearRows(m_customerRows);
    m_customerCards.clear();
    m_customerNames.clear();
    m_customerNames.reserve(customers.size());
    // Lower-cased once per list and kept at the same indexes as `m_customers`, so a search does
    // not convert thousands of names for each letter typed.
    for (const LoyaltyCustomerModel &c : customers) m_customerNames << c.name.toLower();
    // The layout has a fixed order that other methods count on: the message at 0, the empty state
    // at 1, then the cards, and the stretch at the end.
    m_customerRows->addWidget(m_customerMessage);
    m_customerRows->addWidget(emptyState(QStringLiteral("👥"), QStringLiteral("Chưa có khách hàng nào")));
    m_customerRows->addStretch();
    applySearch();
    buildCustomerCards(true);
}

void LoyaltyScreen::applySearch() {
    if (!m_customers) return;
    // As typed: lower case only, no folding, phones as stored.
    const QString q = m_search->text().toLower();
    // Holds indexes into `m_customers`, not copies, in the order of the list. They are valid for
    // this list alone and have to be rebuilt whenever it is replaced.
    m_customerMatches.clear();
    for (int i = 0; i < m_customers->size(); ++i) {
        const std::optional<QString> &phone = m_customers->at(i).phone;
        // An empty search matches everyone. Otherwise the text may stand anywhere in the name or
        // the phone; a customer without a phone can be found by name only.
        if (q.isEmpty() || m_customerNames.at(i).contains(q) || (phone && phone->contains(q))) m_customerMatches << i;
    }
    m_customerMessage->hide();
    // The empty state is the widget directly after the message label. It appears both for an empty
    // store and for a search without a match.
    const int emptyAt = m_customerRows->indexOf(m_customerMessage) + 1;
    if (QLayoutItem *empty = m_customerRows->itemAt(emptyAt); empty && empty->widget())
        empty->widget()->setVisible(m_customerMatches.isEmpty());
}

// The first matches' cards, in place of those shown: a list of thousands costs a keystroke no
// more than one of a few dozen. `entering` plays each card's entry (a new list, not a search).
void LoyaltyScreen::buildCustomerCards(bool entering) {
    for (LoyaltyCustomerCard *c : std::as_const(m_customerCards)) {
        // The card leaves the layout now, so the positions counted in `appendCustomerCards` are
        // right at once. The object itself is deleted later from the event loop, because an event
        // for it may still be in progress.
        m_customerRows->removeWidget(c);
        c->hide();
        c->deleteLater();
    }
    m_customerCards.clear();
    // A new list starts at the top; a search leaves the scroll position to the layout.
    if (entering) m_customerScroll->verticalScrollBar()->setValue(0);
    appendCustomerCards(entering);
}

// The next kCardsAtOnce matches' cards after those built.
void LoyaltyScreen::appendCustomerCards(bool entering) {
    if (!m_customers) return;
    const int from = int(m_customerCards.size());
    // Stops at the number of matches. If `kCardsAtOnce` were 30, 70 matches would give cards 0 to
    // 29, 30 to 59 and 60 to 69, and a fourth call would find `from` equal to `to` and do nothing.
    const int to = int(std::min<qsizetype>(from + kCardsAtOnce, m_customerMatches.size()));
    // Skips the message and the empty state, so match `i` goes to layout position `at + i`, ahead
    // of the closing stretch.
    const int at = m_customerRows->indexOf(m_customerMessage) + 2;
    for (int i = from; i < to; ++i) {
        auto *cardWidget = new LoyaltyCustomerCard(m_customers->at(m_customerMatches.at(i)));
        // The place is the position among the current matches, counted from 1, so the first three
        // cards shown carry a badge.
        cardWidget->setPlace(i + 1);
        connect(cardWidget, &QPushButton::clicked, this, [this, cardWidget] { openCustomerDetail(cardWidget->customer()); });
        m_customerRows->insertWidget(at + i, cardWidget);
        m_customerCards << cardWidget;
        // The delay counts from the start of the batch. Counting from the start of the list would
        // make cards further down wait longer and longer.
        if (entering) fadeIn(cardWidget, i - from, 35, 0.05);
    }
}

// Asks whether a card was hidden itself, so the answer does not depend on the customers tab being
// the one on screen.
QList<LoyaltyCustomerCard *> LoyaltyScreen::shownCustomerCards() const {
    QList<LoyaltyCustomerCard *> out;
    for (LoyaltyCustomerCard *c : m_customerCards)
        if (!c->isHidden()) out << c;
    return out;
}

// Rebuilds the wallets tab from the full customers list, independent of the search text. A
// customer is listed when the real or the bonus balance is above zero, and the same customers make
// up the two totals.
void LoyaltyScreen::showWallets(const QList<LoyaltyCustomerModel> &customers) {
    QList<LoyaltyCustomerModel> wallets;
    Decimal real, bonus;
    for (const LoyaltyCustomerModel &c : customers)
        if (c.realBalance > 0 || c.bonusBalance > 0) {
            wallets << c;
            // Added up as decimals; the conversion to double happens once, when the finished total
            // is formatted, so rounding errors do not pile up over many customers.
            real += c.realBalance;
            bonus += c.bonusBalance;
        }
    // Largest wallet first. The stable sort keeps customers with equal totals in the order of the
    // incoming list, so rows do not swap places between updates without cause.
    std::stable_sort(wallets.begin(), wallets.end(),
                     [](const LoyaltyCustomerModel &a, const LoyaltyCustomerModel &b) { return a.walletTotal() > b.walletTotal(); });
    m_walletTotals->setText(
        QStringLiteral("<table width='100%'><tr><td width='50%'><span style='" THEME_FONT(SMALL) "'>Tổng ví thật</span><br/>"
                       "<span style='" THEME_FONT_WEIGHTED(HEADLINE, HEAVY) "'>%1</span><br/><span style='" THEME_FONT(CAPTION) "'>Tiền thật đã nạp</span></td>"
                       "<td><span style='" THEME_FONT(SMALL) "'>Tổng bonus</span><br/><span style='" THEME_FONT_WEIGHTED(HEADLINE, HEAVY) ""
                       " color:" THEME_REWARD "'>%2</span><br/><span style='" THEME_FONT(CAPTION) "'>Phần thưởng tích luỹ</span></td></tr></table>")
            .arg(loyalty::fmtMoney(real.toDouble()), loyalty::fmtMoney(bonus.toDouble())));
    m_walletTotalsCard->show();
    m_topUpAny->show();
    clearRows(m_walletRows);
    m_walletButtons.clear();
    m_walletNames.clear();
    if (wallets.isEmpty()) {
        m_walletRows->addWidget(emptyState(QStringLiteral("👛"), QStringLiteral("Chưa có khách nào nạp tiền")));
        return;
    }
    int index = 0;
    for (const LoyaltyCustomerModel &c : wallets) {
        QFrame *row = card();
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(12, 8, 12, 8);
        h->addWidget(avatar(c.name, 40, Palette::loyaltyAccent, Palette::primary));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(boldText(c.name, TextSize::body));
        if (c.phone) texts->addWidget(secondaryText(*c.phone, TextSize::small));
        auto *chips = new QHBoxLayout;
        chips->setSpacing(6);
        chips->addWidget(walletChip(QStringLiteral("payments"), loyalty::fmtMoney(c.realBalance.toDouble()), Palette::success));
        if (c.bonusBalance > 0)
            chips->addWidget(walletChip(QStringLiteral("redeem"), QStringLiteral("+") + loyalty::fmtMoney(c.bonusBalance.toDouble()), Palette::reward));
        chips->addStretch();
        texts->addLayout(chips);
        h->addLayout(texts, 1);
        QPushButton *topUpButton = outlinedButton(QStringLiteral("Nạp"), Palette::loyaltyAccent);
        topUpButton->setMinimumHeight(36);
        // The customer is captured by value, since the loop's list is gone by the time the button
        // is pressed. Pressing it uses the customer as it was when the row was built.
        connect(topUpButton, &QPushButton::clicked, this, [this, c] { detach(openTopUp(c), kTag); });
        h->addWidget(topUpButton);
        m_walletRows->addWidget(row);
        m_walletButtons << topUpButton;
        m_walletNames << c.name;
        fadeIn(row, index++, 30);
    }
}

void LoyaltyScreen::showRewards(const QList<LoyaltyRewardModel> &rewards) {
    // An unchanged list from the stream keeps its rows and does not fade them in again.
    if (m_rewards == rewards) return;
    m_rewards = rewards;
    clearRows(m_rewardRows);
    m_rewardTexts.clear();
    if (rewards.isEmpty()) {
        m_rewardRows->addWidget(emptyState(QStringLiteral("🎁"), QStringLiteral("Chưa có phần thưởng nào\nNhấn + để thêm")));
        return;
    }
    int index = 0;
    for (const LoyaltyRewardModel &r : rewards) {
        QFrame *row = card();
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(12, 10, 12, 10);
        QLabel *tile = rewardTile();
        h->addWidget(tile);
        auto *texts = new QVBoxLayout;
        texts->addWidget(boldText(r.name, TextSize::bodyLarge));
        const QString pts = QStringLiteral("⭐ ") + loyalty::fmtWholePts(r.ptsRequired) + QStringLiteral(" điểm");
        texts->addWidget(coloredText(pts, Palette::reward, TextSize::label, true));
        h->addLayout(texts, 1);
        // Collects what the row shows as one line, with the discount added as a third part when
        // the reward has one.
        QString text = r.name + QStringLiteral(" | ") + pts;
        if (r.discountAmount) {
            const QString off = QStringLiteral("-") + loyalty::fmtShort((r.discountAmount)->toDouble());
            h->addWidget(chip(off, Palette::loyaltyAccent));
            text += QStringLiteral(" | ") + off;
        }
        m_rewardRows->addWidget(row);
        m_rewardTexts << text;
        fadeIn(row, index++, 40);
    }
    m_rewardRows->addStretch();
}

void LoyaltyScreen::showPackages(const QList<TopupPackageModel> &packages) {
    // Compared before anything is cleared, so a refresh that brings the same packages causes no
    // flicker.
    if (m_packages == packages) return;
    m_packages = packages;
    clearRows(m_packageRows);
    m_packageTexts.clear();
    m_packageEdits.clear();
    m_packageDeletes.clear();
    // The rows holding this button have just been deleted; it is made again below when the list is
    // empty.
    m_loadDefaults = nullptr;
    QLabel *info = secondaryText(QStringLiteral("ℹ️  Khi nạp tiền, hệ thống tự động áp dụng gói phù hợp nhất và tính bonus."), TextSize::label);
    info->setWordWrap(true);
    info->setStyleSheet(info->styleSheet() + QStringLiteral(" background: " THEME_PURCHASE_TINT "; border-radius: 10px; padding: 10px;"));
    m_packageRows->addWidget(info);
    if (packages.isEmpty()) {
        m_packageRows->addWidget(emptyState(QStringLiteral("📦"), QStringLiteral("Chưa có gói nạp nào")));
        m_packageRows->addWidget(centred(QStringLiteral("Nhấn + để thêm gói, hoặc tải gói mặc định"), TextSize::label));
        m_loadDefaults = outlinedButton(QStringLiteral("Tải gói mặc định"), Palette::loyaltyAccent);
        connect(m_loadDefaults, &QPushButton::clicked, this, [this] { detach(seedDefaultPackages(), kTag); });
        m_packageRows->addWidget(m_loadDefaults);
        m_packageRows->addStretch();
        return;
    }
    const QColor colors[] = {Palette::loyaltyCopper, Palette::disabledText, Palette::reward, Palette::loyaltyDeep,
                             Palette::loyaltyCyan};
    int index = 0;
    for (const TopupPackageModel &p : packages) {
        // Colours go by position. From the fifth package on, the index is held at 4, the last of
        // the five colours, so a longer list does not read past the array.
        const QColor color = colors[std::min(index, 4)];
        QFrame *row = card();
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(12, 10, 12, 10);
        auto *block = new QLabel(QStringLiteral("<div align='center'><b style='" THEME_FONT(TITLE) "'>+%1%</b><br/>"
                                                "<span style='" THEME_FONT(CAPTION) "'>bonus</span></div>")
                                     .arg(loyalty::fmtWholePts(p.bonusPct)));
        block->setObjectName(QStringLiteral("bonusBlock"));
        block->setFixedSize(64, 56);
        block->setAlignment(Qt::AlignCenter);
        block->setStyleSheet(QStringLiteral("#bonusBlock { background: %1; color: white; border-radius: 12px; }").arg(css(color)));
        h->addWidget(block);
        auto *texts = new QVBoxLayout;
        texts->addWidget(boldText(p.name, TextSize::bodyLarge));
        // The bonus at the minimum itself, not rounded down.
        const double atMinimum = p.minAmount.toDouble() * p.bonusPct.toDouble() / 100.0;
        // For a minimum of 500000 and a bonus of 10 % the line shows 500000 * 10 / 100 = 50000,
        // followed by a plus sign.
        const QString line = QStringLiteral("Nạp từ ") + loyalty::fmtMoney(p.minAmount.toDouble()) + QStringLiteral(" → bonus ") +
                             loyalty::fmtMoney(atMinimum) + QStringLiteral("+");
        texts->addWidget(coloredText(line, color, TextSize::label, true));
        h->addLayout(texts, 1);
        auto *edit = new QPushButton(QStringLiteral("✏️"));
        edit->setObjectName(QStringLiteral("editPackage"));
        edit->setToolTip(QStringLiteral("Sửa gói"));
        auto *remove = new QPushButton(QStringLiteral("🗑"));
        remove->setObjectName(QStringLiteral("deletePackage"));
        remove->setToolTip(QStringLiteral("Xoá gói"));
        for (QPushButton *b : {edit, remove}) {
            b->setFixedSize(40, 40);
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 20px; " THEME_FONT(SUBTITLE) " }")
                                 .arg(b == remove ? QStringLiteral(THEME_ERROR_TINT) : QStringLiteral(THEME_LOYALTY_TINT)));
        }
        setIconOnly(edit, QStringLiteral("edit"), Palette::loyaltyAccent, 18);
        setIconOnly(remove, QStringLiteral("delete_outline"), Palette::error, 18);
        // Both handlers capture their own copy of the package, because the loop's reference does
        // not outlast this method.
        connect(edit, &QPushButton::clicked, this, [this, p] { openEditPackage(p); });
        connect(remove, &QPushButton::clicked, this, [this, p] { confirmDeletePackage(p); });
        h->addWidget(edit);
        h->addWidget(remove);
        m_packageRows->addWidget(row);
        m_packageTexts << p.name + QStringLiteral(" | ") + line + QStringLiteral(" | ") + css(color);
        m_packageEdits << edit;
        m_packageDeletes << remove;
        fadeIn(row, index++, 40);
    }
    m_packageRows->addStretch();
}

// --- sheets ------------------------------------------------------------------------------------

void LoyaltyScreen::openAddCustomer() {
    ProviderContainer *container = &m_container;
    // The save callback needs the sheet, but it has to be given to the sheet's constructor before
    // the sheet exists. The shared holder solves this: the callback captures it empty and the
    // pointer is put in right after construction. Being a QPointer, it also turns null if the
    // sheet is deleted.
    auto holder = std::make_shared<QPointer<CustomerFormSheet>>();
    // Captures the container and not the screen, so a save under way does not depend on the screen
    // still being there.
    auto *sheet = new CustomerFormSheet(std::nullopt, [container, holder](CustomerFormInput input) {
        return addCustomer(container, *holder, std::move(input));
    });
    *holder = sheet;
    BottomSheetHost::open(this, sheet);
}

void LoyaltyScreen::openCustomerDetail(const LoyaltyCustomerModel &customer) {
    auto *sheet = new CustomerDetailSheet(m_container, customer);
    // At most 85 % of the window's height: 850 px in a window of 1000.
    sheet->setMaximumHeight(int(window()->height() * 0.85));
    // The customer is asked from the sheet at the moment of the click, not taken from the copy it
    // was opened with.
    connect(sheet, &CustomerDetailSheet::editRequested, this, [this, sheet] { openEditCustomer(sheet->customer()); });
    BottomSheetHost::open(this, sheet);
}

// Opens the same form as for a new customer, filled in. The id is captured apart from the form,
// because the form's input carries the editable fields and the update needs to know which row to
// change.
void LoyaltyScreen::openEditCustomer(const LoyaltyCustomerModel &customer) {
    ProviderContainer *container = &m_container;
    auto holder = std::make_shared<QPointer<CustomerFormSheet>>();
    const QString id = customer.id;
    auto *sheet = new CustomerFormSheet(customer, [container, holder, id](CustomerFormInput input) {
        return editCustomer(container, *holder, id, std::move(input));
    });
    *holder = sheet;
    // The form is passed along so that it can be closed after the confirmation has been answered
    // and the customer hidden.
    connect(sheet, &CustomerFormSheet::deleteRequested, this, [this, customer, sheet] { confirmDeleteCustomer(customer, sheet); });
    BottomSheetHost::open(this, sheet);
}

void LoyaltyScreen::confirmDeleteCustomer(const LoyaltyCustomerModel &customer, QWidget *editSheet) {
    auto [host, remove] = openDeleteDialog(this, QStringLiteral("deleteCustomerDialog"), QStringLiteral("Xoá khách hàng?"),
                                           QStringLiteral("Thông tin \"") + customer.name +
                                               QStringLiteral("\" sẽ bị ẩn khỏi danh sách. Lịch sử giao dịch vẫn được lưu."));
    ProviderContainer *container = &m_container;
    // Guarded, since the form can be closed while the dialog or the request is still open.
    QPointer<QWidget> sheet(editSheet);
    const QString id = customer.id;
    // The dialog is closed before the request starts, so the button cannot be pressed twice. `host
    // = host` is written out because a structured binding cannot be captured by its bare name
    // before C++20.
    connect(remove, &QPushButton::clicked, host, [host = host, container, sheet, id] {
        host->finish(true);
        detach(hideCustomer(container, sheet, id), kTag);
    });
}

void LoyaltyScreen::openAddReward() {
    // A shared copy of the repository keeps it alive for the save, whatever happens to the screen.
    std::shared_ptr<LoyaltyRepository> repo = m_repository;
    auto holder = std::make_shared<QPointer<AddRewardSheet>>();
    auto *sheet = new AddRewardSheet([repo, holder](QString name, Decimal points, QString) {
        // The description has no column: it is not kept.
        return addReward(repo, *holder, std::move(name), points);
    });
    *holder = sheet;
    BottomSheetHost::open(this, sheet);
}

void LoyaltyScreen::pickCustomerForTopUp() {
    // Before the customers have arrived the picker is given an empty list.
    auto *sheet = new CustomerPickerSheet(m_customers.value_or(QList<LoyaltyCustomerModel>{}));
    sheet->setMinimumHeight(int(window()->height() * 0.7));
    connect(sheet, &CustomerPickerSheet::picked, this, [this](const LoyaltyCustomerModel &c) { detach(openTopUp(c), kTag); });
    BottomSheetHost::open(this, sheet);
}

// Fetches the packages and then opens the top-up sheet. The customer is taken by value because a
// reference could be dead after the wait. A failed fetch opens no sheet, so a top-up is not
// entered without the packages that decide its bonus.
QCoro::Task<> LoyaltyScreen::openTopUp(LoyaltyCustomerModel customer) {
    const AwaitGuard guard(this);
    std::shared_ptr<LoyaltyRepository> repo = m_repository;
    std::weak_ptr<bool> alive = m_alive;
    QList<TopupPackageModel> packages;
    try {
        // Read from the repository at this moment instead of taken from the list on the packages
        // tab, so the sheet does not depend on that list having loaded.
        packages = co_await repo->getPackages();
    } catch (...) {
        AppLogger::error(kTag, QStringLiteral("Tải gói nạp lỗi: ") + errorText(std::current_exception()));
        if (!guard) co_return;
        if (alive.lock())
            SnackBar::show(this, QStringLiteral("Chưa tải được gói nạp (mất kết nối?). Thử lại sau giây lát."), SnackBar::Kind::Error, 4s);
        co_return;
    }
    // The weak pointer can no longer be locked once the screen is destroyed. From here on `this`
    // is used again, so the test has to come straight after the wait.
    if (!alive.lock()) co_return;
    auto holder = std::make_shared<QPointer<TopUpSheet>>();
    // One key is made per opened sheet. Pressing confirm again on that sheet can thus be
    // recognised as the same top-up and reported as a replay, while opening the sheet anew gives a
    // new key and counts as a separate one.
    const QString key = QStringLiteral("topup:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto *sheet = new TopUpSheet(customer, packages, key,
                                 [repo, holder, customer](Decimal amount, Decimal bonus, std::optional<int> months, QString fund,
                                                          QString k) {
                                     return topUp(repo, *holder, customer, amount, bonus, months, std::move(fund), std::move(k));
                                 });
    *holder = sheet;
    BottomSheetHost::open(this, sheet);
}

// Without a package the sheet creates a new one; with a package it edits that one. A fresh id is
// handed over in both cases, and saving goes through the same upsert.
void LoyaltyScreen::openEditPackage(std::optional<TopupPackageModel> package) {
    std::shared_ptr<LoyaltyRepository> repo = m_repository;
    ProviderContainer *container = &m_container;
    auto holder = std::make_shared<QPointer<PackageEditSheet>>();
    auto *sheet = new PackageEditSheet(std::move(package), repo->newId(), [repo, container, holder](TopupPackageModel p) {
        return savePackage(repo, container, *holder, std::move(p));
    });
    *holder = sheet;
    BottomSheetHost::open(this, sheet);
}

void LoyaltyScreen::confirmDeletePackage(const TopupPackageModel &package) {
    auto [host, remove] = openDeleteDialog(this, QStringLiteral("deletePackageDialog"), QStringLiteral("Xoá gói nạp?"),
                                           QStringLiteral("Xác nhận xoá gói \"") + package.name + QStringLiteral("\"?"));
    auto *dialog = qobject_cast<DialogPanel *>(host->content());
    std::shared_ptr<LoyaltyRepository> repo = m_repository;
    ProviderContainer *container = &m_container;
    // The request can outlast the dialog, so the coroutine receives a guarded pointer and tests it
    // before closing.
    QPointer<DialogPanel> weak(dialog);
    const QString id = package.id;
    // The dialog is not closed here. `deletePackage` does that after the back end has accepted the
    // deletion, so after a failure the button is still there to be pressed again.
    connect(remove, &QPushButton::clicked, dialog, [repo, container, weak, id] { detach(deletePackage(repo, container, weak, id), kTag); });
}

// Runs once shortly after the screen is built and again from the button on the empty packages
// page. The repository, container and life marker are copied into locals first, so nothing after
// the wait reads a member of a screen that may be gone.
QCoro::Task<> LoyaltyScreen::seedDefaultPackages() {
    std::shared_ptr<LoyaltyRepository> repo = m_repository;
    ProviderContainer *container = &m_container;
    std::weak_ptr<bool> alive = m_alive;
    // A failure is not caught: no message, and the list is not read again.
    co_await repo->seedDefaultPackagesIfEmpty();
    // Makes the packages view read the list again, and is skipped when the screen has been closed
    // in the meantime.
    if (alive.lock()) container->invalidate(loyaltyPackagesProvider);
}
