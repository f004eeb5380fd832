#include "core/repositories/kitchen_repository.h"

KitchenRepository::KitchenRepository() = default;
