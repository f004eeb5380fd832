/*
 * Builds the dialogs that ask why a line or a table is cancelled, and waits for the answer. A
 * static factory creates the dialog for one case, adds its reasons, boxes and buttons, and calls
 * update() last, because update() needs m_confirm. Choosing a reason or ticking the commitment box
 * calls update() again, which enables the confirm button once the input is complete. ask() shows
 * the dialog and returns what result() builds, whose shape depends on the kind. The yes/no
 * question about cancelling a table is a separate function that returns a bool.
 */
#include "screens/ban_screen/voids/line_void_dialogs.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "screens/ban_screen/voids/kitchen_progress.h"
#include "shared/widgets/bottom_sheet_host.h"

namespace {

constexpr const char *kRed = THEME_ALERT;
constexpr const char *kOrange = THEME_ACCENT;

// Rounds for display only; the quantities themselves are not changed.
QString whole(Decimal q) { return QString::number(q.roundToWhole()); }
using ban_voids::isCooked;

QString actionStyle(const QString &color) {
    return QStringLiteral("QPushButton{background:%1;color:white;border-radius:10px;padding:8px 16px;font-weight:700;}"
                          "QPushButton:disabled{background:" THEME_STONE_DISABLED ";color:" THEME_WHITE ";}")
        .arg(color);
}

}  // namespace

// Each text is both the label on the button and the answer handed back, so rewording one changes
// what callers receive.
const QStringList &banLineVoidReasons() {
    static const QStringList r{QStringLiteral("Khách đổi ý"), QStringLiteral("Nhân viên nhập nhầm"), QStringLiteral("Hết món"),
                               QStringLiteral("Khác")};
    return r;
}

const QStringList &banTableCancelReasons() {
    static const QStringList r{QStringLiteral("Khách đổi ý"), QStringLiteral("Mở nhầm bàn"), QStringLiteral("Gộp/Chuyển bàn"),
                               QStringLiteral("Khác")};
    return r;
}

// result() puts the chosen text inside its "[HAO PHÍ - …]" prefix, so these words end up in the
// commitment string.
const QStringList &banWastageCommitmentReasons() {
    static const QStringList r{QStringLiteral("Khách bỏ trốn / bùng bill"), QStringLiteral("Bếp làm sai món / hỏng đồ"),
                               QStringLiteral("Nhân viên order nhầm đã nấu"), QStringLiteral("Khách đổi ý khi đang nấu"),
                               QStringLiteral("Lý do hao phí khác")};
    return r;
}

BanReasonDialog::BanReasonDialog(Kind kind, const QString &title, QWidget *parent) : DialogPanel(title, parent), m_kind(kind) {
    setObjectName(QStringLiteral("banReasonDialog"));
    // An exclusive group keeps at most one reason checked, and chosenReason() relies on that.
    // Nothing is checked at the start, so the user has to pick.
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
}

// Adds one button per reason, as a bordered tile or as a radio button. Both kinds join the same
// group and carry the reason as a property, so the rest of the class need not know which was
// drawn.
void BanReasonDialog::addReasons(const QStringList &reasons, bool tiles) {
    for (const QString &r : reasons) {
        QAbstractButton *b = nullptr;
        if (tiles) {
            auto *tile = new QPushButton(QStringLiteral("○  ") + r, this);
            tile->setCheckable(true);
            tile->setStyleSheet(QStringLiteral(
                "QPushButton{text-align:left;padding:8px 12px;border:1px solid " THEME_STONE_BORDER ";border-radius:10px;background:white;color:" THEME_STONE_INK ";"
                "min-height:20px;max-height:40px;}"
                "QPushButton:checked{border:2px solid %1;background:" THEME_STONE_CHOSEN ";color:%1;font-weight:700;}")
                                    .arg(QLatin1String(kOrange)));
            // Choosing another tile toggles two of them, the new one on and the old one off, so
            // each corrects its own circle.
            connect(tile, &QPushButton::toggled, tile, [tile, r](bool on) { tile->setText((on ? QStringLiteral("●  ") : QStringLiteral("○  ")) + r); });
            b = tile;
        } else {
            b = new QRadioButton(r, this);
        }
        b->setObjectName(QStringLiteral("banReason"));
        // The plain reason is kept apart from the visible text, which on a tile starts with a
        // circle that changes.
        b->setProperty("reason", r);
        m_group->addButton(b);
        body()->addWidget(b);
    }
    // buttonClicked follows a click, not setChecked(); code that checks a reason directly must
    // call update() itself.
    connect(m_group, &QButtonGroup::buttonClicked, this, [this] { update(); });
}

