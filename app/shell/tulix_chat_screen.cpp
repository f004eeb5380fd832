#include "shell/tulix_chat_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "shared/widgets/bottom_sheet_host.h"
#include "shell/shell_icons.h"

namespace {

class HeadBadge : public QWidget {
public:
    explicit HeadBadge(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        ShellIcons::paintLogoHead(p, QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

QIcon iconOf(const QString &name, const QColor &color) {
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    ShellIcons::paint(p, name, QRectF(0, 0, 48, 48), color);
    return QIcon(pm);
}

}  // namespace

TulixChatScreen::TulixChatScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TulixChatScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new HeadBadge(this));
    auto *name = new QLabel(QStringLiteral("Tulix AI"), this);
    name->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 800; color: #1E1C5E; background: transparent;"));
    header->addWidget(name, 1);
    auto *close = new QPushButton(this);
    close->setObjectName(QStringLiteral("tulixCloseButton"));
    close->setProperty("variant", QStringLiteral("text"));
    close->setIcon(iconOf(QStringLiteral("close"), QColor(0x5F, 0x58, 0x50)));
    close->setIconSize(QSize(22, 22));
    close->setFixedSize(44, 44);
    close->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; padding: 0; border-radius: 22px; }"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto *host = BottomSheetHost::of(this)) host->dismiss();
    });
    header->addWidget(close);
    layout->addLayout(header);

    auto *conversation = new QWidget(this);
    conversation->setObjectName(QStringLiteral("tulixConversation"));
    conversation->setMinimumHeight(120);
    layout->addWidget(conversation, 1);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("tulixInput"));
    m_input->setMinimumHeight(48);
    row->addWidget(m_input, 1);
    m_send = new QPushButton(this);
    m_send->setObjectName(QStringLiteral("tulixSendButton"));
    m_send->setIcon(iconOf(QStringLiteral("send"), Qt::white));
    m_send->setIconSize(QSize(22, 22));
    m_send->setFixedSize(48, 48);
    m_send->setStyleSheet(QStringLiteral("QPushButton { min-height: 0; padding: 0; border-radius: 24px; }"));
    m_send->setEnabled(false);
    row->addWidget(m_send);
    layout->addLayout(row);
}

QSize TulixChatScreen::sizeHint() const {
    const QWidget *w = window();
    const int height = w ? std::clamp(w->height() * 7 / 10, 320, 720) : 480;
    return {480, height};
}

void TulixChatScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    const QRectF r = rect();
    const double radius = 24;
    panel.moveTo(r.left(), r.bottom());
    panel.lineTo(r.left(), r.top() + radius);
    panel.quadTo(r.left(), r.top(), r.left() + radius, r.top());
    panel.lineTo(r.right() - radius, r.top());
    panel.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
    panel.lineTo(r.right(), r.bottom());
    panel.closeSubpath();
    p.fillPath(panel, QColor(0xFA, 0xF7, 0xF2));
}
