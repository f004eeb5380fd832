/*
 * Shows the printers and the print rules on two tabs and lets the user change them on an unsaved
 * copy of the store's setup. While m_edited is empty, the pages show the setup held by
 * printerSettingsProvider; the first change puts a full edited setup there, and the pages show
 * that instead. Cards, banner buttons, device sections and dialogs all end in update(), which
 * stores the new setup and calls rebuild() to recreate both pages. save() sends the copy to the
 * provider in the background, and the copy is dropped once the outcome allows it. Dialogs, saves
 * and test prints are coroutines that may outlast the screen, so they check a guard after waiting
 * and before they touch it again.
 */
#include "modules/bill_printer/screens/print_rules_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/bar_label_template_provider.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/routing/legacy_print_setup.h"
#include "modules/bill_printer/screens/print_design_screen.h"
#include "modules/bill_printer/screens/print_device_sections.h"
#include "modules/bill_printer/screens/print_page.h"
#include "modules/bill_printer/screens/print_rules_dialogs.h"
#include "modules/bill_printer/screens/print_rules_edits.h"
#include "modules/bill_printer/screens/print_test_pages.h"
#include "modules/bill_printer/drivers/sunmi_builtin_driver.h"
#include "shared/widgets/wrap_label.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/scrolled_content.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/toggle_switch.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

// Width in pixels, compared with a strict less-than: 479 is narrow, 480 is not.
constexpr int kNarrowBelow = 480;

// Takes over only the name, type and switch of a station; the conversion to printers and rules
// sees nothing else of it.
LegacyStation legacyOf(const PrinterConfig &c) { return LegacyStation{c.name, c.type, c.enabled}; }

// Decides both whether the banner offers to build a setup from the four stations and whether the
// device section gets a seed function, so the two offers appear together.
bool canSeed(const StationPrintersState &s) {
    return legacyHasAnyStation(legacyOf(s.cashier), legacyOf(s.bepNong), legacyOf(s.bepBar), legacyOf(s.barLabel));
}

// The label has no parent yet; the layout it is added to gives it one, so a caller must place it
// or delete it.
QLabel *wrapped(const QString &text, const QString &style) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

// A labelled button with a Material icon before its text.
void withIcon(QPushButton *b, const QString &icon, const QColor &colour) {
    // The icon is drawn at 18 px and shown at 18 px; change both numbers together or it gets
    // scaled.
    setButtonIcon(b, icon, colour, 18);
    b->setIconSize(QSize(18, 18));
}

ToggleSwitch *cardSwitch(const QString &name, bool on) {
    auto *toggle = new ToggleSwitch(nullptr, Palette::ink);
    toggle->setObjectName(name);
    // The state is set before the caller connects to toggled, so showing a stored value cannot
    // count as an edit. Connecting first could send each rebuild back into update() and leave the
    // setup marked unsaved.
    toggle->setChecked(on);
    return toggle;
}

QPushButton *iconButton(const QString &name, const QString &icon, const QString &tip, bool danger) {
    auto *b = new QPushButton;
    b->setObjectName(name);
    // The button shows an icon without text, so the tooltip is where its meaning is put into
    // words.
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(34, 30);
    b->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:none; }"));
    setIconOnly(b, icon, danger ? Palette::danger : Palette::ink, 18);
    return b;
}

// Stands in for the cards when a list is empty. The wide margins above and below set it apart from
// the banner and the add button, which stay on the page.
QWidget *emptyHint(const QString &iconName, const QString &text) {
    auto *hint = new QWidget;
    hint->setObjectName(QStringLiteral("emptyHint"));
    auto *column = new QVBoxLayout(hint);
    column->setContentsMargins(0, 48, 0, 48);
    column->setSpacing(12);
    auto *icon = new MaterialIconView(iconName, Palette::printEmptyIcon, 48);
    icon->setObjectName(QStringLiteral("emptyHintIcon"));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *label = wrapped(text, QStringLiteral("color:" THEME_TEXT_MUTED_STOCK "; " THEME_FONT(BODY)));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return hint;
}

// Both tabs use this for their add button, so only the object name tells the two apart in a
// lookup.
QPushButton *addButton(const QString &name, const QString &text) {
    auto *b = new QPushButton(QStringLiteral("+  ") + text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background:" THEME_ACCENT "; color:white; border:none; border-radius:22px;"
                                    " padding:12px 20px; font-weight:700; " THEME_FONT(BODY) " }"));
    return b;
}

