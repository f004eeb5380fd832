/*
 * Builds the table payment sheet, where the cashier picks a payment method, adds a surcharge,
 * attaches a customer and a voucher, and confirms. The widgets are views over a few member values;
 * a handler changes those values first, then calls a rebuild method, and refreshFigures() carries
 * the new amount due into the cash chips, the change box and the transfer QR. Customer lookup,
 * voucher loading and interim printing are coroutines that must check what is still alive after
 * each wait before touching members. The sheet takes no payment itself: confirm() hands the
 * choices to the bottom sheet host as a JSON object, while closing or cancelling hands over an
 * empty QVariant.
 */
#include "screens/ban_screen/table_checkout_sheet.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "modules/pos/providers/pos_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/ban_kitchen_send.h"
#include "core/repositories/ban_repository.h"
#include "modules/pos/repository/pos_repository.h"
#include "core/services/postgrest_query.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/store_auth_service.h"
#include "core/services/payment_refusals.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "core/utils/string_utils.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/station_printer_dispatcher.h"
#include "modules/bill_printer/table_kitchen_copy.h"
#include "modules/bill_printer/table_receipt.h"
#include "modules/qr_order/services/table_checkout_figures.h"
#include "core/services/vietqr_service.h"
#include "screens/ban_screen/ban_floor_logic.h"
#include "screens/ban_screen/ban_forms.h"
#include "screens/ban_screen/ban_style.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/permission_guard.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/payment_method_tile.h"
#include "shared/widgets/sheet_panel.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/button_spinner.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace ban_style;
using ban_floor::zoneColor;
using ban_widgets::button;
using ban_widgets::label;
namespace figures = table_checkout_figures;

namespace {

const QString kTag = QStringLiteral("ban_screen");
const QString kInterimStation = QStringLiteral("bep_nong");

// Turns typed text into a whole amount, with 0 standing for everything unusable: "25000" gives
// 25000, while an empty string, "abc" and "-5" all give 0. Callers therefore can't tell an empty
// field from a typed zero, and treat both as nothing entered.
qint64 parsedWhole(const QString &text) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok && v > 0 ? v : 0;
}

QLineEdit *field(const QString &hint) {
    auto *f = new QLineEdit;
    f->setPlaceholderText(hint);
    f->setStyleSheet(QStringLiteral("QLineEdit { background:white; border:1.5px solid " THEME_TABLE_FIELD_BORDER "; border-radius:10px;"
                                    " padding:0 12px; min-height:42px; " THEME_FONT(BODY_LARGE) " color:" THEME_INK "; }"
                                    " QLineEdit:focus { border-color:" THEME_ACCENT "; }"));
    return f;
}

QLabel *caption(const QString &text) { return label(text, TextSize::label, faded(Palette::ink, 0.7), 700); }

// The style rule is tied to the object name so that it paints this frame only; a bare property
// list would cascade into the labels placed inside. A caller that renames the frame loses the rule
// and has to set its own.
QFrame *box(const QColor &fill, const QColor &border) {
    auto *f = new QFrame;
    f->setObjectName(QStringLiteral("checkoutBox"));
    f->setStyleSheet(QStringLiteral("#checkoutBox { background:%1; border:1px solid %2; border-radius:12px; }")
                         .arg(cssRgba(fill), cssRgba(border)));
    return f;
}

}  // namespace

