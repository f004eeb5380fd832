/*
 * Shows the kitchen a banner of cancelled order lines and hides those a cook has dealt with.
 * setNotices stores the latest list and restarts the dismiss timer when its length changes. Both
 * the button and the timer put notice ids into one dismissed set. Every change then ends in
 * rebuild, which redraws from visibleNotices, the stored list minus that set. The set is only
 * added to, so an id once dismissed stays hidden when a later list carries it again.
 */
#include "screens/kitchen_screen/kitchen_void_banner.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "screens/kitchen_screen/kitchen_board_logic.h"
#include "screens/kitchen_screen/kitchen_widgets_common.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/layout_clear.h"

using namespace std::chrono_literals;

namespace kitchen {

VoidNoticeBanner::VoidNoticeBanner(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("voidNoticeBanner"));
    // The id selector keeps the fill and border on the banner itself, since a bare rule would also
    // reach the child labels and rows.
    setStyleSheet(QStringLiteral("#voidNoticeBanner { background:" THEME_KITCHEN_VOID_FILL "; border:1px solid %1; border-radius:14px; }")
                      .arg(cssRgbaShare(Palette::alert, 0.5)));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(Palette::translucent(Palette::alert, 51));
    setGraphicsEffect(shadow);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 4);
    m_column->setSpacing(0);
    // Starts hidden because no notice has arrived yet; rebuild decides the visibility from then
    // on.
    hide();
}

VoidNoticeBanner::~VoidNoticeBanner() {
    if (m_autoDismiss) m_autoDismiss->cancel();
}

void VoidNoticeBanner::setNotices(const QList<VoidNoticeModel> &notices) {
    // The first call counts as a change whatever its size, so m_created starts the timer even for
    // an empty list. A later list of equal length redraws but leaves the running countdown alone.
    const bool lengthChanged = !m_created || notices.size() != m_notices.size();
    m_created = true;
    m_notices = notices;
    if (lengthChanged) schedule();
    rebuild();
}

// Keeps the order of the stored list, which decides the three notices that get a row.
QList<VoidNoticeModel> VoidNoticeBanner::visibleNotices() const {
    QList<VoidNoticeModel> out;
    for (const VoidNoticeModel &n : m_notices)
        if (!m_dismissed.contains(n.id)) out << n;
    return out;
}

void VoidNoticeBanner::acknowledge() {
    // Covers every visible notice, including those only counted in the "+N" line.
    for (const VoidNoticeModel &n : visibleNotices()) m_dismissed.insert(n.id);
    rebuild();
}

void VoidNoticeBanner::schedule() {
    // Cancelling first keeps one countdown at a time; otherwise an older one could hide notices
    // before their 30 seconds were up.
    if (m_autoDismiss) m_autoDismiss->cancel();
    QPointer<VoidNoticeBanner> self(this);
    m_autoDismiss = Clock::singleShot(30s, [self] {
        if (!self) return;
        // Reads m_notices when the timer fires, not when it was set. If two notices are replaced
        // by two others after 20 seconds, the new pair is dismissed 10 seconds later.
        for (const VoidNoticeModel &n : self->m_notices) self->m_dismissed.insert(n.id);
        self->rebuild();
    });
}

void VoidNoticeBanner::rebuild() {
    // The whole column is built afresh each time, so no pointer to a header or row may be kept
    // across a call.
    clearLayout(m_column, ClearedWidgets::deletedNow);
    const QList<VoidNoticeModel> visible = visibleNotices();
    setVisible(!visible.isEmpty());
    if (visible.isEmpty()) return;

    auto *header = new QWidget;
    auto *hr = new QHBoxLayout(header);
    hr->setContentsMargins(14, 10, 8, 4);
    hr->setSpacing(6);
    hr->addWidget(new KitchenIcon(QStringLiteral("warning"), Palette::dangerBorder, 18));
    auto *title = new QLabel(QStringLiteral("THÔNG BÁO SỬA ĐƠN"));
    title->setStyleSheet(QStringLiteral("color:" THEME_DANGER_BORDER "; " THEME_FONT_WEIGHTED(SMALL, HEAVY) " letter-spacing:0.5px; background:transparent;"));
    hr->addWidget(title);
    hr->addStretch(1);
    auto *ack = new QPushButton(QStringLiteral("Đã hiểu ✓"));
    ack->setObjectName(QStringLiteral("voidAck"));
    ack->setCursor(Qt::PointingHandCursor);
    ack->setStyleSheet(QStringLiteral("QPushButton { color:" THEME_POSITIVE_LIGHT "; background:transparent; border:none; " THEME_FONT(SMALL) ""
                                      " font-weight:700; padding:4px 10px; }"));
    connect(ack, &QPushButton::clicked, this, &VoidNoticeBanner::acknowledge);
    hr->addWidget(ack);
    m_column->addWidget(header);

    // At most three rows are drawn, to bound the banner's height. With five visible notices,
    // indexes 0 to 2 get rows and the line below reads "+2".
    for (qsizetype i = 0; i < visible.size() && i < 3; ++i) {
        const VoidNoticeModel &n = visible[i];
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("voidNoticeRow"));
        auto *c = new QVBoxLayout(row);
        c->setContentsMargins(14, 2, 14, 6);
        c->setSpacing(2);
        auto *main = new QLabel(n.shortLabel());
        main->setObjectName(QStringLiteral("voidShortLabel"));
        main->setWordWrap(true);
        main->setStyleSheet(QStringLiteral("color:white; " THEME_FONT_WEIGHTED(LABEL, STRONG) " background:transparent;"));
        c->addWidget(main);
        auto *detail = new QHBoxLayout;
        detail->setSpacing(6);
        auto *label = new QLabel(n.label);
        label->setStyleSheet(QStringLiteral("color:" THEME_ALPHA(THEME_WHITE, 138) "; " THEME_FONT(CAPTION) " background:transparent;"));
        detail->addWidget(label);
        // Reason and approver are optional; an empty text gets no label, so no empty pill or bare
        // "Duyệt: " appears.
        if (!n.reason.isEmpty()) {
            auto *reason = new QLabel(n.reason);
            reason->setObjectName(QStringLiteral("voidReason"));
            reason->setStyleSheet(QStringLiteral("color:" THEME_DANGER_BORDER "; " THEME_FONT(TINY) " background:%1; border-radius:4px; padding:1px 6px;")
                                      .arg(cssRgbaShare(Palette::alert, 0.2)));
            detail->addWidget(reason);
        }
        if (!n.approvedByName.isEmpty()) {
            auto *by = new QLabel(QStringLiteral("Duyệt: ") + n.approvedByName);
            by->setObjectName(QStringLiteral("voidApprover"));
            by->setStyleSheet(QStringLiteral("color:" THEME_ALPHA(THEME_WHITE, 97) "; " THEME_FONT(TINY) " background:transparent;"));
            detail->addWidget(by);
        }
        detail->addStretch(1);
        c->addLayout(detail);
        m_column->addWidget(row);
    }
    if (visible.size() > 3) {
        auto *more = new QLabel(QStringLiteral("+") + QString::number(visible.size() - 3) + QStringLiteral(" thông báo khác"));
        more->setObjectName(QStringLiteral("voidMore"));
        more->setContentsMargins(14, 0, 14, 8);
        more->setStyleSheet(QStringLiteral("color:" THEME_ALPHA(THEME_WHITE, 97) "; " THEME_FONT(CAPTION) " background:transparent;"));
        m_column->addWidget(more);
    }
}

}  // namespace kitchen
