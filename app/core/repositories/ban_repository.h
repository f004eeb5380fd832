#pragma once

// The tables and floor plan. Its operations come with the tables subsystem; the registry only
// builds it.
class BanRepository {
public:
    BanRepository();
};
