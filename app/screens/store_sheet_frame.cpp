/*
 * Lays out the shared sheet and runs both ends of a submission for the sheets derived from it. A
 * button click or the field's submitted signal goes through trySubmit(), which drops it while
 * m_busy is set, to the derived submit(). That is expected to call beginSubmission() first, which
 * sets busy, and to hand the answer to settleSubmission(). Failures shown in the sheet clear busy
 * again; a returned membership leaves it set, so a second press cannot start another submission.
 */
#include "screens/store_sheet_frame.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/user_auth_service.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/await_guard.h"
#include "screens/screen_style.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/password_prompt.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/status_message.h"

namespace {

constexpr int kBadge = 64;

// The square badge with its icon on a gradient.
class Badge : public QWidget {
public:
    Badge(QString icon, QColor from, QColor to, QWidget *parent)
        : QWidget(parent), m_icon(std::move(icon)), m_from(from), m_to(to) {
        setFixedSize(kBadge, kBadge);
        setProperty("iconName", m_icon);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, m_from);
        g.setColorAt(1, m_to);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), 18, 18);
        // The 32 px icon is centred by fixed numbers, 16 + 32 + 16 = 64, so they must change
        // together with kBadge.
        MaterialIcons::paint(p, m_icon, QRectF(16, 16, 32, 32), Qt::white);
    }

private:
    QString m_icon;
    QColor m_from;
    QColor m_to;
};

}  // namespace

StoreSheetFrame::StoreSheetFrame(ProviderContainer &container, const Look &look, QWidget *parent)
    : SheetPanel(parent),
      m_container(container),
      m_field(new LabeledTextField(look.fieldLabel, look.fieldHint, look.fieldIcon, LabeledTextField::Tone::Light, this)),
      m_button(new PrimaryButton(look.buttonText, Palette::accent, this)) {
    QVBoxLayout *column = this->column();
    column->setContentsMargins(24, 34, 24, 28);
    column->setSpacing(0);

    column->addWidget(new Badge(look.badgeIcon, look.gradientFrom, look.gradientTo, this), 0, Qt::AlignHCenter);
    column->addSpacing(16);

    auto *title = new QLabel(look.title, this);
    QFont tf = title->font();
    tf.setPixelSize(TextSize::headline);
    tf.setBold(true);
    title->setFont(tf);
    title->setAlignment(Qt::AlignHCenter);
    title->setStyleSheet(QStringLiteral("color: " THEME_ON_SURFACE "; background: transparent;"));
    column->addWidget(title);
    column->addSpacing(6);

    auto *line = new QLabel(look.line, this);
    QFont lf = line->font();
    lf.setPixelSize(TextSize::body);
    line->setFont(lf);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    line->setStyleSheet(QStringLiteral("color: " THEME_TEXT_SECONDARY "; background: transparent;"));
    column->addWidget(line);
    column->addSpacing(24);

    column->addWidget(m_field);
    column->addSpacing(20);

    m_button->setLeadingIcon(look.buttonIcon);
    column->addWidget(m_button);

    // Both signals lead to trySubmit(), not submit(), so that Enter in the field meets the same
    // busy check as the button.
    connect(m_button, &PrimaryButton::clicked, this, &StoreSheetFrame::trySubmit);
    connect(m_field, &LabeledTextField::submitted, this, &StoreSheetFrame::trySubmit);
}

void StoreSheetFrame::trySubmit() {
    if (m_busy) return;
    submit();
}

QString StoreSheetFrame::errorText() const { return m_field->error(); }

BottomSheetHost *StoreSheetFrame::host() const { return BottomSheetHost::of(this); }

// False both when no host is found and when the host is no longer open.
bool StoreSheetFrame::stillShown() const {
    BottomSheetHost *h = host();
    return h && h->isOpen();
}

void StoreSheetFrame::setBusy(bool busy) {
    m_busy = busy;
    m_button->setLoading(busy);
}

void StoreSheetFrame::setError(const QString &message) {
    // An empty message skips the prefix; otherwise clearing the error would leave the prefix
    // standing alone.
    m_field->setError(message.isEmpty() ? QString() : StatusMessage::failurePrefix() + message);
}

void StoreSheetFrame::closeSheet() {
    if (BottomSheetHost *h = host()) h->dismiss();
}

// The blank check comes before setBusy(true), so that path has nothing to undo, while the missing
// session must clear busy itself. The session is read at each submission, not kept from when the
// sheet was built.
std::optional<StoreSheetFrame::Submission> StoreSheetFrame::beginSubmission(const QString &emptyError) {
    const QString text = m_field->text().trimmed();
    if (text.isEmpty()) {
        setError(emptyError);
        return std::nullopt;
    }
    setBusy(true);
    setError(QString());
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    if (!session) {
        setBusy(false);
        setError(QStringLiteral("Phiên đăng nhập hết hạn."));
        return std::nullopt;
    }
    // Busy is still set here, and the caller has to end it, through settleSubmission() or
    // setBusy(false).
    return Submission{text, *session};
}

// The parameters are taken by value because the coroutine frame must own them across each
// co_await.
QCoro::Task<std::optional<StoreMembership>> StoreSheetFrame::settleSubmission(CreateStoreResult result,
                                                                              std::optional<StoreMembership> onSuccess,
                                                                              QString passwordTitle, QString phone) {
    const AwaitGuard guard(this);
    if (result.success) co_return onSuccess;
    if (result.membership && !result.storeId.value_or(QString()).isEmpty()) {
        const QString prompt = QStringLiteral("Nhập mật khẩu để cấp POS JWT cho quán");
        const std::optional<QString> password = co_await promptPassword(this, passwordTitle, prompt, true);
        // The guard is tested first because stillShown() uses this sheet, which may have been
        // destroyed during the wait. The same test follows the store switch.
        if (!guard || !stillShown()) co_return std::nullopt;
        // Trimming serves only to reject a blank entry; selectStore() gets the password as the
        // prompt returned it.
        if (password && !password->trimmed().isEmpty()) {
            const bool switched = co_await appServices(m_container).userAuth().selectStore(*result.membership, *password, phone);
            if (!guard || !stillShown()) co_return std::nullopt;
            if (switched) co_return result.membership;
        }
    }
    // Reached by a plain failure, a cancelled or blank password and a refused switch alike, so all
    // of them show the message of the first answer.
    setBusy(false);
    // A missing message counts as empty and gets the general text, so the dereference happens only
    // when there is text.
    setError(result.message.value_or(QString()).isEmpty() ? QStringLiteral("Có lỗi xảy ra, thử lại sau.")
                                                          : *result.message);
    co_return std::nullopt;
}
