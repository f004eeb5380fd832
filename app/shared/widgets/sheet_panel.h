#pragma once

#include "core/theme/palette.h"
#include <QColor>
#include <QWidget>
#include <optional>

class BottomSheetHost;
class QScrollArea;
class QVBoxLayout;

// The panel of a bottom sheet shown by BottomSheetHost: curved top corners and a drag handle,
// white unless told otherwise. Content goes into column(), whose top margin leaves room for the
// handle (margins 20/34/20/24 and spacing 14 until the sheet sets its own). A draggable sheet
// takes a share of the window's height (opening share, between a least and a most share) that
// dragging the handle changes; otherwise it is as high as its content.
class SheetPanel : public QWidget {
    Q_OBJECT
public:
    explicit SheetPanel(QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }
    // The part below the sheet's header, added to column() and scrolling on its own: as tall as
    // its content while the window has room (at most `mostShare` of the window's height when
    // given), it gives way before the header does, so the header stays in view on a short window.
    // Returns the body's column (no margins, the sheet's spacing).
    QVBoxLayout *addScrollingBody(std::optional<double> mostShare = std::nullopt);
    QScrollArea *scrollingBody() const { return m_body; }
    // For a sheet over a dark screen: its own fill and a handle that shows on it.
    void setColors(const QColor &fill, const QColor &handle);

    void setDraggable(double opening, double least, double most);
    std::optional<double> heightShare() const { return m_share; }

    BottomSheetHost *host() const;
    // Whether the sheet's host is still open (every step after a wait asks this).
    bool stillShown() const;
    // Whether the sheet's host has closed (a sheet not yet shown is not closed).
    bool isClosed() const;
    void closeSheet(const QVariant &result = {});

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int windowHeight() const;

    QVBoxLayout *m_column;
    QScrollArea *m_body = nullptr;
    QColor m_fill = Qt::white;
    QColor m_handle = Palette::fieldBorderSearch;
    std::optional<double> m_share;
    double m_least = 0;
    double m_most = 1;
    std::optional<int> m_dragFrom;
    double m_shareAtDrag = 0;
};
