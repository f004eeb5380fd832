/*
 * Lays out a header, a hint, a tappable card for each membership and, if one of them is owned, a
 * create button. The sheet doesn't act on a choice itself: a click looks up the enclosing
 * BottomSheetHost and ends it with a value or a dismissal, and whoever awaits the host does the
 * rest. A store comes back as its position in the list given to the constructor, so the receiver
 * must resolve it against that same list in the same order.
 */
#include "screens/settings_store_switcher.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "screens/settings_cards.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"

using namespace settings_ui;

namespace {

// One store's card. Child labels show the content, while the button itself paints just the frame
// behind them and receives the clicks.
class StoreEntry : public QAbstractButton {
public:
    StoreEntry(const StoreMembership &m, bool current, QWidget *parent) : QAbstractButton(parent), m_current(current) {
        // entryFor() builds the same prefix plus id, so the two must change together.
        setObjectName(QStringLiteral("switchStore:") + m.storeId);
        // paintEvent() doesn't draw this text; the name on screen comes from the label below.
        setText(m.storeName);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 14, 10);
        row->setSpacing(12);
        auto *avatar = new QLabel(ShopInfoCard::avatarLetter(m.storeName), this);
        avatar->setFixedSize(40, 40);
        avatar->setAlignment(Qt::AlignCenter);
        QFont af = avatar->font();
        af.setPixelSize(TextSize::title);
        af.setBold(true);
        avatar->setFont(af);
        // A radius of 20 on the 40 pixel square makes the avatar a circle.
        avatar->setStyleSheet(current ? QStringLiteral("color: white; background: %1; border-radius: 20px;").arg(Palette::accent.name())
                                      : QStringLiteral("color: %1; background: %2; border-radius: 20px;")
                                            .arg(Palette::primary.name(), cssRgba(Palette::primary, 0.08)));
        row->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(m.storeName, 15, true, current ? Palette::accent : Palette::onSurface, this));
        texts->addWidget(label(StoreSwitcherSheet::subtitleFor(m), 12, false, Palette::textMutedSettings, this));
        row->addLayout(texts, 1);
        row->addWidget(iconLabel(current ? QStringLiteral("check_circle") : QStringLiteral("chevron_right"),
                                 current ? Palette::accent : Palette::settingsChevron, 22, this));
        // Has to come after all the labels are created, since it covers just the children that
        // exist now. With the attribute set, a press on a label reaches the button underneath.
        for (QWidget *child : findChildren<QWidget *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half of the 1.5 pixel pen, which straddles the path, so the thick outline isn't cut off
        // at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        // The current card looks the same while pressed; it stays clickable and reports its index
        // like the others.
        if (m_current) {
            p.setPen(QPen(Palette::accent, 1.5));
            QColor fill = Palette::accent;
            fill.setAlphaF(0.07);
            p.setBrush(fill);
        } else {
            p.setPen(QPen(Palette::counterDivider, 1));
            p.setBrush(isDown() ? Palette::pressedWarm : QColor(Qt::white));
        }
        p.drawRoundedRect(box, 14, 14);
    }

private:
    bool m_current;
};

}  // namespace

QString StoreSwitcherSheet::subtitleFor(const StoreMembership &m) {
    QString rolePart;
    // Ownership wins over the role: an owner whose role is "X" still reads " • Chủ quán", and "X"
    // appears just for a non-owner.
    if (m.isOwner) rolePart = QStringLiteral(" • Chủ quán");
    else if (!m.role.isEmpty()) rolePart = QStringLiteral(" • ") + m.role;
    return QStringLiteral("Mã quán: ") + m.storeCode + rolePart;
}

// The list is moved into m_stores, so the body must read the member and not the emptied parameter.
StoreSwitcherSheet::StoreSwitcherSheet(QList<StoreMembership> stores, QString currentStoreId, QWidget *parent)
    : SheetPanel(parent), m_stores(std::move(stores)) {
    setObjectName(QStringLiteral("mvStoreSwitcherSheet"));
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(iconLabel(QStringLiteral("store"), Palette::accent, 24, this));
    header->addWidget(label(QStringLiteral("Chọn phiên làm việc (Đổi quán)"), 18, true, Palette::onSurface, this), 1);
    auto *close = new QPushButton(QString(), this);
    setButtonIcon(close, QStringLiteral("close"), Palette::textMutedSettings, 20);
    close->setObjectName(QStringLiteral("mvStoreSwitcherClose"));
    close->setToolTip(QStringLiteral("Đóng"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(36, 36);
    close->setIconSize(QSize(20, 20));
    close->setStyleSheet(QStringLiteral("QPushButton#mvStoreSwitcherClose { background: transparent; border: none;"
                                        " border-radius: 18px; } QPushButton#mvStoreSwitcherClose:pressed"
                                        " { background: " THEME_ALPHA(THEME_SHADE, 0.06) "; }"));
    // The member has no default value, so closeButton() depends on this assignment.
    m_close = close;
    header->addWidget(close, 0, Qt::AlignTop);
    column()->addLayout(header);
    column()->addWidget(label(QStringLiteral("Chọn quán bạn muốn làm việc. Hệ thống sẽ tự động cập nhật đúng vai trò & "
                                             "quyền hạn."),
                              13, false, Palette::textMutedSettings, this));

    auto *list = new QVBoxLayout;
    list->setSpacing(8);
    bool anyOwner = false;
    for (int i = 0; i < m_stores.size(); ++i) {
        const StoreMembership &m = m_stores.at(i);
        anyOwner = anyOwner || m.isOwner;
        auto *entry = new StoreEntry(m, m.storeId == currentStoreId, this);
        list->addWidget(entry);
        // The host is looked up at the click, not during construction, when the sheet may not be
        // inside one yet. The index is captured by value: the third card finishes with 2.
        connect(entry, &QAbstractButton::clicked, this, [this, i] {
            if (auto *host = BottomSheetHost::of(this)) host->finish(i);
        });
    }
    column()->addLayout(list);

    // An empty list, or one with no owned store, leaves m_create null.
    if (anyOwner) {
        m_create = new QPushButton(QStringLiteral("Tạo cửa hàng mới"), this);
        setButtonIcon(m_create, QStringLiteral("add"), Palette::accent, 18);
        m_create->setObjectName(QStringLiteral("mvSwitcherCreate"));
        m_create->setCursor(Qt::PointingHandCursor);
        m_create->setIconSize(QSize(18, 18));
        m_create->setStyleSheet(QStringLiteral("QPushButton#mvSwitcherCreate { background: white; color: %1;"
                                               " border: 1.5px solid %2; border-radius: 12px; min-height: 46px;"
                                               " " THEME_FONT_WEIGHTED(BODY, STRONG) " }"
                                               "QPushButton#mvSwitcherCreate:pressed { background: %3; }")
                                    .arg(Palette::accent.name(), cssRgba(Palette::accent, 0.5), cssRgba(Palette::accent, 0.08)));
        column()->addWidget(m_create);
        // This result is a string where a store gives an int. Check the type before reading an
        // index, because converting "create" to an int yields 0, the first store.
        connect(m_create, &QPushButton::clicked, this, [this] {
            if (auto *host = BottomSheetHost::of(this)) host->finish(kCreateResult);
        });
    }
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto *host = BottomSheetHost::of(this)) host->dismiss();
    });
}

// Returns nullptr for an id that isn't listed.
QAbstractButton *StoreSwitcherSheet::entryFor(const QString &storeId) const {
    return findChild<QAbstractButton *>(QStringLiteral("switchStore:") + storeId);
}
