/*
 * Shows a conversation held by a notifier and passes new messages to it. The send button, the
 * Return key and the suggestion buttons meet in send(), which drops blank text and text that comes
 * while the notifier is busy. The notifier reports back through messagesChanged, on which
 * showMessages rebuilds the rows from its list, so the widgets keep no conversation of their own.
 * The screen owns the notifier and disposes of it in the destructor.
 */
#include "shell/tulix_chat_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "features/ai_assistant/providers/tulix_chat_provider.h"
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

TulixChatScreen::TulixChatScreen(QWidget *parent, std::unique_ptr<TulixChatNotifier> notifier)
    : QWidget(parent), m_notifier(std::move(notifier)) {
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

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("tulixConversation"));
    m_scroll->setMinimumHeight(120);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_list = new QWidget;
    m_list->setStyleSheet(QStringLiteral("background: transparent;"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    // This stretch stays the last item: rows are inserted before it, it takes up the free height
    // below a short conversation, and showMessages leaves it in place.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    layout->addWidget(m_scroll, 1);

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

    // Without a notifier the button stays disabled whatever is typed. Whether the notifier is busy
    // is tested in send(), not here.
    connect(m_input, &QLineEdit::textChanged, this,
            [this](const QString &t) { m_send->setEnabled(m_notifier && !t.trimmed().isEmpty()); });
    connect(m_send, &QPushButton::clicked, this, [this] { send(m_input->text()); });
    connect(m_input, &QLineEdit::returnPressed, this, [this] { send(m_input->text()); });
    if (m_notifier) connect(m_notifier.get(), &TulixChatNotifier::messagesChanged, this, &TulixChatScreen::showMessages);
}

// dispose() runs while the notifier and the widgets still exist; the unique_ptr frees the notifier
// afterwards.
TulixChatScreen::~TulixChatScreen() {
    if (m_notifier) m_notifier->dispose();
}

// A refusal returns before clear(), so a message typed while an answer is under way stays in the
// field. clear() cannot empty the text being sent, as the callers pass a temporary copy of the
// field or a chip's captured string. Sending a chip also clears a half-typed message.
void TulixChatScreen::send(const QString &text) {
    if (!m_notifier || text.trimmed().isEmpty() || m_notifier->busy()) return;
    m_input->clear();
    m_notifier->sendMessage(text);
}

// Rebuilt from the notifier's list on every change: answers grow word by word and chips come
// with the completed answer.
void TulixChatScreen::showMessages() {
    // Takes items from the front until only the stretch is left. Deletion is deferred because a
    // chip's click leads through send() to the notifier: if that reports a change at once, the
    // chip removed here is still emitting its signal and its captured text is still in use.
    while (m_listLayout->count() > 1) {
        QLayoutItem *item = m_listLayout->takeAt(0);
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
    int at = 0;
    for (const TulixMessage &m : m_notifier->messages()) {
        const bool mine = m.role == TulixMessage::Role::user;
        const QString text = m.status == TulixMessage::Status::loading ? QStringLiteral("…") : m.text;
        auto *label = new QLabel(text, m_list);
        label->setObjectName(mine ? QStringLiteral("tulixUserMessage") : QStringLiteral("tulixAnswer"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setStyleSheet(mine ? QStringLiteral("QLabel { background: #1E1C5E; color: white; border-radius: 14px; "
                                                   "padding: 8px 12px; font-size: 14px; }")
                                  : QStringLiteral("QLabel { background: white; color: #2B2622; border-radius: 14px; "
                                                   "padding: 8px 12px; font-size: 14px; }"));
        // Adding the label to rowLayout makes it a child of row, so the next rebuild deletes it
        // along with the row. The 48 pixel margin lies on the left for the user's messages and on
        // the right for answers.
        auto *row = new QWidget(m_list);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(mine ? 48 : 0, 0, mine ? 0 : 48, 0);
        rowLayout->addWidget(label, 1);
        m_listLayout->insertWidget(at++, row);
        if (!m.suggestions) continue;
        for (const QString &chip : *m.suggestions) {
            auto *button = new QPushButton(chip, m_list);
            button->setObjectName(QStringLiteral("tulixChip"));
            button->setProperty("variant", QStringLiteral("outlined"));
            button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            connect(button, &QPushButton::clicked, this, [this, chip] { send(chip); });
            m_listLayout->insertWidget(at++, button, 0, Qt::AlignLeft);
        }
    }
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The scroll range grows only after the new rows have been laid out, so the jump to the end is
    // queued. With bar as the context object the call is dropped if the bar is gone by then.
    QMetaObject::invokeMethod(bar, [bar] { bar->setValue(bar->maximum()); }, Qt::QueuedConnection);
}

QSize TulixChatScreen::sizeHint() const {
    const QWidget *w = window();
    // Seven tenths of the window's height, held between 320 and 720: a window 900 high gives 630,
    // one of 400 gives 320 instead of 280, and one of 1200 gives 720 instead of 840.
    const int height = w ? std::clamp(w->height() * 7 / 10, 320, 720) : 480;
    return {480, height};
}

// Only the top corners are rounded and the area outside them is left unpainted. At a width of 480
// the straight top edge runs from x = 24 to x = 456.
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
