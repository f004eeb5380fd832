/*
 * Shows the latest shift handover on a card and collects a new one in a bottom sheet. The card
 * watches the handover provider, and a new value empties and refills its layout or hides it. The
 * sheet turns its two text fields and the logs it was given into an OpsShiftHandoverModel, then
 * awaits the send function passed to its constructor. The sheet can be gone when that wait ends,
 * so its widgets are touched again only after a guard check. A failed send leaves the sheet open
 * with its text, ready for another press.
 */
#include "modules/ops/widgets/ops_handover_card.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/providers/session_provider.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/server_time.h"
#include "modules/ops/providers/ops_providers.h"
#include "modules/ops/widgets/ops_ui.h"
#include "shared/widgets/clamped_label.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace opsui;

namespace {

// Blank text counts as absent: issues of "  " with no notes and no pending tasks make a handover
// without content, and the card stays hidden.
bool filled(const std::optional<QString> &s) { return s && !s->trimmed().isEmpty(); }

QPlainTextEdit *field(const QString &hint) {
    auto *f = new QPlainTextEdit;
    f->setPlaceholderText(hint);
    f->setFixedHeight(56);
    f->setStyleSheet(QStringLiteral("QPlainTextEdit{background:" THEME_STONE_FILL ";border:1px solid " THEME_BORDER ";border-radius:10px;padding:6px;}"
                                    "QPlainTextEdit:focus{border:2px solid " THEME_INK ";}"));
    return f;
}

}  // namespace

bool opsHandoverHasContent(const OpsShiftHandoverModel &h) { return filled(h.issues) || filled(h.notes) || !h.pendingTasks.isEmpty(); }

OpsHandoverCard::OpsHandoverCard(ProviderContainer &container, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("opsHandoverCard"));
    setStyleSheet(QStringLiteral("#opsHandoverCard{background:" THEME_HOT_TINT ";border:1px solid " THEME_OPS_HANDOVER_BORDER ";border-radius:12px;}"));
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(12, 10, 12, 10);
    m_body->setSpacing(4);
    // Layout and hidden state come before the view, because its callback uses m_body and may show
    // the card; a hide() after it could undo that.
    hide();
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<std::optional<OpsShiftHandoverModel>> &v = ref.watch(opsLatestHandoverProvider);
            // The pointer is to the optional itself, so a loaded "no handover" also takes this
            // branch and show() hides the card. Without a value, the card is cleared only once
            // loading is over; during loading it keeps what it has.
            if (const auto *h = v.valueOrNull()) show(*h);
            else if (!v.isLoading()) show(std::nullopt);
        },
        container);
}

// Defined here because the header only forward-declares ProviderView, and the unique_ptr needs the
// complete type to delete it.
OpsHandoverCard::~OpsHandoverCard() = default;

QString OpsHandoverCard::shownText() const {
    QStringList out;
    // The title's label sits inside the row iconLabel() makes, so the search has to be recursive,
    // as findChildren() is by default.
    for (QLabel *l : findChildren<QLabel *>())
        if (!l->isHidden()) out << l->text();
    return out.join(u'\n');
}

void OpsHandoverCard::show(const std::optional<OpsShiftHandoverModel> &h) {
    // Emptied before the content check, so that a card about to hide does not keep the rows of the
    // previous handover.
    clearLayout(m_body);
    if (!h || !opsHandoverHasContent(*h)) {
        hide();
        return;
    }
    m_body->addWidget(iconLabel(QStringLiteral("swap_horiz"), QStringLiteral("Bàn giao ca gần nhất"), Palette::ink, TextSize::body, true));
    QString line = h->createdByName.isEmpty() ? QStringLiteral("Nhân viên") : h->createdByName;
    // A time that cannot be parsed is left out and the line is the name alone; otherwise it reads
    // like "Lan · 21:30 14/03".
    if (const auto t = parseServerTime(h->createdAt)) line += QStringLiteral(" · ") + t->toString(QStringLiteral("HH:mm dd/MM"));
    m_body->addWidget(label(line, Palette::textHint, TextSize::small));
    // Issues and notes take at most four lines each, a longer text ending in "…".
    const auto clamped = [this](const QString &text, const char *name) {
        auto *l = new ClampedLabel(text, 4);
        l->setObjectName(QLatin1String(name));
        l->setStyleSheet(QStringLiteral("color:" THEME_TEXT_DARK_GREY ";" THEME_FONT(LABEL) "background:transparent;"));
        m_body->addWidget(l);
    };
    if (filled(h->issues)) clamped(QStringLiteral("⚠️ ") + h->issues->trimmed(), "handoverIssues");
    if (filled(h->notes)) clamped(QStringLiteral("📝 ") + h->notes->trimmed(), "handoverNotes");
    if (!h->pendingTasks.isEmpty())
        m_body->addWidget(label(QString::number(h->pendingTasks.size()) + QStringLiteral(" việc chưa xong lúc bàn giao"), Palette::accent, TextSize::label, true));
    // The qualified name is needed: this class's own show() hides the inherited one.
    QFrame::show();
}