void BanReasonDialog::addLossBox() {
    m_loss = new QCheckBox(QStringLiteral("Trừ kho nguyên liệu (hao hụt)"), this);
    m_loss->setObjectName(QStringLiteral("banLossBox"));
    // Ticked from the start: stock is deducted as loss unless the user takes the tick away.
    m_loss->setChecked(true);
    body()->addWidget(m_loss);
}

// Lets a click on the commitment text act like a click on its box. Toggling emits the box's
// toggled signal, which leads to update(). The event is still passed on, so the label's own
// handling is kept.
bool BanReasonDialog::eventFilter(QObject *watched, QEvent *event) {
    if (m_commit && watched->objectName() == QLatin1String("banCommitText") && event->type() == QEvent::MouseButtonRelease)
        m_commit->toggle();
    return DialogPanel::eventFilter(watched, event);
}

QList<QAbstractButton *> BanReasonDialog::reasonButtons() const { return m_group->buttons(); }

// Compares the stored property, not the button text, and returns null when no button carries that
// reason.
QAbstractButton *BanReasonDialog::reasonButton(const QString &reason) const {
    for (QAbstractButton *b : m_group->buttons())
        if (b->property("reason").toString() == reason) return b;
    return nullptr;
}

QString BanReasonDialog::chosenReason() const {
    QAbstractButton *b = m_group->checkedButton();
    return b ? b->property("reason").toString() : QString();
}

// Must not run before the factory has set m_confirm. Only the commitment dialog has m_commit; the
// other kinds need just a reason.
void BanReasonDialog::update() {
    bool ready = !chosenReason().isEmpty();
    if (m_commit) ready = ready && m_commit->isChecked();
    m_confirm->setEnabled(ready);
}

// An invalid QVariant means the input is incomplete, and ask() then keeps the dialog open. A
// commitment gives one string: choosing "Bếp làm sai món / hỏng đồ" gives "[HAO PHÍ - Bếp làm sai
// món / hỏng đồ] Đã ký cam kết chịu trách nhiệm". A table reason gives the bare text, and the line
// kinds give a map with "reason" and "deductAsLoss".
QVariant BanReasonDialog::result() const {
    const QString reason = chosenReason();
    if (reason.isEmpty()) return {};
    if (m_kind == Kind::Commitment) {
        if (!m_commit->isChecked()) return {};
        return QStringLiteral("[HAO PHÍ - ") + reason + QStringLiteral("] Đã ký cam kết chịu trách nhiệm");
    }
    if (m_kind == Kind::TableReason) return reason;
    // Without a loss box, which is the case for a line that is not cooked, the loss flag is false.
    return QVariantMap{{QStringLiteral("reason"), reason}, {QStringLiteral("deductAsLoss"), m_loss ? m_loss->isChecked() : false}};
}

// One dialog covers both cases of a lowered quantity. From 3 to 1 it is a reduction in orange
// showing "3 → 1 phần"; from 3 to 0 it is a full cancellation in red showing "Huỷ 3 phần". A
// negative new quantity also counts as full.
BanReasonDialog *BanReasonDialog::forLineChange(const QString &productName, Decimal oldQty, Decimal newQty, bool cooked) {
    const bool full = newQty <= Decimal();
    auto *d = new BanReasonDialog(full ? Kind::CancelFull : Kind::Reduce,
                                  full ? QStringLiteral("❌ Huỷ món?") : QStringLiteral("✏️ Giảm số lượng?"));
    d->titleLabel()->setStyleSheet(QStringLiteral("color:%1;font-weight:700;").arg(QLatin1String(full ? kRed : kOrange)));
    QLabel *box = d->addParagraph(QStringLiteral("\"") + productName + QStringLiteral("\"\n") +
                                  (full ? QStringLiteral("Huỷ ") + whole(oldQty) + QStringLiteral(" phần")
                                        : whole(oldQty) + QStringLiteral(" → ") + whole(newQty) + QStringLiteral(" phần")));
    box->setObjectName(QStringLiteral("banChangeBox"));
    box->setStyleSheet(QStringLiteral("background:" THEME_STONE_FILL_LIGHT ";border:1px solid " THEME_STONE_BORDER ";border-radius:10px;padding:10px;font-weight:600;"));
    QLabel *heading = d->addParagraph(QStringLiteral("Lý do *"));
    heading->setStyleSheet(QStringLiteral("font-weight:700;"));
    d->addReasons(banLineVoidReasons(), true);
    if (cooked) d->addLossBox();
    d->m_decline = d->addAction(QStringLiteral("Không"));
    d->m_confirm = d->addAction(QStringLiteral("Xác nhận"), ActionStyle::Filled);
    d->m_confirm->setStyleSheet(actionStyle(QLatin1String(full ? kRed : kOrange)));
    // Nothing is chosen yet, so this call starts the dialog with its confirm button disabled.
    d->update();
    return d;
}

