/*
 * Reports voucher use in a period: two totals above one folding card per voucher, whose rows open
 * the order behind them. load() draws the loading state, waits for the repository, drops an answer
 * that is no longer wanted, and otherwise fills m_groups and the totals, draws again and emits
 * loaded(). render() builds new cards from those members. A VoucherGroupCard builds its rows only
 * on the first press and from then on just shows or hides them. Object names link the building
 * code to the accessors that look widgets up.
 */
#include "screens/report_tab_voucher.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/voucher_report_repository.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal.h"
#include "modules/pos/screens/order_detail_dialog.h"
#include "screens/screen_style.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/fit_label.h"
#include "shared/widgets/material_icon_view.h"

using namespace report_ui;

namespace {

// The columns of the use list: label, time, discount, staff.
constexpr int kColumnStretch[] = {4, 3, 2, 3};

// plainLabel() makes the label, then the exact weight is set on its font, since the sheet passed
// here carries only the colour and the background. Wrapping is turned off to keep the text on one
// line.
QLabel *styledLabel(const QString &text, int px, QFont::Weight weight, const QString &color, QWidget *parent) {
    QLabel *l = plainLabel(text, px, false, parent, QStringLiteral("color: %1; background: transparent;").arg(color));
    QFont f = l->font();
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(false);
    return l;
}

ElidedLabel *elided(const QString &text, int px, QFont::Weight weight, const QString &color, QWidget *parent) {
    auto *l = new ElidedLabel(parent);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    // The text goes in last, when font and sheet are already those the label will be drawn with.
    l->setFullText(text);
    return l;
}

// A use's label: blue, underlined, cut with "…"; a press opens its order.
class UseLink : public QPushButton {
public:
    UseLink(const QString &text, QWidget *parent) : QPushButton(parent), m_full(text) {
        setObjectName(QStringLiteral("useLink"));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        // The width comes from the column and not from the text; otherwise a long label would
        // upset the ratio between the columns.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setStyleSheet(QStringLiteral("QPushButton#useLink { color: " THEME_INFO "; " THEME_FONT_WEIGHTED(SMALL, STRONG) " text-decoration: underline; "
                                     "text-align: left; border: none; border-radius: 6px; padding: 2px 4px; background: transparent; min-height: 0px; }"
                                     "QPushButton#useLink:pressed { background: " THEME_ALPHA(THEME_INFO, 31) "; }"));
        // Keeps the whole label within reach when the button shows it cut.
        setToolTip(text);
        setText(text);
        setFixedHeight(24);
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
    }
    // text() may hold the cut form, so callers that want the label itself must come here.
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QPushButton::resizeEvent(event);
        // Cuts from m_full and not from the present text, so a wider button gets its letters back.
        // The 8 is the sheet's 4 pixels of padding on both sides: a width of 100 leaves 92. Below
        // 8 the room is held at 0.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, width() - 8)));
    }

private:
    QString m_full;
};

QFrame *voucherDivider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(QStringLiteral(THEME_CARD_BORDER_WARM)));
    return line;
}

