#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QJsonObject>

#include "core/clock/clock.h"
#include "core/theme/palette.h"
#include "shared/widgets/clock_spinner.h"

class QLabel;
class QPlainTextEdit;

// One `app_logs` row; a click opens or closes its details.
class LogViewerCard : public QFrame {
    Q_OBJECT
public:
    explicit LogViewerCard(const QJsonObject &row, QWidget *parent = nullptr);

    const QJsonObject &row() const { return m_row; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    QString staffText() const;
    QString levelText() const;
    QString messageText() const;
    QString timeText() const;
    // The details block while expanded with details, else nullptr.
    QPlainTextEdit *detailsView() const { return m_details; }
    // "Không có thông tin kỹ thuật bổ sung." while expanded without details.
    QLabel *noDetailsLabel() const { return m_noDetails; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QJsonObject m_row;
    bool m_expanded = false;
    QLabel *m_staff;
    QLabel *m_level;
    QLabel *m_message;
    QLabel *m_time;
    QWidget *m_expandedPart;
    QPlainTextEdit *m_details = nullptr;
    QLabel *m_noDetails = nullptr;
};

// The field of a picker in the filter card: its value and an icon, on a light box.
class LogViewerPickerField : public QAbstractButton {
    Q_OBJECT
public:
    LogViewerPickerField(QString icon, QWidget *parent = nullptr);
    QString iconName() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
};

// A filter dropdown with its chevron drawn (the style sheet hides the platform's arrow).
class LogViewerDropdown : public QComboBox {
    Q_OBJECT
public:
    explicit LogViewerDropdown(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A turning ring while something loads (Clock time).
class LogViewerSpinner : public ClockSpinner {
    Q_OBJECT
public:
    explicit LogViewerSpinner(QWidget *parent = nullptr) : ClockSpinner(42, Palette::ink, parent) {}
};
