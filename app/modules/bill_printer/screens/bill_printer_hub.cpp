/*
 * Provides the landing page for bill printing: a status box, a grid of cards that open the
 * printing screens, and a receipt preview with a reset button. BillPrinterHub listens to the bill
 * template and the printer settings, keeps the parts it needs in members and redraws from them in
 * rebuild(), which ends in layoutGrid(). The cards paint their own background and shorten their
 * texts to the space they get. A reset runs as a detached coroutine after a confirmation, and the
 * preview changes through the template listener. Two helper functions build framed previews, one
 * of them with a live receipt that follows the same template.
 */
#include "modules/bill_printer/screens/bill_printer_hub.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/session_provider.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/providers/print_settings_writer.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/screens/bill_printer_hub_page.h"
#include "modules/bill_printer/screens/print_design_screen.h"
#include "modules/bill_printer/screens/print_mode_status.h"
#include "modules/bill_printer/screens/print_page.h"
#include "modules/bill_printer/screens/print_rules_screen.h"
#include "modules/bill_printer/widgets/bill_preview_widget.h"
#include "modules/bill_printer/screens/printer_settings_screen.h"
#include "modules/bill_printer/station_printer_dispatcher.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

// Used as the grid's spacing and again in layoutGrid() to work out the cell width; the two have to
// agree or the card heights come out wrong.
constexpr int kGridGap = 14;
// An empty setup invites the user to connect printers, any other one names what can be adjusted.
// The constructor starts from the empty text and rebuild() puts in the real one.
QString stationsSubtitle(const PrintSetup &setup) {
    return setup.isEmpty() ? QStringLiteral("Kết nối máy in Thu ngân, Bếp nóng, Bếp bar...")
                           : QStringLiteral("Tự động in, mở két và máy chủ in");
}

}  // namespace

QFrame *makeStationPreviewFrame(const QString &station, QWidget *parent) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("stationPreview"));
    frame->setStyleSheet(QStringLiteral("#stationPreview { background:white; border:1px solid " THEME_BORDER "; border-radius:8px; }"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 14);
    auto *title = new QLabel(station);
    title->setObjectName(QStringLiteral("stationPreviewTitle"));
    title->setAlignment(Qt::AlignHCenter);
    title->setStyleSheet(QStringLiteral("color:" THEME_INK "; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " border:none;"));
    column->addWidget(title);
    // This stretch must stay the last item: makeReceiptPreviewFrame() takes the last item out to
    // make room for the receipt.
    column->addStretch(1);
    return frame;
}

// A stack of spinner, failure text and receipt. All three exist before the template is first
// looked at, because present() switches between them. The receipt starts from the default
// template, which stays hidden behind the spinner or the failure until a loaded one replaces it.
ReceiptTemplatePreview::ReceiptTemplatePreview(ProviderContainer &container, QWidget *parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("receiptTemplatePreview"));
    m_spinner = new QWidget;
    auto *centre = new QVBoxLayout(m_spinner);
    auto *ring = new ClockSpinner(32, Palette::ink);
    ring->setObjectName(QStringLiteral("receiptPreviewSpinner"));
    centre->addWidget(ring, 0, Qt::AlignCenter);
    addWidget(m_spinner);
    m_failure = new QLabel;
    m_failure->setObjectName(QStringLiteral("receiptPreviewFailure"));
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_failure->setStyleSheet(QStringLiteral("color:" THEME_PRINTER_LABEL_TEXT "; " THEME_FONT(BODY) " border:none;"));
    addWidget(m_failure);
    m_receipt = new BillPreviewWidget(BillBlockTemplate::defaultTemplate(), container.read(billPreviewImagesProvider));
    addWidget(m_receipt);
    m_watch = container.listen(billTemplateProvider, [this](const auto &, const AsyncValue<BillBlockTemplate> &next) { present(next); });
    // The listener handles later changes; this call shows the state the provider holds already.
    present(container.read(billTemplateProvider));
}

// A held value wins over an error, so a state that carries both keeps the receipt on screen. The
// failure text needs an error without a value, and the spinner covers the rest.
void ReceiptTemplatePreview::present(const AsyncValue<BillBlockTemplate> &tpl) {
    if (const BillBlockTemplate *held = tpl.valueOrNull()) {
        m_receipt->setTemplate(*held);
        setCurrentWidget(m_receipt);
    } else if (tpl.hasError()) {
        m_failure->setText(QStringLiteral("Lỗi tải mẫu: ") + tpl.errorText());
        setCurrentWidget(m_failure);
    } else {
        setCurrentWidget(m_spinner);
    }
}

QFrame *makeReceiptPreviewFrame(ProviderContainer &container, const QString &station, QWidget *parent) {
    QFrame *frame = makeStationPreviewFrame(station, parent);
    // Relies on makeStationPreviewFrame() installing a QVBoxLayout; the cast is unchecked.
    auto *column = static_cast<QVBoxLayout *>(frame->layout());
    // takeAt() passes ownership of the item to the caller, hence the delete.
    delete column->takeAt(column->count() - 1);  // the stretch gives way to the receipt
    column->addWidget(new ReceiptTemplatePreview(container), 1);
    return frame;
}

// ---- The card ----

HubSquareCard::HubSquareCard(const QString &icon, const QString &title, const QString &subtitle, const QColor &accent,
                             std::function<void()> onTap, QWidget *parent)
    : QFrame(parent), m_iconName(icon), m_accent(accent), m_onTap(std::move(onTap)), m_titleText(title),
      m_subtitleText(subtitle) {
    // The full title and subtitle stay in m_titleText and m_subtitleText, while the labels carry
    // what fits at the moment. That way a card that grows again gets its whole text back.
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(120, 90);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    auto *top = new QHBoxLayout;
    m_icon = new MaterialIconView(icon, Palette::white, 28);
    m_icon->setObjectName(QStringLiteral("hubCardIcon"));
    m_arrow = new MaterialIconView(QStringLiteral("arrow_forward"), Palette::white, 20);
    m_arrow->setObjectName(QStringLiteral("hubCardArrow"));
    top->addWidget(m_icon);
    top->addStretch(1);
    top->addWidget(m_arrow);
    column->addLayout(top);
    column->addStretch(1);
    column->setSpacing(2);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("hubCardTitle"));
    m_subtitle = new QLabel;
    m_subtitle->setObjectName(QStringLiteral("hubCardSubtitle"));
    m_subtitle->setWordWrap(true);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    // The labels are still empty here; this sets their fonts and fills them through elide().
    setCompact(false);
}