// Creates the fixed widgets once and leaves empty layouts for the parts that change (loyalty,
// voucher, cash extras, QR), which the rebuild methods fill. The total and the lines are those
// passed in at opening, and amountDue() works from that total for as long as the sheet lives.
TableCheckoutSheet::TableCheckoutSheet(ProviderContainer &container, Decimal sessionTotal, QList<BanSessionItemModel> lines,
                               QString tableName, BanZoneModel zone, bool wide, QWidget *parent)
    : QFrame(parent), m_container(container), m_total(sessionTotal), m_lines(std::move(lines)),
      m_tableName(std::move(tableName)), m_zone(std::move(zone)) {
    setObjectName(QStringLiteral("tableCheckoutSheet"));
    setStyleSheet(QStringLiteral("#tableCheckoutSheet { background:" THEME_TABLE_CHECKOUT_FILL "; border-radius:20px; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    QLabel *icon = label(QStringLiteral("🧾"), TextSize::displaySmall, zoneColor(m_zone.colorValue));
    icon->setFixedWidth(34);
    header->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(QStringLiteral("Thu tiền"), TextSize::heading, Palette::ink, 800));
    QLabel *table = label(m_tableName, TextSize::label, faded(Palette::ink, 0.6));
    // The cap has to be set before the next line, which reads it back through maximumWidth() to
    // decide where a long table name is cut.
    table->setMaximumWidth(wide ? 460 : 200);
    table->setText(table->fontMetrics().elidedText(m_tableName, Qt::ElideRight, table->maximumWidth()));
    titles->addWidget(table);
    header->addLayout(titles, 1);
    m_print = button(QStringLiteral("🖨 In tạm tính"), Qt::white, Palette::ink, 38, faded(Palette::ink, 0.3));
    m_print->setObjectName(QStringLiteral("interimBillButton"));
    connect(m_print, &QPushButton::clicked, this, [this] { _printInterimBill(); });
    header->addWidget(m_print);
    m_close = button(QString(), Qt::transparent, Palette::ink, 38);
    setIconOnly(m_close, QStringLiteral("close"), Palette::ink, 22);
    m_close->setObjectName(QStringLiteral("checkoutClose"));
    // An empty QVariant tells the opener that nothing was chosen. It is blocked once confirm() has
    // started, so that a late click can't replace the confirmed result.
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (!m_submitting) close(QVariant());
    });
    header->addWidget(m_close);
    column->addLayout(header);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_BORDER ";"));
    column->addWidget(divider);

    // Left: amount due, surcharge, loyalty, voucher. Right: method and its details.
    auto *left = new QVBoxLayout;
    left->setSpacing(10);
    QFrame *due = box(faded(Palette::accent, 0.08), faded(Palette::accent, 0.35));
    auto *dueColumn = new QVBoxLayout(due);
    QLabel *dueCaption = label(QStringLiteral("TỔNG TIỀN CẦN THU"), TextSize::small, faded(Palette::ink, 0.65), 800);
    dueCaption->setAlignment(Qt::AlignCenter);
    dueColumn->addWidget(dueCaption);
    m_dueLabel = label(QString(), TextSize::displayMedium, Palette::accent, 900);
    m_dueLabel->setObjectName(QStringLiteral("amountDue"));
    m_dueLabel->setAlignment(Qt::AlignCenter);
    dueColumn->addWidget(m_dueLabel);
    left->addWidget(due);

    left->addWidget(caption(QStringLiteral("Phí dịch vụ / Ship")));
    auto *surchargeRow = new QHBoxLayout;
    m_surcharge = field(QStringLiteral("Nhập phí dịch vụ hoặc phí ship..."));
    m_surcharge->setObjectName(QStringLiteral("surchargeField"));
    // Digits only and at most 12 of them, so the largest typed value, 999999999999, fits easily in
    // a qint64 and also stays exact when result() converts it to double.
    m_surcharge->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), m_surcharge));
    // The parsed number is kept in m_surchargeValue because amountDue(), the interim bill and
    // result() read it from there and not from the field.
    connect(m_surcharge, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_surchargeValue = parsedWhole(t);
        refreshFigures();
    });
    surchargeRow->addWidget(m_surcharge, 1);
    surchargeRow->addWidget(label(QStringLiteral("đ"), TextSize::bodyLarge, faded(Palette::ink, 0.6), 700));
    left->addLayout(surchargeRow);

    left->addWidget(caption(QStringLiteral("Khách hàng (tích điểm)")));
    auto *phoneRow = new QHBoxLayout;
    m_phone = field(QStringLiteral("Nhập số điện thoại..."));
    m_phone->setObjectName(QStringLiteral("customerPhoneField"));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    phoneRow->addWidget(m_phone, 1);
    m_search = button(QStringLiteral("🔍"), Palette::ink, Qt::white, 42);
    m_search->setObjectName(QStringLiteral("customerSearchButton"));
    connect(m_search, &QPushButton::clicked, this, [this] { _lookupCustomer(); });
    // Return in the phone field still works while the search button is disabled, so it needs its
    // own check against starting a second lookup.
    connect(m_phone, &QLineEdit::returnPressed, this, [this] {
        if (!m_lookupRunning) _lookupCustomer();
    });
    phoneRow->addWidget(m_search);
    left->addLayout(phoneRow);
    m_loyaltyBox = new QVBoxLayout;
    left->addLayout(m_loyaltyBox);

    left->addWidget(caption(QStringLiteral("Khuyến mãi / Voucher")));
    m_voucherBox = new QVBoxLayout;
    left->addLayout(m_voucherBox);

    auto *right = new QVBoxLayout;
    right->setSpacing(10);
    right->addWidget(caption(QStringLiteral("Hình thức thanh toán")));
    auto *tiles = new QHBoxLayout;
    // The third string is the internal value: it keys m_tiles, is compared in rebuildDetails() and
    // goes out as "pay" in result(). Changing it means changing those comparisons and whoever
    // reads the result; the label can be changed freely.
    const struct {
        const char *icon;
        const char *label;
        const char *value;
        QColor color;
    } methods[] = {{"💵", "Tiền mặt", "cash", Palette::positiveBright}, {"▦", "Chuyển khoản", "transfer", Palette::infoBlue}, {"💳", "Thẻ", "card", Palette::violet}};
    for (const auto &m : methods) {
        auto *tile = new PaymentMethodTile(QString::fromUtf8(m.value), QString::fromUtf8(m.label), m.color, QString::fromUtf8(m.icon));
        connect(tile, &QPushButton::clicked, this, [this, v = tile->value()] { chooseMethod(v); });
        m_tiles.insert(tile->value(), tile);
        tiles->addWidget(tile, 1);
    }
    right->addLayout(tiles);
    m_cashPanel = new QWidget;
    auto *cash = new QVBoxLayout(m_cashPanel);
    cash->setContentsMargins(0, 0, 0, 0);
    cash->setSpacing(8);
    cash->addWidget(caption(QStringLiteral("Tiền mặt của khách")));
    m_cash = field(QStringLiteral("Nhập tiền khách đưa..."));
    m_cash->setObjectName(QStringLiteral("cashReceivedField"));
    m_cash->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), m_cash));
    // Cash received has no effect on the amount due, so only the details are redrawn, not the
    // total.
    connect(m_cash, &QLineEdit::textChanged, this, [this] { rebuildDetails(); });
    cash->addWidget(m_cash);
    m_cashExtras = new QVBoxLayout;
    m_cashExtras->setSpacing(8);
    cash->addLayout(m_cashExtras);
    right->addWidget(m_cashPanel);
    m_qrPanel = new QWidget;
    m_qrBox = new QVBoxLayout(m_qrPanel);
    m_qrBox->setContentsMargins(0, 0, 0, 0);
    right->addWidget(m_qrPanel);
    right->addStretch();

    if (wide) {
        auto *sections = new QHBoxLayout;
        sections->setSpacing(18);
        // Side by side, the left column needs its own stretch to keep its fields at the top; the
        // right column already ends with one. When stacked, the left column gets none, which would
        // open a gap between the two.
        left->addStretch();
        sections->addLayout(left, 1);
        sections->addLayout(right, 1);
        column->addLayout(sections);
    } else {
        column->addLayout(left);
        column->addLayout(right);
    }

    auto *actions = new QHBoxLayout;
    m_cancel = button(QStringLiteral("Hủy bỏ"), Qt::white, Palette::ink, 50, faded(Palette::ink, 0.3));
    m_cancel->setObjectName(QStringLiteral("checkoutCancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_submitting) close(QVariant());
    });
    m_confirm = button(QStringLiteral("✔ Xác nhận"), Palette::accent, Qt::white, 50);
    m_confirm->setObjectName(QStringLiteral("checkoutConfirm"));
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });
    actions->addWidget(m_cancel, 1);
    actions->addWidget(m_confirm, 1);
    column->addLayout(actions);

    // These calls come last because they use nearly everything built above: chooseMethod() already
    // reaches the cash field, both panels and the amount due. It is called with the current method
    // so that the tile highlight and the visible panel agree from the start.
    chooseMethod(m_method);
    rebuildLoyalty();
    rebuildVoucher();
    refreshFigures();
}