// Any status other than the two named here, an empty one included, gets the banner for a dish
// already sent. The banner compares literal texts while the loss box depends on isCooked(), so a
// change to the kitchen states has to be made in both.
BanReasonDialog *BanReasonDialog::forLineCancel(const QString &productName, const QString &kitchenStatus) {
    auto *d = new BanReasonDialog(Kind::CancelLine, QStringLiteral("Huỷ món?"));
    const QString banner = kitchenStatus == QLatin1String("xong")       ? QStringLiteral("⚠️ Món này bếp đã làm xong!")
                           : kitchenStatus == QLatin1String("dang_lam") ? QStringLiteral("⚠️ Bếp đang làm món này!")
                                                                        : QStringLiteral("📋 Món đã gửi bếp");
    QLabel *text = d->addParagraph(banner + QStringLiteral("\nBếp sẽ thấy thông báo huỷ."));
    text->setObjectName(QStringLiteral("banCancelBanner"));
    QLabel *name = d->addParagraph(QStringLiteral("\"") + productName + QStringLiteral("\""));
    name->setStyleSheet(QStringLiteral("font-weight:600;"));
    QLabel *heading = d->addParagraph(QStringLiteral("Lý do huỷ *"));
    heading->setStyleSheet(QStringLiteral("font-weight:700;"));
    d->addReasons(banLineVoidReasons(), false);
    if (isCooked(kitchenStatus)) d->addLossBox();
    d->m_decline = d->addAction(QStringLiteral("Không"));
    d->m_confirm = d->addAction(QStringLiteral("Huỷ món"), ActionStyle::Filled);
    d->m_confirm->setStyleSheet(actionStyle(QLatin1String(kRed)));
    d->update();
    return d;
}

// Has no decline button, so m_decline is not set here; this is why ask() tests it before
// connecting.
BanReasonDialog *BanReasonDialog::forTableReason() {
    auto *d = new BanReasonDialog(Kind::TableReason, QStringLiteral("Lý do huỷ bàn *"));
    d->titleLabel()->setStyleSheet(QStringLiteral("font-weight:700;"));
    d->addReasons(banTableCancelReasons(), false);
    d->m_confirm = d->addAction(QStringLiteral("Đồng ý"), ActionStyle::Filled);
    d->m_confirm->setStyleSheet(actionStyle(QLatin1String(kRed)));
    d->update();
    return d;
}

