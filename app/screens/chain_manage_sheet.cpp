/*
 * Lets an owner see the stores of one chain, add or remove stores, and create a new chain. Every
 * change goes through run(), which blocks further actions, performs the change, reads the list
 * again and has rebuild() redraw the variable part. Removal first passes through a confirmation
 * dialog. The list, the chosen chain id, the error and the busy flag are the shared state, and
 * rebuild() shows whatever they hold, so they must be set before it is called.
 */
#include "screens/chain_manage_sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/layout_clear.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

// Shown for failures that are not a ChainException and so bring no message of their own.
const QString kGeneric = QStringLiteral("Không thực hiện được. Kiểm tra kết nối rồi thử lại.");

// The actions given to run() share one result: an id means "show this chain next", nullopt means
// "keep the current one". Parameters are taken by value because the coroutine outlives the call
// that starts it, and references could dangle after the first suspension.
QCoro::Task<std::optional<QString>> createIn(ChainRepository repo, QString name, QString key) {
    QCoro::Task<QString> made = repo.createChain(name, key);
    const QString id = co_await std::move(made);
    co_return id;
}

QCoro::Task<std::optional<QString>> addTo(ChainRepository repo, QString chain, QString store) {
    QCoro::Task<QJsonObject> done = repo.addStore(chain, store);
    // The reply is dropped, since run() reads the whole list again afterwards.
    co_await std::move(done);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> removeFrom(ChainRepository repo, QString chain, QString store) {
    QCoro::Task<QJsonObject> done = repo.removeStore(chain, store);
    co_await std::move(done);
    co_return std::nullopt;
}

QLabel *chainLabel(const QString &text, int px, bool bold, const QColor &color) {
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QPushButton *roundButton(const QString &glyph, const QString &tooltip, const QColor &color) {
    auto *b = new QPushButton(glyph);
    b->setToolTip(tooltip);
    b->setFixedSize(36, 36);
    b->setCursor(Qt::PointingHandCursor);
    // The fill is the glyph's colour at alpha 28 of 255, about 11%. HexArgb is needed because the
    // default name() leaves the alpha out. The 18 px radius is half the fixed size, which gives a
    // circle.
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:18px;" THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) "color:%1;"
                                    "background:%2;} QPushButton:disabled{color:" THEME_WARM_GREY_MUTED ";background:" THEME_WARM_TRACK ";}")
                         .arg(color.name(), QColor(color.red(), color.green(), color.blue(), 28).name(QColor::HexArgb)));
    return b;
}

// One store line: name, "Mã " and code, the button at the right.
QWidget *storeLine(const QString &name, const QString &code, QPushButton *button) {
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(chainLabel(name, 15, true, AppTheme::primary()));
    texts->addWidget(chainLabel(QStringLiteral("Mã ") + code, 12, false, Palette::chainWarmGrey));
    h->addLayout(texts, 1);
    // The layout makes the button a child of the row, so clearing the row removes the button too.
    h->addWidget(button);
    return row;
}

}  // namespace

ChainManageSheet::ChainManageSheet(ChainRepository repository, MyChains mine, std::optional<QString> chainId, QWidget *parent)
    : SheetPanel(parent), m_repo(std::move(repository)), m_mine(std::move(mine)), m_chainId(std::move(chainId)) {
    setObjectName(QStringLiteral("chainManageSheet"));
    QVBoxLayout *col = column();
    col->addWidget(chainLabel(QStringLiteral("Quản lý chuỗi cửa hàng"), 19, true, AppTheme::primary()));
    col->addWidget(chainLabel(QStringLiteral("Chỉ Chủ quán lập được chuỗi. Chuỗi chỉ gộp báo cáo; menu, kho, nhân viên, bàn và doanh "
                                        "thu của mỗi cửa hàng vẫn tách riêng."),
                         13, false, Palette::chainWarmGrey));
    // Only this part is emptied and refilled. The name field below stays outside it, so typed text
    // survives a rebuild.
    m_dynamic = new QWidget;
    m_dynamicColumn = new QVBoxLayout(m_dynamic);
    m_dynamicColumn->setContentsMargins(0, 0, 0, 0);
    m_dynamicColumn->setSpacing(8);
    col->addWidget(m_dynamic);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:" THEME_BORDER ";"));
    col->addWidget(divider);
    col->addWidget(chainLabel(QStringLiteral("Tạo chuỗi mới"), 15, true, AppTheme::primary()));
    auto *row = new QHBoxLayout;
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("chainNameField"));
    m_name->setPlaceholderText(QStringLiteral("Tên chuỗi"));
    m_name->setMaxLength(80);
    m_name->setMinimumHeight(40);
    m_create = new QPushButton(QStringLiteral("Tạo"));
    m_create->setObjectName(QStringLiteral("chainCreate"));
    m_create->setMinimumHeight(40);
    m_create->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_name, 1);
    row->addWidget(m_create);
    col->addLayout(row);
    connect(m_create, &QPushButton::clicked, this, &ChainManageSheet::create);
    // Enter still reaches create() while the button is disabled, which is why create() checks
    // m_busy itself.
    connect(m_name, &QLineEdit::returnPressed, this, &ChainManageSheet::create);
    // Comes last because rebuild() uses both the variable column and m_create.
    rebuild();
}

