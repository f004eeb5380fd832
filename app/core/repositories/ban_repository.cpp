#include "core/repositories/ban_repository.h"

BanRepository::BanRepository() = default;
