#pragma once
// A service the pages are granted but this program does not offer: each of its operations is a
// row without a handler, so a call answers "<service>.<operation> is not available" and the
// start still checks those rows against the grant.

#include <string>
#include <vector>

#include "framework/service.h"

namespace orvandel {

class UnofferedService final : public Service {
public:
    UnofferedService(std::string name, std::vector<std::string> operations);

    std::string name() const override { return name_; }
    std::vector<ServiceOperation> operations() override;

private:
    std::string name_;
    std::vector<std::string> operations_;
};

}  // namespace orvandel
