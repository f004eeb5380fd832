#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

// The assistant's chat as the main shell opens it in a bottom sheet: a header with the
// assistant's head, its name and a close button, an empty conversation and a message field.
// The assistant itself lands with its own subsystem; until then a message is answered by nothing.
class TulixChatScreen : public QWidget {
    Q_OBJECT
public:
    explicit TulixChatScreen(QWidget *parent = nullptr);

    QLineEdit *input() const { return m_input; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_input;
    QPushButton *m_send;
};
