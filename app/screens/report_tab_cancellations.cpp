/*
 * Shows the log of cancelled tables, bills and items for the chosen period, with a banner of
 * totals and a card for each record. A load stores the repository's JSON rows in m_rows through
 * loadInto(), which redraws when it starts and when it ends. render() rebuilds the whole body from
 * m_rows and the loading and error state. A record's detail lines are parsed from its JSON when
 * the card is drawn and again when the card is tapped, and then shown in a dialog. Cards refer to
 * records by their index in m_rows, so the rows and the cards must change together.
 */
#include "screens/report_tab_cancellations.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/finance_providers.h"
#include "core/repositories/app_settings_repository.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/dashboard_repository.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "core/utils/server_time.h"
#include "core/utils/task_settle.h"
#include "screens/bill_lookup_section.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/pull_to_refresh.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace report_ui;

VoidAuditTab::VoidAuditTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::today, parent) {
    // The callback cannot be awaited by the pull widget, so pullRefresh() runs detached and
    // reports its own end through finish().
    m_pull = new PullToRefresh(scrollArea(), [this] { detach(pullRefresh(), QStringLiteral("ReportScreen")); });
    m_pull->setParent(this);
    // m_loading is on from the start, so this first drawing shows the loading card; the load
    // begins after it.
    render();
    reload();
}

// The indicator stays until the pulled load has ended, stored or overtaken by a newer one.
QCoro::Task<> VoidAuditTab::pullRefresh() {
    const AwaitGuard guard(this);
    // Failures of the fetch are caught inside loadInto(), so a failed load also comes back here
    // and the indicator is released.
    co_await load();
    // The tab may have closed during the wait, and m_pull would be gone with it.
    if (guard) m_pull->finish();
}

// Also runs when the period bar changes and when the error block's retry is pressed; loads may
// overlap, and the generation decides which one stores.
void VoidAuditTab::reload() { detach(load(), QStringLiteral("ReportScreen")); }

QCoro::Task<> VoidAuditTab::load() {
    const std::shared_ptr<DashboardRepository> repository = m_container.read(dashboardRepositoryProvider);
    // The range is fixed before the request starts, so a later change of the selection cannot
    // alter a running one.
    const std::pair<qint64, qint64> range = rangeFor(selection());
    // Captured by value: the shared pointer keeps the repository alive, and the range stays valid,
    // for as long as the fetch runs.
    std::function<QCoro::Task<std::optional<QJsonArray>>()> fetch = [repository, range] {
        return repository->getVoidLog(range.first, range.second);
    };
    // Not a coroutine itself; it hands on loadInto()'s task. m_rows is replaced only by an answer,
    // so after a failure it still holds the last stored rows.
    return loadInto(std::move(fetch), &m_rows);
}