// Gives the full title, also while the label shows a shortened one.
QString HubSquareCard::title() const { return m_titleText; }

void HubSquareCard::setSubtitle(const QString &subtitle) {
    m_subtitleText = subtitle;
    elide();
}

// Switches icon sizes and fonts between the two card sizes. elide() has to run afterwards, since
// the new font sizes change how much text fits.
void HubSquareCard::setCompact(bool compact) {
    m_compact = compact;
    const int titleSize = compact ? TextSize::bodyLarge : TextSize::titleLarge;
    const int subSize = compact ? TextSize::caption : TextSize::label;
    m_icon->setFixedSize(compact ? QSize(22, 22) : QSize(28, 28));
    m_arrow->setFixedSize(compact ? QSize(16, 16) : QSize(20, 20));
    m_title->setStyleSheet(QStringLiteral("color:white; ") + fontCss(titleSize, 800));
    m_subtitle->setStyleSheet(QStringLiteral("color:" THEME_ALPHA(THEME_ON_PRIMARY, 0.9) "; ") + fontCss(subSize));
    elide();
}

void HubSquareCard::elide() {
    // 32 is the left and right margin of 16 each, so a card 200 wide leaves 168 for text. The
    // floor of 40 keeps the measuring meaningful before the card has been given a real size.
    const int width = std::max(40, this->width() - 32);
    m_title->setText(m_title->fontMetrics().elidedText(m_titleText, Qt::ElideRight, width));
    // Two lines at most: what does not fit the second line ends with an ellipsis.
    const QFontMetrics metrics = m_subtitle->fontMetrics();
    QString text = m_subtitleText;
    // The rectangle is far taller than needed so that the measured height depends on wrapping
    // alone. With a line spacing of 16 the limit is 32, and text that wraps to three lines goes
    // over it.
    if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height() > 2 * metrics.lineSpacing()) {
        // Drops one character at a time and measures with the ellipsis attached, because the
        // ellipsis itself can push a word onto a third line. The loop stops at one character, so
        // it ends even in a card too narrow for anything.
        while (text.size() > 1 &&
               metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text + QStringLiteral("…")).height() >
                   2 * metrics.lineSpacing())
            text.chop(1);
        // Trimming removes a space left at the cut, so the ellipsis sits right after the last
        // word.
        text = text.trimmed() + QStringLiteral("…");
    }
    m_subtitle->setText(text);
}

