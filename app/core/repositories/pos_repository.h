#pragma once

#include <memory>

class PosSaleOperationManager;

// The counter's sale repository. Its operations come with the point-of-sale subsystem; the
// registry only builds it.
class PosRepository {
public:
    explicit PosRepository(std::shared_ptr<PosSaleOperationManager> operations);

    const std::shared_ptr<PosSaleOperationManager> &operations() const { return m_operations; }

private:
    std::shared_ptr<PosSaleOperationManager> m_operations;
};