// Returns the chain with the chosen id, or null when there are no chains. The pointer leads into
// m_mine and is valid only until that list is replaced.
const StoreChain *ChainManageSheet::shownChain() const {
    if (m_mine.chains.isEmpty()) return nullptr;
    for (const StoreChain &c : m_mine.chains)
        if (m_chainId && c.id == *m_chainId) return &c;
    // Used when no id is chosen and also when the chosen id is not in the list.
    return &m_mine.chains.first();
}

void ChainManageSheet::rebuild() {
    // Out of the sheet at once (a tapped button may still be in its own signal).
    clearLayout(m_dynamicColumn, ClearedWidgets::detachedThenDeleted);
    if (m_error) {
        QLabel *banner = chainLabel(*m_error, 13, true, AppTheme::error());
        banner->setObjectName(QStringLiteral("chainSheetError"));
        banner->setStyleSheet(QStringLiteral("background:" THEME_ALPHA(THEME_ERROR, 26) ";border-radius:10px;padding:10px;"));
        m_dynamicColumn->addWidget(banner);
    }
    if (const StoreChain *chain = shownChain()) {
        m_dynamicColumn->addWidget(chainLabel(QStringLiteral("Cửa hàng trong \"") + chain->name + u'"', 15, true, AppTheme::primary()));
        for (const ChainStoreRef &s : chain->stores) {
            QPushButton *remove = roundButton(QStringLiteral("−"), QStringLiteral("Gỡ khỏi chuỗi"), AppTheme::error());
            remove->setObjectName(QStringLiteral("chainRemove_") + s.storeId);
            remove->setEnabled(!m_busy);
            // The handler gets copies of chain and store, because chain points into m_mine, which
            // run() replaces after a successful reload.
            const StoreChain c = *chain;
            connect(remove, &QPushButton::clicked, this, [this, c, s] { detach(confirmRemove(c, s), QStringLiteral("ChainManageSheet")); });
            m_dynamicColumn->addWidget(storeLine(s.name, s.storeCode, remove));
        }
        // Only owned stores without a chain are offered; one that belongs to another chain is left
        // out. With no chain at all this section is skipped, as there is nothing to add to.
        QList<OwnedStore> free;
        for (const OwnedStore &s : m_mine.ownedStores)
            if (!s.chainId) free << s;
        if (!free.isEmpty()) {
            m_dynamicColumn->addWidget(chainLabel(QStringLiteral("Thêm cửa hàng của bạn"), 15, true, AppTheme::primary()));
            for (const OwnedStore &s : free) {
                QPushButton *add = roundButton(QStringLiteral("+"), QStringLiteral("Thêm vào chuỗi"), Palette::success);
                add->setObjectName(QStringLiteral("chainAdd_") + s.storeId);
                add->setEnabled(!m_busy);
                const QString chainId = chain->id, storeId = s.storeId;
                ChainRepository repo = m_repo;
                connect(add, &QPushButton::clicked, this, [this, repo, chainId, storeId] {
                    detach(run([repo, chainId, storeId] { return addTo(repo, chainId, storeId); }), QStringLiteral("ChainManageSheet"));
                });
                m_dynamicColumn->addWidget(storeLine(s.name, s.storeCode, add));
            }
        }
    }
    // The create button is outside the cleared part, so its state has to be updated here.
    m_create->setEnabled(!m_busy);
    // The number of rows may have changed, so a host, if there is one, has to lay the sheet out
    // again.
    if (BottomSheetHost *h = host()) h->relayout();
    emit changed();
}

