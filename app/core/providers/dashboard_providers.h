#pragma once

#include <memory>

#include "core/providers/provider.h"

class DashboardRepository;

// The sales statistics repository, kept for the container's life (it holds no state).
extern const Provider<std::shared_ptr<DashboardRepository>> dashboardRepositoryProvider;