QScrollArea *tabScroll(const QString &name) {
    auto *scroll = new QScrollArea;
    scroll->setObjectName(name);
    // The page takes the width of the viewport. Without this it would keep its own size, and the
    // banner row, the wrapped labels and the right-aligned add button would not follow the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

}  // namespace

// Turns a save outcome into the text for the user. An empty text means stored for the whole store,
// and runSave() answers it with its success message, so a new outcome needs a case of its own
// here.
QString PrintRulesScreen::saveMessage(PrintSaveOutcome outcome) {
    switch (outcome) {
    case PrintSaveOutcome::storedForStore: return {};
    case PrintSaveOutcome::deviceOnly:
        return QStringLiteral("Chỉ chủ quán lưu được thiết lập in cho cả quán. Thay đổi chỉ dùng tạm trên máy này.");
    case PrintSaveOutcome::storeWriteFailed:
        return QStringLiteral("Chưa lưu được lên máy chủ: thiết lập chỉ có trên máy này. Bấm Lưu để thử lại.");
    case PrintSaveOutcome::refused: return QStringLiteral("Bạn không có quyền lưu thiết lập in.");
    }
    // Reached only by a value outside the listed cases. With no default in the switch, a compiler
    // can still warn when an enumerator is added and not handled.
    return {};
}

// Builds the fixed frame once: title bar, save button, tabs and two empty scroll areas. Whatever
// depends on the setup, even the tab titles and the save button's text, is filled in by rebuild().
PrintRulesScreen::PrintRulesScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("printRulesScreen"));
    // A QWidget subclass does not paint its style sheet background without this attribute, so the
    // page colour would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#printRulesScreen { background:" THEME_PRINTER_PAGE "; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    PrintPageBar bar = makePrintPageBar(this, QStringLiteral("Máy In & Luật In"));
    m_save = new QPushButton;
    m_save->setObjectName(QStringLiteral("rulesSave"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setStyleSheet(QStringLiteral("QPushButton { color:white; background:transparent; border:none; " THEME_FONT(BODY_LARGE) ""
                                         " font-weight:700; padding:6px 10px; } QPushButton:disabled { color:" THEME_PRINT_DISABLED_TEXT "; }"));
    connect(m_save, &QPushButton::clicked, this, &PrintRulesScreen::save);
    bar.actions->addWidget(m_save);
    column->addWidget(bar.bar);
    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("rulesTabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar { background:white; } QTabBar::tab { color:" THEME_PRINTER_MUTED_TEXT "; background:white;"
                                         " padding:10px 16px; font-weight:600; border:none; }"
                                         " QTabBar::tab:selected { color:" THEME_INK "; border-bottom:3px solid " THEME_INK "; }"));
    // The tabs start without text because rebuild() writes their titles with the counts. It
    // addresses them by index, 0 for printers and 1 for rules.
    m_tabs->addTab(QString());
    m_tabs->addTab(QString());
    column->addWidget(m_tabs);
    m_pages = new QStackedWidget;
    m_printersScroll = tabScroll(QStringLiteral("printersTab"));
    m_rulesScroll = tabScroll(QStringLiteral("rulesTab"));
    // Pages go in the same order as the tabs, since the connection below passes the tab index
    // straight to the stack. Swapping one pair without the other would show the wrong page.
    m_pages->addWidget(m_printersScroll);
    m_pages->addWidget(m_rulesScroll);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    column->addWidget(m_pages, 1);

    // Clean, the screen follows the saved setup; dirty, it keeps showing the copy.
    m_watch = m_container.listen(printerSettingsProvider, [this](const StationPrintersState &, const StationPrintersState &) {
        // Leaves m_edited alone, so a change arriving from the provider cannot overwrite unsaved
        // edits. The rebuild is still needed then, because the device name and the station
        // settings shown come from the provider, not from the copy.
        rebuild();
    });
    // The cup-label section shows the label size of the store's template as it changes.
    m_labelWatch = m_container.listen(barLabelTemplateProvider, [this](const BarLabelTemplate &, const BarLabelTemplate &) {
        rebuild();
    });
    // Comes last because rebuild() uses the save button, the tabs and both scroll areas, which
    // must exist by now.
    rebuild();
}

