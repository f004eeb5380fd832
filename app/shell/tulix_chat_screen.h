#pragma once

#include <QWidget>
#include <memory>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
#include "features/ai_assistant/providers/tulix_chat_provider.h"

// The assistant's chat as the main shell opens it in a bottom sheet: a header with the
// assistant's head, its name and a close button, the conversation as plain text with each
// answer's suggestions as buttons, and a message field. Without a notifier nothing is answered.
class TulixChatScreen : public QWidget {
    Q_OBJECT
public:
    explicit TulixChatScreen(QWidget *parent = nullptr, std::unique_ptr<TulixChatNotifier> notifier = {});
    ~TulixChatScreen() override;

    QLineEdit *input() const { return m_input; }
    QPushButton *sendButton() const { return m_send; }
    TulixChatNotifier *notifier() const { return m_notifier.get(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void send(const QString &text);
    void showMessages();

    std::unique_ptr<TulixChatNotifier> m_notifier;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QLineEdit *m_input;
    QPushButton *m_send;
};
