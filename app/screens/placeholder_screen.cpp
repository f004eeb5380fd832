/*
 * Builds a page from an app bar and, if given, one centred message. The constructor does all the
 * work, and the page doesn't change afterwards.
 */
#include "screens/placeholder_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/app_bar.h"

// The empty message makes the other constructor leave the label out.
PlaceholderScreen::PlaceholderScreen(const QString &title, QWidget *parent) : PlaceholderScreen(title, QString(), parent) {}

PlaceholderScreen::PlaceholderScreen(const QString &title, const QString &message, QWidget *parent)
    : QWidget(parent), m_title(title) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(title, this));
    // Together with the stretch after the label this holds the message in the middle of the space
    // under the bar.
    layout->addStretch(1);
    if (!message.isEmpty()) {
        m_message = new QLabel(message, this);
        m_message->setObjectName(QStringLiteral("placeholderMessage"));
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setWordWrap(true);
        m_message->setTextFormat(Qt::PlainText);
        QFont f = m_message->font();
        f.setPixelSize(TextSize::bodyLarge);
        m_message->setFont(f);
        m_message->setStyleSheet(QStringLiteral("color: " THEME_TEXT_SECONDARY "; background: transparent;"));
        m_message->setContentsMargins(24, 0, 24, 0);
        layout->addWidget(m_message);
        layout->addStretch(1);
    }
}

// m_message stays null when the page was built without a message.
QString PlaceholderScreen::message() const { return m_message ? m_message->text() : QString(); }