namespace void_audit {

namespace {
// Gives the value of the first key that is present and not null, so the order of the keys is their
// priority. An empty string or a zero counts as found. Undefined means that no key had a value,
// and callers test for it to apply their defaults.
QJsonValue firstOf(const QJsonObject &o, std::initializer_list<const char *> keys) {
    for (const char *k : keys) {
        const QJsonValue v = o.value(QLatin1String(k));
        if (!v.isUndefined() && !v.isNull()) return v;
    }
    return QJsonValue(QJsonValue::Undefined);
}
}  // namespace

// Accepts the details either as a JSON array or as a string that contains one. Anything else,
// including text that does not parse, gives no lines, and the card is then drawn without details.
QList<Line> linesOf(const QJsonValue &details) {
    QJsonArray array;
    if (details.isArray()) array = details.toArray();
    else if (details.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(details.toString().toUtf8());
        if (!doc.isArray()) return {};
        array = doc.array();
    } else {
        return {};
    }
    QList<Line> lines;
    for (const QJsonValue &v : array) {
        // An element that is not an object reads as an empty one, so it still yields a line, with
        // the default name and quantity.
        const QJsonObject o = v.toObject();
        Line l;
        const QJsonValue name = firstOf(o, {"name", "product_name", "productName"});
        l.name = name.isUndefined() ? QStringLiteral("Không rõ tên") : stats_read::text(name);
        const QJsonValue qty = firstOf(o, {"quantity", "qty"});
        // A missing quantity counts as one: Decimal holds millionths, so 1'000'000 units are 1.
        l.quantity = qty.isUndefined() ? Decimal::fromUnits(1'000'000) : stats_read::asDecimal(qty);
        const QJsonValue price = firstOf(o, {"price", "unit_price"});
        if (!price.isUndefined()) {
            l.unitPrice = stats_read::asDecimal(price);
            // Two values in millionths multiply to a scale of 10^12, so one factor is divided out
            // again: 1.5 × 20000 is 1500000 × 20000000000 / 1000000 = 30000000000 units, or 30000.
            // The product needs 128 bits, as 2 × 10000000 already gives 2 × 10^19 before the
            // division.
            l.amount = Decimal::fromUnits(qint64((__int128(l.quantity.units()) * l.unitPrice.units()) / 1'000'000));
        } else {
            // Without a price, the line's subtotal is the known figure and the unit price is
            // derived from it: 90000 for 3 gives 30000. A quantity of zero or less skips the
            // division and leaves the unit price at its initial value.
            l.amount = stats_read::asDecimal(o.value(QStringLiteral("subtotal")));
            if (l.quantity.units() > 0)
                l.unitPrice = Decimal::fromUnits(qint64((__int128(l.amount.units()) * 1'000'000) / l.quantity.units()));
        }
        // Only a JSON true counts; a missing value, a number or a string reads as false.
        l.deductedAsLoss = o.value(QStringLiteral("deducted_as_loss")).toBool(false);
        lines << l;
    }
    return lines;
}

// An unknown type is shown as a cancelled item, the same as "void_item". The values are
// positional, so they must follow the order of Kind's fields.
Kind kindOf(const QString &voidType) {
    if (voidType == QLatin1String("cancel_table"))
        return {QStringLiteral("Huỷ bàn"), QStringLiteral("🍽"), QStringLiteral(THEME_ERROR_BRIGHT), QStringLiteral(THEME_ERROR_TINT), QStringLiteral(THEME_ERROR)};
    if (voidType == QLatin1String("cancel_order"))
        return {QStringLiteral("Huỷ hoá đơn"), QStringLiteral("🧾"), QStringLiteral(THEME_VOID_BILL_ACCENT), QStringLiteral(THEME_PURCHASE_TINT), QStringLiteral(THEME_INVENTORY_ACCENT)};
    return {QStringLiteral("Huỷ món"), QStringLiteral("🍴"), QStringLiteral(THEME_WARNING_BRIGHT), QStringLiteral(THEME_SECONDARY_TINT), QStringLiteral(THEME_WARNING)};
}

QString timeText(const QString &createdAt) {
    if (createdAt.isEmpty()) return {};
    const std::optional<QDateTime> at = parseServerTime(createdAt);
    // Text that cannot be parsed is shown as it came, so the record does not lose its time; an
    // empty one stays empty.
    return at ? at->toLocalTime().toString(QStringLiteral("HH:mm - dd/MM")) : createdAt;
}

}  // namespace void_audit

namespace {

// A push button sized by the layout it holds, so its rows are never squeezed.
class CardButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // QPushButton works out its size from its own text and icon and takes no account of a layout
    // placed on it. These overrides ask the layout instead and fall back to the button's own
    // answer when there is none.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }
    // The wrapped reason makes a card taller as it gets narrower, so the height has to be asked
    // for a given width.
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : QPushButton::heightForWidth(w); }
};

