#pragma once

#include <QWidget>

class QLabel;

// The bar at the top of a page: the primary colour with the page's title in white, flat.
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString &title, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);

private:
    QLabel *m_title;
};
