#include "core/repositories/kho_pro_repository.h"

KhoProRepository::KhoProRepository() = default;
