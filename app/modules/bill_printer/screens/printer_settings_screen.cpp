/*
 * Lets a user set up the station printers, the automatic printing switches and the print-server
 * role, and try the printers out. The saved profile in printerSettingsProvider is the source:
 * controls send changes to its notifier, a listener on it calls rebuild, and rebuild replaces the
 * whole body from the profile. What must outlive a rebuild is held by the screen itself, such as
 * typed addresses, the chosen tab and the scan's results. Work that waits runs in coroutines that
 * hold the container and a QPointer to the screen, and they check a guard before touching the
 * screen again.
 */
#include "modules/bill_printer/screens/printer_settings_screen.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/screens/bill_printer_hub.h"
#include "modules/bill_printer/screens/kitchen_ticket_designer.h"
#include "modules/bill_printer/screens/print_page.h"
#include "modules/bill_printer/screens/print_test_pages.h"
#include "core/services/thermal_printer_service.h"
#include "modules/bill_printer/widgets/kitchen_ticket_preview_widget.h"
#include "core/clock/clock.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/toggle_switch.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

// The two values this screen writes to PrinterConfig::type. The name field changes meaning with
// it: an address for a network printer, a print queue's name for a system one.
const QString kNetwork = QStringLiteral("network");
const QString kSystem = QStringLiteral("system");

// The label is made without a parent; the layout it is added to hands it to the widget that owns
// that layout.
QLabel *text(const QString &value, const QString &style) {
    auto *label = new QLabel(value);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

// The state is set before the caller connects to toggled. Connecting first would make every
// rebuild look like a user's change and start a save.
ToggleSwitch *switchBox(const QString &name, bool on) {
    auto *box = new ToggleSwitch(nullptr, Palette::ink);
    box->setObjectName(name);
    box->setChecked(on);
    return box;
}

QFrame *divider() {
    auto *line = new QFrame;
    line->setObjectName(QStringLiteral("settingsDivider"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:" THEME_PRINTER_CARD_BORDER "; border:none;"));
    return line;
}

// The sheet is tied to the object name, so the border and background stay on the frame itself and
// do not spread to the widgets inside. The name must therefore work as a style sheet id. A strong
// card gets the 2 px border, which the narrow layout uses for stations that are on.
QFrame *card(const QString &name, bool strong = false) {
    auto *frame = new QFrame;
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("#%1 { background:white; border:%2px solid %3; border-radius:12px; }")
                             .arg(name)
                             .arg(strong ? 2 : 1)
                             .arg(strong ? QStringLiteral(THEME_PRINTER_STRONG_BORDER) : QStringLiteral(THEME_PRINTER_CARD_BORDER)));
    return frame;
}

QLabel *dot(bool on) {
    auto *d = new QLabel(QStringLiteral("●"));
    d->setStyleSheet(QStringLiteral("color:%1; " THEME_FONT(SMALL) " border:none;").arg(on ? QStringLiteral(THEME_POSITIVE) : QStringLiteral(THEME_NEUTRAL_HINT)));
    return d;
}

// The IP field saves itself when the focus leaves it.
class IpField : public QLineEdit {
public:
    // May be empty, and then losing focus does nothing more. The screen's destructor empties it
    // for fields that outlive the screen's own part.
    std::function<void()> onFocusLost;

protected:
    void focusOutEvent(QFocusEvent *event) override {
        // The base class finishes its own focus handling first, because the callback can start a
        // save and, through the profile listener, a rebuild that takes this field off the screen.
        QLineEdit::focusOutEvent(event);
        if (onFocusLost) onFocusLost();
    }
};

}  // namespace

// The list is built once and lives as long as the program, so rebuild can keep a pointer into it.
// Its order is the order on screen, and its first entry is the tab used when m_selected matches no
// station. The keys are the ones configOf, preview and the notifier's saveConfig are given.
const QList<PrinterSettingsScreen::Station> &PrinterSettingsScreen::stations() {
    static const QList<Station> list{
        {QStringLiteral("cashier"), QStringLiteral("1. Thu ngân"), QStringLiteral("Thu ngân")},
        {QStringLiteral("bepNong"), QStringLiteral("2. Bếp nóng"), QStringLiteral("Bếp nóng")},
        {QStringLiteral("bepBar"), QStringLiteral("3. Quầy bar (đồ uống)"), QStringLiteral("Quầy bar (đồ uống)")},
        {QStringLiteral("barLabel"), QStringLiteral("4. Tem dán ly"), QStringLiteral("Tem dán ly")},
    };
    return list;
}

// Returns a copy, which the controls' handlers can keep while the profile changes. A key that is
// not one of the three named here gets the cashier's printer, so a new station needs its own line
// or it would show and save the cashier's values.
PrinterConfig PrinterSettingsScreen::configOf(const StationPrintersState &s, const QString &key) {
    if (key == u"bepNong") return s.bepNong;
    if (key == u"bepBar") return s.bepBar;
    if (key == u"barLabel") return s.barLabel;
    return s.cashier;
}

// Progress is a fraction from 0 to 1 and the percentage is cut, not rounded: 0.456 shows 45%, and
// 100% appears only once the fraction reaches 1.
QString PrinterSettingsScreen::scanningText(double progress) {
    return QStringLiteral("Đang quét dải mạng IP... (") + QString::number(int(progress * 100)) + QStringLiteral("%)");
}

// An empty text means there is nothing to say here. showSaveMessage relies on that: it stays
// silent on a refused save and decides for itself whether a plain success earns a message.
QString PrinterSettingsScreen::stationSaveMessage(PrintSaveOutcome outcome) {
    switch (outcome) {
    case PrintSaveOutcome::storeWriteFailed: return QStringLiteral("Chưa lưu được cấu hình máy in lên máy chủ.");
    case PrintSaveOutcome::deviceOnly:
        return QStringLiteral("Chỉ chủ quán lưu được thiết lập in cho cả quán. Thay đổi chỉ dùng tạm trên máy này.");
    case PrintSaveOutcome::storedForStore:
    case PrintSaveOutcome::refused: return {};
    }
    return {};
}

// Builds the raw ESC/POS bytes for a network printer: the reset command, four lines of text, then
// the cut command. The text claims a good connection without checking one, since paper coming out
// is itself the proof.
QByteArray PrinterSettingsScreen::stationTestTicket(const QString &stationTitle, const QString &address) {
    // The length is given so that the bytes are taken as raw data of a known size, as with the cut
    // command below.
    QByteArray out("\x1B\x40", 2);
    out += ThermalPrinterService::latinize(QStringLiteral("Melvora POS - In thử máy in IP\n")).toUtf8();
    out += ThermalPrinterService::latinize(QStringLiteral("Trạm: ") + stationTitle + u'\n').toUtf8();
    out += (QStringLiteral("IP: ") + address + u'\n').toUtf8();
    // The first of the five line feeds ends the line; the other four push the text past the cutter
    // before the cut.
    out += ThermalPrinterService::latinize(QStringLiteral("Trạng thái: Kết nối thành công!\n\n\n\n\n")).toUtf8();
    out += QByteArray("\x1D\x56\x01", 3);
    return out;
}

// The order matters. The typed addresses are filled before the first rebuild reads them, the
// permission is read before the print-server card is drawn, and m_wide is set before the layout is
// chosen. The bar, the banner and m_bodyHolder are made once; later rebuilds change only the
// title, the banner's visibility and the body.
PrinterSettingsScreen::PrinterSettingsScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("printerSettingsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#printerSettingsScreen { background:" THEME_PRINTER_PAGE "; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The title starts empty because rebuild picks it, and picks it again whenever the rules mode
    // changes.
    PrintPageBar bar = makePrintPageBar(this, QString());
    m_title = bar.title;
    column->addWidget(bar.bar);
    m_banner = text(QStringLiteral("ℹ  Máy in của quán đang chọn ở \"Máy In & Luật In\". Ở đây chỉ còn: tự động in, tự mở két và "
                                   "máy chủ in."),
                    QStringLiteral("background:" THEME_CAUTION_TINT_AMBER "; color:" THEME_AMBER_TEXT "; " THEME_FONT(LABEL) " padding:10px 16px;"));
    m_banner->setObjectName(QStringLiteral("rulesModeBanner"));
    column->addWidget(m_banner);
    // Holds one widget, the current body. With a stretch of 1 it takes all the height the bar and
    // the banner leave.
    m_bodyHolder = new QVBoxLayout;
    m_bodyHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyHolder, 1);

    const StationPrintersState &s = m_container.read(printerSettingsProvider);
    for (const Station &station : stations()) {
        const PrinterConfig c = configOf(s, station.key);
        // A system printer's queue name is no address, so a station of that type starts with an
        // empty IP field.
        m_ipText[station.key] = c.type == kNetwork ? c.name : QString();
    }
    m_watch = m_container.listen(printerSettingsProvider, [this](const StationPrintersState &, const StationPrintersState &next) {
        // The fields follow the profile, except the one being typed in.
        for (const Station &station : stations()) {
            const PrinterConfig c = configOf(next, station.key);
            // While the user types in a field, a change from elsewhere does not overwrite the
            // text. A station whose type is no longer network also keeps its last address here, so
            // the network chip can offer it again.
            const QPointer<QLineEdit> field = m_ipFields.value(station.key);
            if (c.type == kNetwork && m_ipText.value(station.key) != c.name && !(field && field->hasFocus()))
                m_ipText[station.key] = c.name;
        }
        // Runs on every profile change, which is how a saved setting reaches the controls:
        // handlers do not update the widgets of other settings themselves.
        rebuild();
    });
    // The print-server right is watched too: the card follows a change of it at once.
    m_permissions = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const bool can = PermissionRef(ref).canDo(QStringLiteral("printer.manage_server"));
            // The view can run again without this right having changed; a rebuild is worth it only
            // when the answer differs.
            if (can == m_canManageServer) return;
            m_canManageServer = can;
            // On the first run there is no body yet, and the constructor's own rebuild will read
            // the value. Later runs queue the rebuild, so it starts after the provider's update
            // has finished, and Qt drops the queued call if the screen is gone by then.
            if (m_body) QMetaObject::invokeMethod(this, &PrinterSettingsScreen::rebuild, Qt::QueuedConnection);
        },
        m_container);
    // Set by hand because resizeEvent rebuilds only when this flag flips.
    m_wide = width() > kWideAbove;
    loadSystemPrinters();
    rebuild();
}