// The list and the function are moved into members, so the body has to read m_pending and m_send;
// the parameters are spent by then.
OpsHandoverSheet::OpsHandoverSheet(ProviderContainer &container, QList<OpsDailyLogModel> pending, Submit send, QWidget *parent)
    : QFrame(parent), m_container(container), m_pending(std::move(pending)), m_send(std::move(send)) {
    QVBoxLayout *v = sheetSurface(this, QStringLiteral("opsHandoverSheet"));
    v->addWidget(iconLabel(QStringLiteral("swap_horiz"), QStringLiteral("Bàn Giao Ca"), Palette::ink, TextSize::titleLarge, true));
    v->addWidget(label(QStringLiteral("Ghi chú cho ca tiếp theo"), Palette::textHint, TextSize::label));
    if (!m_pending.isEmpty()) {
        QLabel *notice = label(QString::number(m_pending.size()) + QStringLiteral(" công việc chưa xong sẽ được ghi nhận"), Palette::accent, TextSize::label, true);
        notice->setStyleSheet(notice->styleSheet() + QStringLiteral("background:" THEME_HOT_TINT ";border-radius:8px;padding:8px;"));
        v->addWidget(notice);
    }
    v->addWidget(label(QStringLiteral("⚠️ Vấn đề tồn đọng"), Palette::ink, TextSize::label, true));
    m_issues = field(QStringLiteral("VD: Máy pha cà phê hỏng nút steam..."));
    v->addWidget(m_issues);
    v->addWidget(label(QStringLiteral("📝 Ghi chú cho ca sau"), Palette::ink, TextSize::label, true));
    m_notes = field(QStringLiteral("VD: Bàn 5 đặt lúc 3pm, hết đường phèn..."));
    v->addWidget(m_notes);
    m_error = label(QString(), Palette::alert, TextSize::label);
    m_error->hide();
    v->addWidget(m_error);
    m_submit = filledButton(QStringLiteral("Xác nhận bàn giao"), Palette::ink);
    m_submit->setObjectName(QStringLiteral("opsHandoverSubmit"));
    m_submit->setMinimumHeight(50);
    m_submit->setIcon(MaterialIconView::icon(QStringLiteral("check"), Qt::white, 20));
    m_submit->setIconSize(QSize(20, 20));
    v->addWidget(m_submit);
    // With the sheet as context object, the connection ends with the sheet. A slot cannot await,
    // so detach() takes the coroutine over.
    connect(m_submit, &QPushButton::clicked, this, [this] { detach(submit(), QStringLiteral("Ops handover")); });
}

QCoro::Task<> OpsHandoverSheet::submit() {
    // Taken while the sheet surely exists and tested after the co_await, during which the sheet
    // may be destroyed.
    const AwaitGuard guard(this);
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    // Without a session there is no author or store to record. This returns before the button is
    // disabled, so the typed text stays and the button still works.
    if (!session) {
        m_error->setText(QStringLiteral("Phiên đăng nhập đã hết. Đăng nhập lại rồi bàn giao."));
        m_error->show();
        co_return;
    }
    m_error->hide();
    // Blocks a second press while the first send is still waiting.
    m_submit->setEnabled(false);
    // While saving, a small spinner takes the icon's place, left of the label.
    ButtonSpinner::setBusy(m_submit, true, Palette::white, 18, ButtonSpinner::Place::Icon);
    // Set for the length of the save and cleared after it, whether it succeeded or failed. A sheet
    // outside a host skips both.
    if (BottomSheetHost *host = BottomSheetHost::of(this)) host->setHeld(true);

    OpsShiftHandoverModel h;
    h.storeId = session->storeId.value_or(QString());
    // The first ten characters of the ISO text are the local date: "2025-03-14T21:30:00" becomes
    // "2025-03-14". A handover made after midnight carries the new day.
    h.handoverDate = Clock::nowLocal().toString(Qt::ISODate).left(10);
    h.createdBy = session->userId;
    h.createdByName = session->displayName;
    h.issues = trimmedOrNone(m_issues->toPlainText());
    h.notes = trimmedOrNone(m_notes->toPlainText());
    // Logs with another status are left out, and the ids keep the order of the list, which matters
    // because they are joined into the key below.
    for (const OpsDailyLogModel &l : m_pending)
        if (l.status == QLatin1String("pending")) h.pendingTasks << l.id;
    // The same handover keeps its id, so a resend is one row; a changed one is a new handover.
    const QString key = h.storeId + u'\x1f' + h.issues.value_or(QString()) + u'\x1f' + h.notes.value_or(QString()) + u'\x1f' +
                        h.pendingTasks.join(u',');
    // The unit separator keeps the fields apart, so moving a text from issues to notes gives
    // another key. After a failed send both members remain: pressing again unchanged reuses the
    // id, while editing one letter makes a new one.
    if (m_id.isEmpty() || key != m_idFor) {
        m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_idFor = key;
    }
    h.id = m_id;
    bool ok = true;
    // Any exception counts as a failed send. Only the outcome is noted here, since no widget may
    // be touched before the guard check that follows.
    try {
        co_await m_send(h);
    } catch (...) {
        ok = false;
    }
    // Past this point members are used, so a destroyed sheet has to stop here.
    if (!guard) co_return;
    if (BottomSheetHost *host = BottomSheetHost::of(this)) host->setHeld(false);
    m_submit->setEnabled(true);
    ButtonSpinner::setBusy(m_submit, false);
    // The hold and the spinner are already cleared when the host is told to finish with true.
    if (ok) {
        if (BottomSheetHost *host = BottomSheetHost::of(this)) host->finish(true);
        co_return;
    }
    m_error->setText(QStringLiteral("Chưa lưu được bàn giao (máy chủ chưa sẵn sàng hoặc mất mạng). Hãy nhắn trực tiếp cho ca sau / "
                                    "quản lý."));
    m_error->show();
}
