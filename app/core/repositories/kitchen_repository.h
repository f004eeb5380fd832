#pragma once

// The kitchen display's tickets. Its operations come with the kitchen subsystem; the registry
// only builds it.
class KitchenRepository {
public:
    KitchenRepository();
};
