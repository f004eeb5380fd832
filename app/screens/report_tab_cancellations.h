#pragma once

#include <QJsonArray>
#include <optional>

#include "screens/report_tab_base.h"

// "Huỷ/Duyệt": the cancellation log of the range, newest first.
class VoidAuditTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit VoidAuditTab(ProviderContainer &container, QWidget *parent = nullptr);

    const QJsonArray &rows() const { return m_rows; }
    const std::optional<QString> &error() const { return m_error; }
    QCoro::Task<> load();

protected:
    void reload() override;

private:
    void render();

    QJsonArray m_rows;
    std::optional<QString> m_error;
};