// Returns a copy, read afresh at each call. Handlers call it when the user acts, not when the card
// is built, so they change the latest setup.
PrintSetup PrintRulesScreen::workingSetup() const {
    return m_edited ? *m_edited : m_container.read(printerSettingsProvider).printSetup;
}

// The common end of the edits: it takes a complete setup, not a difference, and replaces the whole
// copy. From then on m_edited is set, so the save button and the unsaved mark appear, even if the
// new setup happens to equal the saved one.
void PrintRulesScreen::update(PrintSetup setup) {
    m_edited = std::move(setup);
    rebuild();
}

void PrintRulesScreen::save() {
    // Nothing to save, or a save still running: a second one must not start, as both would report
    // back to the same m_saving flag and m_edited copy.
    if (!m_edited || m_saving) return;
    m_saving = true;
    // Runs before the save starts so that the button is already disabled while it is under way.
    // The cards stay usable in the meantime.
    rebuild();
    detach(runSave(this, &m_container, *m_edited), QStringLiteral("printer"));
}

// The setup comes by value, so this coroutine holds exactly what was sent even if the user edits
// on during the wait. That same value later tells whether the copy on screen has moved on.
QCoro::Task<> PrintRulesScreen::runSave(QPointer<PrintRulesScreen> self, ProviderContainer *container, PrintSetup copy) {
    const AwaitGuard guard(self);
    const PrintSaveOutcome outcome = co_await container->notifier(printerSettingsProvider).savePrintSetup(copy);
    // The screen may have been closed during the wait; nothing below may touch it in that case.
    // The save itself has been made by then.
    if (!guard) co_return;
    self->m_saving = false;
    // A refused or unstored save keeps the copy for another try; edits made meanwhile stay.
    const bool clears = outcome == PrintSaveOutcome::storedForStore || outcome == PrintSaveOutcome::deviceOnly;
    // Compares with what was sent. If setup A is being saved and a switch is flipped meanwhile,
    // m_edited holds B; A is stored, B differs, so B stays on screen with the save button ready.
    // Without the comparison, B would be lost.
    if (clears && self->m_edited == copy) self->m_edited.reset();
    // Has to follow the two changes above: the save button's visibility comes from m_edited and
    // its enabled state from m_saving.
    self->rebuild();
    const QString message = saveMessage(outcome);
    if (message.isEmpty()) SnackBar::show(self, QStringLiteral("Đã lưu thiết lập in"));
    else if (outcome == PrintSaveOutcome::deviceOnly) SnackBar::show(self, message);
    else SnackBar::show(self, message, SnackBar::Kind::Error);
}

// Builds a setup from the four stations and returns it without storing it. The banner passes it to
// update(), so it remains an unsaved copy until the user presses save.
PrintSetup PrintRulesScreen::legacySeed() {
    const StationPrintersState &s = m_container.read(printerSettingsProvider);
    return legacyToPrintSetup(legacyOf(s.cashier), legacyOf(s.bepNong), legacyOf(s.bepBar), legacyOf(s.barLabel));
}

void PrintRulesScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const bool narrow = width() < kNarrowBelow;
    // Recreates the pages only when the width crosses the limit. Going from 500 to 470 rebuilds
    // once; going on from 470 to 460 does nothing. Without this, dragging the window edge would
    // recreate the cards on each step.
    if (narrow == m_narrow) return;
    m_narrow = narrow;
    rebuild();
}

// Recreates both pages from scratch instead of patching single widgets, so cards, counts and
// banners cannot disagree. The price is that no pointer to a widget inside a page may be kept
// across a call.
void PrintRulesScreen::rebuild() {
    const StationPrintersState &state = m_container.read(printerSettingsProvider);
    // The same choice as workingSetup(), made once so that both counts and both pages describe one
    // setup.
    const PrintSetup working = m_edited ? *m_edited : state.printSetup;
    m_save->setVisible(m_edited.has_value());
    // While a save runs, m_edited is still set, so the button stays visible but cannot be pressed.
    // It disappears once the copy has been dropped.
    m_save->setEnabled(!m_saving);
    m_save->setText(QStringLiteral("Lưu"));
    setPrintButtonIcon(m_save, QStringLiteral("save"), Qt::white, 16, m_saving);
    m_tabs->setTabText(0, QStringLiteral("Máy in (%1)").arg(working.printers.size()));
    m_tabs->setTabText(1, QStringLiteral("Luật in (%1)").arg(working.rules.size()));
    // A page may be rebuilt from a signal of one of its own controls: the old one goes once that is
    // done.
    replaceScrolledContent(m_printersScroll, printersPage(state, working));
    replaceScrolledContent(m_rulesScroll, rulesPage(state, working));
}

