#pragma once

#include <QFrame>
#include <memory>
#include <optional>

#include "screens/kitchen_screen/kitchen_board_logic.h"

class ProviderContainer;
class ProviderView;
class QVBoxLayout;

namespace kitchen {

// "Bếp hôm nay": today's figures while the drawer is open. A recomputation keeps the earlier
// figures on screen until the new ones arrive.
class StatsDrawer : public QFrame {
    Q_OBJECT
public:
    explicit StatsDrawer(ProviderContainer &container, QWidget *parent = nullptr);
    ~StatsDrawer() override;
    const std::optional<KitchenStats> &shown() const { return m_shown; }

private:
    void showFigures(const KitchenStats &stats);
    void showMessage(const QString &text, bool spinner);

    std::optional<KitchenStats> m_shown;
    QWidget *m_figures = nullptr;
    QVBoxLayout *m_area;
    std::unique_ptr<ProviderView> m_view;
};

}  // namespace kitchen
