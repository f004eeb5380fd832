#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The bar at the top of a page: the primary colour with the page's title in white, flat.
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString &title, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);

    // A back arrow before the title (tooltip "Quay lại") that takes `page` off its navigator,
    // as the navigator's back keys do.
    QToolButton *addBackButton(QWidget *page);
    QToolButton *backButton() const { return m_back; }
    // The same arrow for a page that draws its own bar.
    static QToolButton *backArrow(QWidget *page, QWidget *parent);

private:
    QLabel *m_title;
    QToolButton *m_back = nullptr;
};