// Called for each tab, so two banners with the same object name exist at once, one per page. There
// are three states: a setup in use, station settings that can be converted, and nothing
// configured, the last without a button.
QWidget *PrintRulesScreen::banner(const StationPrintersState &state, const PrintSetup &working) {
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("rulesBanner"));
    // Judged by the working copy, not by the saved setup. Adding the first printer therefore
    // changes the banner at once, before saving, and the unsaved mark shows that it is not stored
    // yet.
    const bool inUse = !working.isEmpty();
    band->setStyleSheet(QStringLiteral("#rulesBanner { background:%1; border-radius:12px; }")
                            .arg(inUse ? QStringLiteral(THEME_RULE_IN_USE_FILL) : QStringLiteral(THEME_SECONDARY_TINT)));
    // Icon, text, button and the unsaved mark in one row that wraps.
    auto *row = new FlowLayout(band, 12, 6);
    row->setContentsMargins(14, 12, 14, 12);
    const QString colour = inUse ? QStringLiteral(THEME_POSITIVE_DARK) : QStringLiteral(THEME_CAUTION_DARK);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("rulesBannerIcon"));
    icon->setPixmap(MaterialIconView::pixmap(inUse ? QStringLiteral("check_circle") : QStringLiteral("info"), QColor(colour), 20,
                                             band->devicePixelRatioF()));
    row->addWidget(icon);
    QString text;
    QPushButton *action = nullptr;
    if (inUse) {
        text = QStringLiteral("Đang dùng luật in. Loại phiếu nào không có luật thì sẽ KHÔNG in. Muốn quay lại cách cũ, bấm \"Bỏ "
                              "thiết lập mới\" rồi Lưu.");
        action = new QPushButton(QStringLiteral("Bỏ thiết lập mới"));
        action->setObjectName(QStringLiteral("rulesReset"));
        action->setProperty("variant", QStringLiteral("text"));
        // Puts an empty setup in the copy. The stored setup stays as it is until the user saves,
        // as the banner text tells them.
        connect(action, &QPushButton::clicked, this, [this] { update(PrintSetup{}); });
    } else if (canSeed(state)) {
        text = QStringLiteral("Chưa dùng thiết lập mới: quán đang in theo 4 trạm cũ (Cấu Hình Trạm In). Thêm máy in và luật rồi bấm "
                              "Lưu để chuyển sang dùng luật in.");
        action = new QPushButton(QStringLiteral("Dựng từ cấu hình hiện tại"));
        action->setObjectName(QStringLiteral("rulesSeed"));
        withIcon(action, QStringLiteral("auto_fix_high"), Palette::ink);
        action->setProperty("variant", QStringLiteral("outlined"));
        connect(action, &QPushButton::clicked, this, [this] { update(legacySeed()); });
    } else {
        text = QStringLiteral("Quán chưa cấu hình máy in nào. Bắt đầu bằng \"Thêm máy in\" ở tab Máy in, rồi tạo luật in ở tab Luật in.");
    }
    // As wide as its text up to 640 px; narrower lines wrap it.
    auto *label = new WrapLabel(text);
    label->setStyleSheet(QStringLiteral("color:" THEME_ON_SURFACE "; " THEME_FONT(LABEL)));
    label->setObjectName(QStringLiteral("rulesBannerText"));
    label->setMaximumWidth(640);
    row->addWidget(label);
    if (action) {
        action->setCursor(Qt::PointingHandCursor);
        row->addWidget(action);
    }
    // Tests m_edited, not whether the copy differs from the saved setup: an edit that is undone by
    // hand still shows as unsaved.
    if (m_edited) {
        auto *dirty = new QLabel(QStringLiteral("Chưa lưu"));
        dirty->setObjectName(QStringLiteral("rulesDirty"));
        dirty->setStyleSheet(QStringLiteral("color:" THEME_CAUTION_DARK "; " THEME_FONT_WEIGHTED(SMALL, STRONG)));
        row->addWidget(dirty);
    }
    return band;
}

