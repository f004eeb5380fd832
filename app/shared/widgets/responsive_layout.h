#pragma once

#include <QPointer>
#include <QWidget>

class QStackedLayout;

// Shows its `tablet` child while its window is at least 600 pixels wide and its `mobile`
// child otherwise, switching as the window is resized. It owns both children.
class ResponsiveLayout : public QWidget {
    Q_OBJECT
public:
    ResponsiveLayout(QWidget *mobile, QWidget *tablet, QWidget *parent = nullptr);

    QWidget *mobile() const { return m_mobile; }
    QWidget *tablet() const { return m_tablet; }
    QWidget *current() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void follow();
    void applyWidth();

    QWidget *m_mobile;
    QWidget *m_tablet;
    QStackedLayout *m_stack;
    QPointer<QWidget> m_window;
};
