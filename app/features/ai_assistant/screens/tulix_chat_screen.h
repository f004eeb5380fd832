#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class ClockAnimation;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TulixChatNotifier;
class TulixMessageBubble;
class TulixSuggestionChips;
struct TulixMessage;

// The assistant's chat sheet: title bar, the conversation, starter questions and the message
// field. It keeps no chat of its own: closing it leaves the conversation in the notifier.
class TulixChatScreen : public QWidget {
    Q_OBJECT
public:
    explicit TulixChatScreen(QWidget *parent = nullptr, std::shared_ptr<TulixChatNotifier> notifier = {});
    ~TulixChatScreen() override;

    static const QStringList &starters();

    QLineEdit *input() const { return m_input; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *refreshButton() const { return m_refresh; }
    TulixChatNotifier *notifier() const { return m_notifier.get(); }
    // The starter chips, or nullptr while they are hidden.
    TulixSuggestionChips *starterChips() const;
    TulixMessageBubble *bubbleOf(const QString &messageId) const { return m_bubbles.value(messageId); }
    bool busy() const;
    bool mayGiveFeedback() const;
    QSize sizeHint() const override;

    void _sendMessage(std::optional<QString> text = std::nullopt);
    void _retryMessage();
    void _scrollToBottom();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showMessages();
    void updateBottom();
    void submitFeedback(const QString &messageId, const QString &rating, std::optional<QString> reasonCode,
                        std::optional<QString> proposal);

    std::shared_ptr<TulixChatNotifier> m_notifier;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QHash<QString, TulixMessageBubble *> m_bubbles;
    QWidget *m_startersBox;
    QVBoxLayout *m_startersLayout;
    QPointer<TulixSuggestionChips> m_starters;
    QLineEdit *m_input;
    QPushButton *m_send;
    QPushButton *m_refresh;
    std::unique_ptr<ClockAnimation> m_scrollMotion;
    int m_scrollFrom = 0;
};