// The fallback serves a missing, null or non-text value; an empty string is returned as it is.
QString textOr(const QJsonObject &r, const char *key, const QString &fallback) {
    const QJsonValue v = r.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

// "Lý do: " and the reason in italics, on at most two lines: a longer reason ends with "…".
class ReasonLabel : public QLabel {
public:
    ReasonLabel(QString reason, QWidget *parent) : QLabel(parent), m_reason(std::move(reason)) {
        setTextFormat(Qt::RichText);
        setWordWrap(true);
        refit();
    }
    const QString &reason() const { return m_reason; }

protected:
    // The cut depends on the width, so it is worked out again from the full m_reason at each
    // resize; widening the label brings text back.
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    void refit() {
        const QString prefix = QStringLiteral("Lý do: ");
        const QString full = prefix + m_reason;
        QString shown = m_reason;
        const int room = contentsRect().width();
        if (room > 0) {
            // Measured all in italics, the wider face, so the two lines never become three.
            QFont face = font();
            face.setItalic(true);
            QTextLayout layout(full, face);
            layout.beginLayout();
            int lines = 0;
            int secondStart = 0;
            // Lays out the whole text to learn how many lines it needs, noting the character at
            // which the second one starts.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(room);
                if (++lines == 2) secondStart = line.textStart();
            }
            layout.endLayout();
            if (lines > 2) {
                // Everything from the second line on is joined and cut to one line's width; the
                // first line is kept whole.
                const QString second = QFontMetrics(face).elidedText(full.mid(secondStart), Qt::ElideRight, room);
                // The prefix took part in the measuring and is removed here, because the markup
                // below writes its own.
                shown = (full.left(secondStart) + second).mid(prefix.size());
            }
        }
        // The reason is escaped after it is cut, so markup in it shows as text and the cut cannot
        // fall inside an entity such as "&amp;".
        const QString html = QStringLiteral("Lý do: <i style='color:" THEME_ON_SURFACE "'>%1</i>").arg(shown.toHtmlEscaped());
        // Setting a text can cause another layout pass and so another resize; skipping an
        // unchanged text stops that from repeating.
        if (html != text()) setText(html);
    }

    QString m_reason;
};

}  // namespace

