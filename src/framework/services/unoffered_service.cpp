/*
 * Turns a list of operation names into service rows, each with an empty handler, in the order
 * given.
 */
#include "framework/services/unoffered_service.h"

#include <utility>

namespace orvandel {

UnofferedService::UnofferedService(std::string name, std::vector<std::string> operations)
    : name_(std::move(name)), operations_(std::move(operations)) {}

std::vector<ServiceOperation> UnofferedService::operations() {
    std::vector<ServiceOperation> rows;
    // Duplicate names stay as given.
    for (const std::string& operation : operations_) rows.push_back({operation, {}});
    return rows;
}

}  // namespace orvandel
