#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "core/clock/clock.h"
#include "core/models/store_role.h"
#include "core/services/staff_member.h"

class ProviderContainer;
class ProviderView;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QHBoxLayout;
class QLabel;
class FadeSwitch;
class PullToRefresh;
class RealtimeChannel;
class SupabaseService;

// The staff screen's first tab: the store's members as cards with their badge and work status,
// found by name (diacritics ignored) or phone digits, narrowed by role chips. It reloads on the
// store's shift and staff events and every 30 seconds.
class StaffListTab : public QWidget {
    Q_OBJECT
public:
    StaffListTab(ProviderContainer &container, bool mayManage, QWidget *parent = nullptr);
    ~StaffListTab() override;

    void setMayManage(bool mayManage);
    bool mayManage() const { return m_mayManage; }
    QLineEdit *searchField() const { return m_search; }
    QString filterKey() const { return m_filterKey; }
    // The members on screen, in their order.
    QList<StaffMember> shownMembers() const { return m_shown; }
    bool hasRealtime() const { return m_shiftsChannel != nullptr; }
    PullToRefresh *pullToRefresh() const { return m_pull; }

private:
    void build(class Ref &ref);
    void render();
    void renderChips();
    void subscribe();
    void reload();
    void openDetail(const StaffMember &member);
    void paintChip(const QString &key);
    void paintDot(const QString &memberId);

    ProviderContainer &m_container;
    bool m_mayManage;
    QString m_search_text;
    QString m_filterKey = QStringLiteral("all");
    bool m_loaded = false;
    QString m_error;
    QList<StaffMember> m_members;
    QList<StoreRole> m_roles;
    QList<StaffMember> m_shown;
    QLineEdit *m_search = nullptr;
    QPushButton *m_clear = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QScrollArea *m_list = nullptr;
    std::shared_ptr<SupabaseService> m_supabase;
    std::shared_ptr<RealtimeChannel> m_shiftsChannel;
    std::shared_ptr<RealtimeChannel> m_syncChannel;
    ClockTimerPtr m_timer;
    PullToRefresh *m_pull = nullptr;
    // The selection colour of each chip and the status dot of each member ease over 300 ms; the
    // widgets are drawn anew on every reload, so the states live here, by chip key and member id.
    QHash<QString, std::shared_ptr<FadeSwitch>> m_chipFades;
    QHash<QString, QPointer<QPushButton>> m_chipButtons;
    QHash<QString, QColor> m_chipColours;
    QHash<QString, std::shared_ptr<FadeSwitch>> m_dotFades;
    QHash<QString, QPointer<QLabel>> m_dots;
    std::unique_ptr<ProviderView> m_view;
};
