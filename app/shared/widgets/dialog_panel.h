#pragma once

#include <QColor>
#include <QFrame>
#include <QPixmap>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The white card of a centred dialog: an optional icon beside the title, a body and a row of
// actions at the bottom right. Open it with BottomSheetHost (Placement::Center).
class DialogPanel : public QFrame {
    Q_OBJECT
public:
    enum class ActionStyle { Text, Filled };

    explicit DialogPanel(const QString &title, QWidget *parent = nullptr);

    void setTitleIcon(const QPixmap &icon);
    // The named icon before the title.
    void setTitleIcon(const QString &name, const QColor &color, int size);
    QLabel *titleLabel() const { return m_title; }
    QVBoxLayout *body() const { return m_body; }
    QLabel *addParagraph(const QString &text);
    QPushButton *addAction(const QString &text, ActionStyle style = ActionStyle::Text);

private:
    QLabel *m_icon;
    QLabel *m_title;
    QVBoxLayout *m_body;
    QHBoxLayout *m_actions;
};
