/*
 * Draws a profit-and-loss view for one period and one fund. A closure given to a ProviderView
 * watches the period, the fund and the figures, records in m_shown whether there are figures, an
 * error or nothing yet, and calls render(), which rebuilds the whole body from the stored members.
 * The tab's own period selection goes the other way: syncPeriod() writes it to periodProvider, and
 * the closure picks it up from there. Static helpers turn the figures into texts and the build
 * functions turn those into widgets; the statement table styles its rows by position, so it
 * depends on the order in which statementRows() lists them.
 */
#include "screens/report_tab_finance.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/fit_label.h"
#include "core/providers/finance_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "shared/widgets/material_icon_view.h"

using namespace report_ui;

namespace {

// The colour goes into a style sheet as it stands, so it must be in a form that Qt style sheets
// accept, such as the text that THEME_ALPHA gives here.
QFrame *rule(Qt::Orientation orientation, const QString &colour, QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colour));
    // One dimension is fixed to a pixel and the other is left to the layout, so the line grows to
    // the length of the card, table or row that holds it.
    if (orientation == Qt::Horizontal) line->setFixedHeight(1);
    else line->setFixedWidth(1);
    return line;
}

// Works on the raw units, so no digits are lost. The profit card needs it because it writes the
// sign itself.
Decimal absolute(const Decimal &d) { return d.units() < 0 ? Decimal::fromUnits(-d.units()) : d; }

// `_FinStat`: the value in heavy white over its label in white at 60 %.
QWidget *finStat(const QString &label, const QString &value, QWidget *parent) {
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *number = new FitLabel(value, w);
    // The label is part of the object name, which keeps the figures on the card apart, as in
    // "finStat:Chi phí".
    number->setObjectName(QStringLiteral("finStat:") + label);
    number->setStyleSheet(QStringLiteral("color: white; " THEME_FONT_WEIGHTED(BODY_LARGE, BLACK) " background: transparent;"));
    v->addWidget(number);
    v->addWidget(styled(label, QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 153) "; " THEME_FONT(TINY) " background: transparent;"), w));
    return w;
}

}  // namespace

FinanceTab::FinanceTab(ProviderContainer &container, QWidget *parent) : ReportTabBase(container, ReportPeriod::today, parent) {
    // The closure captures this and writes members, so the view must not outlive them; the
    // destructor sees to that.
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const DateRange period = ref.watch(periodProvider);
            const QString fund = ref.watch(selectedFundProvider);
            const AsyncValue<FinanceStats> &stats = ref.watch(financeStatsProvider);
            // The figures are stored together with the period and fund they were loaded for.
            // Without this key, a change of period would leave the old period's figures on screen
            // as if they belonged to the new one.
            const QPair<DateRange, QString> key(period, fund);
            // A value is tested before an error, so a state that carries both shows its figures.
            // The figures are copied into m_stats because later runs may have no value to read.
            if (const FinanceStats *s = stats.valueOrNull()) {
                m_stats = *s;
                m_statsFor = key;
                m_shown = Shown::figures;
            } else if (stats.hasError()) {
                // m_stats and m_statsFor stay as they were on failure. If a retry for the same
                // period and fund then starts loading, the earlier figures come back in place of
                // the spinner.
                m_failure = stats.errorText();
                m_shown = Shown::failed;
            } else {
                // A refresh of the same period keeps its figures until the new ones arrive.
                m_shown = m_stats && m_statsFor == key ? Shown::figures : Shown::loading;
            }
            // The old flag has to be read before it is overwritten. loaded() is emitted only on
            // the step from loading to figures or failure, and after render(), so listeners find
            // the finished body; a refresh that kept its figures on screen emits nothing.
            const bool wasLoading = m_loading;
            m_loading = m_shown == Shown::loading;
            render();
            if (wasLoading && !m_loading) emit loaded();
        },
        container);
    // Until the first frame is drawn the cash book's own period shows; the tab's follows it.
    QMetaObject::invokeMethod(this, [this] { syncPeriod(); }, Qt::QueuedConnection);
}

// The view goes first, while the members its closure writes and the base class that render() uses
// still exist.
FinanceTab::~FinanceTab() { m_view.reset(); }

