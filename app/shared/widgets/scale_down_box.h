#pragma once

#include <QPixmap>
#include <QWidget>

// Holds one widget at its natural size, placed by `alignment`; when the box is smaller than that,
// the widget is drawn shrunk as a whole (text, gaps and frames alike, width and height by one
// factor) instead of being clipped. Lines that give way on their own (an elided line) do not
// count towards the natural width. Taps pass through to the box's parent.
class ScaleDownBox : public QWidget {
    Q_OBJECT
public:
    ScaleDownBox(QWidget *content, Qt::Alignment alignment, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // 1 while the content fits, else the factor it is drawn at.
    double scale() const { return m_scale; }
    // Places the content again and, while it is shrunk, takes a new picture of it: called after
    // the content changed what it shows.
    void refresh();
    // While it fits, the content takes the box's whole width (an eliding line then cuts at the
    // box's edge) rather than the width it asks for.
    void setFillsWidth(bool fills) { m_fillsWidth = fills; refresh(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QSize naturalSize() const;

    QWidget *m_content;
    Qt::Alignment m_alignment;
    double m_scale = 1.0;
    QPixmap m_picture;
    bool m_placing = false;
    bool m_fillsWidth = false;
};
