#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

// The panel of a bottom sheet shown by BottomSheetHost: curved top corners and a drag handle,
// white unless told otherwise. Content goes into column(), whose top margin leaves room for the
// handle (margins 20/34/20/24 and spacing 14 until the sheet sets its own).
class SheetPanel : public QWidget {
    Q_OBJECT
public:
    explicit SheetPanel(QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }
    // For a sheet over a dark screen: its own fill and a handle that shows on it.
    void setColors(const QColor &fill, const QColor &handle);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
    QColor m_fill = Qt::white;
    QColor m_handle = QColor(0xD6, 0xD0, 0xC8);
};