// One row of the four columns in the use list's ratio.
QHBoxLayout *columnsRow(const QList<QWidget *> &cells) {
    auto *h = new QHBoxLayout();
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    // Shares the width 4:3:2:3. In a row of 318 the three gaps take 18, and the other 300 become
    // 100, 75, 50 and 75. Pass no more than four cells, as the ratio has four entries. The layout
    // has no parent yet; the caller hands it to a widget with setLayout().
    for (int i = 0; i < cells.size(); ++i) h->addWidget(cells.at(i), kColumnStretch[i]);
    return h;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

VoucherGroupCard::VoucherGroupCard(const VoucherGroup &group, QWidget *parent) : QFrame(parent), m_group(group) {
    setObjectName(QStringLiteral("voucherGroup"));
    setStyleSheet(QStringLiteral("QFrame#voucherGroup { background: white; border: 1px solid %1; border-radius: 14px; }").arg(QStringLiteral(THEME_CARD_BORDER_WARM)));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // The whole header is one button with a layout of its own, so a press anywhere on it folds or
    // unfolds the card.
    auto *header = new QPushButton(this);
    header->setObjectName(QStringLiteral("voucherGroupHeader"));
    header->setFlat(true);
    header->setCursor(Qt::PointingHandCursor);
    header->setStyleSheet(QStringLiteral("QPushButton#voucherGroupHeader { border: none; background: transparent; border-radius: 14px; }"
                                         "QPushButton#voucherGroupHeader:pressed { background: " THEME_ALPHA(THEME_INK, 10) "; }"));
    // A push button sizes itself by its own text, which is empty here, and not by the layout
    // inside it. The height therefore has to be given.
    header->setMinimumHeight(58);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(16, 10, 16, 10);
    h->setSpacing(10);
    auto *chip = new QFrame(header);
    chip->setObjectName(QStringLiteral("voucherChip"));
    chip->setStyleSheet(QStringLiteral("QFrame#voucherChip { background: " THEME_ALPHA(THEME_ACCENT, 26) "; border-radius: 8px; }"));
    // The children let the mouse through, so a press on the code, the count or the total reaches
    // the button beneath. A child added here needs the same attribute.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(8, 4, 8, 4);
    ElidedLabel *code = elided(group.code, 14, QFont::Black, Palette::accent.name(), chip);
    code->setObjectName(QStringLiteral("voucherCode"));
    code->setAttribute(Qt::WA_TransparentForMouseEvents);
    chipLayout->addWidget(code);
    // The chip gives way before the total does.
    chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    h->addWidget(chip, 0);
    QLabel *uses = styledLabel(QString::number(group.useCount) + QStringLiteral(" lượt dùng"), 12, QFont::Normal, QStringLiteral(THEME_TEXT_SECONDARY), header);
    uses->setObjectName(QStringLiteral("voucherUses"));
    uses->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(uses, 0);
    h->addStretch(1);
    auto *total = new FitLabel(VoucherTab::fmtVnd(group.discountTotal), 14, Palette::error, QFont::Black, header);
    total->setObjectName(QStringLiteral("voucherTotal"));
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    total->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Reserves the width of the text plus 2, up to 120: a text of 90 holds 92, one of 140 would
    // need 142 and holds 120. Beyond that the total can be squeezed like its neighbours.
    total->setMinimumWidth(qMin(QFontMetrics(total->font()).horizontalAdvance(total->text()) + 2, 120));
    h->addWidget(total, 1);
    m_header = header;
    v->addWidget(header);
    connect(header, &QAbstractButton::clicked, this, [this] { toggle(); });
}

// m_uses is null until the first press, so an untouched card counts as closed.
bool VoucherGroupCard::isOpen() const { return m_uses && m_uses->isVisible(); }

void VoucherGroupCard::toggle() {
    // Building waits for the first press, which spares the rows of cards that are never opened.
    // buildUses() leaves the list hidden, so the line below opens it on that same press.
    if (!m_uses) buildUses();
    m_uses->setVisible(!m_uses->isVisible());
}

void VoucherGroupCard::buildUses() {
    m_uses = new QWidget(this);
    m_uses->setObjectName(QStringLiteral("voucherUseList"));
    // An explicit hide also keeps the layout from showing the list when it is added at the end;
    // toggle() alone decides when it appears.
    m_uses->hide();
    auto *v = new QVBoxLayout(m_uses);
    v->setContentsMargins(16, 8, 16, 8);
    v->setSpacing(0);
    v->addWidget(voucherDivider(m_uses));
    QList<QWidget *> heads;
    const QStringList titles{QStringLiteral("Mã đơn / Bàn"), QStringLiteral("Thời gian"), QStringLiteral("Giảm giá"), QStringLiteral("Nhân viên")};
    for (int i = 0; i < titles.size(); ++i) {
        QLabel *t = styledLabel(titles.at(i), 10, QFont::Bold, QStringLiteral(THEME_TEXT_SECONDARY), m_uses);
        // Ignored here too, so a long title does not widen its column and the heads keep the ratio
        // of the rows.
        t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The last two heads stand right, as the amounts and the staff names below them do.
        if (i >= 2) t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        heads << t;
    }
    auto *headRow = new QWidget(m_uses);
    headRow->setLayout(columnsRow(heads));
    // Only the top and bottom margins change. The sides stay 0 as in the use rows, so heads and
    // cells begin at the same edge.
    headRow->layout()->setContentsMargins(0, 6, 0, 6);
    v->addWidget(headRow);
    v->addWidget(voucherDivider(m_uses));
    for (const VoucherUseRow &use : m_group.uses) {
        auto *row = new QWidget(m_uses);
        // useLinks() finds the rows by this name; the row of heads has none and is passed over.
        row->setObjectName(QStringLiteral("voucherUse"));
        auto *link = new UseLink(use.label, row);
        QPointer<VoucherGroupCard> card = this;
        // The handler takes its own copies of the label and the id. The card is held through a
        // QPointer, which turns null when the card is destroyed, and is tested before the dialog
        // gets it as an argument.
        connect(link, &QAbstractButton::clicked, this, [card, label = use.label, id = use.id] {
            if (card) detach(showOrderDetailDialog(card, label, id), QStringLiteral("_VoucherTab"));
        });
        auto *time = new FitLabel(use.createdAt.toString(QStringLiteral("dd/MM HH:mm")), 11, Palette::textSecondary, QFont::Normal, row);
        time->setObjectName(QStringLiteral("useTime"));
        auto *amount = new FitLabel(VoucherTab::fmtVnd(use.amount), 12, Palette::error, QFont::Bold, row);
        amount->setObjectName(QStringLiteral("useDiscount"));
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ElidedLabel *staff = elided(use.staff, 11, QFont::Bold, QStringLiteral(THEME_STAFF_REPORT_INDIGO), row);
        staff->setObjectName(QStringLiteral("useStaff"));
        staff->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A staff name has no say in the width of its column either; ElidedLabel still holds the
        // full name, which useTexts() reads.
        staff->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The order must match the heads above and the entries of kColumnStretch: label, time,
        // discount, staff.
        QHBoxLayout *cells = columnsRow({link, time, amount, staff});
        cells->setContentsMargins(0, 6, 0, 6);
        row->setLayout(cells);
        v->addWidget(row);
    }
    // The cast holds because the constructor gave this card a QVBoxLayout. The list lands under
    // the header, the only other item in it.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_uses);
}

// Empty until the card was first opened. The rows come in the order they were made, which is the
// order of the group's uses, so an index here is also an index there.
QList<QAbstractButton *> VoucherGroupCard::useLinks() const {
    QList<QAbstractButton *> out;
    if (!m_uses) return out;
    for (QWidget *row : m_uses->findChildren<QWidget *>(QStringLiteral("voucherUse"), Qt::FindDirectChildrenOnly))
        if (auto *b = row->findChild<QAbstractButton *>(QStringLiteral("useLink"))) out << b;
    return out;
}

QStringList VoucherGroupCard::useTexts(int index) const {
    const QList<QAbstractButton *> links = useLinks();
    // Covers a negative index, one past the end and a card whose rows are not built yet: each
    // gives an empty list.
    if (index < 0 || index >= links.size()) return {};
    QWidget *row = links.at(index)->parentWidget();
    // The label and the staff name are read in full, not as cut on screen. The lookups are not
    // tested for null: they rely on buildUses() giving each row these names, so rename in both
    // places.
    return {static_cast<UseLink *>(links.at(index))->fullText(), row->findChild<QLabel *>(QStringLiteral("useTime"))->text(),
            row->findChild<QLabel *>(QStringLiteral("useDiscount"))->text(),
            row->findChild<ElidedLabel *>(QStringLiteral("useStaff"))->fullText()};
}

// ---------------------------------------------------------------------------------------------

VoucherTab::VoucherTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::today, parent) {
    render();
    reload();
}