QWidget *PrintRulesScreen::printersPage(const StationPrintersState &state, const PrintSetup &working) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("printersPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    column->addWidget(banner(state, working));
    column->addSpacing(4);
    DeviceSectionInputs inputs;
    inputs.working = working;
    inputs.deviceId = state.currentDeviceId;
    inputs.deviceName = state.deviceState.deviceName;
    // The device section hands back a complete setup, which takes the same way as an edit made on
    // a card.
    inputs.onChange = [this](PrintSetup next) { update(std::move(next)); };
    // Set only when there are station settings to convert; otherwise the seed function keeps its
    // default.
    if (canSeed(state)) inputs.seed = [this] { return legacySeed(); };
    column->addWidget(makeThisDeviceSection(this, inputs));
    column->addSpacing(4);
    const BarLabelTemplate &label = m_container.read(barLabelTemplateProvider);
    column->addWidget(makeLabelSection(inputs, label.widthMm(), label.heightMm(), [this] {
        pushPrintPage(this, new PrintDesignScreen(m_container, 3), QStringLiteral("/print_design"));
    }));
    column->addSpacing(4);
    if (working.printers.empty())
        column->addWidget(emptyHint(QStringLiteral("print_disabled"), QStringLiteral("Chưa có máy in nào. Bấm \"Thêm máy in\" để khai báo máy in thu "
                                                                         "ngân, bếp, bar...")));
    // Printers appear in their stored order. Editing one leaves its card in place, since
    // withPrinter() replaces the first entry with that id; a new one is appended and appears at
    // the end.
    for (const PrinterEntry &p : working.printers) column->addWidget(printerCard(working, p));
    auto *add = addButton(QStringLiteral("addPrinter"), QStringLiteral("Thêm máy in"));
    connect(add, &QPushButton::clicked, this, &PrintRulesScreen::addPrinter);
    column->addWidget(add, 0, Qt::AlignRight);
    column->addStretch(1);
    return page;
}

QWidget *PrintRulesScreen::rulesPage(const StationPrintersState &state, const PrintSetup &working) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("rulesPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    column->addWidget(banner(state, working));
    column->addSpacing(4);
    if (working.rules.empty())
        column->addWidget(emptyHint(QStringLiteral("rule"), QStringLiteral("Chưa có luật nào. Luật cho biết mỗi loại phiếu in ra máy nào, "
                                                                        "mấy bản.")));
    // Cards follow the priority while the stored list keeps its order. Rules stored with
    // priorities 100, 50, 100 show as 50, then the first 100, then the second.
    for (const PrintRule &r : rulesByPriority(working)) column->addWidget(ruleCard(working, r));
    auto *add = addButton(QStringLiteral("addRule"), QStringLiteral("Thêm luật"));
    connect(add, &QPushButton::clicked, this, &PrintRulesScreen::addRule);
    column->addWidget(add, 0, Qt::AlignRight);
    column->addStretch(1);
    return page;
}