// The width decides where both texts are cut, so they are worked out afresh from the stored
// strings.
void HubSquareCard::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    elide();
}

// Paints the gradient first, then the pattern over it; the labels and icons are child widgets and
// come out on top.
void HubSquareCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side, so the antialiased edge is not cut off at the widget's
    // border.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(r.topLeft(), r.bottomRight());
    gradient.setColorAt(0, m_accent.lighter(115));
    gradient.setColorAt(1, m_accent.darker(120));
    QPainterPath path;
    path.addRoundedRect(r, 16, 16);
    p.fillPath(path, gradient);
    // The rings reach beyond the card, and the clip holds them and the dots inside the rounded
    // corners.
    p.setClipPath(path);
    // The faint pattern: dots and two rings at the right, and a large copy of the icon.
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::translucent(Palette::onDark, 28));
    // Dots sit 18 pixels apart in the right half. A card of 200 x 128 gets x from 100 to 190 and y
    // from 12 to 120, which is 6 columns by 7 rows.
    for (int y = 12; y < height(); y += 18)
        for (int x = width() / 2; x < width(); x += 18) p.drawEllipse(QPointF(x, y), 1.6, 1.6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Palette::translucent(Palette::onDark, 36), 2));
    // Both rings share a centre near the top right corner and scale with the height: at 128 the
    // radii are 57.6 and 89.6.
    p.drawEllipse(QPointF(width() - 10, 10), height() * 0.45, height() * 0.45);
    p.drawEllipse(QPointF(width() - 10, 10), height() * 0.7, height() * 0.7);
    const QRectF faint(width() * 0.45, height() * 0.25, width() * 0.55, height() * 0.75);
    // Half the card's height but at least 24, and no larger than the area set aside for the icon.
    // For 200 x 128 that area is 110 x 96 and the side is 64, centred on the point (145, 80).
    const qreal side = std::min<qreal>(std::max(24, height() / 2), std::min(faint.width(), faint.height()));
    MaterialIcons::paint(p, m_iconName, QRectF(QPointF(0, 0), QSizeF(side, side)).translated(faint.center() - QPointF(side, side) / 2),
                         Palette::translucent(Palette::onDark, 40));
}

// The tap counts on release of the left button inside the card, so dragging off before letting go
// cancels it. A card without a callback ignores the tap.
void HubSquareCard::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
    QFrame::mouseReleaseEvent(event);
}

// ---- The hub ----