void ChainManageSheet::create() {
    if (m_busy) return;
    const QString typed = m_name->text();
    // Pressing again with the same text sends the same key, while any change to the text makes a
    // new one. "An" tried twice uses one key; "An 2" gets another. The empty check covers the
    // first call, when an empty field would equal the empty m_keyName.
    if (m_key.isEmpty() || typed != m_keyName) {
        m_keyName = typed;
        m_key = QStringLiteral("chain-sheet:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    ChainRepository repo = m_repo;
    const QString key = m_key;
    detach(run([repo, typed, key] { return createIn(repo, typed, key); }), QStringLiteral("ChainManageSheet"));
}

// Runs one action at a time; a call made while another is under way returns without doing
// anything. The action is held by value, so its captures live as long as this coroutine.
QCoro::Task<> ChainManageSheet::run(Action action) {
    if (m_busy) co_return;
    m_busy = true;
    m_error.reset();
    // Redraws before the first wait, which disables the buttons and takes away the previous error.
    rebuild();
    const ChainRepository repo = m_repo;
    std::optional<QString> failure;
    std::optional<MyChains> fresh;
    // Turns false once the sheet is gone. It has to be tested after each wait, before any member
    // is touched.
    const AwaitGuard guard(this);
    try {
        QCoro::Task<std::optional<QString>> acted = action();
        const std::optional<QString> made = co_await std::move(acted);
        if (!guard) co_return;
        // Only creating a chain returns an id. It is stored before the list is read, so if that
        // read fails the old list stays, the new id is not found in it, and shownChain() falls
        // back to the first chain.
        if (made) {
            m_chainId = made;
            m_name->clear();
        }
        QCoro::Task<MyChains> listed = repo.listMine();
        fresh = co_await std::move(listed);
    } catch (const ChainException &e) {
        failure = e.message();
    } catch (...) {
        failure = kGeneric;
    }
    // Tested again because the second wait, or an exception from either one, may end after the
    // sheet is gone or closed.
    if (!guard || isClosed()) co_return;
    // Empty after a failure, in which case the last known list stays on screen with the error
    // above it.
    if (fresh) m_mine = *fresh;
    m_error = failure;
    // Must be cleared before rebuild(), which sets the buttons' enabled state from it.
    m_busy = false;
    rebuild();
}

// Chain and store are copies, so the question and the later removal stay about the same pair even
// if m_mine is replaced while the dialog is open.
QCoro::Task<> ChainManageSheet::confirmRemove(StoreChain chain, ChainStoreRef store) {
    auto *panel = new DialogPanel(QStringLiteral("Gỡ khỏi chuỗi?"));
    panel->setObjectName(QStringLiteral("chainRemoveDialog"));
    panel->addParagraph(store.name + QStringLiteral(" sẽ không còn trong báo cáo gộp của \"") + chain.name +
                        QStringLiteral("\". Dữ liệu cửa hàng không bị xóa."));
    QAbstractButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QAbstractButton *remove = panel->addAction(QStringLiteral("Gỡ"), DialogPanel::ActionStyle::Filled);
    cancel->setObjectName(QStringLiteral("chainRemoveCancel"));
    remove->setObjectName(QStringLiteral("chainRemoveConfirm"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 380;
    BottomSheetHost *dialog = BottomSheetHost::open(this, panel, options);
    // The dialog is the context of both connections, so they end with it and the captured pointer
    // is not used afterwards.
    connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    connect(remove, &QAbstractButton::clicked, dialog, [dialog] { dialog->finish(true); });
    const AwaitGuard guard(this);
    const QVariant answer = co_await dialog->result();
    // Only a true answer goes on. An invalid QVariant converts to false and counts as a refusal.
    if (!guard || !answer.toBool()) co_return;
    const ChainRepository repo = m_repo;
    const QString chainId = chain.id, storeId = store.storeId;
    Action removal = [repo, chainId, storeId] { return removeFrom(repo, chainId, storeId); };
    // Goes through run() like the other actions, so the busy check is made at this point, after
    // the answer, not when the dialog was opened.
    QCoro::Task<> running = run(removal);
    co_await std::move(running);
}