TableCheckoutSheet::~TableCheckoutSheet() = default;

// A sheet can still exist as an object after its host has closed, so code resuming from a wait
// checks this as well as its lifetime guard. With no host around it, the sheet counts as closed.
bool TableCheckoutSheet::stillOpen() const {
    const BottomSheetHost *host = BottomSheetHost::of(this);
    return host && host->isOpen();
}

// show() may give back no bar, hence the test. When there is one, it is told to stay clear of the
// cancel and confirm buttons so that a message doesn't cover them.
void TableCheckoutSheet::note(const QString &text, SnackBar::Kind kind, std::chrono::milliseconds duration) {
    if (SnackBar *bar = SnackBar::show(this, text, kind, duration)) bar->keepClearOf({m_cancel, m_confirm});
}

// Ends the sheet through its host, which receives the result; without a host the call does
// nothing. It takes a QVariant and is separate from QWidget::close(), which knows nothing of a
// result.
void TableCheckoutSheet::close(const QVariant &result) {
    if (BottomSheetHost *host = BottomSheetHost::of(this)) host->finish(result);
}

void TableCheckoutSheet::keyPressEvent(QKeyEvent *event) {
    // While submitting, Escape must not turn the confirmed choice into no result.
    if (m_submitting && event->key() == Qt::Key_Escape) {
        // Accepting the event stops Qt from passing the key on to the parent widgets, where it
        // could still close the sheet.
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Worked out afresh from the member values on each call, so there is no stored total to go stale.
// What does go stale is the screen: after changing the voucher discount, points, rate or
// surcharge, call refreshFigures().
qint64 TableCheckoutSheet::amountDue() const {
    return figures::amountDue(wholeTotal(), m_voucherDiscount, m_pointsUsed, m_redeemRate, m_surchargeValue);
}

QPushButton *TableCheckoutSheet::methodTile(const QString &method) const { return m_tiles.value(method); }

// These four read the text currently on screen and give an empty string when the label isn't
// built. That works because the rebuild methods reset or replace each pointer whenever they clear
// its layout; a rebuild that skipped this would leave a pointer to a removed label.
QString TableCheckoutSheet::changeText() const { return m_changeLabel ? m_changeLabel->text() : QString(); }
QString TableCheckoutSheet::voucherText() const { return m_voucherLabel ? m_voucherLabel->text() : QString(); }
QString TableCheckoutSheet::customerText() const { return m_customerLabel ? m_customerLabel->text() : QString(); }
QString TableCheckoutSheet::qrText() const { return m_qrLabel ? m_qrLabel->text() : QString(); }

// Run after any change to the amount due. The label alone isn't enough, because the quick amounts,
// the change and the amount inside the QR code all derive from the same figure.
void TableCheckoutSheet::refreshFigures() {
    m_dueLabel->setText(fmtVnd(amountDue()));
    rebuildDetails();
}

// The method is stored before anything is redrawn, since rebuildDetails() picks its panel from
// m_method. Each tile gets the chosen value, not a flag, and compares it with its own.
void TableCheckoutSheet::chooseMethod(const QString &method) {
    m_method = method;
    for (PaymentMethodTile *t : m_tiles) t->setChosen(method);
    rebuildDetails();
}

// Redraws whatever depends on the method and the amount due. Both panels are hidden for a card
// payment. The cash field itself survives, so typed cash is still there after switching to another
// method and back; only the chips and the change box under it are thrown away and rebuilt.
void TableCheckoutSheet::rebuildDetails() {
    const qint64 due = amountDue();
    m_cashPanel->setVisible(m_method == QStringLiteral("cash"));
    m_qrPanel->setVisible(m_method == QStringLiteral("transfer"));
    clearLayout(m_cashExtras);
    m_chips.clear();
    m_changeLabel = nullptr;
    if (m_method == QStringLiteral("cash")) {
        const QList<qint64> amounts = figures::quickAmounts(due);
        if (!amounts.isEmpty()) {
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            for (int i = 0; i < amounts.size(); ++i) {
                const qint64 a = amounts[i];
                // The first suggestion is drawn in green to stand out from the rest, so the order
                // in which quickAmounts() returns its values matters here.
                QPushButton *chip = i == 0 ? button(fmtVnd(a), faded(Palette::positiveBright, 0.15), Palette::positiveDark, 36, Palette::positiveBright)
                                           : button(fmtVnd(a), Qt::white, Palette::ink, 36, faded(Palette::ink, 0.25));
                chip->setObjectName(QStringLiteral("quickAmount"));
                // Setting the text emits textChanged, so a chip takes the same path as typing: the
                // details are rebuilt and this row of chips is replaced during the click. The
                // amount is captured by value because the list it came from is local to the
                // rebuild.
                connect(chip, &QPushButton::clicked, this, [this, a] { m_cash->setText(QString::number(a)); });
                m_chips << chip;
                row->addWidget(chip);
            }
            row->addStretch();
            m_cashExtras->addLayout(row);
        }
        // Nothing is shown until a positive amount is entered. With 185000 due, 200000 received
        // meets the amount and shows the change, while 150000 shows a shortfall of 35000 in the
        // accent colour. Exactly 185000 counts as enough.
        const qint64 received = parsedWhole(m_cash->text());
        if (received > 0) {
            const bool enough = received >= due;
            QFrame *changeBox = enough ? box(faded(Palette::positiveBright, 0.1), Palette::positiveBright) : box(faded(Palette::accent, 0.1), Palette::accent);
            auto *r = new QHBoxLayout(changeBox);
            r->addWidget(label(enough ? QStringLiteral("TIỀN THỐI LẠI:") : QStringLiteral("Còn thiếu:"), TextSize::body,
                               enough ? Palette::positiveDark : Palette::accent, 800));
            r->addStretch();
            m_changeLabel = label(fmtVnd(enough ? figures::change(received, due) : due - received), TextSize::headlineSmall,
                                  enough ? Palette::positiveDark : Palette::accent, 900);
            m_changeLabel->setObjectName(QStringLiteral("changeAmount"));
            r->addWidget(m_changeLabel);
            m_cashExtras->addWidget(changeBox);
        }
    }
    if (m_method == QStringLiteral("transfer")) rebuildQr();
    // The content may have changed height, so the host has to lay the sheet out again. During
    // construction there may be no host yet, hence the test.
    if (BottomSheetHost *host = BottomSheetHost::of(this)) host->relayout();
}

// Ends in one of two states: a note saying why there is no code, or the QR box with bank and
// holder. m_qrUrl is cleared first and set only on the second path, so an empty URL means no code
// is showing. m_qrLabel points at the note or at the box heading, which is what qrText() returns.
void TableCheckoutSheet::rebuildQr() {
    clearLayout(m_qrBox);
    m_qrLabel = nullptr;
    m_qrUrl.clear();
    // Hides the member note() inside this method: here the text goes into the QR panel and stays
    // until the next rebuild, instead of appearing as a snack bar.
    auto note = [this](const QString &text) {
        m_qrLabel = label(text, TextSize::label, faded(Palette::ink, 0.7));
        m_qrLabel->setObjectName(QStringLiteral("qrNote"));
        m_qrLabel->setWordWrap(true);
        m_qrBox->addWidget(m_qrLabel);
    };
    const AsyncValue<BillBlockTemplate> &tpl = m_container.read(billTemplateProvider);
    const BillBlockTemplate *loaded = tpl.valueOrNull();
    if (!loaded) {
        note(QStringLiteral("Đang tải thiết lập mẫu in hóa đơn..."));
        // Nothing else redraws the box once the template arrives: the note would stay for good.
        if (!m_templateWatch.isActive())
            m_templateWatch = m_container.listen(billTemplateProvider, [this](const auto &, const auto &next) {
                if (next.isLoading()) return;
                // Queued so that the redraw, which reads the same provider again, runs after the
                // provider has finished notifying. Passing this as context drops the call if the
                // sheet is destroyed first. The method is checked when the call runs, since the
                // cashier may have left transfer by then.
                QMetaObject::invokeMethod(
                    this, [this] { if (m_method == QStringLiteral("transfer")) rebuildDetails(); }, Qt::QueuedConnection);
            });
        return;
    }
    // The first QR block in the template decides the bank details; later ones are ignored. The
    // pointer refers into the loaded template and is used only within this method.
    const BillBlock *qr = nullptr;
    for (const BillBlock &b : loaded->blocks())
        if (b.type() == BillBlockType::qrCode) {
            qr = &b;
            break;
        }
    if (!qr) {
        note(QStringLiteral("Chưa thiết lập thông tin ngân hàng ở mục In hóa đơn. Vui lòng thiết lập để hiện mã QR chuyển khoản."));
        return;
    }
    const QString bin = qr->cfg(QStringLiteral("bankBin"), "970422");
    const QString account = qr->cfg(QStringLiteral("accountNo"), "");
    const QString holder = qr->cfg(QStringLiteral("accountName"), "");
    if (account.isEmpty()) {
        note(QStringLiteral("Chưa nhập số tài khoản ngân hàng ở mục In hóa đơn. Vui lòng thiết lập để hiện mã QR chuyển khoản."));
        return;
    }
    const qint64 due = amountDue();
    // The table name goes into the transfer text with diacritics removed. An amount due of 185000
    // is passed on as it is, while 0 is passed as no amount at all, so the code isn't made out for
    // zero.
    m_qrUrl = VietQrService::generateUrl(holder, account, removeDiacritics(m_tableName + QStringLiteral(" thanh toan")),
                                         due > 0 ? std::optional<double>(double(due)) : std::nullopt, bin);
    QFrame *frame = box(Qt::white, faded(Palette::infoBlue, 0.35));
    // Renaming the frame detaches it from the rule that box() set for its old name, so the same
    // look is set again under the new one.
    frame->setObjectName(QStringLiteral("transferQrBox"));
    frame->setStyleSheet(QStringLiteral("#transferQrBox { background:white; border:1px solid %1; border-radius:12px; }")
                             .arg(cssRgba(faded(Palette::infoBlue, 0.35))));
    auto *c = new QVBoxLayout(frame);
    c->setAlignment(Qt::AlignHCenter);
    m_qrLabel = label(QStringLiteral("QUÉT MÃ QR ĐỂ CHUYỂN KHOẢN"), TextSize::label, Palette::infoBlue, 800);
    m_qrLabel->setAlignment(Qt::AlignCenter);
    c->addWidget(m_qrLabel);
    auto *image = new NetworkImage;
    image->setObjectName(QStringLiteral("transferQrImage"));
    image->setFixedSize(160, 160);
    image->setAlignment(Qt::AlignCenter);
    // A plain client: the image service is outside the back end and gets none of its headers.
    image->load(std::make_shared<QtHttpClient>(), m_qrUrl);
    c->addWidget(image, 0, Qt::AlignHCenter);
    // A BIN that isn't in the bank list still gets a line with the account number, with a generic
    // word in place of the bank's short name.
    const std::optional<VietQrBank> known = VietQrService::findByBin(bin);
    QLabel *bank = label((known ? known->shortName : QStringLiteral("Ngân hàng")) + QStringLiteral(" • STK: ") + account, TextSize::label,
                         Palette::ink, 600);
    bank->setObjectName(QStringLiteral("transferQrBank"));
    bank->setAlignment(Qt::AlignCenter);
    c->addWidget(bank);
    QLabel *name = label(holder.toUpper(), TextSize::label, faded(Palette::ink, 0.7), 700);
    name->setAlignment(Qt::AlignCenter);
    c->addWidget(name);
    m_qrBox->addWidget(frame);
}

// Redraws the customer box from the member values and also sets the state of the search button, so
// it has to run both when a lookup starts and when it ends. Without a customer the box stays
// empty, and customerText() returns an empty string.
void TableCheckoutSheet::rebuildLoyalty() {
    clearLayout(m_loyaltyBox);
    m_pointsButton = nullptr;
    m_customerLabel = nullptr;
    m_search->setEnabled(!m_lookupRunning && !m_submitting);
    ButtonSpinner::setBusy(m_search, m_lookupRunning, Palette::white, 16);
    if (!m_customerId) return;
    QFrame *b = box(faded(Palette::positiveBright, 0.08), faded(Palette::positiveBright, 0.5));
    auto *c = new QVBoxLayout(b);
    auto *top = new QHBoxLayout;
    m_customerLabel = label(m_customerName.value_or(QString()), TextSize::bodyLarge, Palette::ink, 800);
    top->addWidget(m_customerLabel, 1);
    QLabel *pill = label(QString::number(m_customerPoints) + QStringLiteral(" điểm"), TextSize::small, Qt::white, 800);
    // Appended to the existing style sheet, because replacing it would lose the font and colour
    // that label() put there.
    pill->setStyleSheet(pill->styleSheet() + QStringLiteral("background:" THEME_POSITIVE_BRIGHT "; border-radius:10px; padding:2px 8px;"));
    top->addWidget(pill);
    c->addLayout(top);
    auto *bottom = new QHBoxLayout;
    // Shows the money value of the points, not their number: 30 points at a rate of 1000 read as a
    // reduction of 30000.
    bottom->addWidget(label(m_pointsUsed == 0 ? QStringLiteral("Chưa sử dụng điểm tích lũy")
                                              : QStringLiteral("Đã áp dụng giảm: ") + fmtVnd(m_pointsUsed * m_redeemRate),
                            TextSize::label, faded(Palette::ink, 0.75), 600),
                      1);
    m_pointsButton = m_pointsUsed == 0 ? button(QStringLiteral("✔ Dùng điểm"), Palette::positiveBright, Qt::white, 34)
                                       : button(QStringLiteral("✖ Hủy"), Qt::white, Palette::alert, 34, Palette::alert);
    m_pointsButton->setObjectName(QStringLiteral("pointsButton"));
    // One button switches both ways, and the direction is read from m_pointsUsed at the time of
    // the click.
    connect(m_pointsButton, &QPushButton::clicked, this, [this] { usePoints(m_pointsUsed == 0); });
    bottom->addWidget(m_pointsButton);
    c->addLayout(bottom);
    m_loyaltyBox->addWidget(b);
}

// Points are used up to the ceiling or not at all; there is no partial choice. The ceiling depends
// on the customer's balance, the session total and the money value of a point. If it comes out as
// 0, the box simply stays in its unused state.
void TableCheckoutSheet::usePoints(bool on) {
    m_pointsUsed = on ? figures::pointsCeiling(m_customerPoints, wholeTotal(), m_redeemRate) : 0;
    rebuildLoyalty();
    refreshFigures();
}

void TableCheckoutSheet::rebuildVoucher() {
    clearLayout(m_voucherBox);
    const bool applied = m_coupon.has_value();
    QFrame *b = applied ? box(faded(Palette::accent, 0.1), Palette::accent) : box(Qt::white, faded(Palette::ink, 0.2));
    auto *r = new QHBoxLayout(b);
    r->addWidget(label(QStringLiteral("🏷"), TextSize::titleLarge, applied ? Palette::accent : faded(Palette::ink, 0.6)));
    m_voucherLabel = label(applied ? QStringLiteral("Mã: ") + m_coupon->code + QStringLiteral(" (Giảm ") +
                                         fmtVnd(m_voucherDiscount) + QStringLiteral(")")
                                   : QStringLiteral("Chưa áp dụng voucher"),
                           TextSize::body, applied ? Palette::accent : faded(Palette::ink, 0.7), 700);
    m_voucherLabel->setWordWrap(true);
    r->addWidget(m_voucherLabel, 1);
    m_voucherButton = applied ? button(QStringLiteral("Gỡ mã"), Qt::transparent, Palette::alert, 34)
                              : button(QStringLiteral("Chọn mã"), Palette::ink, Qt::white, 34);
    m_voucherButton->setObjectName(QStringLiteral("voucherButton"));
    // One handler serves both states: it removes a voucher that is applied, otherwise it opens the
    // picker. The decision uses m_coupon, which is also what chose the button text.
    connect(m_voucherButton, &QPushButton::clicked, this, [this] {
        if (m_coupon) removeVoucher();
        else _selectVoucher();
    });
    // The guard wraps the button itself, so both picking and removing a voucher go through the
    // discount permission.
    r->addWidget(new PermissionGuard(QStringLiteral("pos.apply_discount"), m_voucherButton, PermissionBehavior::blockWithToast,
                                     kNoDiscountRightText, m_container));
    m_voucherBox->addWidget(b);
}

// Replaces any earlier voucher; they don't add up. The discount is worked out once here and
// stored, which holds because the session total doesn't change while the sheet is open. The
// coupon's cap is rounded to whole money, and a coupon without one passes an empty cap, not 0.
void TableCheckoutSheet::applyVoucher(const CouponModel &coupon) {
    m_coupon = coupon;
    std::optional<qint64> cap;
    if (coupon.maxDiscountAmount) cap = coupon.maxDiscountAmount->roundToWhole();
    m_voucherDiscount = figures::voucherDiscount(wholeTotal(), coupon.discountType, coupon.value, cap);
    rebuildVoucher();
    refreshFigures();
}

// Coupon and discount have to be cleared together: the box is drawn from the coupon, while the
// amount due uses only the discount.
void TableCheckoutSheet::removeVoucher() {
    m_coupon.reset();
    m_voucherDiscount = 0;
    rebuildVoucher();
    refreshFigures();
}

// Opens the picker at once with a spinner, then loads the coupons and fills the same panel. Both
// the checkout sheet and the picker can go away during the wait, so each has its own guard: owner
// for this sheet, the QPointer for the picker's host.
QCoro::Task<> TableCheckoutSheet::_selectVoucher() {
    std::shared_ptr<PosRepository> repository = m_container.read(posRepositoryProvider);
    auto *panel = new SheetPanel;
    panel->setObjectName(QStringLiteral("TableVoucherPicker"));
    auto *loading = new ClockSpinner(28, Palette::ink, nullptr, 3);
    panel->column()->addWidget(loading, 0, Qt::AlignHCenter);
    BottomSheetHost *host = BottomSheetHost::open(this, panel);
    QPointer<BottomSheetHost> guard = host;
    QList<CouponModel> coupons;
    const AwaitGuard owner(this);
    try {
        coupons = co_await repository->getCoupons();
    } catch (...) {
        // A failed load is logged and otherwise treated like an empty list, so the cashier sees
        // the text for no available vouchers.
        AppLogger::error(kTag, QStringLiteral("Tải voucher lỗi"), errorText(std::current_exception()));
    }
    if (!owner || !guard || !guard->isOpen()) co_return;
    // The spinner belongs to the panel and would be gone along with it, so this delete relies on
    // the open check just above.
    delete loading;
    // Read once, so that all coupons are judged against the same moment. A coupon without an end
    // date is offered, and so is one whose end date equals this moment; only an earlier one is
    // dropped.
    const QDateTime now = Clock::now();
    QList<CouponModel> offered;
    for (const CouponModel &c : coupons)
        if (c.isActive && (!c.endDate || !(*c.endDate < now))) offered << c;
    if (offered.isEmpty()) {
        panel->column()->addWidget(label(QStringLiteral("Không có voucher khả dụng lúc này"), TextSize::body, faded(Palette::ink, 0.7)));
        guard->relayout();
        co_return;
    }
    panel->column()->addWidget(label(QStringLiteral("Chọn Voucher giảm giá"), TextSize::title, Palette::ink, 800));
    for (const CouponModel &c : offered) {
        if (!owner) co_return;
        // Compared with the plain session total, before points and surcharge. With 150000 on the
        // table and a minimum of 200000, the coupon is still listed so the cashier can see the
        // condition, but its button is disabled and the subtitle turns to the danger colour.
        const bool eligible = m_total >= c.minOrderAmount;
        // A percentage is stored as a scaled Decimal, so its units are divided by the scale to get
        // back the number to print: a value of 10 reads as 10%.
        const QString subtitle =
            (c.isPercent() ? QStringLiteral("Giảm ") + QString::number(c.value.units() / Decimal::kScale) + QStringLiteral("%")
                           : QStringLiteral("Giảm ") + fmtVnd(c.value)) +
            QStringLiteral(" (Đơn tối thiểu ") + fmtVnd(c.minOrderAmount) + QStringLiteral(")");
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(QStringLiteral("🏷 ") + c.code, TextSize::bodyLarge, Palette::ink, 800));
        texts->addWidget(label(subtitle, TextSize::small, eligible ? Palette::slateText : Palette::danger));
        row->addLayout(texts, 1);
        QPushButton *apply = button(QStringLiteral("Áp dụng"), Palette::accent, Qt::white, 36);
        apply->setObjectName(QStringLiteral("apply_") + c.code);
        apply->setEnabled(eligible);
        // The coupon is captured by copy because the offered list ends with this coroutine, long
        // before a click. The panel is the context object, so the connection goes when the picker
        // does.
        connect(apply, &QPushButton::clicked, panel, [this, c, panel] {
            applyVoucher(c);
            panel->closeSheet();
        });
        row->addWidget(apply);
        panel->column()->addLayout(row);
    }
    guard->relayout();
}

// Finds the customer by phone in the current store and, alongside, reads how much money a point is
// worth there. Input shorter than 9 characters is ignored without a message. The member values are
// written only after the answers have arrived and the sheet is known to be open.
QCoro::Task<> TableCheckoutSheet::_lookupCustomer() {
    const QString phone = m_phone->text().trimmed();
    if (phone.size() < 9 || m_lookupRunning) co_return;
    m_lookupRunning = true;
    // The earlier customer is dropped before the request goes out, so a failed lookup leaves
    // nobody attached. Points already used are taken back too, which raises the amount due again
    // straight away.
    m_customerId.reset();
    m_customerName.reset();
    m_pointsUsed = 0;
    rebuildLoyalty();
    refreshFigures();
    AppServices *root = &appServices(m_container);
    // Watches the service root as well as the sheet, since either may be destroyed during a wait;
    // the database client is added below once it is known. The checks before each new query depend
    // on this.
    AwaitGuard guard(this, root);
    try {
        auto preferences = root->preferencesPtr();
        const StoreInfo info = co_await StoreAuthService::getStoreInfo(std::move(preferences));
        if (!guard) co_return;
        SupabaseClient *client = root->client();
        if (client) guard.watch(client);
        if (info.storeId && !info.storeId->isEmpty() && client) {
            const QString store = *info.storeId;
            if (!guard) co_return;
            PostgrestQuery customers = client->from(QStringLiteral("customers"));
            customers.select(QStringLiteral("id, name, loyalty_pts, stamp_count"))
                .eq(QStringLiteral("store_id"), store)
                .eq(QStringLiteral("phone"), phone)
                .eq(QStringLiteral("is_deleted"), false)
                .maybeSingle();
            const PostgrestResponse found = co_await customers.execute();
            // Stays empty when the setting is absent or can't be read, and then the present
            // m_redeemRate is kept. That differs from a setting that exists but is unusable, which
            // becomes 1000.
            std::optional<qint64> rate;
            // A separate try, so that an error while reading the settings doesn't throw away the
            // customer already found.
            try {
                if (!guard) co_return;
                PostgrestQuery settings = client->from(QStringLiteral("app_settings"));
                settings.select(QStringLiteral("key, value"))
                    .eq(QStringLiteral("store_id"), store)
                    .in(QStringLiteral("key"), QJsonArray{QStringLiteral("loyalty_redeem_rate"), QStringLiteral("stamp_threshold")});
                const PostgrestResponse rows = co_await settings.execute();
                for (const QJsonValue &row : rows.data.toArray()) {
                    if (row[QStringLiteral("key")].toString() != QStringLiteral("loyalty_redeem_rate")) continue;
                    const QJsonValue v = row[QStringLiteral("value")];
                    // The setting may be stored as JSON text or as a number: "500" and 500 both
                    // give 500. Other JSON types, and values such as "abc", "0" or "-5", end up as
                    // 1000, so the rate is never zero or negative.
                    const QString text = v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble(), 'f', 0)
                                                                                   : QStringLiteral("1000");
                    bool ok = false;
                    const qint64 parsed = text.trimmed().toLongLong(&ok);
                    rate = ok && parsed > 0 ? parsed : 1000;
                }
            } catch (...) {
            }
            if (!guard) co_return;
            if (stillOpen()) {
                if (rate) m_redeemRate = *rate;
                if (found.data.isObject()) {
                    const QJsonObject row = found.data.toObject();
                    m_customerId = row.value(QStringLiteral("id")).toVariant().toString();
                    const QString name = row.value(QStringLiteral("name")).toString();
                    // A customer without a name is shown by the phone number, so the box always
                    // has something to identify them by.
                    m_customerName = name.isEmpty() ? phone : name;
                    m_customerPoints = qint64(row.value(QStringLiteral("loyalty_pts")).toDouble());
                    m_pointsUsed = 0;
                } else {
                    m_customerPoints = 0;
                    note(QStringLiteral("Không tìm thấy khách hàng"), SnackBar::Kind::Normal, std::chrono::seconds(4));
                }
            }
        }
    } catch (...) {
        // A failure is only logged. The customer was cleared at the start, so the sheet goes on as
        // it would for a guest.
        AppLogger::warning(kTag, QStringLiteral("Tra khách hàng lỗi: ") + errorText(std::current_exception()));
    }
    if (!guard || !stillOpen()) co_return;
    // Reached after success, after an error and also when there is no store id or client, so the
    // search button comes back in each case. The flag has to be cleared before rebuildLoyalty(),
    // which reads it to stop the spinner.
    m_lookupRunning = false;
    rebuildLoyalty();
    refreshFigures();
}

