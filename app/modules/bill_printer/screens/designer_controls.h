#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QList>
#include <functional>
#include <memory>

class ElidedLabel;
class ToggleSwitch;
class FadeSwitch;
class QLabel;
class QSlider;

// The designers' panels are built from these controls. None keeps a value of its own: each shows
// what its caller passed and reports every change; the caller writes the change into its template
// and passes the new value back (setValue).

// Slider positions and values: n equal steps from min to max, step i giving min + (max − min) × i / n.
struct SliderSteps {
    double min = 0;
    double max = 0;
    int divisions = 1;

    // Divisions are (max − min) rounded half away from zero, kept within [floor, cap].
    static SliderSteps over(double min, double max, int floor = 1, int cap = 1 << 20);
    double valueAt(int i) const;
    // The step nearest to `value`, a value outside the range taking the nearer end.
    int indexOf(double value) const;
};

// "18px": the value to the nearest whole number (halves away from zero) and the unit.
QString sliderBadgeText(double value, const QString &unit = QStringLiteral("px"));

// A card: the icon and the bold title, then the children one under another, aligned left.
class DesignerSection : public QFrame {
    Q_OBJECT
public:
    DesignerSection(const QString &icon, const QString &title, const QList<QWidget *> &children,
                    QWidget *parent = nullptr);
};

// A pill: navy with white bold text when selected, light grey with a grey border otherwise,
// the change eased over 180 ms. A tap always calls back, also on the selected chip.
class DesignerChip : public QAbstractButton {
    Q_OBJECT
public:
    DesignerChip(const QString &label, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);
    ~DesignerChip() override;
    void setSelected(bool selected);
    bool isSelected() const;
    // The fill being drawn now (eases between the two looks).
    QColor fillNow() const;
    void setAccent(const QColor &accent) { m_accent = accent; update(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onTap;
    std::unique_ptr<FadeSwitch> m_look;
    QColor m_accent;
};

// The icon, the label (one line, cut with "…"), a green "nên bật" badge when recommended, and a
// switch at the right end.
class DesignerToggleRow : public QWidget {
    Q_OBJECT
public:
    DesignerToggleRow(const QString &label, bool value, const QString &icon, bool recommended,
                      std::function<void(bool)> onChange, QWidget *parent = nullptr);
    void setValue(bool value);
    bool value() const;
    ToggleSwitch *switchButton() const { return m_switch; }
    ElidedLabel *labelView() const { return m_label; }
    QLabel *badge() const { return m_badge; }

private:
    ToggleSwitch *m_switch;
    ElidedLabel *m_label;
    QLabel *m_badge = nullptr;
    std::function<void(bool)> m_onChange;
};

// Three lines: the label with a "<n>px" badge in the accent colour, a slider of whole steps over
// min..max, and the hint in small grey italics. Every movement reports the slider's value.
class DesignerSliderRow : public QWidget {
    Q_OBJECT
public:
    DesignerSliderRow(const QString &label, const QString &hint, double value, double minimum, double maximum,
                      const QColor &accent, std::function<void(double)> onChange, QWidget *parent = nullptr);
    // The same row over given steps and badge unit (the receipt's block settings cap their steps).
    DesignerSliderRow(const QString &label, const QString &hint, double value, const SliderSteps &steps,
                      const QString &unit, const QColor &accent, std::function<void(double)> onChange,
                      QWidget *parent = nullptr);
    // Shows `value` (a value outside the range stands at the nearer end of the slider).
    void setValue(double value);
    double value() const { return m_value; }
    const SliderSteps &steps() const { return m_steps; }
    QSlider *slider() const { return m_slider; }
    QLabel *badge() const { return m_badge; }

private:
    SliderSteps m_steps;
    QString m_unit;
    double m_value;
    QSlider *m_slider;
    QLabel *m_badge;
    std::function<void(double)> m_onChange;
};
