#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>

#include "core/providers/container/provider_container.h"
#include "modules/bill_printer/screens/designer_parts.h"
#include "modules/bill_printer/providers/bar_label_template_provider.h"

class DesignerChip;
class DesignerShell;
class DesignerSliderRow;
class DesignerToggleRow;
class QLabel;
class QPushButton;

// The cup label at 5 logical pixels per millimetre, in Roboto, one line per text cut at the
// box's edge, with its caption above and the one-label-per-cup note below.
class LabelPreviewBox : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPixelsPerMm = 5.0;
    static constexpr double kPixelsPerPoint = 1.764;

    explicit LabelPreviewBox(BarLabelTemplate tpl, QWidget *parent = nullptr);
    void setTemplate(const BarLabelTemplate &tpl);
    QSize boxSize() const;
    // "Xem trước tem 50×30mm (đúng tỉ lệ)".
    QString caption() const;
    // The texts on the label, top to bottom, the info line's right side after its left.
    QStringList texts() const;
    // The face and size `text` is drawn in on the label.
    QFont fontOf(const QString &text) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Line {
        QString left, right;
        QFont font;
        double top = 0, height = 0;
    };
    QList<Line> lines(double *ruleAt) const;
    QRect boxRect() const;

    BarLabelTemplate m_tpl;
};

// The label designer's panel: size chips, switches, sizes and the reset.
class LabelConfigPanel : public QScrollArea {
    Q_OBJECT
public:
    explicit LabelConfigPanel(ProviderContainer &container, QWidget *parent = nullptr);
    void setTemplate(const BarLabelTemplate &tpl);

    QList<DesignerChip *> sizeChips() const { return m_chips; }
    QList<DesignerToggleRow *> toggles() const { return m_toggles; }
    QList<DesignerSliderRow *> sliders() const { return m_sliders; }
    QPushButton *resetButton() const { return m_reset; }

private:
    void update(const BarLabelTemplate::Changes &changes);

    ProviderContainer *m_container;
    QList<DesignerChip *> m_chips;
    QList<DesignerToggleRow *> m_toggles;
    QList<DesignerSliderRow *> m_sliders;
    QPushButton *m_reset;
};

// The cup-label designer inside the designer shell: panel, true-to-scale preview and "Lưu".
class LabelDesigner : public QWidget {
    Q_OBJECT
public:
    explicit LabelDesigner(ProviderContainer &container, QWidget *parent = nullptr);
    ~LabelDesigner() override;

    LabelConfigPanel *configPanel() const { return m_panel; }
    LabelPreviewBox *preview() const { return m_preview; }
    QPushButton *saveButton() const { return m_action.button; }
    bool isSaving() const { return m_action.isSaving(); }
    DesignerShell *shell() const { return m_shell; }

    void save();

private:
    ProviderContainer *m_container;
    LabelConfigPanel *m_panel;
    LabelPreviewBox *m_preview;
    DesignerSaveAction m_action;
    DesignerShell *m_shell;
    ProviderSubscription m_watch;
};