// The constructor queues this call, so it runs from the event loop and not during construction.
void FinanceTab::syncPeriod() {
    if (!*m_alive) return;
    const std::pair<qint64, qint64> r = rangeFor(selection());
    ++m_generation;
    // Both ends are passed as UTC times made from epoch milliseconds, so they name the same
    // instants as the tab's range, while the label is worked out from the local date. Nothing is
    // rendered here: the closure watches periodProvider and reacts to the new range.
    m_container.notifier(periodProvider)
        .set(DateRange{QDateTime::fromMSecsSinceEpoch(r.first, Qt::UTC), QDateTime::fromMSecsSinceEpoch(r.second, Qt::UTC),
                       reportLabel(selection(), Clock::nowLocal().date())});
}

// The statement table takes its amounts from here; the profit card uses money() instead.
QString FinanceTab::formatVnd(const Decimal &amount) { return grouped(amount); }

// Income is the base for the percentages in the table and for the margin on the profit card. The
// comparison uses the previous period's income as its base.
QString FinanceTab::pctOfIncome(const Decimal &value, const Decimal &income) { return pctOf(value, income); }

// Gives a title and a sentence, or nothing when there is no change to report. With 200 before and
// 250 now the difference is 50, and pctOf(50, 200) makes it a rise of a quarter.
std::optional<QPair<QString, QString>> FinanceTab::comparisonTexts(const FinanceStats &stats) {
    const Decimal previous = stats.previousIncome;
    // A previous income of zero or less can't serve as the base of a percentage, and equal incomes
    // are neither a rise nor a fall.
    if (previous.units() <= 0 || stats.totalIncome == previous) return std::nullopt;
    if (stats.totalIncome > previous)
        return QPair<QString, QString>(QStringLiteral("Đang tăng trưởng tốt 🎉"),
                                       QStringLiteral("Thu nhập tăng ") + pctOf(stats.totalIncome - previous, previous) + QStringLiteral(" so với kỳ trước"));
    // The subtraction is turned round so that the difference stays positive; the word "giảm"
    // carries the direction. From 200 to 150 this is again 50 out of 200.
    return QPair<QString, QString>(QStringLiteral("Đang sụt giảm"),
                                   QStringLiteral("Thu nhập giảm ") + pctOf(previous - stats.totalIncome, previous) + QStringLiteral(" so với kỳ trước"));
}

// Without categories a single zero row stands in, so the expense section has at least one line
// below its heading.
QList<FinanceTab::Row> FinanceTab::expenseSubRows(const QList<QPair<QString, Decimal>> &expenseByCategory, const Decimal &income) {
    if (expenseByCategory.isEmpty())
        return {Row{QStringLiteral("  1. Chi phí khác"), formatVnd(Decimal()), pctOfIncome(Decimal(), income)}};
    QList<Row> rows;
    int n = 0;
    // Rows keep the order of the list and are numbered from 1. The category is appended after
    // arg() has run, so a "%1" inside its name is not replaced.
    for (const auto &[category, amount] : expenseByCategory)
        rows << Row{QStringLiteral("  %1. ").arg(++n) + category, formatVnd(amount), pctOfIncome(amount, income)};
    return rows;
}

// buildStatement() takes index 3 as the expense heading and the last index as the profit, so a row
// added or moved here must be matched there. With two expense categories there are seven rows: 0
// to 3 are fixed, 4 and 5 are the categories and 6 is the profit.
QList<FinanceTab::Row> FinanceTab::statementRows(const FinanceStats &s) {
    const Decimal income = s.totalIncome;
    QList<Row> rows{{QStringLiteral("I. Doanh thu từ bán hàng"), formatVnd(income), pctOfIncome(income, income)},
                    {QStringLiteral("  1. Tiền hàng"), formatVnd(income), pctOfIncome(income, income)},
                    {QStringLiteral("  2. Tiền thuế GTGT (app chưa tính)"), QStringLiteral("—"), QStringLiteral("—")},
                    {QStringLiteral("II. Chi phí"), formatVnd(s.totalExpense), pctOfIncome(s.totalExpense, income)}};
    rows << expenseSubRows(s.expenseByCategory, income);
    rows << Row{QStringLiteral("III. Lợi nhuận từ bán hàng (I - II)"), formatVnd(s.profit), pctOfIncome(s.profit, income)};
    return rows;
}