// Confirming takes two things in either order: a waste reason and the tick that accepts
// responsibility. update() checks both for the button, and result() checks them again.
BanReasonDialog *BanReasonDialog::forCommitment(const QString &managerName) {
    auto *d = new BanReasonDialog(Kind::Commitment, QStringLiteral("🔨 Cam kết trách nhiệm"));
    d->titleLabel()->setStyleSheet(QStringLiteral("color:%1;font-weight:700;").arg(QLatin1String(kRed)));
    QLabel *who = d->addParagraph(QStringLiteral("Quản lý: ") + managerName);
    who->setStyleSheet(QStringLiteral("font-weight:600;"));
    d->addParagraph(QStringLiteral("Bàn đã có món đang làm hoặc đã làm xong. Vui lòng chọn lý do hao phí và tích xác nhận "
                                   "chịu trách nhiệm:"));
    d->addReasons(banWastageCommitmentReasons(), false);
    auto *line = new QFrame(d);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:" THEME_STONE_BORDER ";"));
    d->body()->addWidget(line);
    // A check box never wraps its text: the box leads a wrapping label that toggles it too.
    auto *row = new QWidget(d);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    d->m_commit = new QCheckBox(row);
    d->m_commit->setObjectName(QStringLiteral("banCommitBox"));
    auto *commitText = new QLabel(QStringLiteral("Tôi xác nhận chịu trách nhiệm cho các món đã chế biến bị huỷ bỏ."), row);
    commitText->setObjectName(QStringLiteral("banCommitText"));
    commitText->setWordWrap(true);
    commitText->setStyleSheet(QStringLiteral("font-weight:600;"));
    // The filter is the dialog itself; its eventFilter() recognises this label by the object name
    // set above, so the two names must stay equal.
    commitText->installEventFilter(d);
    rowLayout->addWidget(d->m_commit, 0, Qt::AlignTop);
    rowLayout->addWidget(commitText, 1);
    d->body()->addWidget(row);
    // The tick is not part of the reason group, so it needs its own connection to refresh the
    // confirm button.
    connect(d->m_commit, &QCheckBox::toggled, d, [d] { d->update(); });
    d->m_decline = d->addAction(QStringLiteral("Hủy"));
    d->m_decline->setStyleSheet(QStringLiteral("QPushButton{background:transparent;color:" THEME_STONE_TEXT ";border:none;font-weight:600;}"));
    d->m_confirm = d->addAction(QStringLiteral("Đồng ý huỷ bàn"), ActionStyle::Filled);
    d->m_confirm->setStyleSheet(actionStyle(QLatin1String(kRed)));
    d->update();
    return d;
}

// Suspends until the host has a result. The connections use the host as context, so they end with
// it.
QCoro::Task<QVariant> BanReasonDialog::ask(QWidget *anchor, BanReasonDialog *dialog) {
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    // A tap beside the dialog must not throw away a half-made choice.
    o.dismissOnBackdrop = false;
    o.dialogWidth = 420;
    BottomSheetHost *host = BottomSheetHost::open(anchor, dialog, o);
    QObject::connect(dialog->m_confirm, &QPushButton::clicked, host, [host, dialog] {
        const QVariant r = dialog->result();
        // Only a complete answer closes the dialog; otherwise the click has no effect.
        if (r.isValid()) host->finish(r);
    });
    if (dialog->m_decline) QObject::connect(dialog->m_decline, &QPushButton::clicked, host, [host] { host->dismiss(); });
    co_return co_await host->result();
}

// Asks for a plain yes or no, with a stronger warning and a "Tiếp tục" button when food is being
// cooked or is done. It collects no reason and cancels nothing itself.
QCoro::Task<bool> askBanTableCancelConfirmation(QWidget *anchor, bool cooked) {
    auto *d = new DialogPanel(cooked ? QStringLiteral("⚠️ Huỷ bàn khẩn cấp?") : QStringLiteral("Huỷ bàn?"));
    d->setObjectName(QStringLiteral("banTableCancelConfirm"));
    d->titleLabel()->setStyleSheet(cooked ? QStringLiteral("color:%1;font-weight:700;").arg(QLatin1String(kRed))
                                          : QStringLiteral("font-weight:700;"));
    if (cooked)
        d->addParagraph(QStringLiteral("Cảnh báo cực kỳ quan trọng:\nBàn này đã có món đang chế biến hoặc đã nấu xong! Việc huỷ "
                                       "bàn sẽ gây thất thoát chi phí & hao phí nguyên liệu chế biến.\n\nBạn có thực sự muốn "
                                       "tiếp tục?"));
    else
        d->addParagraph(QStringLiteral("Tất cả món đã gọi sẽ bị xoá."));
    QPushButton *no = d->addAction(QStringLiteral("Không"));
    QPushButton *yes = d->addAction(cooked ? QStringLiteral("Tiếp tục") : QStringLiteral("Huỷ bàn"), DialogPanel::ActionStyle::Filled);
    yes->setObjectName(QStringLiteral("banTableCancelYes"));
    yes->setStyleSheet(actionStyle(QLatin1String(kRed)));
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(anchor, d, o);
    QObject::connect(no, &QPushButton::clicked, host, [host] { host->finish(false); });
    QObject::connect(yes, &QPushButton::clicked, host, [host] { host->finish(true); });
    const QVariant answer = co_await host->result();
    // An invalid QVariant converts to false, so a close without an answer counts as no.
    co_return answer.toBool();
}