// Ends what could call back into the screen, in order: the permission view, the running scan, then
// rebuilds and the fields' automatic saves, which both stop at m_rebuilding. The fields are
// destroyed later, with the child widgets.
PrinterSettingsScreen::~PrinterSettingsScreen() {
    m_permissions.reset();
    m_scan.cancel();
    m_rebuilding = true;  // nothing is saved from here on
    // The fields' focus leaves as the widget part of the screen takes them down, after this
    // screen has ended: their callbacks must not reach it then.
    for (const QPointer<QLineEdit> &field : std::as_const(m_ipFields))
        if (auto *ip = dynamic_cast<IpField *>(field.data())) ip->onFocusLost = nullptr;
}

QString PrinterSettingsScreen::title() const { return m_title->text(); }

QStringList PrinterSettingsScreen::discoveredAddresses() const {
    QStringList out;
    for (const DiscoveredPrinter &p : m_discovered) out << p.ip;
    return out;
}

// Dragging the window edge brings many resize events, and only the one that crosses kWideAbove
// rebuilds. A width of exactly kWideAbove counts as narrow.
void PrinterSettingsScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const bool wide = width() > kWideAbove;
    if (wide == m_wide) return;
    m_wide = wide;
    rebuild();
}

// Asks the system for its print queues again; the refresh button uses it too. The old list is
// dropped at once, but a picker already on screen keeps its entries until the answer rebuilds it.
// Without a SystemPrinters service the list stays unset and the picker offers at most the saved
// name.
void PrinterSettingsScreen::loadSystemPrinters() {
    m_systemPrinters.reset();
    const std::shared_ptr<SystemPrinters> system = m_container.read(systemPrintersProvider);
    if (system) detach(listPrinters(this, system), QStringLiteral("printer"));
}

// The service is held by a shared pointer in the coroutine, so it stays alive until the answer
// arrives, even if the provider has let go of it.
QCoro::Task<> PrinterSettingsScreen::listPrinters(QPointer<PrinterSettingsScreen> self, std::shared_ptr<SystemPrinters> system) {
    const AwaitGuard guard(self);
    // Each request takes the next number and only the newest may write its answer. After two quick
    // refreshes with numbers 4 and 5, the answer to 4 is dropped even when it arrives last.
    const quint64 ticket = self ? ++self->m_listing : 0;
    const std::optional<QList<SystemPrinterInfo>> printers = co_await system->listPrinters();
    // The guard is tested first, because self may no longer be used once the screen is gone.
    if (!guard || ticket != self->m_listing) co_return;
    self->m_systemPrinters = printers;
    self->rebuild();
}

