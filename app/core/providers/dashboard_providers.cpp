#include "core/providers/dashboard_providers.h"

#include "core/providers/app_providers.h"
#include "core/providers/ref.h"
#include "core/repositories/dashboard_repository.h"
#include "core/session/app_services.h"

const Provider<std::shared_ptr<DashboardRepository>> dashboardRepositoryProvider{
    QStringLiteral("dashboardRepositoryProvider"),
    [](Ref &ref) { return std::make_shared<DashboardRepository>(appServices(ref)); }};
