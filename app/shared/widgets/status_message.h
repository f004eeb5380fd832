#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// One line of feedback text that may begin with "❌ " or "✅ ". The sign is drawn as an icon
// (the system fonts lack those emoji), while text() keeps the whole text as given. An empty
// text hides the widget.
class StatusMessage : public QWidget {
    Q_OBJECT
public:
    explicit StatusMessage(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const QColor &color);
    void setPixelSize(int pixelSize);
    void setBold(bool bold);

    static const QString &failurePrefix();  // "❌ "
    static const QString &successPrefix();  // "✅ "

private:
    void refresh();

    QLabel *m_icon;
    QLabel *m_label;
    QString m_text;
    QColor m_color = Qt::white;
    int m_pixelSize = 14;
};