// Builds the body anew from the profile and the screen's own state, then swaps it in. It is called
// from the profile listener, the scan, the permission view, resizing and clicks, often from a
// signal of a widget it is about to replace. A nested call returns at once.
void PrinterSettingsScreen::rebuild() {
    if (m_rebuilding) return;
    // Taking down the old body moves the focus out of its IP field, which would otherwise count as
    // the user leaving the field and save a half-typed address. The flag stays up until the new
    // field has the focus back.
    m_rebuilding = true;
    // Whoever is typing keeps the field, the text and the cursor across the rebuild.
    QString focusedStation;
    int cursor = 0;
    // At most one field has the focus. With none, focusedStation stays empty, matches no station's
    // key, and the focus step at the end does nothing.
    for (auto it = m_ipFields.cbegin(); it != m_ipFields.cend(); ++it)
        if (it.value() && it.value()->hasFocus()) {
            focusedStation = it.key();
            cursor = it.value()->cursorPosition();
        }
    const StationPrintersState &s = m_container.read(printerSettingsProvider);
    // Once the store has a print setup, the stations' own printers are no longer edited here: this
    // mode leaves out the station list, the config panel and the preview, and keeps the switches,
    // the print-server card and the help.
    m_rulesMode = !s.printSetup.isEmpty();
    m_title->setText(m_rulesMode ? QStringLiteral("Tự Động In & Máy Chủ In") : QStringLiteral("Cấu Hình Máy In & Tem Dán Ly"));
    m_banner->setVisible(m_rulesMode);
    // Both collections describe the old body and are filled again by configFields and lanScanBox.
    // Left as they were, the scan's updates would keep reaching boxes that are no longer shown.
    m_ipFields.clear();
    m_scanBoxes.clear();
    if (m_body) {
        // The old body is taken out of the layout and off the screen now but deleted later. The
        // click or key press that led here may still be running inside one of its children, so
        // deleting it at once would destroy the sender in the middle of its signal.
        m_bodyHolder->removeWidget(m_body);
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }

    // The rules mode uses the single column at any width, as it has no station to show beside it.
    if (m_rulesMode || !m_wide) {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("settingsScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *holder = new QWidget;
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(16, 16, 16, 24);
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("narrowContent"));
        if (m_rulesMode) content->setMaximumWidth(720);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(switchesCard(s, false));
        column->addWidget(helpBox());
        if (!m_rulesMode) {
            column->addWidget(text(QStringLiteral("Các trạm in cấu hình:"), QStringLiteral("color:" THEME_INK "; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG))));
            for (const Station &station : stations()) column->addWidget(stationSection(station, configOf(s, station.key)));
        }
        column->addStretch(1);
        // In the rules mode the column is limited to 720 px and is centred. Otherwise it has no
        // horizontal alignment, so it fills the width and is only held to the top.
        row->addWidget(content, 1, Qt::AlignTop | (m_rulesMode ? Qt::AlignHCenter : Qt::Alignment()));
        scroll->setWidget(holder);
        m_body = scroll;
    } else {
        auto *wide = new QWidget;
        wide->setObjectName(QStringLiteral("wideLayout"));
        auto *row = new QHBoxLayout(wide);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *left = new QScrollArea;
        left->setObjectName(QStringLiteral("stationColumn"));
        left->setFixedWidth(360);
        left->setWidgetResizable(true);
        left->setFrameShape(QFrame::NoFrame);
        auto *leftContent = new QWidget;
        auto *leftColumn = new QVBoxLayout(leftContent);
        leftColumn->setContentsMargins(14, 14, 14, 20);
        leftColumn->setSpacing(10);
        leftColumn->addWidget(text(QStringLiteral("Trạm In Hệ Thống"), QStringLiteral("color:" THEME_INK "; " THEME_FONT_WEIGHTED(SUBTITLE, HEAVY))));
        for (const Station &station : stations()) leftColumn->addWidget(stationTabCard(station, configOf(s, station.key)));
        leftColumn->addWidget(divider());
        leftColumn->addWidget(text(QStringLiteral("Tuỳ Chọn Tự Động"), QStringLiteral("color:" THEME_INK "; " THEME_FONT_WEIGHTED(SUBTITLE, HEAVY))));
        leftColumn->addWidget(switchesCard(s, true));
        leftColumn->addWidget(helpBox());
        leftColumn->addStretch(1);
        left->setWidget(leftContent);
        row->addWidget(left);
        // The first station stands in when m_selected names none of them, so the panel and the
        // preview have a station to show in any case.
        const Station *selected = &stations().first();
        for (const Station &station : stations())
            if (station.key == m_selected) selected = &station;
        auto *panelScroll = new QScrollArea;
        panelScroll->setObjectName(QStringLiteral("configPanel"));
        panelScroll->setWidgetResizable(true);
        panelScroll->setFrameShape(QFrame::NoFrame);
        panelScroll->setWidget(configPanel(*selected, configOf(s, selected->key)));
        // The station column is fixed at 360 px; the panel and the preview share the rest 4 to 3.
        // In a window 1410 px wide, 1050 px remain, which gives 600 px and 450 px as long as their
        // minimum sizes allow it.
        row->addWidget(panelScroll, 4);
        auto *previewPanel = new QWidget;
        previewPanel->setObjectName(QStringLiteral("previewPanel"));
        previewPanel->setAttribute(Qt::WA_StyledBackground);
        previewPanel->setStyleSheet(QStringLiteral("#previewPanel { background:" THEME_PREVIEW_PANEL_FILL "; border-left:1px solid " THEME_PREVIEW_PANEL_RULE "; }"));
        auto *previewColumn = new QVBoxLayout(previewPanel);
        previewColumn->setContentsMargins(16, 16, 16, 16);
        previewColumn->addWidget(preview(*selected), 1);
        row->addWidget(previewPanel, 3);
        m_body = wide;
    }
    // Added and shown before the focus is restored below, so the field belongs to the visible
    // screen when it asks for the focus.
    m_bodyHolder->addWidget(m_body);
    m_body->show();
    // The field may be missing now, for example when the station was switched off or moved to a
    // system printer; then nothing gets the focus back. The cursor is limited to the text's
    // length, since the new text can be shorter: position 13 in a text of 9 characters becomes 9.
    if (QLineEdit *field = m_ipFields.value(focusedStation)) {
        field->setFocus();
        field->setCursorPosition(std::min(cursor, int(field->text().size())));
    }
    m_rebuilding = false;
}

// Used by both layouts: the wide one shows short titles with subtitles, the narrow one a longer
// title alone. The print-server card is always the last part, so it is reachable in the rules mode
// as well.
QWidget *PrinterSettingsScreen::switchesCard(const StationPrintersState &s, bool withSubtitles) {
    QFrame *frame = card(QStringLiteral("autoPrintCard"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 10, 14, 10);
    struct Row {
        QString name, wideTitle, subtitle, narrowTitle;
        bool on;
        int which;
    };
    const QList<Row> rows{
        {QStringLiteral("autoCheckout"), QStringLiteral("In khi thanh toán"), QStringLiteral("In hoá đơn khi bán thành công"),
         QStringLiteral("Tự động in khi thanh toán (Khách)"), s.autoPrintCheckout, 0},
        {QStringLiteral("autoKitchen"), QStringLiteral("In khi báo chế biến"), QStringLiteral("Gửi món đến trạm bếp & nhãn ly"),
         QStringLiteral("Tự động in phiếu bếp khi báo chế biến"), s.autoPrintKitchen, 1},
        {QStringLiteral("autoDrawer"), QStringLiteral("Tự động mở két tiền"), QStringLiteral("Mở két khi in hoá đơn thanh toán"),
         QStringLiteral("Tự động mở két tiền khi thanh toán"), s.autoOpenDrawer, 2},
    };
    for (const Row &r : rows) {
        // A row: the title (and on the wide layout its subtitle), the switch at its end; on the
        // narrow layout the rows are parted by dividers.
        if (!withSubtitles && r.which > 0) column->addWidget(divider());
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 4, 0, 4);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = text(withSubtitles ? r.wideTitle : r.narrowTitle,
                           QStringLiteral("color:" THEME_ON_SURFACE "; " THEME_FONT_WEIGHTED(BODY, EMPHASIS) " border:none;"));
        title->setObjectName(r.name + QStringLiteral("Title"));
        texts->addWidget(title);
        if (withSubtitles) texts->addWidget(text(r.subtitle, QStringLiteral("color:" THEME_PRINTER_MUTED_TEXT "; " THEME_FONT(SMALL) " border:none;")));
        row->addLayout(texts, 1);
        auto *box = switchBox(r.name, r.on);
        row->addWidget(box, 0, Qt::AlignVCenter);
        column->addLayout(row);
        const int which = r.which;
        connect(box, &QAbstractButton::toggled, this, [this, which](bool on) {
            // Only the switch that moved carries a value, the other two pass nullopt. For the
            // kitchen switch, which is 1, the call is toggle(nullopt, on, nullopt).
            toggle(which == 0 ? std::optional<bool>(on) : std::nullopt, which == 1 ? std::optional<bool>(on) : std::nullopt,
                   which == 2 ? std::optional<bool>(on) : std::nullopt);
        });
    }
    column->addWidget(printServerCard(s));
    return frame;
}

// Shows who holds the print-server role and offers the one action that fits. Whoever may not
// manage the server still sees the state, but gets a note in place of the button.
QWidget *PrinterSettingsScreen::printServerCard(const StationPrintersState &s) {
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("printServerCard"));
    frame->setStyleSheet(QStringLiteral("#printServerCard { background:" THEME_PRINTER_CARD_FILL "; border:1px solid " THEME_PRINTER_CARD_BORDER "; border-radius:10px; }"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(6);
    const bool can = m_canManageServer;
    auto *top = new QHBoxLayout;
    top->addWidget(text(QStringLiteral("🖨"), QStringLiteral("color:" THEME_INK "; " THEME_FONT(SUBTITLE) " border:none;")));
    top->addWidget(text(QStringLiteral("Định tuyến máy chủ in"), QStringLiteral("color:" THEME_INK "; " THEME_FONT_WEIGHTED(BODY, STRONG) " border:none;")), 1);
    auto *routing = switchBox(QStringLiteral("serverRouting"), s.centralPrintRoutingEnabled);
    // Central routing can be turned on only while some device holds the server role, yet it can be
    // turned off even when that device has gone. With no owner, the switch is live if routing is
    // on and locked if it is off.
    routing->setEnabled(can && (s.centralPrintRoutingEnabled || s.ownerState.has_value()));
    // The fourth value is the routing; the three automatic switches are left out of the change.
    connect(routing, &QAbstractButton::toggled, this, [this](bool on) { toggle(std::nullopt, std::nullopt, std::nullopt, on); });
    top->addWidget(routing);
    column->addLayout(top);

    // Adds one line to the card, a grey lead followed by a coloured value. The object name goes on
    // the value's label, not on the lead.
    const auto statusLine = [&](const QString &name, const QString &lead, const QString &value, const QString &colour) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(text(lead, QStringLiteral("color:" THEME_PRINT_LABEL_TEXT "; " THEME_FONT(LABEL) " border:none;")));
        QLabel *shown = text(value, QStringLiteral("color:%1; " THEME_FONT_WEIGHTED(LABEL, STRONG) " border:none;").arg(colour));
        shown->setObjectName(name);
        row->addWidget(shown, 1);
        column->addLayout(row);
    };
    const std::optional<PrintServerOwnerState> &owner = s.ownerState;
    if (owner)
        statusLine(QStringLiteral("serverOwner"), QStringLiteral("Máy chủ in hiện tại: "),
                   owner->deviceName + QStringLiteral(" (") + owner->platform.toUpper() + u')', QStringLiteral(THEME_PRINTER_OWNER));
    else
        statusLine(QStringLiteral("serverOwner"), QStringLiteral("Máy chủ in hiện tại: "), QStringLiteral("Chưa có máy chủ in"),
                   QStringLiteral(THEME_DANGER));
    const bool mine = s.isCurrentDeviceOwner();
    statusLine(QStringLiteral("serverThisDevice"), QStringLiteral("Thiết bị này: "),
               mine ? QStringLiteral("LÀ MÁY CHỦ IN") : QStringLiteral("Không phải máy chủ in"),
               mine ? QStringLiteral(THEME_POSITIVE) : QStringLiteral(THEME_NEUTRAL_TEXT));

    // Returns before any action button is made, so this branch leaves no way to start a server
    // action from the card.
    if (!can) {
        QLabel *note = text(QStringLiteral("Bạn không có quyền quản lý máy chủ in (printer.manage_server)."),
                            QStringLiteral("color:" THEME_DANGER "; " THEME_FONT(SMALL) " border:none;"));
        note->setObjectName(QStringLiteral("serverNoRight"));
        column->addWidget(note);
        return frame;
    }
    QString name, label, style;
    ServerAction action;
    // Three cases, one button: nobody owns the role, so claim it; this device owns it, so release
    // it; another device owns it, so take it over. Only the take-over asks for confirmation, since
    // it takes the role away from another device.
    if (!owner) {
        name = QStringLiteral("serverClaim");
        label = QStringLiteral("★  Đặt thiết bị này làm máy chủ in");
        style = QStringLiteral("QPushButton { background:" THEME_INK "; color:white; border:none; border-radius:8px; padding:10px; font-weight:700; }");
        action = ServerAction::claim;
    } else if (mine) {
        name = QStringLiteral("serverRelease");
        label = QStringLiteral("■  Dừng/trả vai trò máy chủ in");
        style = QStringLiteral("QPushButton { background:white; color:" THEME_DANGER "; border:1px solid " THEME_DANGER "; border-radius:8px; padding:10px; font-weight:700; }");
        action = ServerAction::release;
    } else {
        name = QStringLiteral("serverTakeOver");
        label = QStringLiteral("⇄  Chuyển máy chủ sang thiết bị này");
        style = QStringLiteral("QPushButton { background:white; color:" THEME_HOT "; border:1px solid " THEME_HOT "; border-radius:8px; padding:10px; font-weight:700; }");
        action = ServerAction::takeOver;
    }
    auto *button = new QPushButton(label);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    // The names the card shows now are the ones the take-over question names.
    const QString ownerName = owner ? owner->deviceName : QString();
    const QString deviceName = s.deviceState.deviceName;
    // The names are captured as copies, so the question still matches what the user clicked on if
    // the profile changes while the dialog is open.
    connect(button, &QPushButton::clicked, this, [this, action, ownerName, deviceName] {
        detach(runServerAction(this, &m_container, action, ownerName, deviceName), QStringLiteral("printer"));
    });
    column->addWidget(button);
    return frame;
}

// Asks first when taking over, then calls the notifier and reports the result. It works through
// the container and not through the screen, so a request already sent runs to its end when the
// screen is closed; only the message is lost.
QCoro::Task<> PrinterSettingsScreen::runServerAction(QPointer<PrinterSettingsScreen> self, ProviderContainer *container,
                                                     ServerAction action, QString ownerName, QString deviceName) {
    const AwaitGuard guard(self);
    if (action == ServerAction::takeOver) {
        const QString name = QStringLiteral("serverTakeOverDialog");
        const QString title = QStringLiteral("Xác nhận chuyển Máy chủ In");
        const QString question = QStringLiteral("Bạn có chắc chắn muốn chuyển vai trò Máy chủ In từ \"") + ownerName +
                                 QStringLiteral("\" sang \"") + deviceName + QStringLiteral("\" không?");
        const QString no = QStringLiteral("Hủy");
        const QString yes = QStringLiteral("Chuyển máy chủ");
        const QPointer<QWidget> anchor(self.data());
        const bool confirmed = co_await confirmPrintDialog(anchor, name, title, question, no, yes, false);
        // The screen can close while the question is open. Then nothing is changed, even if the
        // answer was yes.
        if (!confirmed || !guard) co_return;
    }
    // Read after the dialog, so the action goes to the store of the session at that moment.
    // Without a session or a store id it ends without a message.
    const std::optional<SessionData> session = container->read(sessionProvider);
    if (!session || !session->storeId || session->storeId->isEmpty()) co_return;
    const QString storeId = *session->storeId;
    PrinterSettingsNotifier &notifier = container->notifier(printerSettingsProvider);
    bool ok = false;
    QString done, failed;
    switch (action) {
    case ServerAction::claim:
        // Claiming can still fail although the button is shown only when no owner is known: the
        // card shows the state of its last rebuild, and a false result gives the message that
        // another device has the role.
        ok = co_await notifier.claimPrintServerOwner(storeId, deviceName);
        done = QStringLiteral("Đã thiết lập thiết bị này làm Máy chủ in!");
        failed = QStringLiteral("Không thể đăng ký. Đã có thiết bị khác làm máy chủ in.");
        break;
    case ServerAction::release:
        ok = co_await notifier.releasePrintServerOwner(storeId);
        done = QStringLiteral("Đã dừng vai trò Máy chủ in của thiết bị này.");
        failed = QStringLiteral("Lỗi khi dừng vai trò Máy chủ in.");
        break;
    case ServerAction::takeOver:
        ok = co_await notifier.transferPrintServerOwner(storeId, deviceName);
        done = QStringLiteral("Đã chuyển thành công Máy chủ in sang thiết bị này!");
        failed = QStringLiteral("Lỗi khi chuyển máy chủ in.");
        break;
    }
    if (!guard) co_return;
    SnackBar::show(self, ok ? done : failed);
}

QWidget *PrinterSettingsScreen::helpBox() {
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("drawerHelp"));
    box->setStyleSheet(QStringLiteral("#drawerHelp { background:" THEME_CAUTION_TINT "; border:1px solid " THEME_DRAWER_HELP_BORDER "; border-radius:12px; }"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 12, 14, 12);
    column->addWidget(text(QStringLiteral("ℹ  Hướng Dẫn Kết Nối Két Tiền"), QStringLiteral("color:" THEME_AMBER_TEXT "; " THEME_FONT_WEIGHTED(BODY, STRONG) " border:none;")));
    column->addWidget(text(QStringLiteral("• Két tiền (Hộp đựng tiền thu ngân) phải được cắm dây kết nối (cổng RJ11) trực tiếp vào cổng phía sau "
                                          "máy in hóa đơn Thu Ngân.\n• Khi hoàn tất thanh toán hóa đơn hoặc khi nhấn nút \"Mở két tiền\", máy in "
                                          "sẽ truyền lệnh điện áp để tự động kích hoạt két tiền tự động nhảy ra.\n• Khổ giấy khuyên dùng cho máy "
                                          "in Thu Ngân: 80mm."),
                           QStringLiteral("color:" THEME_CAUTION_DEEP_TEXT "; " THEME_FONT(SMALL_PLUS) " border:none;")));
    return box;
}

// One station in the narrow layout: a header with its switch, and under it the fields that the
// header folds in and out. A station that is off has no fields at all, only its header.
QWidget *PrinterSettingsScreen::stationSection(const Station &station, const PrinterConfig &config) {
    QFrame *frame = card(QStringLiteral("station_") + station.key, config.enabled);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 10, 14, 10);
    auto *header = new QHBoxLayout;
    header->addWidget(dot(config.enabled));
    auto *labels = new QVBoxLayout;
    auto *expand = new QPushButton(station.label);
    expand->setObjectName(QStringLiteral("stationHeader"));
    expand->setCheckable(true);
    expand->setStyleSheet(QStringLiteral("QPushButton { text-align:left; color:" THEME_INK "; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " border:none;"
                                         " background:transparent; padding:0; }"));
    labels->addWidget(expand);
    const QString subtitle = config.enabled
                                 ? QStringLiteral("Đang bật • ") + (config.type == kSystem ? QStringLiteral("Máy in hệ thống") : QStringLiteral("Máy in mạng (IP)")) +
                                       QStringLiteral(" (") + (config.name.isEmpty() ? QStringLiteral("Chưa chọn") : config.name) + u')'
                                 : QStringLiteral("Đang tắt");
    auto *sub = text(subtitle, QStringLiteral("color:" THEME_PRINTER_MUTED_TEXT "; " THEME_FONT(SMALL) " border:none;"));
    sub->setObjectName(QStringLiteral("stationSubtitle"));
    labels->addWidget(sub);
    header->addLayout(labels, 1);
    auto *enabled = switchBox(QStringLiteral("stationEnabled"), config.enabled);
    const QString key = station.key;
    // Changes only the on/off value of the config this section was built from. The copy does not
    // grow stale on screen, because a profile change rebuilds the section with a new one.
    connect(enabled, &QAbstractButton::toggled, this, [this, key, config](bool on) { saveConfig(key, config.copyWith(std::nullopt, std::nullopt, on)); });
    header->addWidget(enabled);
    column->addLayout(header);
    QWidget *fields = config.enabled ? configFields(station, config) : nullptr;
    if (fields) {
        // Collapsed when the screen opens; the expanded sections stay open across rebuilds.
        const bool open = property((QStringLiteral("open_") + key).toUtf8().constData()).toBool();
        fields->setVisible(open);
        // Set before the handler below is connected, so restoring the state does not write it
        // back.
        expand->setChecked(open);
        column->addWidget(fields);
        connect(expand, &QPushButton::toggled, this, [this, key, fields](bool on) {
            // The open state is a dynamic property of the screen, such as open_bepBar, because the
            // section itself is replaced by each rebuild. A property never set reads as false,
            // which gives the collapsed start.
            setProperty((QStringLiteral("open_") + key).toUtf8().constData(), on);
            fields->setVisible(on);
        });
    }
    return frame;
}

// One station's button in the wide layout's left column. A click stores the choice and rebuilds
// the screen, so this button is replaced by a new one; the change of look is therefore carried by
// m_previousSelected and m_tabChangedMs, not by the button.
QWidget *PrinterSettingsScreen::stationTabCard(const Station &station, const PrinterConfig &config) {
    const bool selected = station.key == m_selected;
    auto *button = new QPushButton;
    button->setObjectName(QStringLiteral("stationTab_") + station.key);
    button->setCursor(Qt::PointingHandCursor);
    const auto cardSheet = [](bool on) {
        return QStringLiteral("QPushButton { background:%1; border:%2px solid %3; border-radius:12px; text-align:left; }")
            .arg(on ? QStringLiteral(THEME_PRIMARY_TINT) : QStringLiteral("white"))
            .arg(on ? 2 : 1)
            .arg(on ? QStringLiteral(THEME_INK) : QStringLiteral(THEME_PRINTER_CARD_BORDER));
    };
    const auto labelSheet = [](bool on) {
        return QStringLiteral("color:" THEME_INK "; " THEME_FONT(BODY) " font-weight:%1; border:none; background:transparent;").arg(on ? 800 : 600);
    };
    // A tab chosen or left a moment ago shows first as it was and eases into its new look, over
    // 150 ms from the tap.
    const qint64 since = m_tabChangedMs ? Clock::nowMs() - *m_tabChangedMs : kTabLookChange.count();
    // Only the tab just chosen and the one just left take part. Before the first change, since
    // equals the full duration, so the test fails and the tabs are drawn in their final look.
    const bool changing = since < kTabLookChange.count() && (station.key == m_selected || station.key == m_previousSelected);
    // While changing, a tab starts in the opposite of its new look. If a rebuild comes 40 ms after
    // the tap, the chosen tab is drawn unselected again and gets the remaining 110 ms to change.
    const bool shownAs = changing ? !selected : selected;
    button->setStyleSheet(cardSheet(shownAs));
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(dot(config.enabled));
    auto *labels = new QVBoxLayout;
    QLabel *name = text(station.label, labelSheet(shownAs));
    labels->addWidget(name);
    if (changing)
        fadeLookOnceShown(button, std::chrono::milliseconds(kTabLookChange.count() - since), [button, name, cardSheet, labelSheet, selected] {
            button->setStyleSheet(cardSheet(selected));
            name->setStyleSheet(labelSheet(selected));
        });
    // The saved address is shown, not the text being typed in the field.
    if (config.enabled && config.type == kNetwork && !config.name.isEmpty())
        labels->addWidget(text(QStringLiteral("Đã lưu IP: ") + config.name,
                               QStringLiteral("color:" THEME_POSITIVE "; " THEME_FONT(SMALL) " border:none; background:transparent;")));
    row->addLayout(labels, 1);
    row->addWidget(text(QStringLiteral("›"), QStringLiteral("color:" THEME_NEUTRAL_HINT "; " THEME_FONT(SUBTITLE) " border:none; background:transparent;")));
    button->setMinimumHeight(52);
    const QString key = station.key;
    connect(button, &QPushButton::clicked, this, [this, key] {
        // Tapping the tab that is already chosen must not restart the change or make that tab its
        // own predecessor. m_previousSelected also has to be taken before m_selected is
        // overwritten below.
        if (key != m_selected) {
            m_previousSelected = m_selected;
            m_tabChangedMs = Clock::nowMs();
        }
        m_selected = key;
        rebuild();
    });
    return button;
}

// The wide layout's counterpart of stationSection: the same switch and the same configFields, but
// for the chosen station only and without folding.
QWidget *PrinterSettingsScreen::configPanel(const Station &station, const PrinterConfig &config) {
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(12);
    auto *head = new QHBoxLayout;
    auto *labels = new QVBoxLayout;
    labels->addWidget(text(station.title, QStringLiteral("color:" THEME_INK "; " THEME_FONT_WEIGHTED(HEADLINE, HEAVY))));
    auto *status = text(QStringLiteral("Trạng thái: ") + (config.enabled ? QStringLiteral("Đang hoạt động") : QStringLiteral("Đang tắt")),
                        QStringLiteral("color:" THEME_PRINTER_MUTED_TEXT "; " THEME_FONT(LABEL)));
    status->setObjectName(QStringLiteral("stationStatus"));
    labels->addWidget(status);
    head->addLayout(labels, 1);
    auto *enabled = switchBox(QStringLiteral("stationEnabled"), config.enabled);
    const QString key = station.key;
    connect(enabled, &QAbstractButton::toggled, this, [this, key, config](bool on) { saveConfig(key, config.copyWith(std::nullopt, std::nullopt, on)); });
    head->addWidget(enabled);
    column->addLayout(head);
    if (config.enabled) column->addWidget(configFields(station, config));
    column->addStretch(1);
    return panel;
}

// The fields of one enabled station, used by both layouts. The controls save at once through
// saveConfig, each starting from a copy of the config given here and changing only its own part.
// The type decides the middle: a queue picker for a system printer, otherwise the address field
// and the network scan.
QWidget *PrinterSettingsScreen::configFields(const Station &station, const PrinterConfig &config) {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("stationFields"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(10);
    const QString key = station.key;
    auto *chips = new QHBoxLayout;
    auto *system = new QPushButton(QStringLiteral("Máy in Hệ thống"));
    system->setObjectName(QStringLiteral("chipSystem"));
    auto *network = new QPushButton(QStringLiteral("Kết nối Mạng IP"));
    network->setObjectName(QStringLiteral("chipNetwork"));
    // The chips are checkable but not in an exclusive group, so Qt lets a click untick the active
    // one. The handlers below put that tick back. The other chip changes through the rebuild that
    // follows a save.
    for (QPushButton *chip : {system, network}) {
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton { background:" THEME_CHIP_FILL_GREY "; color:" THEME_ON_SURFACE "; border:1px solid " THEME_CHIP_BORDER_GREY "; border-radius:15px;"
                                           " padding:6px 14px; } QPushButton:checked { background:" THEME_INK "; color:white; }"));
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    system->setChecked(config.type == kSystem);
    network->setChecked(config.type == kNetwork);
    // Uses clicked and not toggled, since clicked does not fire for setChecked; correcting the
    // tick here therefore cannot start a save.
    connect(system, &QPushButton::clicked, this, [this, key, config, system] {
        if (config.type == kSystem) {
            system->setChecked(true);
            return;
        }
        saveConfig(key, config.copyWith(std::nullopt, kSystem));
    });
    connect(network, &QPushButton::clicked, this, [this, key, config, network] {
        if (config.type == kNetwork) {
            network->setChecked(true);
            return;
        }
        // The field's text as typed: untrimmed, possibly empty.
        saveConfig(key, config.copyWith(m_ipText.value(key), kNetwork));
    });
    column->addLayout(chips);

    if (config.type == kSystem) {
        auto *row = new QHBoxLayout;
        auto *picker = new QComboBox;
        picker->setObjectName(QStringLiteral("systemPrinter"));
        picker->setPlaceholderText(QStringLiteral("Chọn máy in hệ thống được phát hiện..."));
        bool listed = false;
        // While the list has not arrived, or could not be read, this loop adds nothing; the saved
        // printer is still added below.
        for (const SystemPrinterInfo &p : m_systemPrinters.value_or(QList<SystemPrinterInfo>())) {
            picker->addItem(p.name, p.name);
            listed = listed || p.name == config.name;
        }
        // The profile belongs to the store, so its printer may be one this device does not have.
        // It is added as a grey entry with a suffix; otherwise the picker would look as if nothing
        // had been chosen.
        if (!config.name.isEmpty() && !listed) {
            picker->addItem(config.name + QStringLiteral(" (Đồng bộ đám mây)"), config.name);
            picker->setItemData(picker->count() - 1, Palette::blueGrey, Qt::ForegroundRole);
        }
        // Looked up by the stored name and not by the shown text, which may carry the suffix.
        // Index -1 makes the placeholder appear.
        picker->setCurrentIndex(config.name.isEmpty() ? -1 : picker->findData(config.name));
        // The activated signal comes only from the user's choice, so filling the picker and
        // setting its index during a build does not save anything.
        connect(picker, &QComboBox::activated, this, [this, key, config, picker](int index) {
            saveConfig(key, config.copyWith(picker->itemData(index).toString()));
        });
        auto *refresh = new QPushButton(QStringLiteral("⟳"));
        refresh->setObjectName(QStringLiteral("refreshPrinters"));
        refresh->setToolTip(QStringLiteral("Dò lại máy in"));
        refresh->setFixedSize(36, 32);
        connect(refresh, &QPushButton::clicked, this, [this] { loadSystemPrinters(); });
        column->addWidget(text(QStringLiteral("Chọn Máy In"), QStringLiteral("color:" THEME_PRINTER_LABEL_TEXT "; " THEME_FONT(LABEL))));
        row->addWidget(picker, 1);
        row->addWidget(refresh);
        column->addLayout(row);
    } else {
        column->addWidget(text(QStringLiteral("Địa chỉ IP máy in (ví dụ: 192.168.1.100)"), QStringLiteral("color:" THEME_PRINTER_LABEL_TEXT "; " THEME_FONT(LABEL))));
        auto *row = new QHBoxLayout;
        auto *field = new IpField;
        field->setObjectName(QStringLiteral("ipField"));
        field->setPlaceholderText(QStringLiteral("🌐 192.168.1.100"));
        // The text comes from m_ipText and not from the profile, so an address not yet saved
        // survives a rebuild.
        field->setText(m_ipText.value(key));
        field->setInputMethodHints(Qt::ImhUrlCharactersOnly);
        // The text is stored at each keystroke, because a rebuild can come at any moment, for
        // example when the scan finds a printer. The signal textEdited is not sent for setText
        // above.
        connect(field, &QLineEdit::textEdited, this, [this, key](const QString &t) { m_ipText[key] = t; });
        connect(field, &QLineEdit::returnPressed, this, [this, key, config] {
            saveConfig(key, config.copyWith(m_ipText.value(key).trimmed()));
        });
        // The flag tells the user leaving the field from a rebuild taking it away. Only the
        // station's key is kept, since saveIpAddress reads the config as it is at that moment.
        field->onFocusLost = [this, key] {
            if (!m_rebuilding) saveIpAddress(key);
        };
        // Registered so that rebuild can give the focus back, the profile listener can see that
        // the user is typing, and the destructor can cut the callback.
        m_ipFields[key] = field;
        auto *save = new QPushButton(QStringLiteral("Lưu IP"));
        save->setObjectName(QStringLiteral("saveIp"));
        connect(save, &QPushButton::clicked, this, [this, key, config] {
            // The last argument marks the save as made by the button: this is the one way of
            // saving an address that confirms a plain success with a message.
            saveConfig(key, config.copyWith(m_ipText.value(key).trimmed()), true);
        });
        row->addWidget(field, 1);
        row->addWidget(save);
        column->addLayout(row);
        if (config.type == kNetwork && !config.name.isEmpty())
            column->addWidget(text(QStringLiteral("Đã lưu IP: ") + config.name, QStringLiteral("color:" THEME_POSITIVE "; " THEME_FONT(SMALL))));
        column->addWidget(lanScanBox(station, config));
    }
    auto *test = new QPushButton(QStringLiteral("In thử nghiệm"));
    test->setObjectName(QStringLiteral("testPrint"));
    test->setProperty("variant", QStringLiteral("outlined"));
    const QString title = station.title;
    // The test goes to the printer of the config this box was built from, not to an address that
    // is typed but not yet saved.
    connect(test, &QPushButton::clicked, this,
            [this, title, config] { detach(runTestPrint(this, &m_container, title, config), QStringLiteral("printer")); });
    column->addWidget(test);
    // Only the cashier station gets the drawer button; as the help box says, the drawer is wired
    // to that station's printer.
    if (key == u"cashier") {
        auto *drawer = new QPushButton(QStringLiteral("Mở két tiền"));
        drawer->setObjectName(QStringLiteral("drawerTest"));
        drawer->setStyleSheet(QStringLiteral("QPushButton { background:" THEME_HOT "; color:white; border:none; border-radius:10px; padding:9px 16px;"
                                             " font-weight:700; }"));
        connect(drawer, &QPushButton::clicked, this,
                [this, config] { detach(runDrawerTest(this, &m_container, config), QStringLiteral("printer")); });
        column->addWidget(drawer);
    }
    return box;
}

// The search box under the address field. In the narrow layout several stations can show one at
// the same time; they share a single scan, its progress and its results, but a found printer is
// saved to the station whose box was clicked.
QWidget *PrinterSettingsScreen::lanScanBox(const Station &station, const PrinterConfig &config) {
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("lanScan"));
    box->setStyleSheet(QStringLiteral("#lanScan { background:" THEME_PRINTER_CARD_FILL "; border:1px solid " THEME_PRINTER_CARD_BORDER "; border-radius:10px; }"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    auto *head = new QHBoxLayout;
    auto *labels = new QVBoxLayout;
    labels->addWidget(text(QStringLiteral("Dò tìm máy in tự động"), QStringLiteral("color:" THEME_INK "; " THEME_FONT_WEIGHTED(LABEL, STRONG) " border:none;")));
    ScanBox parts;
    parts.status = text(QString(), QStringLiteral("color:" THEME_PRINTER_MUTED_TEXT "; " THEME_FONT(SMALL) " border:none;"));
    parts.status->setObjectName(QStringLiteral("scanStatus"));
    labels->addWidget(parts.status);
    head->addLayout(labels, 1);
    parts.button = new QPushButton;
    parts.button->setObjectName(QStringLiteral("scanButton"));
    connect(parts.button, &QPushButton::clicked, this, &PrinterSettingsScreen::startScanning);
    head->addWidget(parts.button);
    column->addLayout(head);
    parts.bar = new QProgressBar;
    parts.bar->setObjectName(QStringLiteral("scanProgress"));
    // A thousand steps give the bar a finer movement than whole percents: a progress of 0.456
    // becomes 456.
    parts.bar->setRange(0, 1000);
    parts.bar->setTextVisible(false);
    parts.bar->setFixedHeight(6);
    column->addWidget(parts.bar);
    if (!m_discovered.isEmpty()) {
        column->addWidget(text(QStringLiteral("Các máy in phát hiện được (click để chọn):"), QStringLiteral("color:" THEME_PRINTER_LABEL_TEXT "; " THEME_FONT(SMALL) " border:none;")));
        auto *chipsHolder = new QWidget;
        auto *flow = new FlowLayout(chipsHolder, 6);
        const QString key = station.key;
        for (const DiscoveredPrinter &p : m_discovered) {
            auto *chip = new QPushButton(p.ip);
            chip->setObjectName(QStringLiteral("foundPrinter"));
            chip->setCursor(Qt::PointingHandCursor);
            const QString ip = p.ip;
            connect(chip, &QPushButton::clicked, this, [this, key, config, ip] {
                // Set before the save, because the rebuilt field takes its text from here. The
                // profile listener would skip this field if it still had the focus.
                m_ipText[key] = ip;
                saveConfig(key, config.copyWith(ip));
            });
            flow->addWidget(chip);
        }
        column->addWidget(chipsHolder);
    } else if (!m_scanning && m_progress > 0) {
        // Progress above zero without a running scan means that a scan has ended, so this text
        // does not appear before the first search.
        auto *none = text(QStringLiteral("Không phát hiện máy in nào hoạt động trong dải IP này. Vui lòng kiểm tra kết nối mạng Wifi của máy in."),
                          QStringLiteral("color:" THEME_DANGER "; " THEME_FONT(SMALL) " border:none;"));
        none->setObjectName(QStringLiteral("scanNone"));
        column->addWidget(none);
    }
    // Registered first and then refreshed, so the new box gets its status text, bar and button
    // state from the same code that updates it during a scan.
    m_scanBoxes << parts;
    refreshScanBoxes();
    return box;
}

// Updates the status, bar and button in place. Progress steps come through here and not through
// rebuild, which would replace every widget on the screen at each step.
void PrinterSettingsScreen::refreshScanBoxes() {
    for (const ScanBox &b : m_scanBoxes) {
        if (b.status)
            b.status->setText(m_scanning ? scanningText(m_progress)
                                         : QStringLiteral("Tự động phát hiện các máy in cổng 9100 trong mạng Wifi"));
        if (b.bar) {
            b.bar->setVisible(m_scanning);
            b.bar->setValue(int(m_progress * 1000));
        }
        if (b.button) {
            // Locked during a scan, so the button cannot start a second one over the first.
            b.button->setEnabled(!m_scanning);
            b.button->setText(QStringLiteral("Quét"));
            setPrintButtonIcon(b.button, QStringLiteral("search"), Palette::ink, 16, m_scanning);
        }
    }
}

// Starts a fresh search for all stations: the old results and progress are dropped, any earlier
// scan is cancelled, and the rebuild removes the old chips before the first answer arrives. Saved
// addresses are not touched.
void PrinterSettingsScreen::startScanning() {
    m_scanning = true;
    m_progress = 0;
    m_discovered.clear();
    m_scan.cancel();
    rebuild();
    const std::shared_ptr<const NetworkPrinterSearchService> search = m_container.read(networkPrinterSearchProvider);
    // The callbacks run later and may find the screen gone, so they reach it only through this
    // pointer and return when it is null.
    QPointer<PrinterSettingsScreen> self(this);
    m_scan = search->discoverPrinters([self](double progress) {
                       if (!self) return;
                       self->m_progress = progress;
                       self->refreshScanBoxes();
                   })
                 .listen(
                     [self](const DiscoveredPrinter &printer) {
                         if (!self) return;
                         self->m_discovered << printer;
                         // A new printer needs a new chip, so this is a full rebuild; an address
                         // being typed keeps its text, focus and cursor.
                         self->rebuild();
                     },
                     {},
                     [self] {
                         if (!self) return;
                         // Cleared before the rebuild, which then hides the bar, unlocks the
                         // button and, when nothing was found, shows the text that says so.
                         self->m_scanning = false;
                         self->rebuild();
                         SnackBar::Appearance navy{Palette::ink, QString()};
                         SnackBar::show(self, QStringLiteral("✅ Đã quét xong mạng nội bộ. Tìm thấy ") + QString::number(self->m_discovered.size()) +
                                                  QStringLiteral(" máy in."),
                                        navy, SnackBar::kDefaultDuration);
                     });
}

// The sample shown beside the wide layout's panel. The four stations are covered by the first
// three branches; the last line serves a station added to the list without a preview of its own.
QWidget *PrinterSettingsScreen::preview(const Station &station) {
    if (station.key == u"barLabel") return stickerMock();
    if (station.key == u"cashier") return makeReceiptPreviewFrame(m_container, station.title);
    if (station.key == u"bepNong" || station.key == u"bepBar") return makeStationKitchenPreview(m_container, station.key);
    return makeStationPreviewFrame(station.title);
}

// A fixed picture of a cup label. Its texts are constants, so it does not change with the
// station's config or the store's data.
QWidget *PrinterSettingsScreen::stickerMock() {
    auto *holder = new QWidget;
    auto *center = new QVBoxLayout(holder);
    auto *sticker = new QFrame;
    sticker->setObjectName(QStringLiteral("stickerMock"));
    sticker->setFixedSize(220, 140);
    sticker->setStyleSheet(QStringLiteral("#stickerMock { background:white; border:1px solid #333; border-radius:6px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(sticker);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    shadow->setColor(Palette::translucent(Palette::shade, 40));
    sticker->setGraphicsEffect(shadow);
    auto *column = new QVBoxLayout(sticker);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(2);
    auto *brand = text(QStringLiteral("MELVORA POS"), QStringLiteral(THEME_FONT_WEIGHTED(MICRO, BLACK) " border:none;"));
    brand->setObjectName(QStringLiteral("stickerBrand"));
    QFont spaced = brand->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    brand->setFont(spaced);
    brand->setAlignment(Qt::AlignCenter);
    column->addWidget(brand);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    column->addWidget(text(QStringLiteral("TRÀ ĐÀO ĐÁ"), QStringLiteral(THEME_FONT_WEIGHTED(BODY, BLACK) " border:none;")));
    column->addWidget(text(QStringLiteral("+ 50% Đường, 70% Đá\n+ Topping: Thạch Đào"), QStringLiteral(THEME_FONT(TINY) " border:none;")));
    column->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(text(QStringLiteral("Ly: 1/3 (Mang đi)"), QStringLiteral(THEME_FONT_WEIGHTED(TINY, STRONG) " border:none;")));
    bottom->addStretch(1);
    bottom->addWidget(text(QStringLiteral("10:45 22/06/2026"), QStringLiteral(THEME_FONT(TINY) " color:#777; border:none;")));
    column->addLayout(bottom);
    center->addStretch(1);
    center->addWidget(sticker, 0, Qt::AlignHCenter);
    center->addStretch(1);
    return holder;
}

// Saves the address when the user leaves the field. It reads the current profile, as the field may
// have been built from an older one, and does nothing when the station is no longer a network one
// or the trimmed text equals the saved address. A cleared field does count as a change and saves
// an empty address.
void PrinterSettingsScreen::saveIpAddress(const QString &station) {
    const QString typed = m_ipText.value(station).trimmed();
    const PrinterConfig config = configOf(m_container.read(printerSettingsProvider), station);
    if (config.type != kNetwork || config.name == typed) return;
    qDebug().noquote() << QStringLiteral("[PrinterSettings] Auto-saved IP for ") + station + QStringLiteral(": ") + typed;
    saveConfig(station, config.copyWith(typed));
}

// Starts the save and returns at once; the result shows up later through the profile listener and
// showSaveMessage.
void PrinterSettingsScreen::saveConfig(const QString &station, PrinterConfig config, bool ipButton) {
    detach(runSave(this, &m_container, station, std::move(config), ipButton), QStringLiteral("printer"));
}

// An argument left at nullopt means that switch was not touched by the user. The call returns
// before the change is stored.
void PrinterSettingsScreen::toggle(std::optional<bool> checkout, std::optional<bool> kitchen, std::optional<bool> drawer,
                                   std::optional<bool> printServer) {
    detach(runToggle(this, &m_container, checkout, kitchen, drawer, printServer), QStringLiteral("printer"));
}

// The notifier is reached through the container, so the save does not depend on the screen. If the
// screen closes during the wait, the outcome is simply not shown.
QCoro::Task<> PrinterSettingsScreen::runSave(QPointer<PrinterSettingsScreen> self, ProviderContainer *container, QString station,
                                             PrinterConfig config, bool ipButton) {
    const AwaitGuard guard(self);
    const PrintSaveOutcome outcome = co_await container->notifier(printerSettingsProvider).saveConfig(station, config);
    if (guard) self->showSaveMessage(outcome, ipButton);
}

QCoro::Task<> PrinterSettingsScreen::runToggle(QPointer<PrinterSettingsScreen> self, ProviderContainer *container,
                                               std::optional<bool> checkout, std::optional<bool> kitchen, std::optional<bool> drawer,
                                               std::optional<bool> printServer) {
    const AwaitGuard guard(self);
    const PrintSaveOutcome outcome =
        co_await container->notifier(printerSettingsProvider).toggleAutoPrint(checkout, kitchen, drawer, printServer);
    // Both the rebuild and the message below need the screen; the change itself has been decided
    // by now.
    if (!guard) co_return;
    // A refused change leaves the profile as it was: the switch shows it again.
    if (outcome == PrintSaveOutcome::refused) self->rebuild();
    self->showSaveMessage(outcome, false);
}

// Four outcomes: a failed write to the store shows an error, a change kept on this device only
// shows a normal message, and a refused one stays silent. A success is silent too, except after
// the save button of the address field, where it is confirmed for one second.
void PrinterSettingsScreen::showSaveMessage(PrintSaveOutcome outcome, bool ipButton) {
    const QString message = stationSaveMessage(outcome);
    if (outcome == PrintSaveOutcome::storeWriteFailed) SnackBar::show(this, message, SnackBar::Kind::Error);
    else if (!message.isEmpty()) SnackBar::show(this, message);
    else if (ipButton && outcome == PrintSaveOutcome::storedForStore)
        SnackBar::show(this, QStringLiteral("Đã lưu cấu hình IP máy in."), SnackBar::Kind::Normal, std::chrono::seconds(1));
}

// Sends a PDF page to a system queue or raw bytes to a network printer. All paths meet in failure:
// an empty text means the job went out, any other text is shown in the error dialog.
QCoro::Task<> PrinterSettingsScreen::runTestPrint(QPointer<PrinterSettingsScreen> self, ProviderContainer *container, QString title,
                                                  PrinterConfig config) {
    const AwaitGuard guard(self);
    const std::shared_ptr<PrintOutputs> outputs = container->read(printOutputsProvider);
    QString failure;
    // Checked first, so a station without a printer gets the hint to choose one rather than a
    // connection error.
    if (config.name.isEmpty()) {
        failure = QStringLiteral("Vui lòng chọn máy in hoặc nhập IP trước.");
    } else if (!outputs) {
        failure = QStringLiteral("Không kết nối được server.");
    } else if (config.type == kSystem) {
        // Reading a font for the page can throw, and so can the work of printing. Either ends as a
        // text for the dialog.
        try {
            const QByteArray pdf = co_await stationTestPage(title, config.name);
            const QString jobName = QStringLiteral("in_thu_tram");
            const SystemPrintAnswer answer = co_await outputs->system->printPdf(config.name, pdf, jobName);
            // A queue that refused the job is no success.
            if (!answer.ok || answer.failure) failure = QStringLiteral("Máy in không nhận lệnh. Kiểm tra đúng tên máy in và máy đang bật.");
        } catch (...) {
            // Only the text is taken here, as C++ does not allow co_await inside a catch block;
            // the dialog is awaited further down.
            failure = errorText(std::current_exception());
        }
    } else {
        const QByteArray ticket = stationTestTicket(title, config.name);
        // The config's name serves as the address here, since the type is not system. A printer
        // that gives no reason for its failure gets the general connection text.
        const PrintResult sent = co_await outputs->thermal->printRaw(config.name, ticket);
        if (!sent.ok) failure = sent.message.value_or(QStringLiteral("Lỗi kết nối"));
    }
    // The one check for all paths above: none of them touches the screen, and everything below
    // does.
    if (!guard) co_return;
    if (failure.isEmpty()) {
        SnackBar::show(self, QStringLiteral("✅ Đã gửi lệnh in thử nghiệm."));
        co_return;
    }
    // Removes the prefix wherever it occurs, so the user reads only the reason.
    const QString shown = failure.remove(QStringLiteral("Exception: "));
    const QPointer<QWidget> anchor(self.data());
    co_await showPrintConnectionError(anchor, shown);
}

// Opens the cash drawer through the cashier's printer, by address for a network printer and by
// queue name otherwise. Failures differ in form: the network path explains the reason in a dialog,
// the queue path only knows that nothing was sent and shows an error message.
QCoro::Task<> PrinterSettingsScreen::runDrawerTest(QPointer<PrinterSettingsScreen> self, ProviderContainer *container,
                                                   PrinterConfig config) {
    const AwaitGuard guard(self);
    const std::shared_ptr<PrintOutputs> outputs = container->read(printOutputsProvider);
    if (!outputs) co_return;
    if (config.type == kNetwork) {
        // An empty address stops here with a short hint, before anything is sent.
        if (config.name.isEmpty()) {
            SnackBar::show(self, QStringLiteral("Vui lòng nhập IP máy in trước."), SnackBar::Kind::Normal, std::chrono::seconds(1));
            co_return;
        }
        const PrintResult kicked = co_await outputs->thermal->openCashDrawer(config.name);
        if (!guard) co_return;
        if (kicked.ok) {
            SnackBar::show(self, QStringLiteral("Đã gửi lệnh mở két tiền."), SnackBar::Kind::Normal, std::chrono::seconds(1));
            co_return;
        }
        const QString shown = QStringLiteral("Không thể mở két: ") + kicked.message.value_or(QString());
        const QPointer<QWidget> anchor(self.data());
        co_await showPrintConnectionError(anchor, shown);
        co_return;
    }
    const bool sent = co_await outputs->thermal->openCashDrawerWindows(config.name);
    if (!guard) co_return;
    // Success and failure both stay for three seconds here, longer than the one second of the
    // network path, as the failure text lists what to check.
    SnackBar::show(self,
                   sent ? QStringLiteral("Đã gửi lệnh mở két tiền.")
                        : QStringLiteral("Không gửi được lệnh mở két. Kiểm tra tên máy in và dây két (cổng RJ11 của máy in bill)."),
                   sent ? SnackBar::Kind::Normal : SnackBar::Kind::Error, std::chrono::seconds(3));
}