// Prints a provisional bill for the table as it stands, with the discounts and surcharge now in
// the sheet. Printing may go on after the sheet is closed, so the long middle part works on local
// copies only, and members are touched again only after the guard check near the end.
QCoro::Task<> TableCheckoutSheet::_printInterimBill() {
    // Lets one print run at a time; a further click gets a short notice instead of a second bill.
    // Paths that go back to the sheet must call finish(), otherwise the button would answer busy
    // from then on.
    if (!m_guard.tryStart()) {
        note(kInterimBusy, SnackBar::Kind::Normal, std::chrono::seconds(2));
        co_return;
    }
    ProviderContainer *container = &m_container;
    // The work needs the container, not the sheet, so it is the container's lifetime that is
    // tested after the waits. Testing the sheet instead would lose the bill as soon as the cashier
    // closed it.
    std::weak_ptr<void> rootAlive = container->lifetime();
    AppServices *root = &appServices(m_container);
    const QString table = m_tableName;
    // Copied before the first wait, so changing the voucher, points or surcharge while the bill is
    // being prepared can't mix old and new figures on it.
    const qint64 voucher = m_voucherDiscount;
    const qint64 points = m_pointsUsed * m_redeemRate;
    const qint64 surcharge = m_surchargeValue;
    QList<BanSessionItemModel> lines = m_lines;
    QString failure;
    bool printed = false;
    qint64 billTotal = 0;
    const AwaitGuard guard(this);
    try {
        auto preferences = root->preferencesPtr();
        const StoreInfo info = co_await StoreAuthService::getStoreInfo(std::move(preferences));
        if (info.storeId && !info.storeId->isEmpty() && !rootAlive.expired()) {
            const StationPrintersState state = container->read(printerSettingsProvider);
            const QString sessionId = lines.isEmpty() ? QString() : lines.first().sessionId;
            if (!sessionId.isEmpty()) {
                const std::shared_ptr<BanRepository> repository = container->read(banRepositoryProvider);
                const QString reason = QStringLiteral("in tạm tính");
                // The lines are checked against the session's stored items first, and the result
                // replaces the local copy. The bill is then totalled from these lines, so its
                // total can differ from the one on the sheet.
                lines = co_await reconcileSessionItems(repository, sessionId, lines, reason);
            }
            if (rootAlive.expired()) co_return;
            const Decimal itemsTotal = ban_floor::linesTotal(lines);
            const qint64 items = itemsTotal.roundToWhole();
            // For example, items 100000, voucher 20000, points worth 30000 and surcharge 15000
            // give 65000. If the reductions exceed the rest, the bill shows 0 and not a negative
            // amount.
            billTotal = std::max<qint64>(items - voucher - points + surcharge, 0);
            AppLogger::ActionFields f;
            f.table = table;
            if (!sessionId.isEmpty()) f.sessionId = sessionId;
            f.lines = int(lines.size());
            f.total = Decimal::fromWhole(billTotal);
            QJsonArray names;
            for (const BanSessionItemModel &l : lines)
                names << l.productName + QStringLiteral(" x") + QString::number(l.quantity.units() / Decimal::kScale);
            f.extra = QJsonObject{{QStringLiteral("items_total"), items}, {QStringLiteral("item_names"), names}};
            AppLogger::action(QStringLiteral("print_interim"), QStringLiteral("In tạm tính"), f);

            BillData bill;
            const QString fallbackName = QStringLiteral("Melvora");
            const ShopIdentity shop = co_await readShopIdentity(container, fallbackName);
            if (rootAlive.expired()) co_return;
            shop.applyTo(bill);
            bill.orderNumber = QStringLiteral("TẠM TÍNH");
            bill.createdAt = Clock::nowLocal();
            bill.tableLabel = table;
            // The surcharge is passed in with the items, and the subtotal below counts it too. In
            // the example above the bill reads subtotal 115000, discount 50000, total 65000.
            bill.items = tableBillItems(lines, Decimal::ofWhole(surcharge), kInterimStation);
            bill.subtotal = Decimal::ofWhole(items + surcharge);
            bill.discount = Decimal::ofWhole(voucher + points);
            bill.total = Decimal::ofWhole(billTotal);
            bill.note = QStringLiteral("TẠM TÍNH - CHƯA THANH TOÁN");
            bill.billType = BillType::receipt;
            const std::optional<SessionData> session = container->read(sessionProvider);
            // The lines are asked first for the waiter; the signed-in user's name is supplied as
            // an alternative, or nothing when there is no session.
            bill.staffName = BanKitchenSend::waiterName(
                lines, session ? std::optional<QString>(session->displayName) : std::nullopt);
            PrintBillOptions options;
            options.onlyReceipt = true;
            auto outputs = container->read(printOutputsProvider);
            const PrintDispatchResult result =
                co_await StationPrinterDispatcher::printBill(std::move(outputs), bill, state, options);
            // The cashier's station answers whether paper came out; anything else is a failed print.
            const std::optional<StationPrintResult> cashier = result.value(QStringLiteral("cashier"));
            // A cashier station that skipped for lack of items is not counted as a failure. In the
            // remaining cases the failure text is filled, and that text alone decides which
            // message the cashier sees.
            printed = result.isStationSuccess() || (cashier && cashier->status == StationPrintStatus::skippedNoItems);
            if (!printed)
                failure = cashier ? cashier->message.value_or(QStringLiteral("máy in không nhận")) : QStringLiteral("không có máy in hoá đơn");
        } else {
            // Without a store id there is nothing to print and no message is shown; the run is
            // simply released so the button works again.
            if (!guard) co_return;
            m_guard.finish();
            co_return;
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // From here on members are used again, so the sheet must still exist. The run is released
    // before the open check, so it doesn't stay marked as busy on a sheet that is closing.
    if (!guard) co_return;
    if (!failure.isEmpty()) AppLogger::error(kTag, QStringLiteral("In tạm tính thất bại: ") + failure, failure);
    m_guard.finish();
    if (!stillOpen()) co_return;
    if (failure.isEmpty())
        note(QStringLiteral("Đã gửi lệnh in tạm tính (") + QString::number(billTotal) + QStringLiteral("đ)"), SnackBar::Kind::Normal);
    else
        note(kInterimFailed, SnackBar::Kind::Error, std::chrono::seconds(5));
}

// The contract with whoever opened the sheet. Customer and coupon are explicit nulls when absent,
// so the keys are always there. The discount joins both reductions in money: 30 points at 1000
// plus a voucher of 20000 gives 50000, and ptsUsed still tells how many points to deduct.
QJsonObject TableCheckoutSheet::result() const {
    return QJsonObject{
        {QStringLiteral("pay"), m_method},
        {QStringLiteral("customerId"), m_customerId ? QJsonValue(*m_customerId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("ptsUsed"), m_pointsUsed},
        {QStringLiteral("discount"), double(m_pointsUsed * m_redeemRate + m_voucherDiscount)},
        {QStringLiteral("couponCode"), m_coupon ? QJsonValue(m_coupon->code) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("surcharge"), double(m_surchargeValue)},
    };
}

// Can run only once: the flag is set before anything else, and nothing here sets it back. It also
// makes the close and cancel handlers and Escape do nothing, while the direct call to close() at
// the end still goes through because that method doesn't look at the flag.
void TableCheckoutSheet::confirm() {
    if (m_submitting) return;
    m_submitting = true;
    for (QPushButton *b : {m_confirm, m_cancel, m_print, m_close}) b->setEnabled(false);
    m_confirm->setText(QStringLiteral("Xác nhận"));
    ButtonSpinner::setBusy(m_confirm, true, Palette::white, 18, ButtonSpinner::Place::Icon);
    if (BottomSheetHost *host = BottomSheetHost::of(this)) host->setHeld(true);
    close(QVariant::fromValue(result()));
}