namespace {

// A card: title and subtitle beside the controls, which move under the text on a narrow screen.
// `icon`, when named, leads the title: navy while the entry is on, grey while off.
QFrame *cardFrame(const QString &name, const QString &icon, const QString &title, const QString &subtitle, QList<QWidget *> controls,
                  QList<QWidget *> actions, bool narrow, bool on) {
    auto *card = new QFrame;
    card->setObjectName(name);
    // The border is bound to the card's object name so that it does not spread to the widgets
    // inside. The name is put into the selector and must therefore be a valid style sheet
    // identifier.
    card->setStyleSheet(QStringLiteral("#%1 { background:white; border:1px solid " THEME_PRINTER_CARD_BORDER "; border-radius:12px; }").arg(name));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 10, 10);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    if (!icon.isEmpty()) {
        auto *lead = new MaterialIconView(icon, on ? Palette::ink : Palette::ruleOffText, 20);
        lead->setObjectName(QStringLiteral("cardIcon"));
        top->addWidget(lead, 0, Qt::AlignTop);
        top->addSpacing(4);
    }
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *titleLabel = wrapped(title, QStringLiteral("color:%1; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " border:none;")
                                          .arg(on ? QStringLiteral(THEME_INK) : QStringLiteral(THEME_RULE_OFF_TEXT)));
    titleLabel->setObjectName(QStringLiteral("cardTitle"));
    auto *subtitleLabel = wrapped(subtitle, QStringLiteral("color:" THEME_RULE_SUBTITLE "; " THEME_FONT(SMALL_PLUS) " border:none;"));
    subtitleLabel->setObjectName(QStringLiteral("cardSubtitle"));
    text->addWidget(titleLabel);
    text->addWidget(subtitleLabel);
    top->addLayout(text, 1);
    // The lower row holds the actions and, on a narrow card, the controls too. It is filled before
    // it is known whether it is needed, so it gets a parent only at the end.
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    if (narrow) {
        for (QWidget *c : controls) row->addWidget(c);
        // The stretch sits between the controls and the actions: controls to the left, actions to
        // the right. On a wide card the controls join the title line, and the stretch alone pushes
        // the actions right.
        row->addStretch(1);
    } else {
        for (QWidget *c : controls) top->addWidget(c, 0, Qt::AlignTop);
        row->addStretch(1);
    }
    for (QWidget *a : actions) row->addWidget(a);
    column->addLayout(top);
    // The stretch counts as one item, so a count of 1 means an empty row. A rule card has no
    // actions: on a wide screen its row counts 1 and is dropped, on a narrow one three controls
    // and the stretch make 4 and it stays. A row that was not added has no owner, hence the
    // delete.
    if (row->count() > 1) column->addLayout(row);
    else delete row;
    return card;
}

QPushButton *textButton(const QString &name, const QString &icon, const QString &text) {
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("variant", QStringLiteral("text"));
    withIcon(b, icon, Palette::ink);
    return b;
}

}  // namespace

// The handlers hold their own copy of the printer, because the setup this card was built from may
// be replaced before the user clicks. The card is rebuilt after each edit, so the copy matches
// what it shows.
QWidget *PrintRulesScreen::printerCard(const PrintSetup &, const PrinterEntry &printer) {
    const QString icon = printer.kind == PrinterKind::lan ? QStringLiteral("wifi")
                         : printer.kind == PrinterKind::sunmiBuiltin ? QStringLiteral("smartphone")
                                                                     : QStringLiteral("print");
    auto *toggle = cardSwitch(QStringLiteral("printerOn"), printer.enabled);
    connect(toggle, &ToggleSwitch::toggled, this, [this, printer](bool on) {
        PrinterEntry next = printer;
        next.enabled = on;
        // Goes through the current setup and replaces this printer by id, so changes to other
        // printers and to rules are kept.
        update(withPrinter(workingSetup(), next));
    });
    auto *edit = iconButton(QStringLiteral("printerEdit"), QStringLiteral("edit"), QStringLiteral("Sửa"), false);
    connect(edit, &QPushButton::clicked, this, [this, printer] { editPrinter(printer); });
    auto *remove = iconButton(QStringLiteral("printerDelete"), QStringLiteral("delete"), QStringLiteral("Xóa"), true);
    connect(remove, &QPushButton::clicked, this, [this, printer] { removePrinter(printer); });
    QList<QWidget *> actions;
    // testDrawer() can send to LAN and system printers only. For the built-in printer the button
    // could end in nothing but the error message, so it is left out.
    if (printer.hasCashDrawer && printer.kind != PrinterKind::sunmiBuiltin) {
        auto *drawer = textButton(QStringLiteral("printerDrawerTest"), QStringLiteral("point_of_sale"), QStringLiteral("Mở két"));
        connect(drawer, &QPushButton::clicked, this,
                [this, printer] { detach(testDrawer(this, &m_container, printer), QStringLiteral("printer")); });
        actions << drawer;
    }
    auto *test = textButton(QStringLiteral("printerTest"), QStringLiteral("print"), QStringLiteral("In thử"));
    connect(test, &QPushButton::clicked, this,
            [this, printer] { detach(testPrint(this, &m_container, printer), QStringLiteral("printer")); });
    actions << test;
    QFrame *card = cardFrame(QStringLiteral("printerCard"), icon, printer.name, printerCardSubtitle(printer),
                             {toggle, edit, remove}, actions, m_narrow, printer.enabled);
    // Printer cards share one object name; this property tells which printer a card belongs to.
    card->setProperty("printerId", printer.id);
    return card;
}