BillPrinterHub::BillPrinterHub(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    // Builds the widgets first, subscribes to the providers next and fills the page last;
    // rebuild() touches nearly everything created here, so it cannot run any earlier.
    setObjectName(QStringLiteral("billPrinterHub"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#billPrinterHub { background:" THEME_PRINTER_PAGE "; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makePrintPageBar(this, QStringLiteral("In Hoá Đơn")).bar);

    // The state text, the spinner and the scroll area share one column, and rebuild() makes one of
    // them visible at a time: the text for an error, the spinner while there is neither value nor
    // error, the scroll area once there is a template.
    m_state = new QLabel;
    m_state->setObjectName(QStringLiteral("hubState"));
    m_state->setAlignment(Qt::AlignCenter);
    m_state->setWordWrap(true);
    m_state->setStyleSheet(QStringLiteral("color:" THEME_PRINTER_LABEL_TEXT "; " THEME_FONT(BODY_LARGE)));
    column->addWidget(m_state, 1);
    m_loading = new QWidget;
    auto *centre = new QVBoxLayout(m_loading);
    auto *ring = new ClockSpinner(36, Palette::ink);
    ring->setObjectName(QStringLiteral("hubSpinner"));
    centre->addWidget(ring, 0, Qt::AlignCenter);
    column->addWidget(m_loading, 1);

    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("hubContent"));
    content->setStyleSheet(QStringLiteral("#hubContent { background:" THEME_PRINTER_PAGE "; }"));
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(16, 16, 16, 24);
    body->setSpacing(16);

    m_status = new QFrame;
    m_status->setObjectName(QStringLiteral("printModeStatus"));
    auto *statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(14, 12, 14, 12);
    statusRow->setSpacing(10);
    auto *statusIcon = new MaterialIconView(QStringLiteral("info"), Palette::ink, 20);
    statusIcon->setObjectName(QStringLiteral("printModeIcon"));
    statusRow->addWidget(statusIcon, 0, Qt::AlignTop);
    m_statusLines = new QVBoxLayout;
    m_statusLines->setSpacing(4);
    statusRow->addLayout(m_statusLines, 1);
    body->addWidget(m_status);

    m_gridHolder = new QWidget;
    m_grid = new QGridLayout(m_gridHolder);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(kGridGap);
    auto *stations = new HubSquareCard(QStringLiteral("print"), QStringLiteral("Cấu Hình Trạm In"), stationsSubtitle({}),
                                       Palette::cautionDeep, [this] { openStations(); });
    stations->setObjectName(QStringLiteral("hubCardStations"));
    auto *rules = new HubSquareCard(QStringLiteral("route"), QStringLiteral("Máy In & Luật In"),
                                    QStringLiteral("Nâng cao: máy in, luật in theo loại phiếu"), Palette::printHubRose,
                                    [this] { openRules(); });
    rules->setObjectName(QStringLiteral("hubCardRules"));
    // The order here is the order in the grid. The stations card has to stay first, because
    // rebuild() updates its subtitle through m_cards.first(). The cards have no parent until
    // layoutGrid() adds them to the grid.
    m_cards = {stations, rules};
    // The templates are the owner's to save: nobody else is offered the designer or the reset.
    const bool owner = mayWriteStorePrintSettings(m_container.read(sessionProvider));
    if (owner) {
        auto *design = new HubSquareCard(QStringLiteral("design_services"), QStringLiteral("Thiết Kế Mẫu In"),
                                         QStringLiteral("Hoá đơn, phiếu bếp, bar, tem dán ly"), Palette::ink, [this] { openDesign(); });
        design->setObjectName(QStringLiteral("hubCardDesign"));
        m_cards << design;
    }
    body->addWidget(m_gridHolder);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto *receiptIcon = new MaterialIconView(QStringLiteral("receipt"), Palette::ink, 20);
    receiptIcon->setObjectName(QStringLiteral("hubReceiptIcon"));
    auto *headingTitle = new QLabel(QStringLiteral("Xem Trước Nhanh"));
    headingTitle->setStyleSheet(QStringLiteral("color:" THEME_INK "; " THEME_FONT_WEIGHTED(SUBTITLE, HEAVY)));
    auto *pill = new QLabel(QStringLiteral("hoá đơn thu ngân"));
    pill->setStyleSheet(QStringLiteral("color:" THEME_INK "; background:" THEME_PRINT_HUB_PILL "; border-radius:9px; padding:2px 10px; " THEME_FONT(SMALL)));
    heading->addWidget(receiptIcon);
    heading->addWidget(headingTitle);
    heading->addWidget(pill);
    heading->addStretch(1);
    body->addLayout(heading);

    // The body is shown only once the template is there, so the preview starts from it.
    m_receipt = new BillPreviewWidget(BillBlockTemplate::defaultTemplate(), m_container.read(billPreviewImagesProvider));
    m_receipt->setObjectName(QStringLiteral("hubReceiptPreview"));
    m_receipt->setMaximumWidth(440);
    body->addWidget(m_receipt, 0, Qt::AlignHCenter);

    m_reset = new QPushButton(QStringLiteral("Đặt lại mẫu hoá đơn"));
    setButtonIcon(m_reset, QStringLiteral("refresh"), Palette::danger, 18);
    m_reset->setIconSize(QSize(18, 18));
    m_reset->setObjectName(QStringLiteral("hubReset"));
    m_reset->setCursor(Qt::PointingHandCursor);
    m_reset->setStyleSheet(QStringLiteral("QPushButton { color:" THEME_DANGER "; background:white; border:1.5px solid " THEME_DANGER ";"
                                          " border-radius:10px; padding:10px 18px; font-weight:700; }"));
    connect(m_reset, &QPushButton::clicked, this, &BillPrinterHub::confirmReset);
    body->addWidget(m_reset, 0, Qt::AlignHCenter);
    m_reset->setVisible(owner);
    body->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    // Both listeners store the new state in members and then call rebuild(), which works from
    // those members alone. Whichever provider changes, the other one's last state is still at
    // hand.
    m_templateWatch = m_container.listen(billTemplateProvider, [this](const auto &, const auto &next) {
        m_template = next;
        rebuild();
    });
    // The fallback flag is compared separately from the setup because it is derived from the whole
    // settings state, so it may change while printSetup stays equal. Skipping equal states avoids
    // recreating the status labels for nothing.
    m_settingsWatch = m_container.listen(printerSettingsProvider, [this](const StationPrintersState &,
                                                                         const StationPrintersState &next) {
        const bool builtin = StationPrinterDispatcher::usesBuiltinBillFallback(next);
        // Heartbeats, owners and switches leave the hub as it is.
        if (next.printSetup == m_setup && builtin == m_builtin) return;
        m_setup = next.printSetup;
        m_builtin = builtin;
        rebuild();
    });
    // The first fill takes both states as they are now, since the listeners are there for later
    // changes.
    m_template = m_container.read(billTemplateProvider);
    const StationPrintersState &printing = m_container.read(printerSettingsProvider);
    m_setup = printing.printSetup;
    m_builtin = StationPrinterDispatcher::usesBuiltinBillFallback(printing);
    rebuild();
}

// Reads the texts back from the labels on show. The list is empty until the first template
// arrives, as rebuild() returns before it creates any lines.
QStringList BillPrinterHub::statusLines() const {
    QStringList out;
    for (int i = 0; i < m_statusLines->count(); ++i)
        if (auto *label = qobject_cast<QLabel *>(m_statusLines->itemAt(i)->widget())) out << label->text();
    return out;
}

// Redraws the hub from m_template, m_setup and m_builtin. Without a template value it shows the
// error or the spinner and stops, so the status box and cards below are not touched. As in
// ReceiptTemplatePreview, a value that is held counts for more than an error.
void BillPrinterHub::rebuild() {
    const AsyncValue<BillBlockTemplate> &tpl = m_template;
    if (!tpl.hasValue()) {
        m_state->setText(tpl.hasError() ? QStringLiteral("Lỗi: ") + tpl.errorText() : QString());
        m_state->setVisible(tpl.hasError());
        m_loading->setVisible(!tpl.hasError());
        m_scroll->hide();
        return;
    }
    m_state->hide();
    m_loading->hide();
    m_scroll->show();
    // The dereference is covered by the hasValue() check above.
    m_receipt->setTemplate(*tpl.valueOrNull());
    // The status supplies the lines to show and whether printing is blocked; that flag picks the
    // colours, the background and the icon together.
    const PrintModeStatus status = PrintModeStatus::of(m_setup, m_builtin);
    m_blocked = status.blocked;
    const QColor colour = status.blocked ? Palette::errorDark : Palette::ink;
    const QString background = status.blocked ? QStringLiteral(THEME_DANGER_TINT_STRONG) : QStringLiteral("white");
    m_status->setStyleSheet(QStringLiteral("#printModeStatus { background:%1; border:1px solid %2;"
                                           " border-radius:12px; }")
                                .arg(background, cssRgba(colour, 0.3)));
    // Finds the icon by the object name given in the constructor and uses it without a null check,
    // so the two names must change together.
    m_status->findChild<MaterialIconView *>(QStringLiteral("printModeIcon"))
        ->setIcon(status.blocked ? QStringLiteral("error") : QStringLiteral("info"), colour);
    // The lines of the previous pass have to go first, or each rebuild would add another set below
    // them.
    clearLayout(m_statusLines, ClearedWidgets::deletedNow);
    for (qsizetype i = 0; i < status.lines.size(); ++i) {
        auto *line = new QLabel(status.lines.at(i));
        // The first line is the headline and gets the larger, bold font; those after it are notes.
        // The object names follow the same split.
        line->setObjectName(i == 0 ? QStringLiteral("printModeLine") : QStringLiteral("printModeNote"));
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("color:%1; %2 border:none; background:transparent;")
                                .arg(colour.name(), i == 0 ? fontCss(TextSize::bodyLarge, 700) : fontCss(TextSize::label, 400)));
        m_statusLines->addWidget(line);
    }
    static_cast<HubSquareCard *>(m_cards.first())->setSubtitle(stationsSubtitle(m_setup));
    // Zero matches neither column count, so layoutGrid() places all cards again and sets their
    // compact state.
    m_columns = 0;
    layoutGrid();
}

