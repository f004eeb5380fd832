#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "modules/bill_printer/data/bill_presets.h"
#include "modules/bill_printer/providers/kitchen_ticket_template_provider.h"

class BillPreviewWidget;
class FadeSwitch;
class KitchenTicketCard;
class ProviderContainer;
class QLabel;
class QPushButton;

// One ready-made kitchen ticket.
struct KitchenPreset {
    QString id;
    QString name;
    QString tag;
    QString description;
    KitchenTicketTemplate tpl;
};
// The six kitchen presets, in the gallery's order.
const QList<KitchenPreset> &kitchenPresets();
// The one-line hint under a preset's paper size (letter case ignored).
QString galleryPaperHint(const QString &paper);

// A card of the gallery: name (with a check when selected), tag and paper badges, paper hint.
// Selected it is filled with the accent; the change eases over 180 ms.
class PresetCard : public QAbstractButton {
    Q_OBJECT
public:
    PresetCard(QString name, QString tag, QString paperSize, bool selected, QColor accent, QWidget *parent = nullptr);
    ~PresetCard() override;
    void setSelected(bool selected);
    bool isSelected() const;
    QString name() const { return m_name; }
    QString paperBadge() const { return m_paper.toUpper(); }
    QString hint() const { return galleryPaperHint(m_paper); }
    QSize sizeHint() const override { return {180, 72}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name, m_tag, m_paper;
    QColor m_accent;
    std::unique_ptr<FadeSwitch> m_look;
};

// Cards in rows: 4 columns of ratio 2.5 above 700 px, else 2 of ratio 2.0, 10 px apart; as high
// as its rows, it scrolls with its page.
class PresetGrid : public QWidget {
    Q_OBJECT
public:
    explicit PresetGrid(QWidget *parent = nullptr);
    void setCards(QList<QWidget *> cards);
    int columns() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override {
        const int w = width() > 0 ? width() : 400;
        return {w, heightForWidth(w)};
    }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int columnsFor(int width) const;
    void place();
    QList<QWidget *> m_cards;
};

// The kitchen gallery of one station: a tap selects and previews, "Dùng mẫu này" stores it for
// that station, then `onApplied` runs.
class KitchenPresetPicker : public QWidget {
    Q_OBJECT
public:
    KitchenPresetPicker(ProviderContainer &container, QString station, std::function<void()> onApplied,
                        QWidget *parent = nullptr);
    ~KitchenPresetPicker() override;

    QString selectedId() const { return m_selectedId; }
    const KitchenTicketTemplate &previewTemplate() const { return m_preview; }
    QList<PresetCard *> cards() const { return m_cards; }
    KitchenTicketCard *previewCard() const { return m_previewCard; }
    QPushButton *applyButton() const { return m_apply; }

protected:
    // Each showing starts again from the first preset.
    void showEvent(QShowEvent *event) override;

private:
    void select(const KitchenPreset &preset);
    void apply();

    ProviderContainer *m_container;
    QString m_station;
    std::function<void()> m_onApplied;
    QString m_selectedId;
    KitchenTicketTemplate m_preview;
    QList<PresetCard *> m_cards;
    QLabel *m_previewName;
    QLabel *m_previewDescription;
    KitchenTicketCard *m_previewCard;
    QPushButton *m_apply;
};

// The receipt gallery: the store's cashier receipt replaced by a ready design in one tap.
class BillPresetPicker : public QWidget {
    Q_OBJECT
public:
    BillPresetPicker(ProviderContainer &container, std::function<void()> onApplied, QWidget *parent = nullptr);
    ~BillPresetPicker() override;

    std::optional<QString> selectedId() const { return m_selectedId; }
    const std::optional<BillBlockTemplate> &previewTemplate() const { return m_preview; }
    const QList<BillPreset> &presets() const { return m_presets; }
    QList<PresetCard *> cards() const { return m_cards; }
    BillPreviewWidget *previewWidget() const { return m_previewWidget; }
    QPushButton *applyButton() const { return m_apply; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    const BillPreset *selected() const;
    void select(const QString &id);
    void refresh();
    void apply();

    ProviderContainer *m_container;
    std::function<void()> m_onApplied;
    QList<BillPreset> m_presets;
    std::optional<QString> m_selectedId;
    std::optional<BillBlockTemplate> m_preview;
    QList<PresetCard *> m_cards;
    QLabel *m_previewName;
    QLabel *m_previewDescription;
    BillPreviewWidget *m_previewWidget;
    QPushButton *m_apply;
    QWidget *m_section;
};