// Both overloads go through the same grouped(), so totals and single amounts are written alike.
QString VoucherTab::fmtVnd(const Decimal &amount) { return grouped(amount); }
QString VoucherTab::fmtVnd(qint64 amount) { return grouped(amount); }

void VoucherTab::reload() { detach(load(), QStringLiteral("_VoucherTab")); }

// Each load gets a generation number, and only the newest may write its result. With load 4 still
// waiting when load 5 begins, the answer to 4 fails the test in current() and is dropped,
// whichever of them arrives first.
QCoro::Task<> VoucherTab::load() {
    // A shared copy of the flag, so it can still be read after the wait even if the tab is gone by
    // then.
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = beginLoad();
    // Draws the state that beginLoad() has set before the request goes out.
    render();
    const std::shared_ptr<VoucherReportRepository> repository = m_container.read(voucherReportRepositoryProvider);
    const std::pair<qint64, qint64> range = rangeFor(selection());
    QPointer<VoucherTab> self = this;
    const AwaitGuard guard(this);
    // The order of the tests matters: m_generation is read only once the flag and the pointer say
    // that the tab still exists. The repository gets the same test and can ask it during its own
    // work.
    VoucherReportRepository::StillWanted current = [alive, self, generation] {
        return *alive && self && self->m_generation == generation;
    };
    std::optional<QString> failure;
    std::optional<VoucherReport> report;
    try {
        QCoro::Task<std::optional<VoucherReport>> read = repository->load(range.first, range.second, current);
        report = co_await std::move(read);
    } catch (...) {
        // The exception is turned into text inside the handler, where current_exception() still
        // has it; the rest waits until the tab is known to be there.
        failure = errorText(std::current_exception());
    }
    // Must stay ahead of the first use of a member after the wait, as the tab may have been
    // destroyed meanwhile. An outdated load ends here without drawing or emitting.
    if (!current()) co_return;
    // After a failure the former groups and totals stay as they are, and the summary cards go on
    // showing those totals above the error.
    if (report) {
        if (!guard) co_return;
        m_groups = report->groups;
        m_totalOrders = report->totalOrders;
        m_totalDiscount = report->totalDiscount;
    }
    if (!guard) co_return;
    // Assigned on success too, where it is empty and so clears an earlier error. Both flags must
    // be set before render(), which tests m_loading first.
    m_error = failure;
    m_loading = false;
    render();
    // Comes after render(), so a listener already finds the new cards.
    emit loaded();
}