// Needs the whole setup, unlike a printer card, because ruleSentence() describes the rule with the
// setup at hand.
QWidget *PrintRulesScreen::ruleCard(const PrintSetup &working, const PrintRule &rule) {
    auto *toggle = cardSwitch(QStringLiteral("ruleOn"), rule.enabled);
    connect(toggle, &ToggleSwitch::toggled, this, [this, rule](bool on) {
        PrintRule next = rule;
        next.enabled = on;
        update(withRule(workingSetup(), next));
    });
    auto *edit = iconButton(QStringLiteral("ruleEdit"), QStringLiteral("edit"), QStringLiteral("Sửa"), false);
    connect(edit, &QPushButton::clicked, this, [this, rule] { editRule(rule); });
    auto *remove = iconButton(QStringLiteral("ruleDelete"), QStringLiteral("delete"), QStringLiteral("Xóa"), true);
    // Removed at once, without the check made for printers: a printer that a rule uses may not
    // vanish, while the rule itself can go at any time.
    connect(remove, &QPushButton::clicked, this, [this, rule] { update(withoutRule(workingSetup(), rule.id)); });
    const QString subtitle = ruleSentence(working, rule) + QStringLiteral("\nƯu tiên ") + QString::number(rule.priority) +
                             QStringLiteral(" (số nhỏ chạy trước)");
    QFrame *card = cardFrame(QStringLiteral("ruleCard"), QString(), ruleTitle(rule), subtitle, {toggle, edit, remove}, {}, m_narrow,
                             rule.enabled);
    card->setProperty("ruleId", rule.id);
    return card;
}

void PrintRulesScreen::removePrinter(const PrinterEntry &printer) {
    // Gives nothing while a rule prints on this printer or falls back to it, even a rule that is
    // switched off. The setup then stays unchanged and the user is told to change the rule first,
    // so no rule is left pointing at a removed printer.
    const std::optional<PrintSetup> next = withoutPrinter(workingSetup(), printer.id);
    if (!next) {
        SnackBar::show(this, QStringLiteral("Máy in đang được dùng trong một luật, hãy sửa luật trước."));
        return;
    }
    update(*next);
}

void PrintRulesScreen::addPrinter() {
    // The lambda object is gone once this statement ends, while the coroutine goes on waiting for
    // the dialog. What it needs is therefore passed as a parameter, which the coroutine keeps; a
    // capture would dangle after the first wait.
    detach(
        [](QPointer<PrintRulesScreen> self) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const std::optional<PrinterEntry> none;
            const QPointer<QWidget> anchor(self.data());
            const std::optional<PrinterEntry> printer = co_await openPrinterDialog(anchor, none);
            // No printer means there is nothing to add. The setup is read again only now, so a
            // change that arrived while the dialog was open is kept and not overwritten by an
            // older state.
            if (printer && guard) self->update(withPrinter(self->workingSetup(), *printer));
        }(this),
        QStringLiteral("printer"));
}

// Taken by value and moved into the coroutine, since the dialog may stay open longer than the card
// that was clicked.
void PrintRulesScreen::editPrinter(PrinterEntry printer) {
    detach(
        [](QPointer<PrintRulesScreen> self, PrinterEntry editing) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const QPointer<QWidget> anchor(self.data());
            const std::optional<PrinterEntry> printer = co_await openPrinterDialog(anchor, editing);
            if (printer && guard) self->update(withPrinter(self->workingSetup(), *printer));
        }(this, std::move(printer)),
        QStringLiteral("printer"));
}

void PrintRulesScreen::addRule() {
    // Looks at the working copy, so a printer that was added but not saved yet is enough to create
    // a rule.
    if (workingSetup().printers.empty()) {
        SnackBar::show(this, QStringLiteral("Hãy thêm máy in trước khi tạo luật."));
        return;
    }
    detach(
        [](QPointer<PrintRulesScreen> self, PrintSetup setup, QString deviceId) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const std::optional<PrintRule> none;
            const QPointer<QWidget> anchor(self.data());
            const std::optional<PrintRule> rule = co_await openRuleDialog(anchor, setup, deviceId, none);
            // The dialog worked with the setup as it was on opening; its result is put into the
            // setup as it is now. Only this rule changes, even if other entries moved on in
            // between.
            if (rule && guard) self->update(withRule(self->workingSetup(), *rule));
        }(this, workingSetup(), m_container.read(printerSettingsProvider).currentDeviceId),
        QStringLiteral("printer"));
}