// Nothing is updated in place: the body is cleared and built anew on each call, so pointers to its
// widgets must not be kept across calls.
void FinanceTab::render() {
    clearBody();
    QWidget *host = body()->parentWidget();
    if (m_shown == Shown::loading) {
        body()->addWidget(spinnerBlock(host));
    } else if (m_shown == Shown::failed) {
        body()->addWidget(errorLine(m_failure, host));
    } else {
        // Safe to dereference because m_shown becomes figures only where m_stats has just been
        // filled or was checked to hold a value.
        const FinanceStats &stats = *m_stats;
        body()->addSpacing(12);
        QWidget *card = buildProfitCard(stats, host);
        body()->addWidget(card);
        // The key is made of the period and the fund, not of the amounts. A refresh of the same
        // range therefore passes the same key to m_entries, although the card is a new widget.
        const QString key = m_statsFor ? m_statsFor->first.from.toString(Qt::ISODate) + m_statsFor->first.to.toString(Qt::ISODate) + m_statsFor->second
                                       : QString();
        m_entries.enter(card, QStringLiteral("profit:") + key,
                        EntryMotion{.duration = std::chrono::milliseconds(350), .delay = std::chrono::milliseconds(0), .rise = 0.08});
        body()->addSpacing(14);
        body()->addWidget(sectionHeader(QStringLiteral("📋"), QStringLiteral("Kết quả kinh doanh"), host));
        body()->addSpacing(2);
        body()->addWidget(buildStatement(stats, host));
        // The comparison may be null; the gap above it is added only along with the card.
        if (QWidget *comparison = buildComparison(stats, host)) {
            body()->addSpacing(14);
            body()->addWidget(comparison);
        }
    }
    // Added in the loading and failed states as well. The stretch takes up the spare height, which
    // keeps the content at the top.
    body()->addSpacing(80);
    body()->addStretch(1);
}

QWidget *FinanceTab::buildProfitCard(const FinanceStats &stats, QWidget *parent) {
    // A profit of exactly zero counts as a gain, so it gets the success colours and a plus sign.
    const bool gain = stats.profit >= Decimal();
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("profitCard"));
    card->setProperty("gain", gain);
    // The selector limits the gradient and the radius to the card; a bare rule would also reach
    // the widgets inside it.
    card->setStyleSheet(QStringLiteral("#profitCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); border-radius: 22px; }")
                            .arg(gain ? QStringLiteral(THEME_SUCCESS_DARK) : QStringLiteral(THEME_ERROR_DARK), gain ? QStringLiteral(THEME_GAIN_BORDER) : QStringLiteral(THEME_ERROR_BRIGHT)));
    auto *glow = new QGraphicsDropShadowEffect(card);
    QColor glowColour = gain ? Palette::success : Palette::error;
    glowColour.setAlphaF(0.3f);
    glow->setColor(glowColour);
    glow->setBlurRadius(24);
    glow->setOffset(0, 8);
    card->setGraphicsEffect(glow);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(22, 22, 22, 22);
    v->setSpacing(0);
    auto *top = new QHBoxLayout();
    top->setSpacing(10);
    auto *tile = new QFrame(card);
    tile->setFixedSize(32, 32);
    tile->setStyleSheet(QStringLiteral("background: " THEME_ALPHA(THEME_WHITE, 51) "; border-radius: 9px;"));
    auto *tv = new QVBoxLayout(tile);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->addWidget(new MaterialIconView(gain ? QStringLiteral("trending_up") : QStringLiteral("trending_down"), Qt::white, 20, tile), 0, Qt::AlignCenter);
    top->addWidget(tile);
    top->addWidget(styled(gain ? QStringLiteral("LỢI NHUẬN") : QStringLiteral("ĐANG LỖ"),
                          QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 179) "; " THEME_FONT_WEIGHTED(CAPTION, HEAVY) " letter-spacing: 2px; background: transparent;"), card,
                          QStringLiteral("profitCaption")));
    top->addStretch(1);
    v->addLayout(top);
    v->addSpacing(12);
    // The sign is written by hand and the amount passed without one, so a profit of -5000 reads "-
    // " followed by money(5000), not two minus signs.
    auto *amount = new FitLabel((gain ? QStringLiteral("+ ") : QStringLiteral("- ")) + money(absolute(stats.profit)), card);
    amount->setObjectName(QStringLiteral("profitAmount"));
    amount->setStyleSheet(QStringLiteral("color: white; " THEME_FONT_WEIGHTED(DISPLAY_LARGE, BLACK) " background: transparent;"));
    v->addWidget(amount);
    v->addSpacing(14);
    v->addWidget(rule(Qt::Horizontal, QStringLiteral(THEME_ALPHA(THEME_WHITE, 51)), card));
    v->addSpacing(14);
    auto *stats3 = new QHBoxLayout();
    stats3->setSpacing(12);
    stats3->addWidget(finStat(QStringLiteral("Thu nhập"), money(stats.totalIncome), card), 1);
    stats3->addWidget(rule(Qt::Vertical, QStringLiteral(THEME_ALPHA(THEME_WHITE, 77)), card));
    stats3->addWidget(finStat(QStringLiteral("Chi phí"), money(stats.totalExpense), card), 1);
    stats3->addWidget(rule(Qt::Vertical, QStringLiteral(THEME_ALPHA(THEME_WHITE, 77)), card));
    // The margin takes the signed profit, unlike the large amount above.
    stats3->addWidget(finStat(QStringLiteral("Biên LN"), pctOfIncome(stats.profit, stats.totalIncome), card), 1);
    v->addLayout(stats3);
    return card;
}

