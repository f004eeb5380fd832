#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>
#include <functional>

#include "core/providers/container/provider_container.h"
#include "modules/bill_printer/screens/designer_parts.h"
#include "modules/bill_printer/providers/kitchen_ticket_template_provider.h"

class DesignerChip;
class DesignerShell;
class DesignerSliderRow;
class DesignerToggleRow;
class KitchenTicketPreviewWidget;
class QLabel;
class QLineEdit;
class QPushButton;

// The holder of a station's kitchen ticket: "bepBar" the bar's, any other key the hot kitchen's.
const NotifierProvider<KitchenTicketTemplateNotifier> &kitchenTicketProviderOf(const QString &station);

// The station preview beside a kitchen station of the printer settings: the station's template in
// memory, unsaved edits of the designer included, followed as it changes.
KitchenTicketPreviewWidget *makeStationKitchenPreview(ProviderContainer &container, const QString &station);

// The kitchen designer's panel: tips, paper, header, switches, sizes and the reset. Every change
// goes into the station's template in memory at once; nothing is stored but by the reset.
class KitchenConfigPanel : public QScrollArea {
    Q_OBJECT
public:
    KitchenConfigPanel(ProviderContainer &container, QString station, bool tipsOpen, std::function<void()> onToggleTips,
                       QWidget *parent = nullptr);
    // Shows `tpl`; the header field takes a header it did not type itself.
    void setTemplate(const KitchenTicketTemplate &tpl);
    void setTipsOpen(bool open);

    QList<DesignerChip *> paperChips() const { return m_chips; }
    QLabel *paperInfo() const { return m_paperInfo; }
    QLineEdit *headerField() const { return m_header; }
    QList<DesignerToggleRow *> toggles() const { return m_toggles; }
    QList<DesignerSliderRow *> sliders() const { return m_sliders; }
    QPushButton *resetButton() const { return m_reset; }
    QWidget *tipsBody() const { return m_tipsBody; }

private:
    void update(const KitchenTicketTemplate::Changes &changes);
    void reset();

    ProviderContainer *m_container;
    QString m_station;
    QList<DesignerChip *> m_chips;
    QLabel *m_paperInfo;
    QLineEdit *m_header;
    QList<DesignerToggleRow *> m_toggles;
    QList<DesignerSliderRow *> m_sliders;
    QPushButton *m_reset;
    QWidget *m_tipsBody;
    QLabel *m_tipsChevron;
    bool m_typing = false;
};

// The designer of one station's kitchen ticket, inside the designer shell: the panel, the live
// preview, the kitchen gallery and "Lưu".
class KitchenTicketDesigner : public QWidget {
    Q_OBJECT
public:
    KitchenTicketDesigner(ProviderContainer &container, QString station, QWidget *parent = nullptr);
    ~KitchenTicketDesigner() override;

    const QString &station() const { return m_station; }
    KitchenConfigPanel *configPanel() const { return m_panel; }
    KitchenTicketPreviewWidget *preview() const { return m_preview; }
    QPushButton *saveButton() const { return m_action.button; }
    bool isSaving() const { return m_action.isSaving(); }
    DesignerShell *shell() const { return m_shell; }

    void save();

private:
    ProviderContainer *m_container;
    QString m_station;
    bool m_tipsOpen = true;
    KitchenConfigPanel *m_panel;
    KitchenTicketPreviewWidget *m_preview;
    DesignerSaveAction m_action;
    DesignerShell *m_shell = nullptr;
    ProviderSubscription m_watch;
};