void PrintRulesScreen::editRule(PrintRule rule) {
    detach(
        [](QPointer<PrintRulesScreen> self, PrintSetup setup, QString deviceId, PrintRule editing) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const QPointer<QWidget> anchor(self.data());
            const std::optional<PrintRule> rule = co_await openRuleDialog(anchor, setup, deviceId, editing);
            if (rule && guard) self->update(withRule(self->workingSetup(), *rule));
        }(this, workingSetup(), m_container.read(printerSettingsProvider).currentDeviceId, std::move(rule)),
        QStringLiteral("printer"));
}

// Prints with the entry as the card shows it, including unsaved edits, and changes nothing in the
// setup. The printer's kind picks the way to send, and the ways share one pair of results, ok and
// reason, for the closing message.
QCoro::Task<> PrintRulesScreen::testPrint(QPointer<PrintRulesScreen> self, ProviderContainer *container, PrinterEntry printer) {
    const AwaitGuard guard(self);
    const QString quoted = u'"' + printer.name + u'"';
    SnackBar::show(self, QStringLiteral("Đang gửi phiếu in thử tới ") + quoted + QStringLiteral("..."));
    // Held as a shared pointer for the whole coroutine, so the outputs stay alive while it waits
    // even if the provider lets go of them.
    const std::shared_ptr<PrintOutputs> outputs = container->read(printOutputsProvider);
    const QString deviceName = container->read(printerSettingsProvider).deviceState.deviceName;
    bool ok = false;
    QString reason;
    if (printer.kind == PrinterKind::sunmiBuiltin) {
        const SunmiPrintResult result = co_await SunmiBuiltinDriver::printTestSlip(deviceName);
        ok = result.ok;
        reason = result.message.value_or(QString());
    } else if (printer.kind == PrinterKind::lan && outputs) {
        const PrintResult result = co_await outputs->thermal->testConnection(printer.address);
        ok = result.ok;
        if (!ok)
            reason = QStringLiteral("không kết nối được ") + printer.address +
                     QStringLiteral(":9100. Kiểm tra máy in đã bật và cùng mạng Wi-Fi.");
    } else if (printer.kind == PrinterKind::system && outputs) {
        const PrintResult sent = co_await sendPrinterTestSlip(outputs, printer);
        ok = sent.ok;
        reason = sent.message.value_or(QString());
    } else {
        // Also reached by a LAN or system printer when there are no outputs. The built-in printer
        // is tested first and does not need them.
        reason = QStringLiteral("có lỗi khi gửi lệnh in.");
    }
    // The slip may already be on its way; only the message is dropped when the screen is gone.
    if (!guard) co_return;
    SnackBar::show(self, ok ? QStringLiteral("Đã gửi phiếu in thử tới ") + quoted + u'.'
                            : QStringLiteral("In thử ") + quoted + QStringLiteral(" không được: ") + reason);
}

QCoro::Task<> PrintRulesScreen::testDrawer(QPointer<PrintRulesScreen> self, ProviderContainer *container, PrinterEntry printer) {
    const AwaitGuard guard(self);
    const std::shared_ptr<PrintOutputs> outputs = container->read(printOutputsProvider);
    // Stays false when there are no outputs or the kind is neither LAN nor system, so those cases
    // end in the error message without a separate check.
    bool sent = false;
    if (outputs && printer.kind == PrinterKind::lan) {
        const PrintResult result = co_await outputs->thermal->openCashDrawer(printer.address);
        sent = result.ok;
    } else if (outputs && printer.kind == PrinterKind::system) {
        sent = co_await outputs->thermal->openCashDrawerWindows(printer.address);
    }
    if (!guard) co_return;
    // True means that the command was sent, not that the drawer opened. That is why the success
    // message also tells the user to check the cable.
    if (sent)
        SnackBar::show(self, QStringLiteral("Đã gửi lệnh mở két qua \"") + printer.name +
                                 QStringLiteral("\". Két không mở: kiểm tra dây két cắm vào máy in."));
    else
        SnackBar::show(self, QStringLiteral("Không gửi được lệnh mở két. Kiểm tra tên máy in và dây két (cổng RJ11 của máy in bill)."),
                       SnackBar::Kind::Error);
}