VoidDetailsDialog::VoidDetailsDialog(const QString &title, const QList<void_audit::Line> &lines, const QString &reason,
                                     const QString &requester, const QString &approver, qint64 amount, const QString &time,
                                     QWidget *parent)
    : QDialog(parent) {
    // All values are copied into labels here and nothing refers back to the record, so the dialog
    // is unaffected if the tab reloads behind it.
    setObjectName(QStringLiteral("voidDetailsDialog"));
    setModal(true);
    setFixedWidth(400);
    setStyleSheet(QStringLiteral("#voidDetailsDialog { background: " THEME_ACCENT_TINT "; }"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(18, 16, 18, 16);
    v->setSpacing(10);
    auto *head = new QHBoxLayout();
    head->addWidget(styled(QStringLiteral("📋"), QStringLiteral("color: " THEME_WARNING_BRIGHT "; " THEME_FONT(SUBTITLE)), this));
    QLabel *t = styled(QStringLiteral("Chi tiết món huỷ - ") + title, QStringLiteral("color: " THEME_INK "; font-weight: 800; " THEME_FONT(BODY_LARGE)), this);
    t->setWordWrap(true);
    head->addWidget(t, 1);
    auto *close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("closeDetails"));
    close->setFlat(true);
    connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
    head->addWidget(close);
    v->addLayout(head);
    auto *info = new QFrame(this);
    info->setObjectName(QStringLiteral("infoBox"));
    info->setStyleSheet(QStringLiteral("#infoBox { background: white; border-radius: 10px; border: 1px solid " THEME_CARD_BORDER_WARM "; }"));
    auto *grid = new QGridLayout(info);
    // The flag marks the value set in italics, here the reason; the other values are bold.
    const QList<std::tuple<QString, QString, bool>> rows{{QStringLiteral("Yêu cầu:"), requester, false},
                                                         {QStringLiteral("Phê duyệt:"), approver, false},
                                                         {QStringLiteral("Thời gian:"), time, false},
                                                         {QStringLiteral("Lý do:"), reason, true}};
    for (int i = 0; i < rows.size(); ++i) {
        const auto &[name, value, italic] = rows.at(i);
        QLabel *n = styled(name, QStringLiteral("color: " THEME_TEXT_MUTED ";"), info);
        n->setFixedWidth(80);
        grid->addWidget(n, i, 0);
        QLabel *val = styled(value, italic ? QStringLiteral("font-style: italic; font-weight: 500;") : QStringLiteral("font-weight: 700;"), info);
        val->setWordWrap(true);
        grid->addWidget(val, i, 1);
    }
    v->addWidget(info);
    v->addWidget(styled(QStringLiteral("Danh sách món huỷ"), QStringLiteral("color: " THEME_INK "; font-weight: 800;"), this));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(250);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; border: 1px solid " THEME_CARD_BORDER_WARM "; border-radius: 10px; }"));
    auto *list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("voidLines"));
    auto *lv = new QVBoxLayout(list);
    lv->setContentsMargins(10, 6, 10, 6);
    for (int i = 0; i < lines.size(); ++i) {
        const void_audit::Line &l = lines.at(i);
        // The rule goes above each line but the first, so none is left hanging at either end of
        // the list.
        if (i > 0) {
            auto *rule = new QFrame(list);
            rule->setFixedHeight(1);
            rule->setStyleSheet(QStringLiteral("background: " THEME_REPORT_RULE ";"));
            lv->addWidget(rule);
        }
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("voidLine"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        // The badge shows the quantity as a whole number, while the amount at the end of the row
        // comes from the line as parsed.
        h->addWidget(styled(QStringLiteral("x") + QString::number(l.quantity.roundToWhole()),
                           QStringLiteral("background: " THEME_INK "; color: white; border-radius: 6px; padding: 2px 6px; font-weight: 700;"), row));
        auto *mid = new QVBoxLayout();
        mid->addWidget(styled(l.name, QStringLiteral("font-weight: 700;"), row));
        auto *sub = new QHBoxLayout();
        sub->addWidget(styled(QStringLiteral("Đơn giá: ") + fmtVnd(l.unitPrice), QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(CAPTION)), row));
        sub->addWidget(l.deductedAsLoss
                           ? styled(QStringLiteral("Đã trừ hao hụt"), QStringLiteral("color: " THEME_ERROR "; background: " THEME_ERROR_TINT "; border: 1px solid " THEME_ERROR "; border-radius: 6px; padding: 1px 5px; " THEME_FONT(TINY)), row)
                           : styled(QStringLiteral("Không trừ kho"), QStringLiteral("color: " THEME_SUCCESS "; background: " THEME_SUCCESS_TINT "; border: 1px solid " THEME_SUCCESS "; border-radius: 6px; padding: 1px 5px; " THEME_FONT(TINY)), row));
        sub->addStretch(1);
        mid->addLayout(sub);
        h->addLayout(mid, 1);
        QLabel *amountLabel = styled(fmtVnd(l.amount), QStringLiteral("font-weight: 700;"), row);
        amountLabel->setObjectName(QStringLiteral("lineAmount"));
        h->addWidget(amountLabel);
        lv->addWidget(row);
    }
    // Set after the list has its layout, which QScrollArea requires for the content to show; the
    // scroll area then owns the list.
    scroll->setWidget(list);
    v->addWidget(scroll);
    auto *total = new QHBoxLayout();
    total->addWidget(styled(QStringLiteral("Tổng tiền huỷ:"), QStringLiteral("font-weight: 700;"), this), 1);
    // This is the amount given by the caller from the record, not a sum of the lines above.
    total->addWidget(styled(fmtVnd(amount), QStringLiteral("color: " THEME_ERROR "; font-weight: 800;"), this));
    v->addLayout(total);
    auto *done = new QPushButton(QStringLiteral("Đóng"), this);
    done->setObjectName(QStringLiteral("closeDialog"));
    done->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_INK "; color: white; border-radius: 10px; padding: 10px; font-weight: 700; }"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    v->addWidget(done);
}

// Finds the cards by object name, so those without lines, named "voidCardPlain", are left out.
// Cards of an earlier drawing are not found either, since clearBody() detaches them.
QList<QAbstractButton *> VoidAuditTab::detailCards() const {
    return body()->parentWidget()->findChildren<QAbstractButton *>(QStringLiteral("voidCard"));
}

