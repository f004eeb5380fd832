#pragma once

#include <chrono>
#include <memory>

#include <QAbstractButton>
#include <QColor>

class FadeSwitch;

// A chip of the product sheets: a rounded label, filled in its colour when selected and outlined
// otherwise; optionally a glyph in front (or above it, as a tile) and a small close mark at the
// end that emits closeClicked instead of a click. A chip on screen eases between the two looks
// over 150 ms.
class ChoiceChip : public QAbstractButton {
    Q_OBJECT
public:
    enum class Shape { Pill, Tile };

    ChoiceChip(const QString &text, const QColor &color, QWidget *parent = nullptr);
    ~ChoiceChip() override;
    static constexpr std::chrono::milliseconds kLookChange{150};

    void setGlyph(const QString &glyph) { m_glyph = glyph; updateGeometry(); update(); }
    void setShape(Shape shape) { m_shape = shape; updateGeometry(); update(); }
    void setClosable(bool closable) { m_closable = closable; updateGeometry(); update(); }
    bool isClosable() const { return m_closable; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setColor(const QColor &color) { m_color = color; update(); }
    // Where the close mark is drawn, in the chip's coordinates (empty when not closable).
    QRect closeMarkRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void closeClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_color;
    QString m_glyph;
    Shape m_shape = Shape::Pill;
    bool m_closable = false;
    bool m_selected = false;
    std::unique_ptr<FadeSwitch> m_look;  // 0 outlined .. 1 filled
};
