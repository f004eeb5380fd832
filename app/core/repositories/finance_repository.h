#pragma once

#include <QString>
#include <functional>

// The cash book. Its operations come with the finance subsystem; the registry only builds it.
class FinanceRepository {
public:
    explicit FinanceRepository(std::function<QString()> uuid);

private:
    std::function<QString()> m_uuid;
};