QWidget *FinanceTab::buildTableRow(const QString &name, const QString &value, const QString &pct, bool isBold, bool indent,
                                   std::optional<QColor> color, QWidget *parent) const {
    auto *row = new QFrame(parent);
    row->setObjectName(QStringLiteral("statementRow"));
    row->setProperty("rowName", name);
    // Without a colour the row gets no style of its own and the table's white shows through.
    if (color) {
        row->setAttribute(Qt::WA_StyledBackground, true);
        row->setStyleSheet(QStringLiteral("#statementRow { background: %1; }").arg(cssRgba(*color)));
    }
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    const QString strong = QStringLiteral("color: " THEME_ON_SURFACE "; " THEME_FONT_WEIGHTED(LABEL, HEAVY) " background: transparent;");
    const QString plain = QStringLiteral("color: " THEME_ALPHA(THEME_ON_SURFACE, 204) "; " THEME_FONT_WEIGHTED(LABEL, MEDIUM) " background: transparent;");
    QLabel *n = styled(name, isBold ? strong : plain, row, QStringLiteral("cellName"));
    n->setWordWrap(true);
    n->setContentsMargins(indent ? 28 : 16, 12, 16, 12);
    // The Ignored policy makes the layout disregard the text's own width, so the cells share the
    // row by their stretch factors 45, 30 and 18. Each row has a layout of its own, and this is
    // what keeps the columns in line; at 930 pixels they come to about 450, 300 and 180. The
    // header cells must use the same numbers.
    n->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(n, 45);
    h->addWidget(rule(Qt::Vertical, QStringLiteral(THEME_ALPHA(THEME_DIVIDER_WARM, 128)), row));
    auto *v = new FitLabel(value, row);
    v->setObjectName(QStringLiteral("cellValue"));
    v->setStyleSheet(isBold ? QStringLiteral("color: " THEME_INK "; " THEME_FONT_WEIGHTED(LABEL, HEAVY) " background: transparent;") : plain);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setContentsMargins(10, 12, 10, 12);
    v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(v, 30);
    h->addWidget(rule(Qt::Vertical, QStringLiteral(THEME_ALPHA(THEME_DIVIDER_WARM, 128)), row));
    auto *p = new FitLabel(pct, row);
    p->setObjectName(QStringLiteral("cellPct"));
    p->setStyleSheet(isBold ? strong : plain);
    p->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    p->setContentsMargins(10, 12, 10, 12);
    p->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(p, 18);
    return row;
}

