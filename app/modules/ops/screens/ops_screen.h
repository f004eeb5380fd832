/*
 * Declares two widgets that draw provider state: each holds a ProviderContainer reference and a
 * ProviderView, and has a build step that receives a Ref. The dashboard stores its logs, templates
 * and roles as members that start in the loading state, so its render step, which takes no Ref,
 * has values to work from. OpsScreen carries the manager flag and the pointers to four child
 * screens, which start null, so code that calls an accessor such as dashboard() has to allow for
 * null.
 */
#pragma once

#include <QHash>
#include <QWidget>
#include <memory>

#include "core/providers/container/async_value.h"
#include "modules/ops/models/ops_models.h"

class OpsConfigScreen;
class OpsReportScreen;
class OpsStaffScreen;
class ProviderContainer;
class ProviderView;
class QLabel;
class QPushButton;
class QToolButton;
class SwipePages;
class QVBoxLayout;
class Ref;
class SelfieCamera;

// "Tổng Quan": today's checklist of the whole store, live. It only reads.
class OpsManagerDashboard : public QWidget {
    Q_OBJECT
public:
    explicit OpsManagerDashboard(ProviderContainer &container, QWidget *parent = nullptr);
    // Has to be defined where ProviderView is a complete type, because the unique_ptr member
    // deletes it and this header only forward-declares it.
    ~OpsManagerDashboard() override;
    QString shownText() const;
    QPushButton *roleHeader(const QString &name) const;
    QPushButton *staffRow(const QString &name) const;

Q_SIGNALS:
    void rebuilt();

private:
    void build(Ref &ref);
    void render();
    void toggle(const QString &key);

    // Held by reference, so the container must outlive the widget.
    ProviderContainer &m_container;
    AsyncValue<QList<OpsDailyLogModel>> m_logs = AsyncValue<QList<OpsDailyLogModel>>::loading();
    AsyncValue<QList<OpsTaskTemplateModel>> m_templates = AsyncValue<QList<OpsTaskTemplateModel>>::loading();
    AsyncValue<QList<OpsRoleModel>> m_roles = AsyncValue<QList<OpsRoleModel>>::loading();
    QVBoxLayout *m_body;
    QWidget *m_handoverCard;
    QHash<QString, bool> m_expanded;
    // Declared last and so destroyed first among the members, before the state that a build would
    // write to.
    std::unique_ptr<ProviderView> m_view;
};

// Tab 13 "Vận Hành": the manager's three tabs, or a member's own checklist; a side panel beside
// it on an area wider than 700 px.
class OpsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidePanelAbove = 700;
    explicit OpsScreen(ProviderContainer &container, std::shared_ptr<SelfieCamera> camera = {}, QWidget *parent = nullptr);
    ~OpsScreen() override;

    bool showsManagerView() const { return m_manager; }
    bool hasSidePanel() const;
    QPushButton *tabButton(int index) const;
    int currentTab() const;
    // The manager's tabs, which a sideways drag also moves between.
    SwipePages *tabPages() const { return m_stack; }
    OpsManagerDashboard *dashboard() const { return m_dashboard; }
    OpsConfigScreen *config() const { return m_config; }
    OpsReportScreen *report() const { return m_report; }
    OpsStaffScreen *staff() const { return m_staff; }

    QToolButton *backButton() const { return m_back; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build(Ref &ref);
    void setTab(int index);
    void markTab(int index);

    ProviderContainer &m_container;
    std::shared_ptr<SelfieCamera> m_camera;
    bool m_manager = false;
    bool m_built = false;
    // Has no initializer, unlike the child screen pointers below, so it must be assigned before
    // anything reads it.
    QLabel *m_subtitle;
    QToolButton *m_back;
    QWidget *m_tabBar;
    QList<QPushButton *> m_tabs;
    SwipePages *m_stack = nullptr;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
    QWidget *m_side;
    QLabel *m_sideRole;
    OpsManagerDashboard *m_dashboard = nullptr;
    OpsConfigScreen *m_config = nullptr;
    OpsReportScreen *m_report = nullptr;
    OpsStaffScreen *m_staff = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
