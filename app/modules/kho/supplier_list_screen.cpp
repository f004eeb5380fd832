/*
 * Shows the store's suppliers as a scrolling column of cards and lets each one be edited or
 * deleted. A ProviderView runs build() with a Ref; build() watches suppliersProvider and redraws
 * the whole column from its current state. Neither the form nor the delete dialog touches the
 * cards: both invalidate suppliersProvider, and the fresh value comes back through build().
 * Deleting is a coroutine that can outlive the screen, so it holds its own share of the m_alive
 * flag and checks it after each wait.
 */
#include "modules/kho/supplier_list_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/provider_container.h"
#include "core/providers/provider_view.h"
#include "core/providers/ref.h"
#include "core/repositories/kho_repository.h"
#include "core/utils/app_error.h"
#include "modules/kho/kho_page.h"
#include "modules/kho/kho_providers.h"
#include "modules/kho/supplier_form_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"

namespace {

// The label is made without a parent; the layout it is added to hands it to the widget that layout
// belongs to, which then deletes it.
QLabel *label(const QString &text, const QString &style) {
    auto *l = new QLabel(text);
    l->setStyleSheet(style);
    l->setWordWrap(true);
    return l;
}

}  // namespace

// Lays out a fixed bar above a scroll area. The bar has stretch 0 and the scroll area stretch 1,
// so extra height goes to the list.
SupplierListScreen::SupplierListScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("supplierListScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF7, 0xF5, 0xF2));
    setPalette(pal);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("supplierListBar"));
    bar->setStyleSheet(QStringLiteral("#supplierListBar { background: #283593; }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 12, 8);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setStyleSheet(QStringLiteral("QToolButton { color: white; background: transparent; border: none; font-size: 20px; padding: 4px 8px; }"));
    connect(back, &QToolButton::clicked, this, [this] { closePage(this); });
    row->addWidget(back);
    row->addWidget(label(QStringLiteral("Nhà Cung Cấp"), QStringLiteral("color: white; font-weight: 700; font-size: 17px;")), 1);
    auto *add = new QToolButton;
    add->setObjectName(QStringLiteral("addSupplierButton"));
    add->setText(QStringLiteral("＋"));
    add->setToolTip(QStringLiteral("Thêm nhà cung cấp"));
    add->setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgba(255,255,255,0.15); border: none; border-radius: 8px;"
                                      " font-size: 18px; padding: 4px 10px; }"));
    connect(add, &QToolButton::clicked, this, [this] { openForm(std::nullopt); });
    row->addWidget(add);
    col->addWidget(bar);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    m_rows = new QVBoxLayout(body);
    m_rows->setContentsMargins(16, 14, 16, 20);
    m_rows->setSpacing(8);
    scroll->setWidget(body);
    col->addWidget(scroll, 1);
    // Made last because build() fills m_rows, which must exist before the view can call it.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// Tells a confirmDelete() still waiting on the dialog or the repository that `this` is gone. The
// flag itself lives on in the coroutine's copy of the shared pointer.
SupplierListScreen::~SupplierListScreen() { *m_alive = false; }

// Empties the column and fills it again, so it must cope with being run any number of times.
// Exactly one of four states is drawn: loading, error, no suppliers, or one card per supplier.
void SupplierListScreen::build(Ref &ref) {
    m_suppliers = ref.watch(suppliersProvider);
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // The layout item is deleted at once but its widget only later, from the event loop, so a
        // button whose click is still being handled is not destroyed under its own signal. The
        // closing stretch is an item without a widget, hence the test.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (m_suppliers.isLoading()) {
        m_rows->addWidget(label(QStringLiteral("Đang tải…"), QStringLiteral("color: #8A8178;")));
    } else if (m_suppliers.hasError()) {
        m_rows->addWidget(label(QStringLiteral("Lỗi: ") + errorText(m_suppliers.error()), QStringLiteral("color: #C62828;")));
    } else if (m_suppliers.valueOrNull()->isEmpty()) {
        // The value may be dereferenced here and below only because loading and error were ruled
        // out first; keep the order of these branches.
        m_rows->addWidget(label(QStringLiteral("Chưa có nhà cung cấp nào"), QStringLiteral("color: #8A8178; padding: 24px;")));
    } else {
        for (const SupplierModel &s : *m_suppliers.valueOrNull()) {
            auto *card = new QFrame;
            card->setObjectName(QStringLiteral("supplierRow"));
            // The id selector keeps the border and background off the labels inside, since QLabel
            // is itself a QFrame.
            card->setStyleSheet(QStringLiteral("#supplierRow { background: white; border: 1px solid #EEE8E1; border-radius: 12px; }"));
            auto *h = new QHBoxLayout(card);
            h->setContentsMargins(12, 8, 8, 8);
            auto *v = new QVBoxLayout;
            v->setSpacing(0);
            v->addWidget(label(s.name, QStringLiteral("font-weight: 700; color: #2D2A26;")));
            // The filter keeps strings with at least one character, so a missing part leaves no
            // stray separator: phone "0901" with category "Rau" gives "0901 · Rau", with no
            // category just "0901", and with neither an empty string, for which no second line is
            // added.
            const QString detail = QStringList{s.phone.value_or(QString()), s.category.value_or(QString())}.filter(QRegularExpression(".")).join(QStringLiteral(" · "));
            if (!detail.isEmpty()) v->addWidget(label(detail, QStringLiteral("color: #8A8178; font-size: 12px;")));
            h->addLayout(v, 1);
            auto *edit = new QToolButton;
            edit->setObjectName(QStringLiteral("editSupplier"));
            edit->setText(QStringLiteral("✎"));
            // The supplier is captured by value, because the next build() replaces m_suppliers and
            // would leave a reference dangling.
            connect(edit, &QToolButton::clicked, this, [this, s] { openForm(s); });
            auto *remove = new QToolButton;
            remove->setObjectName(QStringLiteral("deleteSupplier"));
            remove->setText(QStringLiteral("🗑"));
            connect(remove, &QToolButton::clicked, this, [this, s] { confirmDelete(s); });
            h->addWidget(edit);
            h->addWidget(remove);
            m_rows->addWidget(card);
        }
    }
    // Takes up the spare height so that a few cards stay at the top instead of spreading out.
    m_rows->addStretch(1);
}

