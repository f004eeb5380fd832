#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

#include "core/clock/clock.h"

// One feedback type: tinted with its colour and a 2 px border when selected, white with a thin
// light border otherwise; the change of look runs over 200 ms (Clock time).
class BugReportTypeChip : public QAbstractButton {
    Q_OBJECT
public:
    BugReportTypeChip(QString key, QString icon, const QString &label, QColor color, QWidget *parent = nullptr);
    ~BugReportTypeChip() override;

    const QString &key() const { return m_key; }
    const QString &iconName() const { return m_icon; }
    // Animated unless `animate` is false (the form's first look).
    void setSelected(bool selected, bool animate = true);
    bool isSelected() const { return m_selected; }
    // 0 unselected .. 1 selected, as drawn now.
    double selection() const { return m_shown; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_key;
    QString m_icon;
    QColor m_color;
    bool m_selected = false;
    double m_shown = 0;
    double m_from = 0;
    qint64 m_startMs = 0;
    ClockTimerPtr m_timer;
};

// The form's picker buttons ("Chụp ảnh", "Chọn từ thư viện").
class BugReportPickerButton : public QAbstractButton {
    Q_OBJECT
public:
    BugReportPickerButton(QString icon, const QString &label, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    const QString &iconName() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
};

// The chosen screenshot, 200 px high, filled and cropped.
class BugReportPreview : public QWidget {
    Q_OBJECT
public:
    explicit BugReportPreview(QWidget *parent = nullptr);
    void setImage(const QPixmap &image);
    QAbstractButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap m_image;
    QAbstractButton *m_close;
};

// The send button: label and send icon, or "Đang gửi..." with a small white spinner while busy.
class BugReportSendButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BugReportSendButton(QWidget *parent = nullptr);
    ~BugReportSendButton() override;
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override { return {320, 54}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_busy = false;
    ClockTimerPtr m_spin;
};