QWidget *FinanceTab::buildStatement(const FinanceStats &stats, QWidget *parent) const {
    auto *table = new QFrame(parent);
    table->setObjectName(QStringLiteral("statement"));
    table->setStyleSheet(QStringLiteral("#statement { background: white; border: 1px solid %1; border-radius: 16px; }").arg(QStringLiteral(THEME_DIVIDER_WARM)));
    auto *shadow = new QGraphicsDropShadowEffect(table);
    shadow->setColor(Palette::translucent(Palette::ink, 10));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    table->setGraphicsEffect(shadow);
    auto *v = new QVBoxLayout(table);
    // The margin of one pixel keeps the rows off the table's border, which they would otherwise
    // paint over.
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);

    auto *head = new QFrame(table);
    head->setObjectName(QStringLiteral("statementHead"));
    // The radius is 15 and not 16 because the header lies one pixel inside the table's rounded
    // border.
    head->setStyleSheet(QStringLiteral("#statementHead { background: " THEME_SURFACE "; border-top-left-radius: 15px; border-top-right-radius: 15px; }"));
    auto *hh = new QHBoxLayout(head);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->setSpacing(0);
    // Cells are appended in the order of the calls. Every cell but the first puts a divider before
    // itself, so none is left over at the right edge.
    const auto cell = [head, hh](const QString &text, int stretch, bool first) {
        QLabel *l = styled(text, QStringLiteral("color: " THEME_INK "; " THEME_FONT_WEIGHTED(LABEL, HEAVY) " background: transparent;"), head);
        if (first) {
            l->setContentsMargins(16, 12, 16, 12);
        } else {
            hh->addWidget(rule(Qt::Vertical, QStringLiteral(THEME_ALPHA(THEME_DIVIDER_WARM, 128)), head));
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setContentsMargins(10, 12, 10, 12);
        }
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        hh->addWidget(l, stretch);
    };
    cell(QStringLiteral("Khoản mục"), 45, true);
    cell(QStringLiteral("Giá trị"), 30, false);
    cell(QStringLiteral("%"), 18, false);
    v->addWidget(head);

    // An opacity of 5 % is 12.75 out of 255, which rounds to an alpha of 13.
    const QColor red(0xC6, 0x28, 0x28, qRound(0.05 * 255)), green(0x2E, 0x7D, 0x32, qRound(0.05 * 255));
    const QList<Row> rows = statementRows(stats);
    for (int i = 0; i < rows.size(); ++i) {
        const Row &r = rows.at(i);
        // These positions rely on the order in statementRows(). It returns at least six rows, so
        // the expense heading and the last row never coincide.
        const bool first = i == 0, expense = i == 3, last = i == rows.size() - 1;
        const bool bold = first || expense || last;
        std::optional<QColor> tint;
        if (expense) tint = red;
        if (last) tint = green;
        // The line goes above each row, which also parts the header from the first row and leaves
        // none under the last.
        v->addWidget(rule(Qt::Horizontal, QStringLiteral(THEME_ALPHA(THEME_DIVIDER_WARM, 128)), table));
        // Indentation is the reverse of bold: the section headings start at the left margin and
        // the rows between them are set in.
        v->addWidget(buildTableRow(r.name, r.value, r.pct, bold, !bold, tint, table));
    }
    return table;
}

// Returns null when comparisonTexts() has nothing to say, so the caller must check before adding
// it.
QWidget *FinanceTab::buildComparison(const FinanceStats &stats, QWidget *parent) const {
    const std::optional<QPair<QString, QString>> texts = comparisonTexts(stats);
    if (!texts) return nullptr;
    // Equal incomes have already been ruled out by comparisonTexts(), so false here means a real
    // fall.
    const bool up = stats.totalIncome > stats.previousIncome;
    const QString colour = up ? QStringLiteral(THEME_SUCCESS) : QStringLiteral(THEME_ERROR);
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("comparisonCard"));
    card->setProperty("up", up);
    card->setStyleSheet(QStringLiteral("#comparisonCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(up ? QStringLiteral(THEME_SUCCESS_TINT) : QStringLiteral(THEME_ERROR_TINT), up ? QStringLiteral(THEME_PROFIT_LIGHT) : QStringLiteral(THEME_ERROR_BORDER)));
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(16, 16, 16, 16);
    h->setSpacing(12);
    h->addWidget(new MaterialIconView(up ? QStringLiteral("arrow_circle_up") : QStringLiteral("arrow_circle_down"), QColor(colour), 28, card));
    auto *v = new QVBoxLayout();
    v->setSpacing(2);
    v->addWidget(styled(texts->first, QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(LABEL, HEAVY) " background: transparent;").arg(colour), card,
                        QStringLiteral("comparisonTitle")));
    QLabel *line = styled(texts->second, QStringLiteral("color: %1; " THEME_FONT(CAPTION) " background: transparent;").arg(up ? QStringLiteral(THEME_ALPHA(THEME_SUCCESS, 204))
                                                                                                                  : QStringLiteral(THEME_ALPHA(THEME_ERROR, 204))),
                          card, QStringLiteral("comparisonLine"));
    line->setWordWrap(true);
    v->addWidget(line);
    // The text column takes the width that the icon leaves, and the sentence wraps within it.
    h->addLayout(v, 1);
    return card;
}