// Without a supplier this serves the add button, with one the edit button of a card. The flag sent
// by `closed` is ignored, so the list is invalidated however the form ended.
void SupplierListScreen::openForm(std::optional<SupplierModel> supplier) {
    auto *form = new SupplierFormScreen(m_container, std::move(supplier));
    connect(form, &SupplierFormScreen::closed, this, [this, form](bool) {
        m_container.invalidate(suppliersProvider);
        closePage(form);
    });
    openKhoPage(this, form, QStringLiteral("/supplier_form"));
}

// Asks first, then deletes. The supplier is taken by value so that the coroutine keeps its own
// copy across both waits, whatever happens to the card that started it.
QCoro::Task<> SupplierListScreen::confirmDelete(SupplierModel supplier) {
    auto alive = m_alive;
    auto *dialog = new QFrame;
    dialog->setObjectName(QStringLiteral("deleteSupplierDialog"));
    dialog->setStyleSheet(QStringLiteral("#deleteSupplierDialog { background: white; border-radius: 16px; }"));
    auto *col = new QVBoxLayout(dialog);
    col->setContentsMargins(20, 18, 20, 16);
    col->addWidget(label(QStringLiteral("Xoá nhà cung cấp?"), QStringLiteral("font-size: 17px; font-weight: 700;")));
    col->addWidget(label(supplier.name, QStringLiteral("color: #4A443D;")));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *no = new QPushButton(QStringLiteral("Không"));
    no->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #4A443D; border: none; padding: 8px 16px; font-weight: 600; }"));
    auto *yes = new QPushButton(QStringLiteral("Xoá"));
    yes->setObjectName(QStringLiteral("confirmDeleteSupplier"));
    yes->setStyleSheet(QStringLiteral("QPushButton { background: #C62828; color: white; border: none; border-radius: 10px; padding: 8px 16px; }"));
    buttons->addWidget(no);
    buttons->addWidget(yes);
    col->addLayout(buttons);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(this, dialog, options);
    // With the host as context, these connections go away together with it.
    connect(no, &QPushButton::clicked, host, [host] { host->finish(false); });
    connect(yes, &QPushButton::clicked, host, [host] { host->finish(true); });
    const QVariant confirmed = co_await host->result();
    // The flag comes first: once the screen is destroyed no member may be touched. A result that
    // is not true, including an empty QVariant, counts as "no".
    if (!*alive || !confirmed.toBool()) co_return;
    std::shared_ptr<KhoRepository> repo = m_container.read(khoRepositoryProvider);
    QString failure;
    try {
        co_await repo->deleteSupplier(supplier.id);
    } catch (...) {
        // The error is kept as text and shown after the alive check, since the snack bar needs
        // window() of a living screen. An empty text stands for success.
        failure = errorText(std::current_exception());
    }
    if (!*alive) co_return;
    if (!failure.isEmpty()) {
        SnackBar::show(window(), QStringLiteral("Lỗi: ") + failure, SnackBar::Kind::Error);
        co_return;
    }
    // Reached only after a successful delete; a failed one leaves the list as it was.
    m_container.invalidate(suppliersProvider);
}