// Leaves out the cards that render() marked as leaving, which can still be found as children after
// their replacement.
QList<VoucherGroupCard *> VoucherTab::groupCards() const {
    QList<VoucherGroupCard *> out;
    for (VoucherGroupCard *c : findChildren<VoucherGroupCard *>())
        if (!c->property("leaving").toBool()) out << c;
    return out;
}

QWidget *VoucherTab::buildSummaryCards(QWidget *host) {
    auto *row = new QWidget(host);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(12);
    struct Card {
        QString icon;
        QColor iconColor;
        QString label;
        QString value;
        QColor valueColor;
        QString name;
    };
    // The last text of each entry becomes the object name of its figure, which is how the two
    // values are told apart; the frames share one name.
    const QList<Card> cards{{QStringLiteral("local_offer"), Palette::accent, QStringLiteral("Tổng đơn áp mã"),
                             QString::number(m_totalOrders) + QStringLiteral(" đơn"), Palette::ink, QStringLiteral("voucherOrders")},
                            {QStringLiteral("monetization_on"), Palette::success, QStringLiteral("Tổng tiền giảm"),
                             fmtVnd(m_totalDiscount), Palette::success, QStringLiteral("voucherDiscount")}};
    for (const Card &c : cards) {
        auto *frame = new QFrame(row);
        frame->setObjectName(QStringLiteral("summaryCard"));
        frame->setStyleSheet(QStringLiteral("QFrame#summaryCard { background: white; border: 1px solid %1; border-radius: 12px; }").arg(QStringLiteral(THEME_CARD_BORDER_WARM)));
        auto *fh = new QHBoxLayout(frame);
        fh->setContentsMargins(14, 12, 14, 12);
        fh->setSpacing(10);
        fh->addWidget(new MaterialIconView(c.icon, c.iconColor, 24, frame), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(styledLabel(c.label, 12, QFont::Normal, QStringLiteral(THEME_TEXT_SECONDARY), frame));
        auto *value = new FitLabel(c.value, 16, c.valueColor, QFont::Black, frame);
        value->setObjectName(c.name);
        texts->addWidget(value);
        fh->addLayout(texts, 1);
        // Equal stretch shares the row evenly between the two cards.
        h->addWidget(frame, 1);
    }
    return row;
}

QWidget *VoucherTab::buildVoucherGroupsList(QWidget *host) {
    auto *list = new QWidget(host);
    auto *v = new QVBoxLayout(list);
    // Without groups a centred sentence takes the place of the list.
    if (m_groups.isEmpty()) {
        v->setContentsMargins(0, 40, 0, 40);
        QLabel *empty = plainLabel(QStringLiteral("Không có dữ liệu sử dụng voucher trong kỳ."), 13, false, list, kMuted);
        empty->setObjectName(QStringLiteral("voucherEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        v->addWidget(empty);
        return list;
    }
    v->setContentsMargins(0, 8, 0, 8);
    v->setSpacing(10);
    // Each render makes new cards, and a new card is closed, so groups opened before a reload come
    // back folded.
    for (const VoucherGroup &g : m_groups) v->addWidget(new VoucherGroupCard(g, list));
    return list;
}

void VoucherTab::render() {
    // Marked before clearBody(), while the new cards do not exist yet; after the build this loop
    // would mark those as well.
    for (VoucherGroupCard *c : findChildren<VoucherGroupCard *>()) c->setProperty("leaving", true);
    clearBody();
    QWidget *host = body()->parentWidget();
    // The totals stand above all three states, so they stay on screen during a load.
    body()->addWidget(buildSummaryCards(host));
    // Loading wins over an error, so a retry shows the spinner whatever m_error holds.
    if (m_loading) {
        auto *box = new QWidget(host);
        box->setObjectName(QStringLiteral("voucherLoading"));
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 40, 0, 40);
        v->addWidget(new ClockSpinner(36, Palette::ink, box), 0, Qt::AlignHCenter);
        body()->addWidget(box);
    } else if (m_error) {
        auto *box = new QWidget(host);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 40, 0, 40);
        QLabel *error = plainLabel(QStringLiteral("Lỗi: ") + *m_error, 13, false, box, QStringLiteral("color: " THEME_ERROR "; background: transparent;"));
        error->setObjectName(QStringLiteral("voucherError"));
        error->setAlignment(Qt::AlignCenter);
        v->addWidget(error);
        body()->addWidget(box);
    } else {
        body()->addWidget(buildVoucherGroupsList(host));
    }
    body()->addSpacing(80);
    body()->addStretch(1);
}
