#pragma once

#include <QWidget>

class QLabel;

// A page that shows its title, and optionally one line saying why there is nothing else yet,
// holding the place of a screen that is not built yet.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderScreen(const QString &title, QWidget *parent = nullptr);
    PlaceholderScreen(const QString &title, const QString &message, QWidget *parent = nullptr);
    QString title() const { return m_title; }
    // The line under the bar; empty when there is none.
    QString message() const;

private:
    QString m_title;
    QLabel *m_message = nullptr;
};
