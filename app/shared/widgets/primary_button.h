#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include "core/clock/clock.h"

// The full-width primary button of a form, 52 px high in its colour. While loading it is
// disabled, drawn at half opacity, and shows a small white spinner instead of its label.
class PrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PrimaryButton(const QString &text, const QColor &color, QWidget *parent = nullptr);
    ~PrimaryButton() override;

    // The named icon before the label; an empty name shows none.
    void setLeadingIcon(const QString &materialIcon);
    QString materialIcon() const { return m_materialIcon; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QColor m_color;
    QString m_materialIcon;
    bool m_loading = false;
    bool m_keyboardFocus = false;  // the focus ring shows only for focus reached by the keyboard
    ClockTimerPtr m_spin;
};