// Works in two parts. Placing the cards and switching their size happens when the column count
// changes; heights and the receipt's size are worked out on each call, because they depend on the
// exact width.
void BillPrinterHub::layoutGrid() {
    const bool wide = width() >= kWideFrom;
    const int columns = wide ? 3 : 2;
    const double ratio = wide ? 2.2 : 1.28;
    if (columns != m_columns) {
        m_columns = columns;
        for (QWidget *card : m_cards) m_grid->removeWidget(card);
        // Fills row by row. The third card, index 2, lands in row 0, column 2 with three columns,
        // and in row 1, column 0 with two.
        for (qsizetype i = 0; i < m_cards.size(); ++i) m_grid->addWidget(m_cards.at(i), int(i / columns), int(i % columns));
        // Goes through three columns even in the narrow layout, so that the third one loses the
        // stretch it had when the page was wide.
        for (int c = 0; c < 3; ++c) m_grid->setColumnStretch(c, c < columns ? 1 : 0);
        for (QWidget *card : m_cards) static_cast<HubSquareCard *>(card)->setCompact(!wide);
    }
    // 32 is the left and right margin of the scrolled body. The floor of 200 keeps the cell width
    // positive while the viewport has no useful size.
    const int available = std::max(200, m_scroll->viewport()->width() - 32);
    // What is left after the gaps is shared out. Three columns in a viewport of 932 give 900
    // available, cells of 290 and a height of 131. Two columns in a viewport of 320 give 288,
    // cells of 137 and a computed height of 107, which the minimum below raises to 118.
    const int cellWidth = (available - kGridGap * (columns - 1)) / columns;
    // The ratio gives way where the title and two lines of subtitle would not fit.
    const int least = wide ? 128 : 118;
    for (QWidget *card : m_cards) card->setFixedHeight(std::max(least, int(cellWidth / ratio)));
    // The receipt never gets wider than 440, and its fixed height depends on the layout alone.
    m_receipt->setFixedSize(std::min(440, available), wide ? 600 : 460);
}