void VoidAuditTab::openDetails(int index) {
    // The index was captured when the card was drawn. It still fits because loadInto() stores new
    // rows and redraws the cards with no wait in between.
    const QJsonObject r = m_rows.at(index).toObject();
    auto *dialog = new VoidDetailsDialog(textOr(r, "label", QString()), void_audit::linesOf(r.value(QStringLiteral("details_json"))),
                                         textOr(r, "reason", QStringLiteral("Không có lý do")), textOr(r, "requested_by_name", QStringLiteral("N/A")),
                                         textOr(r, "approved_by_name", QStringLiteral("N/A")), stats_read::asDong(r.value(QStringLiteral("amount"))),
                                         void_audit::timeText(textOr(r, "created_at", QString())), this);
    // open() returns at once, so the dialog has to delete itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void VoidAuditTab::render() {
    clearBody();
    // The layout's parent is the scrolled content, which has to own the new widgets for them to
    // scroll along.
    QWidget *host = body()->parentWidget();
    qint64 total = 0;
    // Summed from m_rows whatever the state, so during a load or after a failure the banner
    // reflects the rows last stored.
    for (const QJsonValue &v : m_rows) total += stats_read::asDong(v.toObject().value(QStringLiteral("amount")));

    auto *banner = new QFrame(host);
    banner->setObjectName(QStringLiteral("voidBanner"));
    banner->setStyleSheet(QStringLiteral("#voidBanner { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_VOID_BANNER_START ", stop:1 " THEME_ERROR "); border-radius: 16px; }"
                                         "QLabel { color: white; background: transparent; }"));
    auto *bh = new QHBoxLayout(banner);
    bh->setContentsMargins(16, 14, 16, 14);
    QLabel *tile = styled(QStringLiteral("📉"), QStringLiteral("background: " THEME_ALPHA(THEME_WHITE, 40) "; border-radius: 10px; " THEME_FONT(TITLE_LARGE)), banner);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    bh->addWidget(tile);
    auto *mid = new QVBoxLayout();
    QLabel *caption = styled(QStringLiteral("Tổng thất thoát do huỷ ") + reportPeriodPhrase(selection(), Clock::nowLocal().date()),
                            QStringLiteral(THEME_FONT(SMALL)), banner);
    caption->setObjectName(QStringLiteral("voidCaption"));
    mid->addWidget(caption);
    QLabel *sum = styled(fmtVnd(total), QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE, HEAVY)), banner);
    sum->setObjectName(QStringLiteral("voidTotal"));
    mid->addWidget(sum);
    bh->addLayout(mid, 1);
    auto *right = new QVBoxLayout();
    QLabel *count = styled(QString::number(m_rows.size()) + QStringLiteral(" lượt huỷ"), QStringLiteral("font-weight: 800;"), banner);
    count->setObjectName(QStringLiteral("voidCount"));
    count->setAlignment(Qt::AlignRight);
    right->addWidget(count);
    QLabel *audited = styled(QStringLiteral("được kiểm toán"), QStringLiteral(THEME_FONT(CAPTION)), banner);
    audited->setAlignment(Qt::AlignRight);
    right->addWidget(audited);
    bh->addLayout(right);
    body()->addWidget(banner);
    body()->addWidget(sectionHeader(QStringLiteral("🕘"), QStringLiteral("Nhật ký hủy / duyệt"), host));

    // The order matters: m_rows may be empty while a load runs or after it failed, so the empty
    // message is reached only when neither is the case.
    if (m_loading) {
        body()->addWidget(loadingCard(host));
    } else if (m_error) {
        body()->addWidget(errorBlock(QStringLiteral("Không tải được nhật ký kiểm toán"), *m_error, QStringLiteral("voidRetry"),
                                     [this] { reload(); }, host));
    } else if (m_rows.isEmpty()) {
        body()->addWidget(emptyState(QStringLiteral("📋"), QStringLiteral("Không có lịch sử hủy duyệt nào trong kỳ này"), host));
    } else {
        for (int i = 0; i < m_rows.size(); ++i) {
            const QJsonObject r = m_rows.at(i).toObject();
            // A record without a type is treated as a cancelled item.
            const void_audit::Kind kind = void_audit::kindOf(textOr(r, "void_type", QStringLiteral("void_item")));
            // Parsed here to learn whether there are lines and how many; this decides the card's
            // name, its hint and whether it can be tapped.
            const QList<void_audit::Line> lines = void_audit::linesOf(r.value(QStringLiteral("details_json")));
            auto *cardButton = new CardButton(host);
            cardButton->setObjectName(lines.isEmpty() ? QStringLiteral("voidCardPlain") : QStringLiteral("voidCard"));
            cardButton->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid " THEME_CARD_BORDER_WARM "; border-radius: 14px; text-align: left; }"
                                                     "QPushButton:pressed { background: " THEME_SURFACE "; }"));
            auto *h = new QHBoxLayout(cardButton);
            h->setContentsMargins(12, 10, 12, 10);
            h->setSpacing(10);
            QLabel *kindTile = styled(kind.icon, QStringLiteral("background: %1; color: %2; border-radius: 10px; " THEME_FONT(TITLE_LARGE)).arg(kind.tint, kind.color), cardButton);
            kindTile->setFixedSize(42, 42);
            kindTile->setAlignment(Qt::AlignCenter);
            h->addWidget(kindTile, 0, Qt::AlignTop);
            auto *col = new QVBoxLayout();
            col->setSpacing(3);
            auto *top = new QHBoxLayout();
            auto *title = new ElidedLabel(cardButton);
            title->setObjectName(QStringLiteral("voidLabel"));
            title->setStyleSheet(QStringLiteral("font-weight: 700; color: " THEME_ON_SURFACE ";"));
            title->setFullText(textOr(r, "label", QString()));
            top->addWidget(title, 1);
            QLabel *badge = styled(kind.badge, QStringLiteral("background: %1; color: %2; border-radius: 6px; padding: 1px 6px; " THEME_FONT_WEIGHTED(TINY, HEAVY))
                                                  .arg(kind.tint, kind.text), cardButton);
            badge->setObjectName(QStringLiteral("voidBadge"));
            top->addWidget(badge);
            col->addLayout(top);
            auto *who = new QLabel(cardButton);
            who->setTextFormat(Qt::RichText);
            who->setStyleSheet(QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(SMALL)));
            // The label is rich text, so both names are escaped. They go in through a single arg()
            // call, so a "%2" within the first name is not taken for the second placeholder.
            who->setText(QStringLiteral("Yêu cầu: <b style='color:" THEME_ON_SURFACE "'>%1</b>  •  Duyệt: <b style='color:" THEME_ON_SURFACE "'>%2</b>")
                             .arg(textOr(r, "requested_by_name", QStringLiteral("N/A")).toHtmlEscaped(),
                                  textOr(r, "approved_by_name", QStringLiteral("N/A")).toHtmlEscaped()));
            col->addWidget(who);
            auto *why = new ReasonLabel(textOr(r, "reason", QStringLiteral("Không có lý do")), cardButton);
            why->setObjectName(QStringLiteral("voidReason"));
            why->setStyleSheet(QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(SMALL)));
            col->addWidget(why);
            if (!lines.isEmpty())
                col->addWidget(styled(QStringLiteral("ⓘ Nhấn để xem chi tiết món huỷ (%1)").arg(lines.size()), QStringLiteral("color: " THEME_INFO "; " THEME_FONT(CAPTION)), cardButton));
            h->addLayout(col, 1);
            auto *right2 = new QVBoxLayout();
            QLabel *amount = styled(fmtVnd(stats_read::asDong(r.value(QStringLiteral("amount")))), QStringLiteral("color: " THEME_ERROR "; font-weight: 800;"), cardButton);
            amount->setAlignment(Qt::AlignRight);
            right2->addWidget(amount);
            QLabel *when = styled(void_audit::timeText(textOr(r, "created_at", QString())), QStringLiteral("color: " THEME_TEXT_HINT "; " THEME_FONT(CAPTION)), cardButton);
            when->setAlignment(Qt::AlignRight);
            right2->addWidget(when);
            right2->addStretch(1);
            h->addLayout(right2);
            // With Minimum the card can grow but not shrink below the height its layout asks for.
            cardButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
            // The whole card takes the tap, rich-text rows included.
            for (QWidget *child : cardButton->findChildren<QWidget *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
            // A card without lines does not react.
            if (!lines.isEmpty()) connect(cardButton, &QAbstractButton::clicked, this, [this, i] { openDetails(i); });
            body()->addWidget(cardButton);
        }
    }
    body()->addSpacing(80);
    // Takes up the spare height, so a few cards stay at the top and are not spread down the tab.
    body()->addStretch(1);
}
