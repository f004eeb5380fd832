#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QWidget>
#include <memory>

class FadeSwitch;
class QHBoxLayout;
class QFrame;

// One mode chip of the shell's header: a 16-px icon and the bold label, filled in the accent
// when selected; in the compact layout an unselected chip shows only its icon. A narrow header
// squeezes its padding down to its minimum size.
class DesignerModeChip : public QAbstractButton {
    Q_OBJECT
public:
    DesignerModeChip(int mode, QString icon, const QString &label, QColor accent, bool selected, QWidget *parent = nullptr);
    ~DesignerModeChip() override;
    int mode() const { return m_mode; }
    void setLook(bool selected, bool compact);
    bool isSelected() const;
    bool showsLabel() const { return m_showLabel; }
    QString label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int labelWidth() const;

    int m_mode;
    QString m_icon;
    QString m_label;
    QColor m_accent;
    bool m_showLabel = true;
    std::unique_ptr<FadeSwitch> m_look;
};

// The frame of the three designers: mode chips and the host's actions on top, and below the
// design, preview and (if any) presets panels arranged by the window's width. The chosen mode
// lives as long as the shell; a wide window shows design and preview side by side without
// forgetting that the preview was chosen.
class DesignerShell : public QWidget {
    Q_OBJECT
public:
    enum Mode { design = 0, presets = 1, preview = 2 };
    static constexpr int kWideAbove = 700;
    static constexpr int kCompactBelow = 420;
    static constexpr int kDesignPanelWidth = 420;

    DesignerShell(QColor accent, QWidget *designPanel, QWidget *previewPanel, QWidget *presetsPanel,
                  const QList<QWidget *> &actions, QWidget *parent = nullptr);

    int chosenMode() const { return m_mode; }
    int effectiveMode() const;
    bool isWide() const;
    bool isCompact() const;
    // Back to design mode.
    void showConfig();
    void setMode(int mode);
    QList<DesignerModeChip *> chips() const { return m_chips; }
    DesignerModeChip *chip(int mode) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void arrange();
    int layoutWidth() const;

    QColor m_accent;
    QWidget *m_design;
    QWidget *m_preview;
    QWidget *m_presets;
    QFrame *m_split;
    QList<DesignerModeChip *> m_chips;
    int m_mode = design;
};
