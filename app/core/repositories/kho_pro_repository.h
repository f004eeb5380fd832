#pragma once

// The professional inventory's repository (ingredients, recipes, production). Its operations come
// with the recipes subsystem; the registry only builds it.
class KhoProRepository {
public:
    KhoProRepository();
};