void BillPrinterHub::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The scroll area's width changes with the page, so card heights and perhaps the column count
    // have to follow.
    layoutGrid();
}

// A new screen is built on each tap and passed to pushPrintPage() together with its route name;
// the hub keeps no pointer to it. The two methods below work alike.
void BillPrinterHub::openStations() {
    pushPrintPage(this, new PrinterSettingsScreen(m_container), QStringLiteral("/printer_settings"));
}

void BillPrinterHub::openRules() { pushPrintPage(this, new PrintRulesScreen(m_container), QStringLiteral("/print_rules")); }

void BillPrinterHub::openDesign() {
    pushPrintPage(this, new PrintDesignScreen(m_container, 0), QStringLiteral("/print_design"));
}

// The lambda captures nothing: the hub and the container arrive as parameters, which live in the
// coroutine's frame for as long as the dialog is open.
void BillPrinterHub::confirmReset() {
    detach(
        [](QPointer<BillPrinterHub> self, ProviderContainer *container) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            // The texts are named locals so that they last in the frame until the dialog has been
            // answered.
            const QString name = QStringLiteral("hubResetDialog");
            const QString title = QStringLiteral("Đặt lại mẫu hoá đơn?");
            const QString text = QStringLiteral("Mẫu hoá đơn thu ngân sẽ về mặc định. Máy in, phiếu bếp và tem dán ly không đổi.");
            const QString no = QStringLiteral("Huỷ");
            const QString yesText = QStringLiteral("Đặt lại");
            const QPointer<QWidget> anchor(self.data());
            const bool yes = co_await confirmPrintDialog(anchor, name, title, text, no, yesText, true);
            // The reset starts on a clear yes and while the hub still exists. Should the hub
            // disappear behind the open dialog, nothing is reset.
            if (!yes || !guard) co_return;
            // The reset goes on after the dialog and the hub have closed.
            detach(runReset(self, container), QStringLiteral("printer"));
        }(this, &m_container),
        QStringLiteral("printer"));
}

// Works from its parameters alone, so the save can finish after the hub is gone; the container,
// however, has to last until then.
QCoro::Task<> BillPrinterHub::runReset(QPointer<BillPrinterHub> self, ProviderContainer *container) {
    const AwaitGuard guard(self);
    const BillTemplateSaveOutcome outcome = co_await container->notifier(billTemplateProvider).reset();
    // One outcome is reported, notShared, where the template did not reach the server; others end
    // quietly. The guard is tested after the wait because the message needs a living hub to appear
    // on.
    if (outcome.status != BillTemplateSaveOutcome::Status::notShared || !guard) co_return;
    SnackBar::show(self, QStringLiteral("Chưa lưu được mẫu lên máy chủ: ") + outcome.error, SnackBar::Kind::Error);
}

// The page has no parent yet, so the caller has to place it somewhere or delete it.
QWidget *makeBillPrinterHubPage(ProviderContainer &container) { return new BillPrinterHub(container); }
